// tessel xpath: the evaluator: location steps over the axes, predicates, operators and comparisons.
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/error_internal.h"
#include "eval.h"
#include "nodes.h"

namespace tessel::xpath {

namespace {

// The xml prefix is in scope everywhere without a declaration.
xmlNs xmlPrefixNs = {nullptr, XML_NAMESPACE_DECL, XML_XML_NAMESPACE, BAD_CAST "xml", nullptr,
                     nullptr};

// These are the axes that collect() walks nearest node first, so step() has to reverse what they
// yield to get document order. Parent yields at most one node, for which reversing changes
// nothing.
bool isReverse(Axis a) {
    switch (a) {
        case Axis::Ancestor:
        case Axis::AncestorOrSelf:
        case Axis::Parent:
        case Axis::Preceding:
        case Axis::PrecedingSibling:
            return true;
        default:
            return false;
    }
}

// Expects an element or an attribute; match() checks the node type before it calls this. Null
// means the node is in no namespace.
const xmlChar *nsUri(xmlNodePtr n) {
    if (n->type == XML_ATTRIBUTE_NODE) {
        xmlNsPtr ns = reinterpret_cast<xmlAttrPtr>(n)->ns;
        return ns != nullptr ? ns->href : nullptr;
    }
    return n->ns != nullptr ? n->ns->href : nullptr;
}

// Null and the empty string both mean "no namespace", so they equal each other and differ from any
// real URI.
bool sameUri(const xmlChar *a, const xmlChar *b) {
    bool ea = a == nullptr || *a == 0, eb = b == nullptr || *b == 0;
    if (ea || eb) return ea == eb;
    return xmlStrEqual(a, b) != 0;
}

// A null name counts as empty, so the default namespace declaration, whose prefix is null, equals
// an empty XString.
bool equalX(const xmlChar *a, const XString &b) {
    if (a == nullptr) return b.empty();
    return xmlStrEqual(a, b.c_str()) != 0;
}

}  // namespace

// Keeps references to the compiled expression and to the context's impl, so both must outlive the
// evaluator, and ctxt->impl must not be null.
Evaluator::Evaluator(const Compiled &comp, xmlXPathContextPtr ctxt)
    : comp_(comp), ctxt_(ctxt), impl_(*static_cast<ContextImpl *>(ctxt->impl)) {}

// Arena nodes are freed as bare structs because their strings belong to the declarations. Nothing
// that points at an arena node may be used after this runs.
Evaluator::~Evaluator() {
    for (xmlNodePtr n : arena_) xmlFree(n);
    for (xmlXPathObjectPtr o : kept_) xmlXPathFreeObject(o);
}

// Unwinds the whole evaluation; evaluateWith() catches the Failure and reports it. The position is
// an offset into the expression source, counted from 0.
[[noreturn]] void Evaluator::fail(int code, int pos, const char *msg) const {
    throw Failure{code, pos, msg};
}

const ExprNode &Evaluator::node(int i) const {
    return comp_.nodes[static_cast<std::size_t>(i)];
}

// Without a context node the document itself becomes the focus, at position 1 of 1. With neither
// there is nothing to evaluate against, and the run fails.
Value Evaluator::run() {
    Focus f{ctxt_->node != nullptr ? ctxt_->node : reinterpret_cast<xmlNodePtr>(ctxt_->doc), 1, 1};
    if (f.node == nullptr) fail(XPATH_INVALID_CTXT, 0, "no context node to evaluate against");
    return eval(comp_.root, f);
}

// A string is true when it has any characters, so "0" and "false" are both true. NaN and both
// zeros are false.
bool Evaluator::toBool(const Value &v) const {
    switch (v.type) {
        case Type::Boolean:
            return v.b;
        case Type::Number:
            return v.n != 0 && !std::isnan(v.n);
        case Type::String:
            return !v.s.empty();
        case Type::NodeSet:
            return !v.set.nodes.empty();
    }
    return false;
}

// Not const, because a node-set goes through nodeNumber(), which overwrites scratch_.
double Evaluator::toNum(const Value &v) {
    switch (v.type) {
        case Type::Boolean:
            return v.b ? 1 : 0;
        case Type::Number:
            return v.n;
        case Type::String:
            return stringToNumber(
                std::string_view(reinterpret_cast<const char *>(v.s.data()), v.s.size()));
        case Type::NodeSet:
            // The member at index 0 stands for the whole set. An empty set gives NaN, as a string
            // that is not a number does.
            if (v.set.nodes.empty()) return std::nan("");
            return nodeNumber(v.set.nodes[0]);
    }
    return 0;
}

XString Evaluator::toStr(const Value &v) {
    XString out;
    switch (v.type) {
        case Type::Boolean:
            out.append(BAD_CAST(v.b ? "true" : "false"));
            break;
        case Type::Number:
            numberToString(v.n, out);
            break;
        case Type::String:
            out = v.s;
            break;
        case Type::NodeSet:
            if (!v.set.nodes.empty()) appendStringValue(v.set.nodes[0], out);
            break;
    }
    return out;
}

// Overwrites scratch_, so a caller must not expect text it left there to survive this call.
double Evaluator::nodeNumber(xmlNodePtr n) {
    scratch_.clear();
    appendStringValue(n, scratch_);
    return stringToNumber(
        std::string_view(reinterpret_cast<const char *>(scratch_.data()), scratch_.size()));
}

// ---- namespace nodes ----------------------------------------------------

xmlNodePtr Evaluator::namespaceNode(xmlNodePtr element, const xmlNs *decl) {
    // One node per pair of element and declaration: reaching the same pair again returns the same
    // pointer, while a declaration in scope on two elements gives two distinct nodes.
    auto key = std::make_pair(element, decl);
    auto it = nsCache_.find(key);
    if (it != nsCache_.end()) return it->second;
    if (arena_.size() >= kMaxNamespaceNodes)
        fail(XPATH_RESOURCE_LIMIT, 0, "the namespace axis would make too many namespace nodes");
    // Room first, so the node never exists without its owner.
    if (arena_.size() == arena_.capacity()) arena_.reserve(arena_.size() * 2 + 16);
    // The evaluation's own namespace nodes borrow the declaration's strings;
    // a result gets copies that own theirs.
    auto *ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (ns == nullptr) throw std::bad_alloc();
    *ns = xmlNs{};
    ns->type = XML_NAMESPACE_DECL;
    ns->href = decl->href != nullptr ? decl->href : BAD_CAST "";
    ns->prefix = decl->prefix;
    // Here next holds the owning element, not another declaration, so such a node must not be
    // walked as part of an nsDef list.
    ns->next = reinterpret_cast<xmlNsPtr>(element);
    ns->context = element->doc;
    auto *n = reinterpret_cast<xmlNodePtr>(ns);
    arena_.push_back(n);
    try {
        nsCache_.emplace(key, n);
    } catch (...) {
        // The node stays in the arena and is freed with it.
        throw;
    }
    return n;
}

// The nearest declaration of each prefix wins; a set of the prefixes seen
// keeps deep documents with many declarations linear per element.
void Evaluator::inScopeNamespaces(xmlNodePtr element, Vector<xmlNodePtr> &out, const Step &s,
                                  const xmlChar *uri) {
    using View = std::string_view;
    // The views borrow the prefix strings of the declarations, which this walk leaves untouched. A
    // null prefix becomes the empty view, the key for the default namespace.
    std::unordered_set<View, std::hash<View>, std::equal_to<View>, core::Allocator<View>> seen;
    auto view = [](const xmlChar *p) {
        return p == nullptr ? View() : View(reinterpret_cast<const char *>(p));
    };
    for (xmlNodePtr e = element; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (xmlNsPtr ns = e->nsDef; ns != nullptr; ns = ns->next) {
            // Declarations count against the same limit as the nodes of the other axes, including
            // those that are hidden or do not match.
            if (++visits_ > kMaxVisits)
                fail(XPATH_RESOURCE_LIMIT, s.pos, "the evaluation visits too many nodes");
            // The prefix is recorded before the tests below, so an undeclaration still hides outer
            // ones: with xmlns="" on the inner element and xmlns="urn:a" on its parent, the inner
            // entry claims the empty prefix and the outer one is skipped.
            if (!seen.insert(view(ns->prefix)).second) continue;
            // A document may declare xml itself; skipping it here leaves the single entry added
            // after the loop.
            if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
            if (ns->href == nullptr || ns->href[0] == 0) continue;  // an undeclaration
            if (!matchNamespace(ns, s, uri)) continue;
            out.push_back(namespaceNode(element, ns));
        }
    }
    if (matchNamespace(&xmlPrefixNs, s, uri)) out.push_back(namespaceNode(element, &xmlPrefixNs));
}

// The name of a namespace node is its prefix, and that name is itself in no namespace. A test with
// a prefix therefore matches nothing, and a plain name is compared with the declared prefix.
bool Evaluator::matchNamespace(const xmlNs *ns, const Step &s, const xmlChar *uri) const {
    (void)uri;
    switch (s.test) {
        case Test::Node:
        case Test::Any:
            return true;
        case Test::Name:
            if (!s.prefix.empty()) return false;
            return equalX(ns->prefix, s.local);
        default:
            return false;
    }
}

// ---- node tests and axes ----------------------------------------------

bool Evaluator::match(xmlNodePtr n, const Step &s, const xmlChar *uri) const {
    // These tests look at the kind of node alone and ignore the axis. For a processing instruction
    // an empty name in the step accepts any target.
    switch (s.test) {
        case Test::Node:
            return true;
        case Test::Text:
            return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
        case Test::Comment:
            return n->type == XML_COMMENT_NODE;
        case Test::PI:
            return n->type == XML_PI_NODE && (s.local.empty() || equalX(n->name, s.local));
        default:
            break;
    }
    // Names and wildcards select only the axis's principal kind: attributes on the attribute axis,
    // elements elsewhere. This reads s.axis rather than the axis collect() walks, which may be
    // Descendant for a child step; both mean elements.
    xmlElementType principal = s.axis == Axis::Attribute ? XML_ATTRIBUTE_NODE : XML_ELEMENT_NODE;
    if (n->type != principal) return false;
    if (s.test == Test::Any) return true;
    // A test without a prefix arrives with a null uri, so it matches only names in no namespace.
    // The test item does not select an item element that is under xmlns="urn:a".
    if (!sameUri(nsUri(n), uri)) return false;
    if (s.test == Test::NsAny) return true;
    return equalX(n->name, s.local);
}

void Evaluator::collect(const Step &s, Axis axis, xmlNodePtr n, const xmlChar *uri,
                        Vector<xmlNodePtr> &out) {
    // Counts every node offered, matching or not. The counter is a member, so the limit covers the
    // evaluation as a whole and not one step.
    auto push = [&](xmlNodePtr c) {
        if (++visits_ > kMaxVisits)
            fail(XPATH_RESOURCE_LIMIT, s.pos, "the evaluation visits too many nodes");
        if (match(c, s, uri)) out.push_back(c);
    };
    // Visits the nodes below top in document order, without top itself.
    auto subtree = [&](xmlNodePtr top) {
        for (xmlNodePtr c = firstChild(top); c != nullptr; c = nextInSubtree(c, top)) push(c);
    };
    switch (axis) {
        case Axis::Self:
            push(n);
            return;
        case Axis::Child:
            for (xmlNodePtr c = firstChild(n); c != nullptr; c = nextSibling(c)) push(c);
            return;
        case Axis::DescendantOrSelf:
            push(n);
            [[fallthrough]];
        case Axis::Descendant:
            // Attributes and namespace nodes have no descendants in XPath, so the walk must not go
            // into whatever an attribute holds as children. For descendant-or-self the node itself
            // has already been pushed.
            if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) return;
            subtree(n);
            return;
        case Axis::Parent:
            if (xmlNodePtr p = parentOf(n)) push(p);
            return;
        case Axis::AncestorOrSelf:
            push(n);
            [[fallthrough]];
        case Axis::Ancestor:
            // Yields the nearest ancestor first, so position 1 in a predicate is the parent.
            for (xmlNodePtr p = parentOf(n); p != nullptr; p = parentOf(p)) push(p);
            return;
        case Axis::FollowingSibling:
            for (xmlNodePtr c = nextSibling(n); c != nullptr; c = nextSibling(c)) push(c);
            return;
        case Axis::PrecedingSibling:
            for (xmlNodePtr c = prevSibling(n); c != nullptr; c = prevSibling(c)) push(c);
            return;
        case Axis::Attribute:
            if (n->type != XML_ELEMENT_NODE) return;
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                // Attributes in the xmlns namespace are declarations, which XPath exposes through
                // the namespace axis and not as attributes.
                if (a->ns != nullptr && xmlStrEqual(a->ns->href, XML_XMLNS_NAMESPACE)) continue;
                push(reinterpret_cast<xmlNodePtr>(a));
            }
            return;
        case Axis::Namespace:
            if (n->type == XML_ELEMENT_NODE) inScopeNamespaces(n, out, s, uri);
            return;
        case Axis::Following: {
            xmlNodePtr start = n;
            if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) {
                start = parentOf(n);
                if (start == nullptr) return;
                // The owner's descendants come after its attributes in document order, and none of
                // them contains the attribute, so they belong to the following axis.
                subtree(start);
            }
            // Takes the later siblings of the start node with their subtrees, then those of its
            // parent, and so on upwards. That is already document order.
            for (xmlNodePtr x = start; x != nullptr; x = parentOf(x)) {
                for (xmlNodePtr sib = nextSibling(x); sib != nullptr; sib = nextSibling(sib)) {
                    push(sib);
                    subtree(sib);
                }
            }
            return;
        }
        case Axis::Preceding: {
            xmlNodePtr start = n;
            if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) {
                start = parentOf(n);
                if (start == nullptr) return;
            }
            // Walk document order backwards; the ancestors met on the way
            // come nearest first and are left out.
            xmlNodePtr nextAncestor = parentOf(start);
            // With a holding b, c and e in that order, d inside c, and e as the start: the sibling
            // before e is c, whose last leaf d is pushed first; d has no earlier sibling, so c is
            // pushed, then b. The next parent is a, which equals nextAncestor and is skipped. The
            // result is d, c, b.
            xmlNodePtr x = start;
            for (;;) {
                if (xmlNodePtr p = prevSibling(x)) {
                    x = p;
                    while (xmlNodePtr l = lastChild(x)) x = l;
                    push(x);
                    continue;
                }
                x = parentOf(x);
                if (x == nullptr) return;
                if (x == nextAncestor) {
                    nextAncestor = parentOf(x);
                    continue;
                }
                push(x);
            }
        }
    }
}

