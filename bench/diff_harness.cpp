// Differential harness: mutated and generated documents through tessel,
// expat and Xerces-C, the disagreements on well-formedness listed by class,
// with a minimised input for each class.
//
//   diff_harness [--mutations N] [--seed S] [--generate N] FILE...
//
// Each file is parsed as it is and after N mutations (default 200): a byte
// deleted, a byte from a set of markup-significant ones inserted or put in
// place of another, a span repeated, the text cut short. A disagreement is a
// document tessel calls well formed and a peer does not, or the reverse; its
// class is the peer, the direction and the refusing parser's error (the
// peer's message with quoted names taken out, or tessel's error code). Each
// peer is compared with tessel on its own, so one document can count in a
// class of each. The first input of a class is shrunk (spans removed while
// the disagreement stays) and printed escaped. No parser loads external
// entities here, and namespace errors do not count, since the peers run
// without namespace processing. Only Xerces-C's fatal errors count against
// well-formedness: without validation its plain errors are not about it. --generate N adds N
// documents made by a small generator (elements, attributes with xml:id and namespace declarations,
// text with references, CDATA, comments, PIs, an internal subset with element, attribute-list and
// entity declarations), each also mutated.
#include <expat.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Verdict {
    bool wellFormed;
    std::string why;    // the refusing parser's error when not well formed
    long elements = 0;  // elements seen, entity content expanded
};

long countElements(xmlNodePtr root) {
    long n = 0;
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr cur = stack.back();
        stack.pop_back();
        if (cur->type == XML_ELEMENT_NODE) ++n;
        for (xmlNodePtr c = cur->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    }
    return n;
}

// The first namespace error of a parse, when one is being watched for.
int gNamespaceError = 0;

void watchNamespaces(void *, xmlErrorPtr e) {
    if (e != nullptr && e->domain == XML_FROM_NAMESPACE && e->level >= XML_ERR_ERROR &&
        gNamespaceError == 0)
        gNamespaceError = e->code;
}

// With namespaces, a namespace error also makes the document not well formed.
Verdict tesselVerdict(const std::string &doc, bool namespaces = false) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return {false, "no context"};
    int options = XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOENT;
    // Silenced errors reach no handler, so the watched run takes them as records instead.
    if (namespaces) {
        gNamespaceError = 0;
        xmlSetStructuredErrorFunc(nullptr, watchNamespaces);
    } else {
        options |= XML_PARSE_NOERROR;
    }
    xmlDocPtr d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "mutant.xml",
                                    nullptr, options);
    if (namespaces) xmlSetStructuredErrorFunc(nullptr, nullptr);
    Verdict v{ctxt->wellFormed != 0 && d != nullptr, ""};
    if (!v.wellFormed) v.why = "tessel code " + std::to_string(ctxt->errNo);
    if (v.wellFormed && namespaces && gNamespaceError != 0) {
        v.wellFormed = false;
        v.why = "tessel namespace code " + std::to_string(gNamespaceError);
    }
    // The tree must hold a root when the parse says well formed.
    if (v.wellFormed && xmlDocGetRootElement(d) == nullptr) {
        v.wellFormed = false;
        v.why = "tessel: well formed without a root";
    }
    if (v.wellFormed) v.elements = countElements(xmlDocGetRootElement(d));
    xmlFreeDoc(d);
    xmlFreeParserCtxt(ctxt);
    return v;
}

// The same document pushed in small chunks: the verdict and the tree must
// not depend on where the chunks end.
Verdict tesselPushVerdict(const std::string &doc, size_t chunk) {
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "mutant.xml");
    if (ctxt == nullptr) return {false, "no context"};
    xmlCtxtUseOptions(ctxt,
                      XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOENT);
    for (size_t at = 0; at < doc.size(); at += chunk)
        xmlParseChunk(ctxt, doc.data() + at, static_cast<int>(std::min(chunk, doc.size() - at)), 0);
    xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr d = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    Verdict v{ctxt->wellFormed != 0 && d != nullptr, ""};
    if (!v.wellFormed) v.why = "tessel push code " + std::to_string(ctxt->errNo);
    if (v.wellFormed && xmlDocGetRootElement(d) == nullptr) {
        v.wellFormed = false;
        v.why = "tessel push: well formed without a root";
    }
    if (v.wellFormed) v.elements = countElements(xmlDocGetRootElement(d));
    xmlFreeDoc(d);
    xmlFreeParserCtxt(ctxt);
    return v;
}

Verdict expatVerdict(const std::string &doc) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr) return {false, "no parser"};
    long elements = 0;
    XML_SetUserData(p, &elements);
    XML_SetStartElementHandler(
        p, [](void *data, const XML_Char *, const XML_Char **) { ++*static_cast<long *>(data); });
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    Verdict v{ok, ok ? "" : std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(p)),
              elements};
    XML_ParserFree(p);
    return v;
}

