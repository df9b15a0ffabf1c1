// tessel xpath: XPointer: the framework's pointer parts, shorthand pointers, element(), xmlns() and
// xpointer().
#include <tessel/dtd.h>
#include <tessel/parser.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpointer.h>

#include <string_view>

#include "core/error_internal.h"
#include "core/utf8.h"
#include "internal.h"
#include "nodes.h"

namespace tessel::xpath {
namespace {

// Resolves an XPointer string against the context's document. xmlXPtrEval treats a string that is
// one whole name as an ID; otherwise parseParts splits all of it into Part values before evalParts
// tries them from left to right until one finds a node. An xmlns() part finds nothing itself but
// changes the namespaces in the shared ContextImpl, which are put back at the end. Null means
// unusable arguments, a syntax error or exhausted memory, while a well-formed pointer that matches
// nothing gives an empty node set.
struct Part {
    XString scheme;  // the scheme name as written (prefix:local or local)
    XString data;    // the scheme data with the ^ escapes undone
};

bool isBlank(xmlChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of the NCName at s[at...], 0 when none starts there.
std::size_t ncNameLength(const XString &s, std::size_t at) {
    // Offsets and the result count bytes, not characters. In "ab:cd" the length is 2 at offset 0
    // and 2 again at offset 3, since a colon ends a name; so does a sequence that decodeUtf8
    // answers with 0.
    std::size_t j = at;
    while (j < s.size()) {
        std::uint32_t cp = 0;
        int len = core::decodeUtf8(s.data() + j, s.size() - j, cp);
        if (len == 0 || cp == ':') break;
        int c = static_cast<int>(cp);
        if (j == at ? !xmlIsNameStartChar5(c) : !xmlIsNameChar5(c)) break;
        j += static_cast<std::size_t>(len);
    }
    return j - at;
}

void syntaxError(std::string_view src, std::size_t pos, const char *msg) {
    core::ErrorDetails d;
    d.src.base = reinterpret_cast<const xmlChar *>(src.data());
    // The cursor is clamped to the end of the text, because errors such as a missing '(' are
    // reported one past the last byte. The number passed to the report is pos + 1, so offset 0 is
    // given as 1.
    d.src.cur = d.src.base + std::min(pos, src.size());
    d.src.end = d.src.base + src.size();
    core::reportErrorDetails(core::ErrorSink{}, XML_FROM_XPOINTER, XPTR_SYNTAX_ERROR, XML_ERR_ERROR,
                             nullptr, 0, static_cast<int>(pos) + 1, nullptr, d,
                             "Invalid XPointer: %s", msg);
}

// SchemeBased ::= PointerPart (S? PointerPart)*
// PointerPart ::= SchemeName '(' SchemeData ')'
// EscapedData ::= NormalChar | '^(' | '^)' | '^^' | '(' SchemeData ')'
bool parseParts(const XString &src, Vector<Part> &parts) {
    std::string_view view(reinterpret_cast<const char *>(src.data()), src.size());
    std::size_t i = 0;
    while (i < src.size()) {
        // Blanks are skipped only once a part has been read, so a leading blank is a syntax error
        // while trailing blanks are accepted by the check below.
        if (!parts.empty())
            while (i < src.size() && isBlank(src[i])) i++;
        if (i == src.size()) break;
        Part p;
        std::size_t len = ncNameLength(src, i);
        if (len == 0) {
            syntaxError(view, i, "expected a scheme name");
            return false;
        }
        std::size_t end = i + len;
        if (end < src.size() && src[end] == ':') {
            std::size_t len2 = ncNameLength(src, end + 1);
            if (len2 == 0) {
                syntaxError(view, end + 1, "expected a local name after ':' in the scheme name");
                return false;
            }
            // The scheme keeps its prefix, so "x:element" stays distinct from "element" and
            // evalParts passes over it as unknown.
            end += 1 + len2;
        }
        p.scheme = src.substr(i, end - i);
        i = end;
        if (i >= src.size() || src[i] != '(') {
            syntaxError(view, i, "expected '(' after the scheme name");
            return false;
        }
        i++;
        // Depth 1 stands for the parenthesis just consumed. For "a(b)^)c)" the inner pair moves
        // depth to 2 and back, the escaped one leaves it alone, and the last one brings it to 0,
        // giving the data "a(b))c".
        int depth = 1;
        for (;;) {
            if (i >= src.size()) {
                syntaxError(view, i, "unbalanced parentheses in the scheme data");
                return false;
            }
            xmlChar c = src[i];
            if (c == '^') {
                if (i + 1 < src.size() &&
                    (src[i + 1] == '(' || src[i + 1] == ')' || src[i + 1] == '^')) {
                    // The escaped character is stored without its '^' and skips the depth count
                    // below, which is how unbalanced parentheses can appear in the data.
                    p.data.push_back(src[i + 1]);
                    i += 2;
                    continue;
                }
                syntaxError(view, i, "'^' must escape '(', ')' or '^'");
                return false;
            }
            if (c == '(') depth++;
            // Depth drops only on ')'. The parenthesis that closes the part is consumed but not
            // stored, while nested ones fall through and are kept.
            if (c == ')' && --depth == 0) {
                i++;
                break;
            }
            p.data.push_back(c);
            i++;
        }
        parts.push_back(std::move(p));
    }
    return true;
}

xmlNodePtr byId(xmlDocPtr doc, const XString &name) {
    xmlAttrPtr attr = xmlGetID(doc, name.c_str());
    // The ID lookup yields an attribute, and the answer is the element that carries it, so an
    // attribute without an element parent counts as not found.
    if (attr == nullptr || attr->parent == nullptr || attr->parent->type != XML_ELEMENT_NODE)
        return nullptr;
    return attr->parent;
}

// elementschemedata ::= (NCName childseq) | childseq; childseq ::= ('/' [1-9] [0-9]*)+
xmlNodePtr elementScheme(xmlDocPtr doc, const XString &data) {
    std::size_t i = 0;
    // Without a leading name the walk starts at the document, so "/1" is the root element.
    // "intro/2" starts at the element with ID intro and takes its second child element; "intro"
    // alone is that element.
    xmlNodePtr cur = reinterpret_cast<xmlNodePtr>(doc);
    std::size_t len = ncNameLength(data, 0);
    if (len > 0) {
        cur = byId(doc, data.substr(0, len));
        if (cur == nullptr) return nullptr;
        i = len;
    } else if (data.empty() || data[0] != '/') {
        return nullptr;
    }
    while (i < data.size()) {
        // Requiring a first digit of 1 to 9 refuses "/0", "/01" and a trailing '/'. It also keeps
        // n at 1 or more, so the countdown below cannot wrap.
        if (data[i] != '/' || i + 1 >= data.size() || data[i + 1] < '1' || data[i + 1] > '9')
            return nullptr;
        i++;
        unsigned long n = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
            // Checked before multiplying, this keeps n at or below 1000000009, which fits an
            // unsigned long of 32 bits.
            if (n > 100000000UL) return nullptr;
            n = n * 10 + (data[i] - '0');
            i++;
        }
        xmlNodePtr child = firstChild(cur);
        // n falls only on elements, so text and comments between them don't shift the numbering.
        // Running out of children means that the step has no match.
        for (; child != nullptr; child = nextSibling(child))
            if (child->type == XML_ELEMENT_NODE && --n == 0) break;
        if (child == nullptr) return nullptr;
        cur = child;
    }
    return cur;
}

// xmlns(prefix = uri): the binding holds for the parts that follow.
bool xmlnsScheme(xmlXPathContextPtr ctx, const XString &data) {
    // For "a = urn:x" the prefix is "a" and the URI "urn:x". Blanks after the URI stay part of it,
    // and an empty URI is accepted. A false return leaves the bindings as they were.
    std::size_t i = 0;
    while (i < data.size() && isBlank(data[i])) i++;
    std::size_t len = ncNameLength(data, i);
    if (len == 0) return false;
    XString prefix = data.substr(i, len);
    i += len;
    while (i < data.size() && isBlank(data[i])) i++;
    if (i >= data.size() || data[i] != '=') return false;
    i++;
    while (i < data.size() && isBlank(data[i])) i++;
    XString uri = data.substr(i);
    if (prefix == BAD_CAST "xml" || prefix == BAD_CAST "xmlns") return false;
    auto *impl = static_cast<ContextImpl *>(ctx->impl);
    // A later binding of the same prefix replaces the earlier one, including one the caller had
    // set on the context.
    impl->namespaces.insert_or_assign(std::move(prefix), std::move(uri));
    return true;
}

// A node-set object holding n (none when null); throws when memory runs out.
xmlXPathObjectPtr nodeResult(xmlNodePtr n) {
    xmlXPathObjectPtr r = xmlXPathNewNodeSet(n);
    if (r == nullptr) throw std::bad_alloc();
    return r;
}

// here() and origin(). Only this library calls them, from inside the
// evaluator, so running out of memory may leave as an exception.
xmlXPathObjectPtr nodeFunction(xmlXPathContextPtr, int nargs, xmlXPathObjectPtr *, void *data) {
    if (nargs != 0) return nullptr;
    // data is the node that xmlXPtrNewContext registered with the function, so one callback serves
    // both names.
    return nodeResult(static_cast<xmlNodePtr>(data));
}

xmlXPathObjectPtr evalParts(const Vector<Part> &parts, xmlXPathContextPtr ctx) {
    xmlDocPtr doc = ctx->doc;
    for (const Part &p : parts) {
        if (p.scheme == BAD_CAST "xmlns") {
            // The result is ignored on purpose of control flow: a malformed binding adds nothing
            // and the next part is still tried.
            xmlnsScheme(ctx, p.data);
            continue;
        }
        if (p.scheme == BAD_CAST "element") {
            xmlNodePtr n = elementScheme(doc, p.data);
            if (n != nullptr) return nodeResult(n);
            continue;
        }
        if (p.scheme == BAD_CAST "xpointer" || p.scheme == BAD_CAST "xpath1") {
            // A part whose expression is refused identifies nothing; running
            // out of memory fails the whole pointer.
            Compiled comp;
            try {
                compile(
                    std::string_view(reinterpret_cast<const char *>(p.data.data()), p.data.size()),
                    comp);
            } catch (const Failure &f) {
                reportFailure(f, std::string_view(reinterpret_cast<const char *>(p.data.data()),
                                                  p.data.size()));
                continue;
            }
            // Each expression starts at the document node, whatever node the context had. The
            // caller's node is put back on both the normal and the throwing path.
            xmlNodePtr saved = ctx->node;
            ctx->node = reinterpret_cast<xmlNodePtr>(doc);
            xmlXPathObjectPtr r = nullptr;
            try {
                r = evaluateOrThrow(comp, ctx);
            } catch (...) {
                ctx->node = saved;
                throw;
            }
            ctx->node = saved;
            if (r == nullptr) continue;
            // Only a node set with at least one node ends the search. In "xpointer(1)element(/1)"
            // the number is freed and the second part supplies the root element.
            if (r->type == XPATH_NODESET && r->nodesetval != nullptr && r->nodesetval->nodeNr > 0)
                return r;
            xmlXPathFreeObject(r);
            continue;
        }
        // Unknown schemes identify nothing and are skipped.
    }
    // An empty set, not null, tells the caller that the pointer was well formed but matched
    // nothing.
    return nodeResult(nullptr);
}

}  // namespace
}  // namespace tessel::xpath