// A predicate that can be applied to the members of a descendant step in
// any grouping: its value is a boolean or a node-set, and it does not look
// at the position or the size.
bool Evaluator::positionFree(int pred) const {
    // path() asks this before it turns //x[p] into one descendant walk. With a positional
    // predicate the two differ: //x[1] is the first x of each parent, while descendant::x[1] is a
    // single node. The top operator is checked first, because a numeric result would be compared
    // with the position.
    const ExprNode &top = node(pred);
    switch (top.op) {
        case Op::Or:
        case Op::And:
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::Path:
        case Op::Union:
            break;
        case Op::Call:
            if (top.fn != Fn::Not && top.fn != Fn::Boolean && top.fn != Fn::True &&
                top.fn != Fn::False && top.fn != Fn::Contains && top.fn != Fn::StartsWith &&
                top.fn != Fn::Lang)
                return false;
            break;
        default:
            return false;
    }
    Vector<int> todo;
    // Looks for position() and last() at any depth, as in [@a = position()]. Predicates inside
    // nested paths and filters are not queued, since filter() evaluates those with a focus of
    // their own.
    todo.push_back(pred);
    while (!todo.empty()) {
        const ExprNode &e = node(todo.back());
        todo.pop_back();
        if (e.op == Op::Call) {
            if (e.fn == Fn::Position || e.fn == Fn::Last || e.fn == Fn::None) return false;
            for (int a : e.args) todo.push_back(a);
            continue;
        }
        if (e.op == Op::Var) return false;  // its value could be a number
        if (e.a >= 0) todo.push_back(e.a);
        if (e.b >= 0) todo.push_back(e.b);
    }
    return true;
}