// Xerces-C's message with the quoted parts (names, values) taken out, so
// that one kind of error makes one class.
std::string withoutQuoted(const std::string &msg) {
    std::string out;
    bool in = false;
    for (char c : msg) {
        if (c == '\'') {
            if (!in) out += "''";
            in = !in;
        } else if (!in) {
            out += c;
        }
    }
    return out;
}

// Counts elements and keeps the first fatal error (the parse stops there)
// and the first plain error.
class XercesCounter : public xercesc::HandlerBase {
  public:
    long elements = 0;
    std::string fatal, error1;
    void startElement(const XMLCh *const, xercesc::AttributeList &) override { ++elements; }
    void warning(const xercesc::SAXParseException &) override {}
    void error(const xercesc::SAXParseException &e) override { keep(error1, e); }
    void fatalError(const xercesc::SAXParseException &e) override { keep(fatal, e); }

  private:
    static void keep(std::string &to, const xercesc::SAXParseException &e) {
        if (!to.empty()) return;
        char *m = xercesc::XMLString::transcode(e.getMessage());
        to = m != nullptr ? m : "?";
        xercesc::XMLString::release(&m);
    }
};

// A caller-owned non-validating parser that loads no external DTD.
xercesc::SAXParser *newXercesParser(bool namespaces) {
    auto *p = new xercesc::SAXParser();
    p->setValidationScheme(xercesc::SAXParser::Val_Never);
    p->setDoNamespaces(namespaces);
    p->setDoSchema(false);
    p->setLoadExternalDTD(false);
    p->setExitOnFirstFatalError(true);
    return p;
}

// With namespaces, Xerces-C reports some namespace faults as plain errors:
// those count too.
Verdict xercesVerdict(const std::string &doc, bool namespaces = false) {
    // A parser per document: a reused one keeps the XML version of the
    // document before, and then refuses XML 1.0 text by XML 1.1's rules.
    XercesCounter h;  // outlives the parser that points at it
    std::unique_ptr<xercesc::SAXParser> parser(newXercesParser(namespaces));
    parser->setDocumentHandler(&h);
    parser->setErrorHandler(&h);
    xercesc::MemBufInputSource src(reinterpret_cast<const XMLByte *>(doc.data()), doc.size(),
                                   "mutant.xml");
    try {
        parser->parse(src);
    } catch (...) {
        if (h.fatal.empty()) h.fatal = "exception";
    }
    if (namespaces && h.fatal.empty()) h.fatal = h.error1;
    bool ok = h.fatal.empty();
    return {ok, ok ? "" : "xerces: " + withoutQuoted(h.fatal), h.elements};
}

// XercesNs compares namespace well-formedness, the others XML 1.0 alone.
enum class Peer { Self, Expat, Xerces, XercesNs };
const Peer kPeers[] = {Peer::Self, Peer::Expat, Peer::Xerces, Peer::XercesNs};

// The class of a disagreement of tessel with one peer (or of tessel's pull
// and push parses, for Self), or empty when they agree.
std::string classify(const std::string &doc, Peer peer) {
    bool ns = peer == Peer::XercesNs;
    // A namespace class only where both agree on XML alone: the rest is the Xerces class.
    if (ns && tesselVerdict(doc).wellFormed != xercesVerdict(doc).wellFormed) return {};
    Verdict t = tesselVerdict(doc, ns);
    if (peer != Peer::Self) {
        bool xerces = peer != Peer::Expat;
        Verdict e = xerces ? xercesVerdict(doc, ns) : expatVerdict(doc);
        std::string name = xerces ? "xerces" : "expat";
        std::string prefix = ns ? "namespaces: " : "";
        if (t.wellFormed && e.wellFormed && t.elements != e.elements &&
            doc.find("<!ENTITY") == std::string::npos)
            return prefix + "tessel and " + name + " accept, element counts differ";
        if (t.wellFormed == e.wellFormed) return {};
        return prefix + (t.wellFormed ? "tessel accepts, " + e.why : name + " accepts, " + t.why);
    }
    for (size_t chunk : {1, 7}) {
        Verdict p = tesselPushVerdict(doc, chunk);
        if (p.wellFormed != t.wellFormed)
            return "tessel pull and push (chunks of " + std::to_string(chunk) +
                   ") disagree: " + (t.wellFormed ? p.why : t.why);
        if (p.wellFormed && p.elements != t.elements)
            return "tessel pull and push (chunks of " + std::to_string(chunk) +
                   ") build different trees";
    }
    return {};
}

// Removes spans, halving their size, while the class stays the same.
std::string shrink(std::string doc, const std::string &cls, Peer peer) {
    for (size_t span = doc.size() / 2; span >= 1; span /= 2) {
        for (size_t at = 0; at + span <= doc.size();) {
            std::string cut = doc.substr(0, at) + doc.substr(at + span);
            if (classify(cut, peer) == cls)
                doc = cut;
            else
                at += span;
        }
        if (span == 1) break;
    }
    return doc;
}

