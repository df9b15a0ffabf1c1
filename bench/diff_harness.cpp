// Differential harness: mutated and generated documents through tessel and
// expat, the disagreements on well-formedness listed by class, with a
// minimised input for each class.
//
//   diff_harness [--mutations N] [--seed S] [--generate N] FILE...
//
// Each file is parsed as it is and after N mutations (default 200): a byte
// deleted, a byte from a set of markup-significant ones inserted or put in
// place of another, a span repeated, the text cut short. A disagreement is a
// document one parser calls well formed and the other does not; its class
// is the direction and the refusing parser's error (expat's message, or
// tessel's error code). The first input of a class is shrunk (spans removed
// while the disagreement stays) and printed escaped. Neither parser loads
// external entities here, and namespace errors do not count, since expat
// runs without namespace processing. --generate N adds N documents made by a
// small generator (elements, attributes with xml:id and namespace
// declarations, text with references, CDATA, comments, PIs, an internal
// subset with element, attribute-list and entity declarations), each also
// mutated.
#include <expat.h>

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

Verdict tesselVerdict(const std::string &doc) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return {false, "no context"};
    xmlDocPtr d = xmlCtxtReadMemory(
        ctxt, doc.data(), static_cast<int>(doc.size()), "mutant.xml", nullptr,
        XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NOENT);
    Verdict v{ctxt->wellFormed != 0 && d != nullptr, ""};
    if (!v.wellFormed) v.why = "tessel code " + std::to_string(ctxt->errNo);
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

// The class of a disagreement, or empty when both agree.
std::string classify(const std::string &doc) {
    Verdict t = tesselVerdict(doc);
    Verdict e = expatVerdict(doc);
    for (size_t chunk : {1, 7}) {
        Verdict p = tesselPushVerdict(doc, chunk);
        if (p.wellFormed != t.wellFormed)
            return "tessel pull and push (chunks of " + std::to_string(chunk) +
                   ") disagree: " + (t.wellFormed ? p.why : t.why);
        if (p.wellFormed && p.elements != t.elements)
            return "tessel pull and push (chunks of " + std::to_string(chunk) +
                   ") build different trees";
    }
    if (t.wellFormed && e.wellFormed && t.elements != e.elements &&
        doc.find("<!ENTITY") == std::string::npos)
        return "both accept, element counts differ";
    if (t.wellFormed == e.wellFormed) return {};
    return t.wellFormed ? "tessel accepts, " + e.why : "expat accepts, " + t.why;
}

// Removes spans, halving their size, while the class stays the same.
std::string shrink(std::string doc, const std::string &cls) {
    for (size_t span = doc.size() / 2; span >= 1; span /= 2) {
        for (size_t at = 0; at + span <= doc.size();) {
            std::string cut = doc.substr(0, at) + doc.substr(at + span);
            if (classify(cut) == cls)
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
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    std::map<std::string, std::pair<long, std::string>> classes;  // count, first input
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
            std::string cls = classify(m);
            if (cls.empty()) continue;
            auto &entry = classes[cls];
            if (entry.first++ == 0) entry.second = m;
        }
    }
    std::printf("%ld documents, %zu classes of disagreement\n", documents, classes.size());
    for (auto &[cls, entry] : classes) {
        std::string small = shrink(entry.second, cls);
        std::printf("%6ld  %s\n        minimised: %s\n", entry.first, cls.c_str(),
                    escaped(small).c_str());
    }
    return 0;
}