// Expects the nodes in axis order, nearest first on a reverse axis, since the index here is the
// position the predicate sees. Survivors keep their relative order.
void Evaluator::filter(Vector<xmlNodePtr> &nodes, int pred) {
    const ExprNode &p = node(pred);
    // A literal number selects by index without evaluating anything: [2] keeps nodes[1], while
    // [0], [1.5] or a number past the end keeps nothing. The range is tested before the cast, so a
    // value that does not fit size_t never reaches it.
    if (p.op == Op::Number) {
        double want = p.num;
        if (want >= 1 && want <= static_cast<double>(nodes.size()) && want == std::floor(want)) {
            xmlNodePtr keep = nodes[static_cast<std::size_t>(want) - 1];
            nodes.clear();
            nodes.push_back(keep);
        } else {
            nodes.clear();
        }
        return;
    }
    // The size is fixed before the loop so that last() gives the same answer for each node.
    // Compaction can be done in place because w never passes i.
    std::size_t size = nodes.size(), w = 0;
    for (std::size_t i = 0; i < size; i++) {
        Focus f{nodes[i], i + 1, size};
        Value v = eval(pred, f);
        // A number is a test of position, not of truth: in a set of 4, [last()] evaluates to 4
        // each time and keeps only the node at index 3.
        bool keep = v.type == Type::Number ? v.n == static_cast<double>(i + 1) : toBool(v);
        if (keep) nodes[w++] = nodes[i];
    }
    nodes.resize(w);
}

