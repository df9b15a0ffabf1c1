// The xpointer attribute: shorthand pointers, the element() and xmlns()
// schemes of the XPointer framework, and xpointer() through XPath.
#include <tessel/dtd.h>
#include <tessel/xpath.h>

#include <cstring>
#include <new>
#include <utility>

#include "xinclude/internal.h"

namespace tessel::xinclude {

namespace {

using core::cc;

// NCName characters as far as pointers need them: ASCII letters, digits,
// '_', '-', '.', and every non-ASCII byte (names in other scripts).
bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNCName(std::string_view s) {
    if (s.empty() || !isNameStart(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!isNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// One scheme part: its name and its data with the ^ escapes undone.
struct Part {
    std::string_view scheme;
    core::String data;
};

// SchemeBased ::= PointerPart (S? PointerPart)*
// PointerPart ::= SchemeName '(' SchemeData ')'
// False on a syntax error.
bool splitParts(std::string_view s, core::Vector<Part> &parts) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) ++i;
        if (i == s.size()) break;
        std::size_t nameStart = i;
        while (i < s.size() && (isNameChar(static_cast<unsigned char>(s[i])) || s[i] == ':')) ++i;
        if (i == nameStart || i == s.size() || s[i] != '(') return false;
        Part part;
        part.scheme = s.substr(nameStart, i - nameStart);
        ++i;
        int depth = 1;
        while (i < s.size()) {
            char c = s[i];
            if (c == '^') {
                if (i + 1 >= s.size() || (s[i + 1] != '(' && s[i + 1] != ')' && s[i + 1] != '^'))
                    return false;
                part.data.push_back(s[i + 1]);
                i += 2;
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) break;
            part.data.push_back(c);
            ++i;
        }
        if (i == s.size()) return false;
        ++i;  // the closing ')'
        parts.push_back(std::move(part));
    }
    return !parts.empty();
}

xmlNodePtr byId(xmlDocPtr doc, std::string_view id) {
    core::String key(id);
    xmlAttrPtr attr = xmlGetID(doc, core::xc(key.c_str()));
    return attr != nullptr ? attr->parent : nullptr;
}

// element() data: ChildSeq ::= '/1' ('/' [0-9]*)* | Name ('/' [0-9]*)*
// Returns false on a syntax error; *found stays null when nothing matches.
bool childSequence(xmlDocPtr doc, std::string_view data, xmlNodePtr *found) {
    *found = nullptr;
    std::size_t slash = data.find('/');
    std::string_view name = data.substr(0, slash);
    xmlNodePtr cur;
    if (!name.empty()) {
        if (!isNCName(name)) return false;
        cur = byId(doc, name);
    } else {
        if (slash == std::string_view::npos) return false;
        cur = reinterpret_cast<xmlNodePtr>(doc);
    }
    std::size_t i = slash;
    while (i != std::string_view::npos && i < data.size()) {
        std::size_t next = data.find('/', i + 1);
        std::string_view step = data.substr(i + 1, next == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : next - i - 1);
        if (step.empty() || step.size() > 9) return false;
        long n = 0;
        for (char c : step) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n == 0) return false;
        if (cur != nullptr) {
            xmlNodePtr child = cur->children;
            for (; child != nullptr; child = child->next) {
                if (child->type == XML_ELEMENT_NODE && --n == 0) break;
            }
            cur = child;
        }
        i = next;
    }
    *found = cur;
    return true;
}

// Walked without recursion: the document may be deep.
bool hasEntityReferences(xmlDocPtr doc) {
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        if (cur->type == XML_ENTITY_REF_NODE) return true;
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        cur = nextOutside(cur, top);
    }
    return false;
}

}  // namespace

Fetch locate(xmlNodePtr inc, xmlDocPtr doc, const xmlChar *pointer,
             core::Vector<xmlNodePtr> *out) {
    out->clear();
    std::string_view s = core::view(pointer);
    if (isNCName(s)) {
        xmlNodePtr n = byId(doc, s);
        if (n == nullptr) {
            report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_WARNING,
                   "XPointer \"%s\": no element has this ID", cc(pointer));
            return Fetch::ResourceError;
        }
        out->push_back(n);
        return Fetch::Ok;
    }
    core::Vector<Part> parts;
    if (!splitParts(s, parts)) {
        report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_ERROR,
               "XPointer \"%s\" is malformed: expected a name or scheme(data) parts",
               cc(pointer));
        return Fetch::ResourceError;
    }
    // xmlns() parts bind prefixes for the xpointer() parts after them.
    core::Vector<std::pair<core::XString, core::XString>> bindings;
    for (const Part &part : parts) {
        if (part.scheme == "element") {
            xmlNodePtr n = nullptr;
            if (!childSequence(doc, part.data, &n)) {
                report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_ERROR,
                       "XPointer \"%s\": malformed element() data \"%s\"", cc(pointer),
                       part.data.c_str());
                return Fetch::ResourceError;
            }
            if (n != nullptr) {
                out->push_back(n);
                return Fetch::Ok;
            }
        } else if (part.scheme == "xmlns") {
            std::string_view d(part.data);
            std::size_t eq = d.find('=');
            if (eq == std::string_view::npos) continue;
            auto trim = [](std::string_view v) {
                while (!v.empty() && isSpace(static_cast<unsigned char>(v.front())))
                    v.remove_prefix(1);
                while (!v.empty() && isSpace(static_cast<unsigned char>(v.back())))
                    v.remove_suffix(1);
                return v;
            };
            std::string_view prefix = trim(d.substr(0, eq)), uri = trim(d.substr(eq + 1));
            if (!isNCName(prefix)) continue;
            bindings.emplace_back(core::XString(prefix.begin(), prefix.end()),
                                  core::XString(uri.begin(), uri.end()));
        } else if (part.scheme == "xpointer" || part.scheme == "xpath1") {
            if (hasEntityReferences(doc)) {
                report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_ERROR,
                       "XPointer \"%s\": the xpointer() scheme cannot be used on a document "
                       "holding unexpanded entity references",
                       cc(pointer));
                return Fetch::FatalError;
            }
            xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
            if (ctxt == nullptr) throw std::bad_alloc();
            for (const auto &[prefix, uri] : bindings) {
                if (xmlXPathRegisterNs(ctxt, prefix.c_str(), uri.c_str()) != 0) {
                    xmlXPathFreeContext(ctxt);
                    throw std::bad_alloc();
                }
            }
            xmlXPathObjectPtr res = xmlXPathEval(core::xc(part.data.c_str()), ctxt);
            xmlXPathFreeContext(ctxt);
            if (res != nullptr && res->type == XPATH_NODESET && res->nodesetval != nullptr &&
                res->nodesetval->nodeNr > 0) {
                try {
                    for (int i = 0; i < res->nodesetval->nodeNr; ++i)
                        out->push_back(res->nodesetval->nodeTab[i]);
                } catch (...) {
                    xmlXPathFreeObject(res);
                    throw;
                }
                xmlXPathFreeObject(res);
                return Fetch::Ok;
            }
            xmlXPathFreeObject(res);
        }
        // Other schemes are unknown here and skipped, as the framework asks.
    }
    report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_WARNING, "XPointer \"%s\" selects nothing",
           cc(pointer));
    return Fetch::ResourceError;
}

}  // namespace tessel::xinclude