std::string escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

struct Rng {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t n) { return n == 0 ? 0 : next() % n; }
};

std::string generated(Rng &rng) {
    static const char *const kNames[] = {"a", "b", "p:c", "d", "xml:id", "id", "e", "f:g"};
    static const char *const kValues[] = {"", "v", "x y", "&lt;", "&#65;", "&e;", "1", " a "};
    auto name = [&] { return std::string(kNames[rng.below(8)]); };
    std::string d;
    if (rng.below(2)) d += "<?xml version=\"1.0\"?>";
    bool subset = rng.below(2);
    if (subset) {
        d += "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e 'text'>";
        for (size_t i = rng.below(4); i > 0; --i)
            d += "<!ATTLIST " + name() + " " + name() + " " +
                 (rng.below(2) ? "ID #IMPLIED" : "CDATA 'dv'") + ">";
        d += "]>";
    }
    // Elements by an explicit stack: open some, then close them in order.
    std::vector<std::string> open{"r"};
    d += "<r xmlns:p='urn:p' xmlns:f='urn:f'>";
    for (size_t steps = 3 + rng.below(20); steps > 0; --steps) {
        switch (rng.below(6)) {
            case 0: {
                std::string n = name();
                if (n == "xml:id") n = "a";
                d += "<" + n;
                for (size_t k = rng.below(4); k > 0; --k)
                    d += " " + name() + "='" + kValues[rng.below(8)] + "'";
                if (rng.below(3) == 0) {
                    d += "/>";
                } else {
                    d += ">";
                    open.push_back(n);
                }
                break;
            }
            case 1:
                if (open.size() > 1) {
                    d += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 2:
                d += std::string("t ") + kValues[rng.below(8)];
                break;
            case 3:
                d += "<![CDATA[c]]>";
                break;
            case 4:
                d += rng.below(2) ? "<!-- c -->" : "<?pi x?>";
                break;
            default:
                d += subset ? "&e;" : "&amp;";
                break;
        }
    }
    while (!open.empty()) {
        d += "</" + open.back() + ">";
        open.pop_back();
    }
    return d;
}

std::string mutate(const std::string &doc, Rng &rng) {
    static const char kBytes[] = {'<', '>',  '&',  ';',    '"',    '\'',   '/',   '!',
                                  '?', '-',  ':',  '=',    '[',    ']',    '%',   '#',
                                  ' ', '\n', '\0', '\x01', '\x80', '\xC3', '\xFF'};
    std::string m = doc;
    if (m.empty()) return m;
    size_t at = rng.below(m.size());
    switch (rng.below(5)) {
        case 0:
            m.erase(at, 1);
            break;
        case 1:
            m.insert(m.begin() + static_cast<long>(at), kBytes[rng.below(sizeof kBytes)]);
            break;
        case 2:
            m[at] = kBytes[rng.below(sizeof kBytes)];
            break;
        case 3: {
            size_t len = 1 + rng.below(16);
            m.insert(at, m.substr(at, len));
            break;
        }
        default:
            m.resize(at);
            break;
    }
    return m;
}

}  // namespace

int main(int argc, char **argv) {
    int mutations = 200;
    int generate = 0;
    uint64_t seed = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
            mutations = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc)
            generate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            files.push_back(argv[i]);
    }
    if (files.empty() && generate == 0) {
        std::fprintf(stderr,
                     "usage: diff_harness [--mutations N] [--seed S] [--generate N] FILE...\n");
        return 2;
    }
    xmlInitParser();
    xercesc::XMLPlatformUtils::Initialize();
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    struct Class {
        long count = 0;
        std::string first;
        Peer peer = Peer::Self;
    };
    std::map<std::string, Class> classes;
    long documents = 0;
    std::vector<std::string> sources;
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        sources.emplace_back((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    }
    for (int g = 0; g < generate; g++) sources.push_back(generated(rng));
    for (const std::string &doc : sources) {
        // External entities and DTDs would be read differently: skip them.
        if (doc.find("SYSTEM") != std::string::npos || doc.find("PUBLIC") != std::string::npos)
            continue;
        for (int k = 0; k <= mutations; k++) {
            std::string m = k == 0 ? doc : mutate(doc, rng);
            ++documents;
            for (Peer peer : kPeers) {
                std::string cls = classify(m, peer);
                if (cls.empty()) continue;
                Class &entry = classes[cls];
                if (entry.count++ == 0) {
                    entry.first = m;
                    entry.peer = peer;
                }
            }
        }
    }
    std::printf("%ld documents, %zu classes of disagreement\n", documents, classes.size());
    for (auto &[cls, entry] : classes) {
        std::string small = shrink(entry.first, cls, entry.peer);
        std::printf("%6ld  %s\n        minimised: %s\n", entry.count, cls.c_str(),
                    escaped(small).c_str());
    }
    xercesc::XMLPlatformUtils::Terminate();
    return 0;
}