// Prefixes come from the context's registrations, not from declarations in the document, and a
// registered xml takes precedence over the built-in one. The result borrows the map's string and
// is valid as long as that entry is unchanged.
const xmlChar *Evaluator::resolvePrefix(const XString &prefix, int pos) const {
    if (prefix.empty()) return nullptr;
    auto it = impl_.namespaces.find(prefix);
    if (it != impl_.namespaces.end()) return it->second.c_str();
    if (prefix == BAD_CAST "xml") return XML_XML_NAMESPACE;
    fail(XPATH_UNDEF_PREFIX_ERROR, pos, "undefined namespace prefix");
}

// The axis is passed apart from s.axis because path() runs a child step as a descendant walk. The
// result is in document order whatever the axis.
NodeSet Evaluator::step(const Step &s, Axis axis, NodeSet in, int pos) {
    const xmlChar *uri = nullptr;
    // Resolved before the check for an empty input, so an undefined prefix is an error even when
    // there is nothing to walk.
    if (s.test == Test::Name || s.test == Test::NsAny) uri = resolvePrefix(s.prefix, pos);
    NodeSet out;
    if (in.nodes.empty()) return out;
    bool single = in.nodes.size() == 1;
    Vector<xmlNodePtr> buf;
    for (xmlNodePtr n : in.nodes) {
        if (s.preds.empty()) {
            std::size_t from = out.nodes.size();
            collect(s, axis, n, uri, out.nodes);
            // With a single input node, reversing gives document order and the sort is avoided.
            // With several, the nodes of a reverse axis are sorted below anyway.
            if (single && isReverse(axis))
                std::reverse(out.nodes.begin() + static_cast<long>(from), out.nodes.end());
            continue;
        }
        buf.clear();
        collect(s, axis, n, uri, buf);
        // Each predicate numbers the survivors of the one before: x[@k][1] is the first x that has
        // a k, while x[1][@k] is the first x if it has a k.
        for (int p : s.preds) {
            if (buf.empty()) break;
            filter(buf, p);
        }
        // Only after the predicates have run, since they count positions from the nearest node.
        if (isReverse(axis)) std::reverse(buf.begin(), buf.end());
        out.nodes.insert(out.nodes.end(), buf.begin(), buf.end());
    }
    // keepsOrder says that the runs appended for each input node already form document order. flat
    // says that no member contains another, which is what lets a later child or descendant step
    // skip its sort.
    bool keepsOrder;
    bool flat;
    switch (axis) {
        case Axis::Self:
            keepsOrder = in.ordered;
            flat = in.flat;
            break;
        case Axis::Attribute:
        case Axis::Namespace:
            // An element's attributes and namespace nodes come before its children in document
            // order, so ordered input is enough here, even when one input node contains another.
            keepsOrder = in.ordered;
            flat = true;
            break;
        case Axis::Child:
            // Nested input breaks the order: if a has children b and c, and b has child d, then
            // the input a, b yields b, c, d, where document order is b, d, c.
            keepsOrder = single || (in.ordered && in.flat);
            flat = true;
            break;
        case Axis::Descendant:
        case Axis::DescendantOrSelf:
            keepsOrder = single || (in.ordered && in.flat);
            flat = false;
            break;
        case Axis::FollowingSibling:
        case Axis::PrecedingSibling:
        case Axis::Parent:
            keepsOrder = single;
            flat = true;
            break;
        default:
            keepsOrder = single;
            flat = false;
            break;
    }
    if (!keepsOrder) {
        sortNodes(out.nodes);
        // A sort is needed when the runs may interleave, and then the members may also be nested,
        // so the flat value chosen above no longer holds.
        flat = false;
    }
    // Named descendants are often side by side (records in a list); knowing
    // it lets the next child step skip the sort.
    if (!flat && (axis == Axis::Descendant || axis == Axis::DescendantOrSelf) &&
        (s.test == Test::Name || s.test == Test::Any || s.test == Test::NsAny))
        flat = noneContainsTheNext(out.nodes);
    out.ordered = true;
    out.flat = flat;
    return out;
}

