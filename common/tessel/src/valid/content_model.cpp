// Glushkov construction for DTD children content models, and matching.
#include "valid/content_model.h"

#include <cstdint>
#include <cstring>

namespace tessel::valid {

core::String leafName(const xmlElementContent *leaf) {
    core::String s;
    if (leaf->prefix) {
        s.append(reinterpret_cast<const char *>(leaf->prefix));
        s.push_back(':');
    }
    if (leaf->name) s.append(reinterpret_cast<const char *>(leaf->name));
    return s;
}

namespace {

struct NodeInfo {
    bool nullable = false;
    PositionSet first;
    PositionSet last;
};

}  // namespace

bool ContentModel::compile(const xmlElementContent *model) {
    names_.clear();
    follow_.clear();
    ambiguous_.clear();
    if (!model) return false;

    // Pre-order walk (c1 before c2) lists the nodes so that every child comes
    // after its parent and the leaves come out left to right.
    struct Pending {
        const xmlElementContent *node;
        size_t parent;  // index in `order`, or SIZE_MAX for the root
        bool second;    // the parent's c2
    };
    core::Vector<const xmlElementContent *> order;
    core::Vector<size_t> c1Index, c2Index;
    core::Vector<Pending> stack;
    stack.push_back({model, SIZE_MAX, false});
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        const size_t idx = order.size();
        order.push_back(p.node);
        c1Index.push_back(SIZE_MAX);
        c2Index.push_back(SIZE_MAX);
        if (p.parent != SIZE_MAX) (p.second ? c2Index : c1Index)[p.parent] = idx;
        const xmlElementContent *n = p.node;
        switch (n->type) {
            case XML_ELEMENT_CONTENT_ELEMENT:
                break;
            case XML_ELEMENT_CONTENT_SEQ:
            case XML_ELEMENT_CONTENT_OR:
                if (!n->c1) return false;
                if (n->c2) stack.push_back({n->c2, idx, true});
                stack.push_back({n->c1, idx, false});
                break;
            default:
                return false;  // #PCDATA belongs to mixed models, not here
        }
    }
    core::Vector<int> leafIndex(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->type == XML_ELEMENT_CONTENT_ELEMENT) {
            leafIndex[i] = static_cast<int>(names_.size());
            names_.push_back(leafName(order[i]));
        }
    }
    const size_t npos = names_.size();
    follow_.assign(npos, PositionSet(npos));
    first_ = PositionSet(npos);
    last_ = PositionSet(npos);

    // Children are processed before their parents by walking the pre-order
    // list backwards; a node's info is found by its index in `order`.
    core::Vector<NodeInfo> info(order.size());
    for (size_t k = order.size(); k-- > 0;) {
        const xmlElementContent *n = order[k];
        NodeInfo &ni = info[k];
        ni.first = PositionSet(npos);
        ni.last = PositionSet(npos);
        if (n->type == XML_ELEMENT_CONTENT_ELEMENT) {
            ni.nullable = false;
            ni.first.set(static_cast<size_t>(leafIndex[k]));
            ni.last.set(static_cast<size_t>(leafIndex[k]));
        } else {
            const NodeInfo &a = info[c1Index[k]];
            if (c2Index[k] == SIZE_MAX) {
                ni = a;  // a group of one
            } else {
                const NodeInfo &b = info[c2Index[k]];
                if (n->type == XML_ELEMENT_CONTENT_OR) {
                    ni.nullable = a.nullable || b.nullable;
                    ni.first = a.first;
                    ni.first.unite(b.first);
                    ni.last = a.last;
                    ni.last.unite(b.last);
                } else {
                    ni.nullable = a.nullable && b.nullable;
                    ni.first = a.first;
                    if (a.nullable) ni.first.unite(b.first);
                    ni.last = b.last;
                    if (b.nullable) ni.last.unite(a.last);
                    a.last.forEach([&](size_t p) { follow_[p].unite(b.first); });
                }
            }
        }
        switch (n->ocur) {
            case XML_ELEMENT_CONTENT_OPT:
                ni.nullable = true;
                break;
            case XML_ELEMENT_CONTENT_MULT:
                ni.nullable = true;
                [[fallthrough]];
            case XML_ELEMENT_CONTENT_PLUS: {
                const PositionSet firsts = ni.first;
                ni.last.forEach([&](size_t p) { follow_[p].unite(firsts); });
                break;
            }
            default:
                break;
        }
    }
    nullable_ = info[0].nullable;
    first_ = info[0].first;
    last_ = info[0].last;

    // One-unambiguity: from any state no two positions carry the same name.
    auto checkSet = [&](const PositionSet &s) {
        if (!ambiguous_.empty()) return;
        core::Vector<size_t> seen;
        s.forEach([&](size_t p) { seen.push_back(p); });
        for (size_t i = 0; i < seen.size() && ambiguous_.empty(); ++i)
            for (size_t j = i + 1; j < seen.size(); ++j)
                if (names_[seen[i]] == names_[seen[j]]) {
                    ambiguous_ = names_[seen[i]];
                    break;
                }
    };
    checkSet(first_);
    for (const PositionSet &f : follow_) checkSet(f);
    return true;
}

bool ContentModel::step(PositionSet &cur, bool &atStart, std::string_view name) const {
    PositionSet next(names_.size());
    auto consider = [&](const PositionSet &from) {
        from.forEach([&](size_t q) {
            if (std::string_view(names_[q].data(), names_[q].size()) == name) next.set(q);
        });
    };
    if (atStart) consider(first_);
    cur.forEach([&](size_t p) { consider(follow_[p]); });
    atStart = false;
    cur = next;
    return !cur.empty();
}

bool ContentModel::accepting(const PositionSet &cur, bool atStart) const {
    if (atStart) return nullable_;
    return cur.intersects(last_);
}

bool ContentModel::matches(const core::Vector<std::string_view> &children) const {
    PositionSet cur(names_.size());
    bool atStart = true;
    for (std::string_view n : children)
        if (!step(cur, atStart, n)) return false;
    return accepting(cur, atStart);
}

bool ContentModel::acceptsPrefix(const core::Vector<std::string_view> &children) const {
    PositionSet cur(names_.size());
    bool atStart = true;
    for (std::string_view n : children)
        if (!step(cur, atStart, n)) return false;
    return true;
}

}  // namespace tessel::valid
