// Glushkov construction for DTD children content models, and matching.
#include "valid/content_model.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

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

thread_local unsigned long long g_work = 0;

// Set entries one model may hold before it is refused as too complex:
// Glushkov follow sets of long runs of optional items grow with the square
// of the run, and memory must stay bounded whatever the DTD says.
constexpr size_t kEntryBudget = size_t{1} << 23;

// One node of the model with its n-ary groups flattened: the parser writes
// (a, b, c) as a right-nested chain of binary nodes.
struct Group {
    xmlElementContentType type;  // ELEMENT (a leaf), SEQ or OR
    xmlElementContentOccur ocur;
    uint32_t position = 0;         // leaves only
    core::Vector<uint32_t> items;  // child groups, in order
    bool nullable = false;
    uint32_t first = 0;           // index into the model's sets
    core::Vector<uint32_t> last;  // positions
};

}  // namespace

unsigned long long ContentModel::work() {
    return g_work;
}

unsigned long long contentModelWork() {
    return ContentModel::work();
}

bool ContentModel::compile(const xmlElementContent *model) {
    names_.clear();
    byName_.clear();
    sets_.clear();
    follow_.clear();
    last_.clear();
    ambiguous_.clear();
    tooComplex_ = false;
    if (!model) return false;

    // Groups in pre-order (a parent before its items, items left to right),
    // so the leaves are numbered in document order.
    core::Vector<Group> groups;
    struct Pending {
        const xmlElementContent *node;
        uint32_t parent;  // UINT32_MAX for the root
        uint32_t slot;
    };
    core::Vector<Pending> work;
    work.push_back({model, UINT32_MAX, 0});
    core::Vector<const xmlElementContent *> parts;
    while (!work.empty()) {
        Pending p = work.back();
        work.pop_back();
        const xmlElementContent *n = p.node;
        const uint32_t id = static_cast<uint32_t>(groups.size());
        groups.emplace_back();
        Group &g = groups.back();
        g.type = n->type;
        g.ocur = n->ocur;
        if (p.parent != UINT32_MAX) groups[p.parent].items[p.slot] = id;
        switch (n->type) {
            case XML_ELEMENT_CONTENT_ELEMENT:
                g.position = static_cast<uint32_t>(names_.size());
                names_.push_back(leafName(n));
                break;
            case XML_ELEMENT_CONTENT_SEQ:
            case XML_ELEMENT_CONTENT_OR: {
                parts.clear();
                for (const xmlElementContent *cur = n;;) {
                    if (!cur->c1) return false;
                    parts.push_back(cur->c1);
                    const xmlElementContent *rest = cur->c2;
                    if (!rest) break;
                    if (rest->type == n->type && rest->ocur == XML_ELEMENT_CONTENT_ONCE) {
                        cur = rest;
                        continue;
                    }
                    parts.push_back(rest);
                    break;
                }
                groups[id].items.assign(parts.size(), 0);
                for (size_t i = parts.size(); i-- > 0;)
                    work.push_back({parts[i], id, static_cast<uint32_t>(i)});
                break;
            }
            default:
                return false;  // #PCDATA belongs to mixed models, not here
        }
    }
    const size_t npos = names_.size();
    follow_.assign(npos, core::Vector<uint32_t>());
    size_t entries = 0;
    auto newSet = [&]() {
        sets_.emplace_back();
        return static_cast<uint32_t>(sets_.size() - 1);
    };
    // Concatenates sets whose positions come in order (the items of a group
    // hold consecutive ranges), so the result stays sorted.
    auto appendSet = [&](core::Vector<uint32_t> &to, const core::Vector<uint32_t> &from) {
        to.insert(to.end(), from.begin(), from.end());
        entries += from.size();
        g_work += from.size();
    };

    // Items come after their group in pre-order: walking backwards meets
    // every item before its group.
    for (size_t k = groups.size(); k-- > 0;) {
        Group &g = groups[k];
        if (entries > kEntryBudget) {
            tooComplex_ = true;
            return false;
        }
        if (g.type == XML_ELEMENT_CONTENT_ELEMENT) {
            g.nullable = false;
            g.first = newSet();
            sets_[g.first].items().push_back(g.position);
            g.last.push_back(g.position);
            ++entries;
        } else if (g.type == XML_ELEMENT_CONTENT_OR) {
            g.first = newSet();
            for (uint32_t it : g.items) {
                g.nullable = g.nullable || groups[it].nullable;
                appendSet(sets_[g.first].items(), sets_[groups[it].first].items());
                appendSet(g.last, groups[it].last);
            }
        } else {
            // first of the items from i on: an item that cannot be empty
            // stops it, so most are the item's own first set, shared.
            const size_t n = g.items.size();
            core::Vector<uint32_t> suffix(n + 1, UINT32_MAX);
            bool allNullable = true;
            for (size_t i = n; i-- > 0;) {
                const Group &item = groups[g.items[i]];
                if (!item.nullable || suffix[i + 1] == UINT32_MAX) {
                    suffix[i] = item.first;
                } else {
                    uint32_t s = newSet();
                    appendSet(sets_[s].items(), sets_[item.first].items());
                    appendSet(sets_[s].items(), sets_[suffix[i + 1]].items());
                    suffix[i] = s;
                }
                if (!item.nullable) allNullable = false;
                if (entries > kEntryBudget) {
                    tooComplex_ = true;
                    return false;
                }
            }
            g.nullable = allNullable;
            g.first = suffix[0];
            for (size_t i = 0; i + 1 < n; ++i)
                for (uint32_t p : groups[g.items[i]].last) {
                    follow_[p].push_back(suffix[i + 1]);
                    ++g_work;
                }
            // last: from the end back to the first item that cannot be empty.
            size_t from = n;
            while (from > 0) {
                --from;
                if (!groups[g.items[from]].nullable) break;
            }
            for (size_t i = from; i < n; ++i) appendSet(g.last, groups[g.items[i]].last);
        }
        if (g.ocur == XML_ELEMENT_CONTENT_MULT || g.ocur == XML_ELEMENT_CONTENT_PLUS)
            for (uint32_t p : g.last) {
                follow_[p].push_back(g.first);
                ++g_work;
            }
        if (g.ocur == XML_ELEMENT_CONTENT_OPT || g.ocur == XML_ELEMENT_CONTENT_MULT)
            g.nullable = true;
        // The items' last sets are not needed any more.
        for (uint32_t it : g.items) core::Vector<uint32_t>().swap(groups[it].last);
    }
    const Group &root = groups[0];
    nullable_ = root.nullable;
    first_ = root.first;
    last_.assign(npos, false);
    for (uint32_t p : root.last) last_[p] = true;

    // The names stay where they are from here on, so the index may view them.
    for (uint32_t p = 0; p < npos; ++p) byName_[std::string_view(names_[p])].push_back(p);

    // One-unambiguity: from any state no two positions carry the same name.
    // Positions with the same references share one check.
    std::unordered_map<std::string_view, uint32_t, NameHash, std::equal_to<std::string_view>,
                       core::Allocator<std::pair<const std::string_view, uint32_t>>>
        seen;
    auto checkSets = [&](const uint32_t *refs, size_t count) {
        seen.clear();
        for (size_t r = 0; r < count && ambiguous_.empty(); ++r)
            for (uint32_t q : sets_[refs[r]].items()) {
                ++g_work;
                auto [it, fresh] = seen.emplace(std::string_view(names_[q]), q);
                if (!fresh && it->second != q) {
                    ambiguous_ = names_[q];
                    break;
                }
            }
    };
    checkSets(&first_, 1);
    std::unordered_set<std::string, std::hash<std::string>, std::equal_to<std::string>,
                       core::Allocator<std::string>>
        checked;
    for (uint32_t p = 0; p < npos && ambiguous_.empty(); ++p) {
        const core::Vector<uint32_t> &refs = follow_[p];
        if (refs.empty()) continue;
        std::string key(reinterpret_cast<const char *>(refs.data()),
                        refs.size() * sizeof(uint32_t));
        if (!checked.insert(std::move(key)).second) continue;
        checkSets(refs.data(), refs.size());
    }
    return true;
}