// In document order a node that contains a later member also contains the
// member right after it, so checking neighbours is enough.
bool Evaluator::noneContainsTheNext(const Vector<xmlNodePtr> &nodes) {
    // Needs document order. It climbs from each node to the root, so the cost is the number of
    // nodes times their depth. An empty set or a single node counts as flat.
    for (std::size_t i = 1; i < nodes.size(); i++) {
        xmlNodePtr prev = nodes[i - 1];
        for (xmlNodePtr p = parentOf(nodes[i]); p != nullptr; p = parentOf(p))
            if (p == prev) return false;
    }
    return true;
}

// Climbs from the focus node, not from the context's document, so an absolute path over a detached
// tree starts at the topmost node of that tree.
NodeSet Evaluator::rootOf(xmlNodePtr n) const {
    NodeSet r;
    xmlNodePtr top = n;
    for (xmlNodePtr p = parentOf(n); p != nullptr; p = parentOf(p)) top = p;
    r.nodes.push_back(top);
    return r;
}

Value Evaluator::path(const ExprNode &e, const Focus &f) {
    NodeSet cur;
    // A path starts from an expression, from the root or from the focus node. An expression may
    // yield an unordered set, and it has to be sorted before step() relies on the ordered and flat
    // flags.
    if (e.a >= 0) {
        Value v = eval(e.a, f);
        if (v.type != Type::NodeSet)
            fail(XPATH_INVALID_TYPE, e.pos, "a path must start from a node-set");
        cur = std::move(v.set);
        ensureOrdered(cur);
    } else if (e.absolute) {
        cur = rootOf(f.node);
    } else {
        cur.nodes.push_back(f.node);
    }
    const std::size_t count = e.steps.size();
    for (std::size_t i = 0; i < count; i++) {
        const Step &s = e.steps[i];
        // descendant-or-self::node()/child::x is descendant::x when the
        // child step's predicates ignore position: one walk, in order.
        if (s.axis == Axis::DescendantOrSelf && s.test == Test::Node && s.preds.empty() &&
            i + 1 < count && e.steps[i + 1].axis == Axis::Child) {
            const Step &c = e.steps[i + 1];
            bool ok = true;
            for (int p : c.preds) ok = ok && positionFree(p);
            if (ok) {
                cur = step(c, Axis::Descendant, std::move(cur), c.pos);
                // The child step has been consumed together with this one.
                i++;
                continue;
            }
        }
        cur = step(s, s.axis, std::move(cur), s.pos);
    }
    return Value::nodes(std::move(cur));
}

// Sorting says nothing about nesting, so flat is cleared. That can cost a later sort but cannot
// give a wrong order.
void Evaluator::ensureOrdered(NodeSet &s) {
    if (s.ordered) return;
    sortNodes(s.nodes);
    s.ordered = true;
    s.flat = false;
}

// ---- comparisons ------------------------------------------------------

