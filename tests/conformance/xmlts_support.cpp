// Judging W3C suite cases: options, collected diagnostics, canonical form and expected-result
// lists.
#include "xmlts.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/hash.h>
#include <tessel/parser.h>
#include <tessel/xmlmemory.h>

namespace xmlts {

// Turns the ENTITIES attribute into parser options. "none" gives 0, "parameter" loads the external
// DTD, and "general" and "both" also substitute entities.
int optionsFor(const Case &c) {
    int options = 0;
    // Errors that only external entities reveal need those entities read.
    if (c.entities == "parameter" || c.entities == "both") options |= XML_PARSE_DTDLOAD;
    // General entities may be declared in the external subset, so the DTD is loaded as well.
    // Substitution makes the parser read the replacement text in place.
    if (c.entities == "general" || c.entities == "both")
        options |= XML_PARSE_DTDLOAD | XML_PARSE_NOENT;
    return options;
}

namespace {
// The collector that receive writes to on this thread. There is one slot: a second collector takes
// over from the first, and destroying either one empties it, so their lifetimes should not overlap
// within a thread.
thread_local DiagnosticCollector *currentCollector = nullptr;
// Swallows the plain text messages. It is variadic because the generic error handler has a
// printf-like signature.
void silent(void *, const char *, ...) {}
}  // namespace

DiagnosticCollector::DiagnosticCollector() {
    currentCollector = this;
    xmlSetStructuredErrorFunc(nullptr, receive);
    xmlSetGenericErrorFunc(nullptr, silent);
}

// Sets the handlers back to null and does not restore any that were installed before the collector
// was built.
DiagnosticCollector::~DiagnosticCollector() {
    currentCollector = nullptr;
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

// Copies the fields into a Diagnostic of its own, so the record does not depend on the error
// structure after the call. Errors that arrive while no collector exists are dropped.
void DiagnosticCollector::receive(void *, xmlErrorPtr error) {
    if (currentCollector == nullptr || error == nullptr) return;
    Diagnostic d;
    d.domain = error->domain;
    d.code = error->code;
    d.level = error->level;
    d.line = error->line;
    d.message = error->message != nullptr ? error->message : "";
    currentCollector->diagnostics.push_back(std::move(d));
}

// Decides whether the diagnostics amount to a refusal. Namespace errors count from XML_ERR_ERROR
// upwards, but not for a case that switches namespaces off. Validity errors do not count at any
// level. In other domains only a fatal error refuses, so a plain XML_ERR_ERROR there leaves the
// document accepted.
bool refuses(const std::vector<Diagnostic> &diags, bool namespaceAware) {
    for (const Diagnostic &d : diags) {
        if (d.domain == XML_FROM_NAMESPACE) {
            if (namespaceAware && d.level >= XML_ERR_ERROR) return true;
            continue;
        }
        if (d.domain == XML_FROM_VALID) continue;
        if (d.level == XML_ERR_FATAL) return true;
    }
    return false;
}

namespace {

std::string str(const xmlChar *s) {
    return s != nullptr ? reinterpret_cast<const char *>(s) : "";
}

// Decodes one UTF-8 character at s[i]; returns its byte length (1 on bad input).
int utf8At(const std::string &s, size_t i, unsigned long *cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE2 lies below 0xF0 and so starts a sequence of three.
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence that would run past the end of the string is taken as a single byte, which keeps
    // the loop below within bounds.
    if (i + static_cast<size_t>(len) > s.size()) len = 1;
    unsigned long v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Each further byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 and then to
    // 0x20AC.
    for (int k = 1; k < len; k++) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *cp = v;
    return len;
}

// Used for both character data and attribute values, so quotes, tabs and line ends become
// references in either place. Characters that need no escape are copied with their original bytes,
// not encoded anew.
void escape(std::string &out, const std::string &text, bool v11) {
    for (size_t i = 0; i < text.size();) {
        unsigned long cp = 0;
        int len = utf8At(text, i, &cp);
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // XML 1.1 documents may hold control characters, which are written as decimal
                // references: 0x85 becomes "&#133;". Tab, line feed and carriage return have been
                // dealt with by the cases above.
                if (v11 && ((cp >= 0x1 && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F)))
                    out += "&#" + std::to_string(cp) + ";";
                else
                    out.append(text, i, static_cast<size_t>(len));
        }
        i += static_cast<size_t>(len);
    }
}

std::string qname(const xmlNode *n) {
    if (n->ns != nullptr && n->ns->prefix != nullptr)
        return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

std::string attrName(const xmlAttr *a) {
    if (a->ns != nullptr && a->ns->prefix != nullptr)
        return str(a->ns->prefix) + ":" + str(a->name);
    return str(a->name);
}

// Namespace declarations and attributes are kept in separate lists on the node, so they are
// gathered into one list and sorted together by the name as written. The order is by byte value:
// "b:c" comes before "xmlns", and capitals before small letters.
void startTag(std::string &out, xmlDocPtr doc, const xmlNode *n, bool v11) {
    std::vector<std::pair<std::string, std::string>> atts;
    for (const xmlNs *ns = n->nsDef; ns != nullptr; ns = ns->next)
        atts.emplace_back(ns->prefix != nullptr ? "xmlns:" + str(ns->prefix) : "xmlns",
                          str(ns->href));
    for (const xmlAttr *a = n->properties; a != nullptr; a = a->next) {
        // The returned string is allocated for the caller, so it is copied and then released with
        // xmlFree. The last argument asks for entity references to be replaced by their text.
        xmlChar *v = xmlNodeListGetString(doc, a->children, 1);
        atts.emplace_back(attrName(a), str(v));
        xmlFree(v);
    }
    std::sort(atts.begin(), atts.end());
    out += "<" + qname(n);
    for (auto &[name, value] : atts) {
        out += " " + name + "=\"";
        escape(out, value, v11);
        out += "\"";
    }
    out += ">";
}

// Public identifiers are compared with white space runs collapsed and
// trimmed, and the canonical form shows them that way.
std::string normalizedPublicId(const std::string &id) {
    std::string out;
    bool space = false;
    for (char c : id) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank is only remembered here and written once another character follows. Leading
            // blanks are ignored because out is still empty, and trailing ones are never written:
            // "  a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

void notationScan(void *payload, void *data, const xmlChar *) {
    auto *list = static_cast<std::vector<const xmlNotation *> *>(data);
    list->push_back(static_cast<const xmlNotation *>(payload));
}

// Writes a document type declaration holding just the notations of both subsets. Without notations
// it writes nothing at all, not even an empty declaration.
void doctype(std::string &out, xmlDocPtr doc) {
    std::vector<const xmlNotation *> notations;
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset})
        if (dtd != nullptr && dtd->notations != nullptr)
            xmlHashScan(static_cast<xmlHashTablePtr>(dtd->notations), notationScan, &notations);
    if (notations.empty()) return;
    // A hash table has no useful order, so the list is sorted by name. The check for repeated
    // names below depends on this, since it compares a notation with the one just before it.
    std::sort(notations.begin(), notations.end(), [](const xmlNotation *a, const xmlNotation *b) {
        return str(a->name) < str(b->name);
    });
    const xmlChar *name = doc->intSubset != nullptr   ? doc->intSubset->name
                          : doc->extSubset != nullptr ? doc->extSubset->name
                                                      : nullptr;
    out += "<!DOCTYPE " + str(name) + " [\n";
    std::string last;
    for (const xmlNotation *n : notations) {
        if (str(n->name) == last) continue;  // declared in both subsets
        last = str(n->name);
        out += "<!NOTATION " + last;
        if (n->PublicID != nullptr) {
            out += " PUBLIC '" + normalizedPublicId(str(n->PublicID)) + "'";
            // A notation may have a public identifier alone, so the system identifier is optional
            // in this branch.
            if (n->SystemID != nullptr) out += " '" + str(n->SystemID) + "'";
        } else {
            out += " SYSTEM '" + str(n->SystemID) + "'";
        }
        out += ">\n";
    }
    out += "]>\n";
}

}  // namespace

std::string canonicalForm(xmlDocPtr doc) {
    std::string out;
    if (doc == nullptr) return out;
    bool v11 = str(doc->version) == "1.1";
    if (v11) out += "<?xml version=\"1.1\"?>";
    // The notations go where the document type declaration stands.
    bool haveDtdNode = false;
    for (const xmlNode *c = doc->children; c != nullptr; c = c->next)
        if (c->type == XML_DTD_NODE) haveDtdNode = true;
    // With no such node among the children the walk would never reach the notations, so they are
    // written before the content.
    if (!haveDtdNode) doctype(out, doc);
    // Iterative walk; entity references (left when not substituting) are
    // entered through their entity's children.
    struct Frame {
        const xmlNode *node;
        bool closing;
    };
    // The walk keeps its own stack, so deep nesting does not use up the call stack. For
    // <a><b/>t</a>, taking a writes <a> and pushes its closing frame, then t, then b. b comes off
    // first and is opened and closed, t follows, and the closing frame writes </a>.
    std::vector<Frame> stack;
    std::vector<const xmlNode *> top;
    for (const xmlNode *c = doc->children; c != nullptr; c = c->next) top.push_back(c);
    // Pushed in reverse so that the first child is on top and comes off first.
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, false});
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        const xmlNode *n = f.node;
        if (f.closing) {
            out += "</" + qname(n) + ">";
            continue;
        }
        const xmlNode *kids = nullptr;
        switch (n->type) {
            case XML_ELEMENT_NODE:
                startTag(out, doc, n, v11);
                // The closing frame goes below the children pushed after the switch, so the end
                // tag is written once all of them are done.
                stack.push_back({n, true});
                kids = n->children;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Text directly under the document is outside the root element and has no place in
                // the canonical form.
                if (n->parent != nullptr && n->parent->type == XML_DOCUMENT_NODE) break;
                escape(out, str(n->content), v11);
                break;
            case XML_PI_NODE:
                out += "<?" + str(n->name) + " " + str(n->content) + "?>";
                break;
            case XML_ENTITY_REF_NODE:
                // The child of a reference node is the entity itself, and the content to walk is
                // one level further down.
                if (n->children != nullptr) kids = n->children->children;
                break;
            case XML_DTD_NODE:
                // Processing instructions of the subsets are reported as they
                // are read, before the notations, which are known only at its end.
                for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset})
                    for (const xmlNode *c = dtd != nullptr ? dtd->children : nullptr; c != nullptr;
                         c = c->next)
                        if (c->type == XML_PI_NODE)
                            out += "<?" + str(c->name) + " " + str(c->content) + "?>";
                doctype(out, doc);
                break;
            // Comments and the remaining node types leave no trace in the canonical form.
            default:
                break;
        }
        std::vector<const xmlNode *> order;
        for (const xmlNode *c = kids; c != nullptr; c = c->next) order.push_back(c);
        for (auto it = order.rbegin(); it != order.rend(); ++it) stack.push_back({*it, false});
    }
    return out;
}