bool ContentModel::inFollow(uint32_t p, uint32_t q) const {
    for (uint32_t s : follow_[p])
        if (sets_[s].test(q)) return true;
    return false;
}

bool ContentModel::advance(PositionSet &cur, bool &atStart, std::string_view name) const {
    auto it = byName_.find(name);
    // The next state is built behind the current one in the same storage,
    // then moved to the front: a step allocates nothing once the state has
    // grown to its usual size.
    core::Vector<uint32_t> &items = cur.items();
    const size_t old = items.size();
    if (it != byName_.end()) {
        for (uint32_t q : it->second) {
            ++g_work;
            bool ok = false;
            if (atStart) {
                ok = sets_[first_].test(q);
            } else {
                for (size_t i = 0; i < old; ++i) {
                    ++g_work;
                    if (inFollow(items[i], q)) {
                        ok = true;
                        break;
                    }
                }
            }
            if (ok) items.push_back(q);  // candidates come in order
        }
    }
    atStart = false;
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(old));
    return !items.empty();
}

bool ContentModel::accepts(const PositionSet &cur, bool atStart) const {
    if (atStart) return nullable_;
    for (uint32_t p : cur.items())
        if (last_[p]) return true;
    return false;
}

bool ContentModel::matches(const core::Vector<std::string_view> &children) const {
    PositionSet cur;
    bool atStart = true;
    for (std::string_view n : children)
        if (!advance(cur, atStart, n)) return false;
    return accepts(cur, atStart);
}

bool ContentModel::acceptsPrefix(const core::Vector<std::string_view> &children) const {
    PositionSet cur;
    bool atStart = true;
    for (std::string_view n : children)
        if (!advance(cur, atStart, n)) return false;
    return true;
}

}  // namespace tessel::valid
