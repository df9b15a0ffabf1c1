// tessel xpath: the evaluator's state for one evaluation of a compiled expression.
#ifndef TESSEL_XPATH_EVAL_H
#define TESSEL_XPATH_EVAL_H

#include <unordered_map>

#include "core/hashing.h"
#include "internal.h"

namespace tessel::xpath {

// The context node with its position and the size of its node list.
struct Focus {
    xmlNodePtr node;
    std::size_t pos;
    std::size_t size;
};

// Pointers from pools differ by fixed strides, so a plain sum of the two
// would collide along whole diagonals; mix each one fully.
struct NsKeyHash {
    static std::uint64_t mix(std::uint64_t x) noexcept {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }
    std::size_t operator()(const std::pair<xmlNodePtr, const xmlNs *> &k) const noexcept {
        auto a = reinterpret_cast<std::uintptr_t>(k.first);
        auto b = reinterpret_cast<std::uintptr_t>(k.second);
        return static_cast<std::size_t>(mix(a) ^ (mix(b) + core::kGoldenRatio));
    }
};

class Evaluator {
  public:
    Evaluator(const Compiled &comp, xmlXPathContextPtr ctxt);
    ~Evaluator();
    Evaluator(const Evaluator &) = delete;
    Evaluator &operator=(const Evaluator &) = delete;

    Value run();

  private:
    [[noreturn]] void fail(int code, int pos, const char *msg) const;
    const ExprNode &node(int i) const;
    Value eval(int idx, const Focus &f);
    Value path(const ExprNode &e, const Focus &f);
    XString expandedName(const ExprNode &e);
    Value variable(const ExprNode &e);
    Value call(const ExprNode &e, const Focus &f);
    Value extension(const ExprNode &e, const Focus &f);
    NodeSet step(const Step &s, Axis axis, NodeSet in, int pos);
    NodeSet rootOf(xmlNodePtr n) const;
    void collect(const Step &s, Axis axis, xmlNodePtr n, const xmlChar *uri,
                 Vector<xmlNodePtr> &out);
    bool match(xmlNodePtr n, const Step &s, const xmlChar *uri) const;
    bool matchNamespace(const xmlNs *ns, const Step &s, const xmlChar *uri) const;
    void inScopeNamespaces(xmlNodePtr element, Vector<xmlNodePtr> &out, const Step &s,
                           const xmlChar *uri);
    xmlNodePtr namespaceNode(xmlNodePtr element, const xmlNs *decl);
    void filter(Vector<xmlNodePtr> &nodes, int pred);
    bool positionFree(int pred) const;
    const xmlChar *resolvePrefix(const XString &prefix, int pos) const;
    void ensureOrdered(NodeSet &s);
    static bool noneContainsTheNext(const Vector<xmlNodePtr> &nodes);
    bool compare(Op op, const Value &a, const Value &b);
    bool quickCompare(const ExprNode &e, const Focus &f, bool &result);

    bool toBool(const Value &v) const;
    double toNum(const Value &v);
    XString toStr(const Value &v);
    double nodeNumber(xmlNodePtr n);
    // The node an argument-less node function reads: the argument's first
    // node, the context node, or null for an empty set.
    xmlNodePtr nodeArg(const ExprNode &e, Vector<Value> &args, const Focus &f);

    const Compiled &comp_;
    xmlXPathContextPtr ctxt_;
    ContextImpl &impl_;
    XString scratch_;
    std::uint64_t visits_ = 0;        // nodes met along axes, against kMaxVisits
    Vector<xmlNodePtr> quickNodes_;   // quickCompare's nodes, reused
    Vector<xmlNodePtr> arena_;        // namespace nodes made by this evaluation
    Vector<xmlXPathObjectPtr> kept_;  // results of extension functions
    std::unordered_map<
        std::pair<xmlNodePtr, const xmlNs *>, xmlNodePtr, NsKeyHash,
        std::equal_to<std::pair<xmlNodePtr, const xmlNs *>>,
        core::Allocator<std::pair<const std::pair<xmlNodePtr, const xmlNs *>, xmlNodePtr>>>
        nsCache_;
};

}  // namespace tessel::xpath

#endif