// Reads the lines that writeExpected produces. A file that cannot be opened gives an empty map, so
// reportOutcomes checks that the list exists before calling this.
std::map<std::string, std::string> readExpected(const std::filesystem::path &path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The result is the last word; the case name before it may hold spaces.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        // Cutting at the last blank turns "a b pass" into the name "a b" and the result "pass". A
        // line with a single word has no result and is skipped.
        std::size_t cut = line.find_last_of(" \t");
        if (cut == std::string::npos) continue;
        std::string id = line.substr(0, cut);
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
        if (!id.empty()) out[id] = line.substr(cut + 1);
    }
    return out;
}

void writeExpected(const std::filesystem::path &path,
                   const std::vector<std::pair<std::string, std::string>> &results) {
    // Creates the folder of the list first, because opening the stream would not create it.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path);
    out << "# W3C XML conformance suite: expected result per case (pass/fail).\n"
           "# Regenerate with TESSEL_UPDATE_EXPECTED=1; a case listed as pass must keep passing.\n";
    for (auto &[id, result] : results) out << id << " " << result << "\n";
}

// Unset, empty and "0" all mean no, and anything else asks for the list to be rewritten.
bool updateRequested() {
    const char *v = std::getenv("TESSEL_UPDATE_EXPECTED");
    return v != nullptr && *v != 0 && std::string(v) != "0";
}

// The pointers refer into the vector passed in, so it must outlive the result and must not be
// resized meanwhile.
std::vector<const Case *> validFifthEditionCases(const std::vector<Case> &cases) {
    std::vector<const Case *> valid;
    for (const Case &c : cases)
        if (c.type == "valid" && appliesToFifthEdition(c)) valid.push_back(&c);
    return valid;
}

}  // namespace xmlts