namespace {

// With NaN on either side every comparison is false except Ne, which is true.
bool cmpNum(Op op, double a, double b) {
    switch (op) {
        case Op::Eq:
            return a == b;
        case Op::Ne:
            return a != b;
        case Op::Lt:
            return a < b;
        case Op::Le:
            return a <= b;
        case Op::Gt:
            return a > b;
        case Op::Ge:
            return a >= b;
        default:
            return false;
    }
}

// Rewrites the operator for swapped operands, so that 3 < set becomes set > 3. Eq and Ne are
// symmetric and stay as they are.
Op flip(Op op) {
    switch (op) {
        case Op::Lt:
            return Op::Gt;
        case Op::Le:
            return Op::Ge;
        case Op::Gt:
            return Op::Lt;
        case Op::Ge:
            return Op::Le;
        default:
            return op;
    }
}

}  // namespace

// A node-set comparison is true as soon as one member, or one pair of members, satisfies it. So =
// and != can both hold, as for the sets {1, 2} and {1, 2}, and both are false when a set is empty.
bool Evaluator::compare(Op op, const Value &a, const Value &b) {
    bool eq = op == Op::Eq || op == Op::Ne;
    if (a.type == Type::NodeSet && b.type == Type::NodeSet) {
        if (eq) {
            // The right-hand strings are built once and compared with each left node. The left
            // string sits in scratch_, so the inner loop must not call anything that writes there.
            Vector<XString> right;
            right.reserve(b.set.nodes.size());
            for (xmlNodePtr n : b.set.nodes) {
                right.emplace_back();
                appendStringValue(n, right.back());
            }
            for (xmlNodePtr n : a.set.nodes) {
                scratch_.clear();
                appendStringValue(n, scratch_);
                for (const XString &r : right)
                    if ((scratch_ == r) == (op == Op::Eq)) return true;
            }
            return false;
        }
        Vector<double> right;
        right.reserve(b.set.nodes.size());
        for (xmlNodePtr n : b.set.nodes) right.push_back(nodeNumber(n));
        for (xmlNodePtr n : a.set.nodes) {
            double x = nodeNumber(n);
            for (double y : right)
                if (cmpNum(op, x, y)) return true;
        }
        return false;
    }
    if (a.type == Type::NodeSet || b.type == Type::NodeSet) {
        const Value &set = a.type == Type::NodeSet ? a : b;
        const Value &other = a.type == Type::NodeSet ? b : a;
        // The loops below put the set's member on the left, so the operator is flipped when the
        // set was the right operand.
        Op o = a.type == Type::NodeSet ? op : flip(op);
        switch (other.type) {
            case Type::Boolean:
                if (eq) return cmpNum(o, toBool(set) ? 1 : 0, other.b ? 1 : 0);
                return cmpNum(o, toBool(set) ? 1 : 0, other.b ? 1 : 0);
            case Type::Number:
                for (xmlNodePtr n : set.set.nodes)
                    if (cmpNum(o, nodeNumber(n), other.n)) return true;
                return false;
            case Type::String: {
                if (!eq) {
                    // Ordering is numeric even against a string, so the string is converted once.
                    // If it is not a number, y is NaN and no member matches.
                    double y = toNum(other);
                    for (xmlNodePtr n : set.set.nodes)
                        if (cmpNum(o, nodeNumber(n), y)) return true;
                    return false;
                }
                for (xmlNodePtr n : set.set.nodes) {
                    scratch_.clear();
                    appendStringValue(n, scratch_);
                    if ((scratch_ == other.s) == (o == Op::Eq)) return true;
                }
                return false;
            }
            default:
                return false;
        }
    }
    // For equality a boolean operand decides first, then a number, then strings: true() = "x" is
    // true, "1.0" = 1 is true, but "1.0" = "1" is false.
    if (eq) {
        if (a.type == Type::Boolean || b.type == Type::Boolean)
            return (toBool(a) == toBool(b)) == (op == Op::Eq);
        if (a.type == Type::Number || b.type == Type::Number) return cmpNum(op, toNum(a), toNum(b));
        return (toStr(a) == toStr(b)) == (op == Op::Eq);
    }
    // Ordering two plain values is numeric even for strings: "10" > "9" is true, although the text
    // "10" sorts before "9".
    return cmpNum(op, toNum(a), toNum(b));
}

// A one-step attribute or child path compared for equality with a literal
// ([@id = 'x'], [name = 3]) is the common predicate: answered without
// building the node-set or the values.
bool Evaluator::quickCompare(const ExprNode &e, const Focus &f, bool &result) {
    // The return value says whether the comparison was answered here; the answer itself is in
    // result. On false, eval() takes the general route, which must agree with this one.
    if (e.op != Op::Eq && e.op != Op::Ne) return false;
    const ExprNode *path = &node(e.a), *lit = &node(e.b);
    // The literal may be on either side. Swapping needs no change of operator, because only Eq and
    // Ne get this far.
    if (path->op != Op::Path) std::swap(path, lit);
    if (path->op != Op::Path || (lit->op != Op::Literal && lit->op != Op::Number)) return false;
    if (path->a >= 0 || path->absolute || path->steps.size() != 1) return false;
    const Step &s = path->steps[0];
    if (!s.preds.empty() || (s.axis != Axis::Attribute && s.axis != Axis::Child)) return false;
    const xmlChar *uri = nullptr;
    if (s.test == Test::Name || s.test == Test::NsAny) uri = resolvePrefix(s.prefix, s.pos);
    // One shared buffer is enough: the step has no predicates, so nothing evaluated while it is in
    // use can come back here.
    quickNodes_.clear();
    collect(s, s.axis, f.node, uri, quickNodes_);
    bool wantEqual = e.op == Op::Eq;
    for (xmlNodePtr n : quickNodes_) {
        bool equal;
        if (lit->op == Op::Number) {
            equal = nodeNumber(n) == lit->num;
        } else {
            scratch_.clear();
            appendStringValue(n, scratch_);
            equal = scratch_ == lit->str;
        }
        if (equal == wantEqual) {
            result = true;
            return true;
        }
    }
    // No member satisfied the test. An absent attribute therefore makes both [@id = 'x'] and [@id
    // != 'x'] false.
    result = false;
    return true;
}

