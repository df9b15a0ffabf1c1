// tessel xpath: the compiled form of expressions, internal values and the evaluator's interface.
#ifndef TESSEL_XPATH_INTERNAL_H
#define TESSEL_XPATH_INTERNAL_H

#include <tessel/xpath.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/alloc.h"

namespace tessel::xpath {

using core::Vector;
using core::XString;

// Nesting of parentheses, predicates and arguments the parser accepts, and
// the depth of the compiled tree; both bound the evaluator's recursion.
inline constexpr int kMaxNesting = 64;
inline constexpr int kMaxTreeDepth = 400;
// Namespace nodes one evaluation may make. Every element has a copy of each
// namespace in scope, so a deep document with many declarations could ask
// for depth times declarations of them; this caps the memory (about 130
// bytes each, some 270 MB) while leaving room for the namespace axis of a
// document of a couple of million elements.
inline constexpr std::size_t kMaxNamespaceNodes = std::size_t{1} << 21;
// Nodes one evaluation may visit along its axes. Nested paths can ask for
// the square or the cube of a document's size (//*//*//* over a deep tree);
// this bounds the time to some seconds, far above what a query over a
// large document in one pass needs (a few times its node count).
inline constexpr std::uint64_t kMaxVisits = std::uint64_t{1} << 30;

enum class Axis : std::uint8_t {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Namespace,
    Parent,
    Preceding,
    PrecedingSibling,
    Self
};

enum class Test : std::uint8_t { Name, Any, NsAny, Node, Text, Comment, PI };

enum class Op : std::uint8_t {
    Or,
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Neg,
    Union,
    Number,
    Literal,
    Var,
    Call,
    Filter,  // a primary expression with predicates
    Path     // a location path, possibly starting from a filter expression
};

// The core library; None is a function registered on the context.
enum class Fn : std::uint8_t {
    None,
    Last,
    Position,
    Count,
    Id,
    LocalName,
    NamespaceUri,
    Name,
    String,
    Concat,
    StartsWith,
    Contains,
    SubstringBefore,
    SubstringAfter,
    Substring,
    StringLength,
    NormalizeSpace,
    Translate,
    Boolean,
    Not,
    True,
    False,
    Lang,
    Number,
    Sum,
    Floor,
    Ceiling,
    Round
};
// The core function of that name, or Fn::None.
Fn coreFunction(std::string_view name) noexcept;

struct Step {
    Axis axis = Axis::Child;
    Test test = Test::Node;
    XString prefix;  // Name and NsAny: the prefix, empty when none
    XString local;   // Name: the local part; PI: the target, empty when none
    Vector<int> preds;
    int pos = 0;  // byte offset of the step in the source
};

// One node of the compiled tree; children are indexes into Compiled::nodes.
struct ExprNode {
    Op op = Op::Number;
    int pos = 0;  // byte offset in the source, for messages
    int a = -1, b = -1;
    double num = 0;
    XString str;            // literal text, variable or function name
    XString prefix;         // the prefix of a variable or function name
    Vector<int> args;       // call arguments, or a filter's predicates
    Vector<Step> steps;     // Path: its steps
    bool absolute = false;  // Path: starts at the root
    Fn fn = Fn::None;       // Call: the core function, if it is one
};

struct Compiled {
    XString source;
    Vector<ExprNode> nodes;
    int root = -1;
};

// A node-set during evaluation. `ordered`: in document order without
// duplicates. `flat`: besides, no member is an ancestor of another, which
// lets child steps keep the order without sorting.
struct NodeSet {
    Vector<xmlNodePtr> nodes;
    bool ordered = true;
    bool flat = true;
};

enum class Type : std::uint8_t { NodeSet, Boolean, Number, String };

struct Value {
    Type type = Type::Boolean;
    bool b = false;
    double n = 0;
    XString s;
    NodeSet set;

    static Value boolean(bool v) {
        Value r;
        r.type = Type::Boolean;
        r.b = v;
        return r;
    }
    static Value number(double v) {
        Value r;
        r.type = Type::Number;
        r.n = v;
        return r;
    }
    static Value string(XString v) {
        Value r;
        r.type = Type::String;
        r.s = std::move(v);
        return r;
    }
    static Value nodes(NodeSet v) {
        Value r;
        r.type = Type::NodeSet;
        r.set = std::move(v);
        return r;
    }
};

// An evaluation error: the message and the offset in the source it concerns.
struct Failure {
    int code;
    int pos;
    const char *msg;
};

// A function registered on a context.
struct Extension {
    xmlXPathFunction fn;
    void *data;
};

struct XHash {
    std::size_t operator()(const XString &s) const noexcept {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char *>(s.data()), s.size()));
    }
};
template <class V>
using XMap = std::unordered_map<XString, V, XHash, std::equal_to<XString>,
                                core::Allocator<std::pair<const XString, V>>>;

// What a context owns besides its public fields.
struct ContextImpl {
    XMap<XString> namespaces;
    XMap<xmlXPathObjectPtr> variables;  // owned
    XMap<Extension> functions;
    int depth = 0;  // evaluations running on this context (extensions may nest them)
};

// Compiles src (len bytes). Throws Failure on a syntax error and
// std::bad_alloc when memory runs out.
void compile(std::string_view src, Compiled &out);

// Evaluates a compiled expression with ctxt's node as context node. The
// result owns copies of any namespace nodes it holds. Returns null after
// reporting a failure.
xmlXPathObjectPtr evaluate(const Compiled &comp, xmlXPathContextPtr ctxt);
// The same, but a refused allocation throws std::bad_alloc (after nothing is
// reported) so that a caller can tell it from a failure of the expression.
xmlXPathObjectPtr evaluateOrThrow(const Compiled &comp, xmlXPathContextPtr ctxt);

// Reports a failure against its source text.
void reportFailure(const Failure &f, std::string_view src);

// Conversions shared by the evaluator and the public casts.
void numberToString(double d, XString &out);
double stringToNumber(std::string_view s) noexcept;
// Appends the string-value of node to out.
void appendStringValue(xmlNodePtr node, XString &out);
// Node helpers.
bool isNamespaceNode(const xmlNode *n) noexcept;
void freeNamespaceNode(xmlNodePtr n) noexcept;
// A fresh copy of a namespace node (prefix, name, element), or null.
xmlNodePtr copyNamespaceNode(const xmlNs *ns, xmlNodePtr element) noexcept;
// Sorts into document order and drops duplicates.
void sortNodes(Vector<xmlNodePtr> &nodes);
// Document order of two nodes: -1, 0 or 1.
int compareNodes(xmlNodePtr a, xmlNodePtr b) noexcept;

// Builds a public object from a value; copies namespace nodes. Throws
// std::bad_alloc.
xmlXPathObjectPtr toObject(const Value &v);
// An internal value from a public object (node pointers shared).
Value fromObject(const xmlXPathObject *obj);

}  // namespace tessel::xpath

#endif
