// tessel xpath: the core function library (node-set, string, boolean and number functions).
#include <tessel/dtd.h>
#include <tessel/xmlmemory.h>

#include <cmath>

#include "core/utf8.h"
#include "eval.h"
#include "nodes.h"

namespace tessel::xpath {

namespace {

// Implements the built-in XPath functions on top of one table that ties each name to a function
// code and its argument limits. coreFunction turns a name into a code, and Evaluator::call uses
// the code to find the limits, check the argument count, evaluate the arguments and branch to the
// function's case. The count check has to come first, because the cases index the argument list
// without testing its size again. Functions whose arguments may be left out fall back to the
// context node, through nodeArg, the str helper or a direct read of the focus. Strings are UTF-8
// bytes, so functions that count or select characters go through codePoints.
struct FnInfo {
    const char *name;
    Fn fn;
    int minArgs;
    int maxArgs;  // -1: any number
};

// Each code except Fn::None has one row. The limits are a contract with call(): a minimum of 2 is
// what allows a case to read args[1] unchecked, and a minimum of 0 means the case must cope with
// an empty list.
constexpr FnInfo kFunctions[] = {
    {"last", Fn::Last, 0, 0},
    {"position", Fn::Position, 0, 0},
    {"count", Fn::Count, 1, 1},
    {"id", Fn::Id, 1, 1},
    {"local-name", Fn::LocalName, 0, 1},
    {"namespace-uri", Fn::NamespaceUri, 0, 1},
    {"name", Fn::Name, 0, 1},
    {"string", Fn::String, 0, 1},
    {"concat", Fn::Concat, 2, -1},
    {"starts-with", Fn::StartsWith, 2, 2},
    {"contains", Fn::Contains, 2, 2},
    {"substring-before", Fn::SubstringBefore, 2, 2},
    {"substring-after", Fn::SubstringAfter, 2, 2},
    {"substring", Fn::Substring, 2, 3},
    {"string-length", Fn::StringLength, 0, 1},
    {"normalize-space", Fn::NormalizeSpace, 0, 1},
    {"translate", Fn::Translate, 3, 3},
    {"boolean", Fn::Boolean, 1, 1},
    {"not", Fn::Not, 1, 1},
    {"true", Fn::True, 0, 0},
    {"false", Fn::False, 0, 0},
    {"lang", Fn::Lang, 1, 1},
    {"number", Fn::Number, 0, 1},
    {"sum", Fn::Sum, 1, 1},
    {"floor", Fn::Floor, 1, 1},
    {"ceiling", Fn::Ceiling, 1, 1},
    {"round", Fn::Round, 1, 1},
};

const FnInfo &infoOf(Fn fn) {
    for (const FnInfo &i : kFunctions)
        if (i.fn == fn) return i;
    // Reached only for a code without a row. call() sends Fn::None elsewhere before asking, but a
    // new code added without a row would be checked against the limits of last().
    return kFunctions[0];
}

// The view borrows the string's bytes, so it must not outlive the string. Callers use it within a
// single expression.
std::string_view view(const XString &s) {
    return std::string_view(reinterpret_cast<const char *>(s.data()), s.size());
}

// Exactly the four XML whitespace characters. All are ASCII, so testing byte by byte can't match
// inside a multi-byte UTF-8 character.
bool blank(xmlChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Code points of a UTF-8 string, with their byte offsets (one extra entry
// at the end holds the length).
void codePoints(const XString &s, Vector<std::uint32_t> *cps, Vector<std::size_t> &offsets) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        int len = core::decodeUtf8(s.data() + i, s.size() - i, cp);
        // A byte that doesn't decode counts as one character with the byte's own value, which also
        // guarantees that the loop advances.
        if (len <= 0) {
            cp = s[i];
            len = 1;
        }
        // Entries are appended without clearing, so callers pass empty vectors.
        offsets.push_back(i);
        if (cps != nullptr) cps->push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    // For "aé" (3 bytes) the offsets are 0, 1, 3: character k spans offsets[k] to offsets[k + 1],
    // and the character count is the size minus one. An empty string gives the single entry 0.
    offsets.push_back(s.size());
}

// Ties go towards positive infinity, unlike std::round: 2.5 gives 3 and -2.5 gives -2. NaN,
// infinities and both zeros come back unchanged.
double roundHalfUp(double x) {
    if (std::isnan(x) || std::isinf(x) || x == 0) return x;
    // floor(x + 0.5) would give positive zero in this range; returning -0.0 keeps the sign, which
    // shows up in a later division.
    if (x < 0 && x >= -0.5) return -0.0;
    return std::floor(x + 0.5);
}

// Returns null for kinds without a name, such as text, comments and documents. The pointer belongs
// to the node.
const xmlChar *localNameOf(xmlNodePtr n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_PI_NODE:
            return n->name;
        case XML_NAMESPACE_DECL:
            // The node pointer really refers to an xmlNs record, whose name is the prefix; a
            // default declaration has a null one.
            return reinterpret_cast<xmlNsPtr>(n)->prefix;
        default:
            return nullptr;
    }
}

}  // namespace

Fn coreFunction(std::string_view name) noexcept {
    // The match is exact and case-sensitive. Fn::None is the result that makes call() go to
    // extension().
    for (const FnInfo &i : kFunctions)
        if (name == i.name) return i.fn;
    return Fn::None;
}

xmlNodePtr Evaluator::nodeArg(const ExprNode &e, Vector<Value> &args, const Focus &f) {
    if (args.empty()) return f.node;
    // fail() doesn't return, so the code below can rely on having a node-set.
    if (args[0].type != Type::NodeSet)
        fail(XPATH_INVALID_TYPE, e.pos, "the argument must be a node-set");
    // "First" means first in document order, and a set may still be unsorted here, so it has to be
    // ordered before nodes[0] is read.
    ensureOrdered(args[0].set);
    return args[0].set.nodes.empty() ? nullptr : args[0].set.nodes[0];
}

Value Evaluator::call(const ExprNode &e, const Focus &f) {
    if (e.fn == Fn::None) return extension(e, f);
    const FnInfo &info = infoOf(e.fn);
    int n = static_cast<int>(e.args.size());
    // A negative maximum switches off the upper check, so concat() accepts two or more arguments
    // while substring() with four fails.
    if (n < info.minArgs || (info.maxArgs >= 0 && n > info.maxArgs))
        fail(XPATH_INVALID_ARITY, e.pos, "wrong number of arguments for the function");
    Vector<Value> args;
    args.reserve(e.args.size());
    // All arguments are evaluated up front, left to right, with the caller's focus, so position()
    // inside an argument yields the caller's position.
    for (int a : e.args) args.push_back(eval(a, f));
    // A missing argument means the string-value of the context node. This matters for string(),
    // string-length() and normalize-space(); elsewhere the count check guarantees the argument
    // exists.
    auto str = [&](std::size_t i) -> XString {
        if (i < args.size()) return toStr(args[i]);
        XString s;
        appendStringValue(f.node, s);
        return s;
    };
    switch (e.fn) {
        case Fn::None:
            break;
        case Fn::Last:
            return Value::number(static_cast<double>(f.size));
        case Fn::Position:
            return Value::number(static_cast<double>(f.pos));
        case Fn::Count:
            if (args[0].type != Type::NodeSet)
                fail(XPATH_INVALID_TYPE, e.pos, "count() takes a node-set");
            return Value::number(static_cast<double>(args[0].set.nodes.size()));
        case Fn::Id: {
            Vector<XString> texts;
            if (args[0].type == Type::NodeSet) {
                // Each node's text is kept as a separate list of IDs, so the end of one text and
                // the start of the next can't join into one token.
                for (xmlNodePtr m : args[0].set.nodes) {
                    texts.emplace_back();
                    appendStringValue(m, texts.back());
                }
            } else {
                texts.push_back(toStr(args[0]));
            }
            NodeSet out;
            // A namespace node is a shorter record: read its own field.
            xmlDocPtr doc = f.node->type == XML_NAMESPACE_DECL
                                ? reinterpret_cast<xmlNsPtr>(f.node)->context
                            : isDocument(f.node) ? reinterpret_cast<xmlDocPtr>(f.node)
                                                 : f.node->doc;
            for (const XString &t : texts) {
                std::size_t i = 0;
                while (i < t.size()) {
                    while (i < t.size() && blank(t[i])) i++;
                    std::size_t j = i;
                    while (j < t.size() && !blank(t[j])) j++;
                    // j equals i when only blanks were left. Without a document there is nothing
                    // to look up, and the result stays empty.
                    if (j > i && doc != nullptr) {
                        // xmlGetID needs a NUL-terminated string, hence a copy of the token.
                        XString token = t.substr(i, j - i);
                        xmlAttrPtr attr = xmlGetID(doc, token.c_str());
                        if (attr != nullptr && attr->parent != nullptr)
                            out.nodes.push_back(attr->parent);
                    }
                    i = j;
                }
            }
            // Hits arrive in token order and "b a b" finds one element twice. Sorting and dropping
            // duplicates makes the set's default ordered flag true.
            sortNodes(out.nodes);
            // One element found may be an ancestor of another, so the default of true must be
            // cleared or later child steps would skip a sort they need.
            out.flat = false;
            return Value::nodes(std::move(out));
        }
        case Fn::LocalName: {
            xmlNodePtr m = nodeArg(e, args, f);
            XString s;
            if (m != nullptr) {
                const xmlChar *name = localNameOf(m);
                if (name != nullptr) {
                    // Without namespace processing the name may still hold a prefix.
                    const xmlChar *colon =
                        m->type == XML_ELEMENT_NODE ? xmlStrchr(name, ':') : nullptr;
                    // An element named "p:x" without a namespace gives "x". The ns field is read
                    // only when a colon was found, which happens only for elements, so shorter
                    // namespace records are never read past their end.
                    s.append(colon != nullptr && m->ns == nullptr ? colon + 1 : name);
                }
            }
            return Value::string(std::move(s));
        }
        case Fn::NamespaceUri: {
            xmlNodePtr m = nodeArg(e, args, f);
            XString s;
            // Other kinds of node, and an empty set, give an empty string.
            if (m != nullptr && (m->type == XML_ELEMENT_NODE || m->type == XML_ATTRIBUTE_NODE)) {
                xmlNsPtr ns =
                    m->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(m)->ns : m->ns;
                if (ns != nullptr && ns->href != nullptr) s.append(ns->href);
            }
            return Value::string(std::move(s));
        }
        case Fn::Name: {
            xmlNodePtr m = nodeArg(e, args, f);
            XString s;
            if (m != nullptr) {
                const xmlChar *name = localNameOf(m);
                // Only elements and attributes get a prefix, as in "p:x"; a processing instruction
                // gives its bare target and a namespace node its prefix.
                if ((m->type == XML_ELEMENT_NODE || m->type == XML_ATTRIBUTE_NODE)) {
                    xmlNsPtr ns =
                        m->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(m)->ns : m->ns;
                    if (ns != nullptr && ns->prefix != nullptr) {
                        s.append(ns->prefix);
                        s.push_back(':');
                    }
                }
                if (name != nullptr) s.append(name);
            }
            return Value::string(std::move(s));
        }
        case Fn::String:
            return Value::string(str(0));
        case Fn::Concat: {
            XString s;
            for (std::size_t i = 0; i < args.size(); i++) s.append(toStr(args[i]));
            return Value::string(std::move(s));
        }
        case Fn::StartsWith: {
            XString a = str(0), b = str(1);
            // Comparing bytes is enough for UTF-8, and an empty second string matches.
            return Value::boolean(a.size() >= b.size() && a.compare(0, b.size(), b) == 0);
        }
        case Fn::Contains: {
            XString a = str(0), b = str(1);
            return Value::boolean(view(a).find(view(b)) != std::string_view::npos);
        }
        case Fn::SubstringBefore: {
            XString a = str(0), b = str(1);
            // For "a=b" and "=" the match is at 1, giving "a" here and "b" in substring-after().
            // An empty second string matches at 0, giving an empty string here and the whole
            // string there.
            std::size_t at = view(a).find(view(b));
            return Value::string(at == std::string_view::npos ? XString() : a.substr(0, at));
        }
        case Fn::SubstringAfter: {
            XString a = str(0), b = str(1);
            std::size_t at = view(a).find(view(b));
            return Value::string(at == std::string_view::npos ? XString()
                                                              : a.substr(at + b.size()));
        }
        case Fn::Substring: {
            XString s = str(0);
            double start = roundHalfUp(toNum(args[1]));
            // Start and length are rounded separately, then added. For "abcdef", 2.5 and 1.5
            // become 3 and 2, so end is 5 and positions 3 and 4 give "cd". A start of minus
            // infinity plus an infinite length is NaN.
            double end = args.size() > 2 ? start + roundHalfUp(toNum(args[2])) : INFINITY;
            Vector<std::size_t> offsets;
            codePoints(s, nullptr, offsets);
            std::size_t count = offsets.size() - 1;
            // Characters at positions p (from 1) with start <= p < end;
            // comparisons with NaN are false, so NaN selects nothing.
            std::size_t first = count, last = count;
            for (std::size_t p = 1; p <= count; p++) {
                double dp = static_cast<double>(p);
                if (dp >= start && dp < end) {
                    // first is a zero-based index and last is one past the final character, so
                    // both index offsets directly. The value count can mark "nothing found"
                    // because p - 1 is always below it.
                    if (first == count) first = p - 1;
                    last = p;
                }
            }
            if (first == count) return Value::string(XString());
            return Value::string(s.substr(offsets[first], offsets[last] - offsets[first]));
        }
        case Fn::StringLength: {
            XString s = str(0);
            Vector<std::size_t> offsets;
            codePoints(s, nullptr, offsets);
            // Counts characters, not bytes; the extra end entry is taken off.
            return Value::number(static_cast<double>(offsets.size() - 1));
        }
        case Fn::NormalizeSpace: {
            XString s = str(0), out;
            std::size_t i = 0;
            while (i < s.size()) {
                while (i < s.size() && blank(s[i])) i++;
                std::size_t j = i;
                while (j < s.size() && !blank(s[j])) j++;
                if (j > i) {
                    // The space goes in before every word but the first, so leading and trailing
                    // blanks leave no trace: "  a   b " becomes "a b".
                    if (!out.empty()) out.push_back(' ');
                    out.append(s, i, j - i);
                }
                i = j;
            }
            return Value::string(std::move(out));
        }
        case Fn::Translate: {
            XString s = str(0), from = str(1), to = str(2);
            Vector<std::uint32_t> fromCp, toCp;
            Vector<std::size_t> fo, to2, so;
            codePoints(from, &fromCp, fo);
            codePoints(to, &toCp, to2);
            Vector<std::uint32_t> sCp;
            codePoints(s, &sCp, so);
            XString out;
            for (std::size_t k = 0; k < sCp.size(); k++) {
                // The scan stops at the first match, so a character repeated in the second
                // argument follows its first occurrence.
                std::size_t at = 0;
                while (at < fromCp.size() && fromCp[at] != sCp[k]) at++;
                // Three outcomes: not listed is kept, listed with a counterpart is replaced,
                // listed without one is dropped. translate("banana", "ab", "x") drops b, turns a
                // into x and keeps n, giving "xnxnx". Copying byte ranges avoids encoding the
                // characters again.
                if (at == fromCp.size()) {
                    out.append(s, so[k], so[k + 1] - so[k]);
                } else if (at < toCp.size()) {
                    out.append(to, to2[at], to2[at + 1] - to2[at]);
                }
            }
            return Value::string(std::move(out));
        }
        case Fn::Boolean:
            return Value::boolean(toBool(args[0]));
        case Fn::Not:
            return Value::boolean(!toBool(args[0]));
        case Fn::True:
            return Value::boolean(true);
        case Fn::False:
            return Value::boolean(false);
        case Fn::Lang: {
            XString want = toStr(args[0]);
            xmlNodePtr m = f.node;
            if (m->type == XML_ATTRIBUTE_NODE || m->type == XML_NAMESPACE_DECL) m = parentOf(m);
            // The nearest xml:lang on the element or an ancestor.
            xmlAttrPtr langAttr = nullptr;
            for (; m != nullptr && m->type == XML_ELEMENT_NODE && langAttr == nullptr;
                 m = m->parent) {
                for (xmlAttrPtr a = m->properties; a != nullptr; a = a->next) {
                    // The attribute is recognised by its namespace URI, not by its prefix.
                    if (a->ns != nullptr && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE) &&
                        xmlStrEqual(a->name, BAD_CAST "lang")) {
                        langAttr = a;
                        break;
                    }
                }
            }
            if (langAttr == nullptr) return Value::boolean(false);
            XString lang;
            appendStringValue(reinterpret_cast<xmlNodePtr>(langAttr), lang);
            std::size_t len = want.size();
            if (lang.size() < len) return Value::boolean(false);
            for (std::size_t i = 0; i < len; i++) {
                xmlChar a = lang[i], b = want[i];
                // Only ASCII letters are folded, independent of the locale.
                if (a >= 'A' && a <= 'Z') a = static_cast<xmlChar>(a - 'A' + 'a');
                if (b >= 'A' && b <= 'Z') b = static_cast<xmlChar>(b - 'A' + 'a');
                if (a != b) return Value::boolean(false);
            }
            // The wanted tag must end where the language ends or at a hyphen: "en" accepts "en"
            // and "en-US" but not "eng".
            return Value::boolean(lang.size() == len || lang[len] == '-');
        }
        case Fn::Number:
            if (args.empty()) return Value::number(nodeNumber(f.node));
            return Value::number(toNum(args[0]));
        case Fn::Sum: {
            if (args[0].type != Type::NodeSet)
                fail(XPATH_INVALID_TYPE, e.pos, "sum() takes a node-set");
            double total = 0;
            // An empty set sums to 0, and a single NaN makes the total NaN.
            for (xmlNodePtr m : args[0].set.nodes) total += nodeNumber(m);
            return Value::number(total);
        }
        case Fn::Floor:
            return Value::number(std::floor(toNum(args[0])));
        case Fn::Ceiling:
            return Value::number(std::ceil(toNum(args[0])));
        case Fn::Round:
            return Value::number(roundHalfUp(toNum(args[0])));
    }
    // Only the None case leaves the switch without returning or failing, and call() has already
    // handled that code at the top.
    return Value::boolean(false);
}

}  // namespace tessel::xpath