// ---- expressions ------------------------------------------------------

Value Evaluator::eval(int idx, const Focus &f) {
    const ExprNode &e = node(idx);
    switch (e.op) {
        case Op::Or:
            // The right operand is not evaluated once the left decides the result, so an error it
            // would raise, such as an undefined variable, does not surface.
            if (toBool(eval(e.a, f))) return Value::boolean(true);
            return Value::boolean(toBool(eval(e.b, f)));
        case Op::And:
            if (!toBool(eval(e.a, f))) return Value::boolean(false);
            return Value::boolean(toBool(eval(e.b, f)));
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: {
            bool quick = false;
            if (quickCompare(e, f, quick)) return Value::boolean(quick);
            Value a = eval(e.a, f);
            Value b = eval(e.b, f);
            return Value::boolean(compare(e.op, a, b));
        }
        case Op::Add:
            return Value::number(toNum(eval(e.a, f)) + toNum(eval(e.b, f)));
        case Op::Sub: {
            // The left operand is evaluated into a local first, so when both sides would fail, the
            // left one's error is reported.
            double a = toNum(eval(e.a, f));
            return Value::number(a - toNum(eval(e.b, f)));
        }
        case Op::Mul:
            return Value::number(toNum(eval(e.a, f)) * toNum(eval(e.b, f)));
        case Op::Div: {
            double a = toNum(eval(e.a, f));
            return Value::number(a / toNum(eval(e.b, f)));
        }
        case Op::Mod: {
            double a = toNum(eval(e.a, f));
            // std::fmod takes the sign of the dividend, as XPath's mod does: -5 mod 2 is -1 and 5
            // mod -2 is 1.
            return Value::number(std::fmod(a, toNum(eval(e.b, f))));
        }
        case Op::Neg:
            return Value::number(-toNum(eval(e.a, f)));
        case Op::Union: {
            Value a = eval(e.a, f);
            Value b = eval(e.b, f);
            if (a.type != Type::NodeSet || b.type != Type::NodeSet)
                fail(XPATH_INVALID_TYPE, e.pos, "both sides of '|' must be node-sets");
            // When one side is empty the other is returned with its ordered and flat flags intact,
            // and no sort is spent on it.
            if (b.set.nodes.empty()) return a;
            if (a.set.nodes.empty()) return b;
            a.set.nodes.insert(a.set.nodes.end(), b.set.nodes.begin(), b.set.nodes.end());
            sortNodes(a.set.nodes);
            a.set.ordered = true;
            a.set.flat = false;
            return a;
        }
        case Op::Number:
            return Value::number(e.num);
        case Op::Literal:
            return Value::string(e.str);
        case Op::Var:
            return variable(e);
        case Op::Call:
            return call(e, f);
        case Op::Filter: {
            Value v = eval(e.a, f);
            if (v.type != Type::NodeSet)
                fail(XPATH_INVALID_TYPE, e.pos, "a predicate applies only to a node-set");
            // Predicates here count over the whole set in document order, not per parent as in a
            // step: (//x)[1] is one node, while //x[1] can be several.
            ensureOrdered(v.set);
            for (int p : e.args) {
                if (v.set.nodes.empty()) break;
                filter(v.set.nodes, p);
            }
            return v;
        }
        case Op::Path:
            return path(e, f);
    }
    return Value::boolean(false);
}

// The key a variable or an extension function is registered under:
// "{namespace}name", or the bare name without a prefix.
XString Evaluator::expandedName(const ExprNode &e) {
    // With p bound to urn:x, p:f becomes "{urn:x}f", so the prefix chosen in the expression does
    // not matter to the lookup. An undefined prefix fails in resolvePrefix().
    XString key;
    if (!e.prefix.empty()) {
        key.push_back('{');
        key.append(resolvePrefix(e.prefix, e.pos));
        key.push_back('}');
    }
    key.append(e.str);
    return key;
}

Value Evaluator::variable(const ExprNode &e) {
    auto it = impl_.variables.find(expandedName(e));
    if (it == impl_.variables.end() || it->second == nullptr)
        fail(XPATH_UNDEF_VARIABLE_ERROR, e.pos, "undefined variable");
    return fromObject(it->second);
}