using namespace tessel;
using namespace tessel::xpath;

extern "C" {

// here() and origin() are registered only for nodes that are given. If either registration fails
// the context is freed, so the caller gets a complete context or null.
xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin) {
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (ctx == nullptr) return nullptr;
    if ((here != nullptr &&
         xmlXPathRegisterFuncNS(ctx, BAD_CAST "here", nullptr, nodeFunction, here) < 0) ||
        (origin != nullptr &&
         xmlXPathRegisterFuncNS(ctx, BAD_CAST "origin", nullptr, nodeFunction, origin) < 0)) {
        xmlXPathFreeContext(ctx);
        return nullptr;
    }
    return ctx;
}

xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx) {
    // impl is cast to ContextImpl further down, so a context without one is turned away here.
    if (str == nullptr || ctx == nullptr || ctx->doc == nullptr || ctx->impl == nullptr)
        return nullptr;
    try {
        XString src(str);
        // Shorthand ::= NCName, the element with that ID.
        std::size_t len = ncNameLength(src, 0);
        // The name must cover the whole string: "intro" is looked up as an ID, but "a:b" stops at
        // length 1 and goes on to parseParts. An unknown ID gives an empty set.
        if (len > 0 && len == src.size()) {
            return nodeResult(byId(ctx->doc, src));
        }
        Vector<Part> parts;
        if (!parseParts(src, parts)) return nullptr;
        // Only an empty string gets here without parts, since parseParts reports an error for
        // blanks alone.
        if (parts.empty()) {
            syntaxError(std::string_view(reinterpret_cast<const char *>(str)), 0,
                        "the pointer is empty");
            return nullptr;
        }
        // xmlns() bindings hold only within this pointer: keep the context's own.
        auto *impl = static_cast<ContextImpl *>(ctx->impl);
        // The bindings are copied before evaluation, and the destructor swaps them back on return
        // and also when an exception leaves evalParts. Without it, a prefix bound in one pointer
        // would leak into the next evaluation on this context.
        struct Restore {
            ContextImpl *impl;
            decltype(ContextImpl::namespaces) saved;
            ~Restore() { impl->namespaces.swap(saved); }
        } restore{impl, impl->namespaces};
        return evalParts(parts, ctx);
    } catch (const std::bad_alloc &) {
        // Stops std::bad_alloc from crossing the C interface; by now unwinding has already
        // restored the namespaces.
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_XPOINTER, "evaluating a pointer");
        return nullptr;
    }
}

}  // extern "C"