Value Evaluator::extension(const ExprNode &e, const Focus &f) {
    auto it = impl_.functions.find(expandedName(e));
    if (it == impl_.functions.end()) fail(XPATH_UNKNOWN_FUNC_ERROR, e.pos, "unregistered function");
    // A copy, because evaluating the arguments can run other extension functions, and the call
    // should not depend on the iterator still being valid after that.
    Extension ext = it->second;
    Vector<xmlXPathObjectPtr> args;
    // Frees the argument objects on every way out, including a failure while a later argument is
    // evaluated. The function only borrows them and must return a separate object, since the
    // result is freed on its own through kept_.
    struct Release {
        Vector<xmlXPathObjectPtr> &v;
        ~Release() {
            for (xmlXPathObjectPtr o : v) xmlXPathFreeObject(o);
        }
    } release{args};
    // With the room reserved, push_back cannot throw between the creation of an object and its
    // entry in the list that frees it.
    args.reserve(e.args.size());
    for (int a : e.args) {
        Value v = eval(a, f);
        args.push_back(toObject(v));
    }
    // The function sees the current focus through the public context fields. They are put back
    // before the result is examined, so a reported failure leaves the caller's focus in place.
    xmlNodePtr savedNode = ctxt_->node;
    int savedSize = ctxt_->contextSize, savedPos = ctxt_->proximityPosition;
    ctxt_->node = f.node;
    ctxt_->contextSize = static_cast<int>(f.size);
    ctxt_->proximityPosition = static_cast<int>(f.pos);
    xmlXPathObjectPtr r = ext.fn(ctxt_, static_cast<int>(args.size()), args.data(), ext.data);
    ctxt_->node = savedNode;
    ctxt_->contextSize = savedSize;
    ctxt_->proximityPosition = savedPos;
    if (r == nullptr) fail(XPATH_EXTENSION_ERROR, e.pos, "the function reported a failure");
    // The result object stays alive until the evaluator is destroyed. If it cannot be recorded, it
    // is freed here, as nothing else owns it yet.
    try {
        kept_.push_back(r);
    } catch (...) {
        xmlXPathFreeObject(r);
        throw;
    }
    Value v = fromObject(r);
    return v;
}

void reportFailure(const Failure &f, std::string_view src) {
    core::ErrorDetails d;
    d.src.base = reinterpret_cast<const xmlChar *>(src.data());
    // The cursor is clamped to the end of the source, so an error found after the last character
    // still points within it. The column passed below is the offset plus one.
    d.src.cur = d.src.base + std::min<std::size_t>(static_cast<std::size_t>(f.pos), src.size());
    d.src.end = d.src.base + src.size();
    const char *kind = f.code == XPATH_EXPR_ERROR ? "Invalid expression" : "Evaluation failed";
    core::reportErrorDetails(core::ErrorSink{}, XML_FROM_XPATH, f.code, XML_ERR_ERROR, nullptr, 0,
                             f.pos + 1, nullptr, d, "%s: %s", kind, f.msg);
}

namespace {

xmlXPathObjectPtr evaluateWith(const Compiled &comp, xmlXPathContextPtr ctxt, bool rethrow) {
    auto *impl = static_cast<ContextImpl *>(ctxt->impl);
    std::string_view src(reinterpret_cast<const char *>(comp.source.data()), comp.source.size());
    // The depth lives in the context, so it counts evaluations that an extension function starts
    // on the same context. With 16 in progress, the next one is refused with an error instead of
    // using up the stack.
    if (impl->depth >= 16) {
        reportFailure(Failure{XPATH_NESTING_LIMIT, 0, "evaluations nested too deeply"}, src);
        return nullptr;
    }
    // Lowers the count on return and also when an exception passes through.
    struct Depth {
        int &d;
        explicit Depth(int &v) : d(v) { d++; }
        ~Depth() { d--; }
    } depth(impl->depth);
    try {
        Evaluator ev(comp, ctxt);
        Value v = ev.run();
        // The conversion has to happen while ev is alive, because namespace nodes in v sit in its
        // arena and are freed by its destructor.
        return toObject(v);
    } catch (const Failure &f) {
        reportFailure(f, src);
    } catch (const std::bad_alloc &) {
        // Running out of memory is the only failure the two entry points treat differently; a
        // Failure is reported and turned into null for both.
        if (rethrow) throw;
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_XPATH, "evaluating an expression");
    }
    return nullptr;
}

}  // namespace

// Null means the evaluation failed and the error, running out of memory included, has already been
// reported.
xmlXPathObjectPtr evaluate(const Compiled &comp, xmlXPathContextPtr ctxt) {
    return evaluateWith(comp, ctxt, false);
}

// For callers that handle std::bad_alloc themselves: it passes through unreported, while other
// failures still give null after a report.
xmlXPathObjectPtr evaluateOrThrow(const Compiled &comp, xmlXPathContextPtr ctxt) {
    return evaluateWith(comp, ctxt, true);
}

}  // namespace tessel::xpath
