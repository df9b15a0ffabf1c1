// tessel schemas: content models run as a stack of particle frames with occurrence counters, so
// large maxOccurs cost no states; Unique Particle Attribution is checked on the particles' follow sets.
#include <algorithm>
#include <unordered_map>

#include "schemas/model.h"

namespace tessel::schemas {

namespace {

// Running total of leaf comparisons over every run. leafMatches raises it and modelWork reads it;
// nothing here resets it.
unsigned long long g_work = 0;

// Leaves consume an element themselves. The other kinds (sequence, choice, all) only route it to
// their children, so most of the run code splits on this test.
bool isLeaf(const Particle *p) {
    return p->kind == Particle::Kind::Element || p->kind == Particle::Kind::Wildcard;
}

// A wildcard looks at the namespace alone. An element particle also accepts the members of its
// declaration's substitution group, and overlap() in compileModel has to follow the same rule, or
// the attribution check would judge a different language than the run accepts.
bool leafMatches(const Particle *p, const String &ns, const String &local) {
    ++g_work;
    if (p->kind == Particle::Kind::Wildcard) return p->wc->allows(ns);
    const ElementDecl *d = p->elem;
    if (d->name == local && d->ns == ns) return true;
    for (const ElementDecl *m : d->substMembers)
        if (m->name == local && m->ns == ns) return true;
    return false;
}

}  // namespace

// Holds the particle tree by plain pointer, so the tree must outlive the model. Both methods read
// what compileModel stored in the particles (emptiable and first) and mean nothing before it has
// run.
struct ContentModel {
    Particle *root = nullptr;
    // Whether one occurrence of the group can be empty, leaving p's own min aside; emptiable is
    // the wider test that also holds when min is 0. A choice without children cannot be empty,
    // while a sequence or all group without children can.
    bool termEmptiable(const Particle *p) const {
        if (isLeaf(p)) return false;
        if (p->kind == Particle::Kind::Choice) {
            for (auto *c : p->children)
                if (c->emptiable) return true;
            return false;
        }
        for (auto *c : p->children)
            if (!c->emptiable) return false;
        return true;
    }
    // The first set already looks past emptiable children: for (a?, b) it holds both a and b, so
    // one flat scan answers for the whole subtree.
    bool canStart(const Particle *p, const String &ns, const String &local) const {
        for (const Particle *l : p->first)
            if (leafMatches(l, ns, local)) return true;
        return false;
    }
};

namespace {

// One level of the path from the root particle down to the current one. For a leaf, count is the
// elements taken; for a group, the occurrences started, including the open one. active marks a
// group occurrence as open, and idx is the child last entered in it, -1 before the first.
struct Frame {
    const Particle *p;
    int count = 0;
    bool active = false;
    int idx = -1;
    Vector<char> seen;  // all groups: children matched in this occurrence
};

}  // namespace

// The run keeps every way the children so far can be split among the
// particles' occurrences. Unique Particle Attribution makes each element
// match one particle, but not one split of counts: in (a{1,2}){2} the
// second a may be a's second occurrence or the group's second. The first
// alternative is the greedy one; a bounded number of others is kept.
namespace {

// Stacks of frames whose storage is kept from step to step, so that a run
// allocates only while its model is first explored.
struct StackPool {
    Vector<Vector<Frame>> v;
    // Only the first n stacks are live; those behind them are kept for their storage.
    size_t n = 0;
    // The slot handed out may still hold an old stack, so the caller must overwrite, swap or clear
    // it. The reference lasts only until the next add, which may move the vector.
    Vector<Frame> &add() {
        if (n == v.size()) v.emplace_back();
        return v[n++];
    }
};

}  // namespace

// Between pushes the whole state is alts; next, work and cur are scratch space for one step. The
// run borrows the model, which must stay alive as long as the run is used.
struct ModelRun {
    const ContentModel *m;
    StackPool alts;
    StackPool next;  // the alternatives a step leaves
    StackPool work;  // the ways one step still has to try
    Vector<Frame> cur;
};

namespace {

// Bounds the stacks kept between steps. Once the pool is full, addAlternative drops further ones,
// so the ways found first, the greedy ones, have precedence.
constexpr size_t kMaxAlternatives = 32;
// Bounds the search of one step through one alternative.
constexpr int kMaxBranches = 256;

// A negative max means unbounded, so such a particle is never at its maximum.
bool atMax(const Frame &f) {
    return f.p->max >= 0 && f.count >= f.p->max;
}

// Every field has to agree: two stacks that differ in a single count can accept different elements
// later on.
bool sameFrame(const Frame &a, const Frame &b) {
    return a.p == b.p && a.count == b.count && a.active == b.active && a.idx == b.idx &&
           a.seen == b.seen;
}

bool sameStack(const Vector<Frame> &a, const Vector<Frame> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameFrame(a[i], b[i])) return false;
    return true;
}

// Whether a group at or above frame k may still start another occurrence:
// only then can ending an occurrence early lead anywhere.
bool repeatableFrom(const Vector<Frame> &st, size_t k) {
    // Counts j down from k to 0, that is from the given frame out to the root.
    for (size_t j = k + 1; j-- > 0;) {
        const Frame &g = st[j];
        if (isLeaf(g.p)) continue;
        // A group whose max is 1 cannot start again, and one at its maximum has no occurrence
        // left. Skipping branches in those cases keeps ordinary models at a single alternative.
        if ((g.p->max < 0 || g.p->max > 1) && !atMax(g)) return true;
    }
    return false;
}

// The frame starts with no occurrence counted or open. Only all groups get a seen array, so
// enterChild can tell by its being empty that there is nothing to mark.
Frame frameFor(const Particle *p) {
    Frame f;
    f.p = p;
    if (p->kind == Particle::Kind::All) f.seen.assign(p->children.size(), 0);
    return f;
}

// Within the current occurrence of group frame f: the child to enter for
// (ns, local), or -1; *canClose says whether the occurrence may end here.
int nextChild(const ContentModel &m, const Frame &f, const String *ns, const String *local,
              bool *canClose) {
    const auto &kids = f.p->children;
    int found = -1;
    *canClose = true;
    switch (f.p->kind) {
        case Particle::Kind::Sequence:
            // The scan goes on after a child is found, because canClose depends on every remaining
            // child. In (a, b?, c) with a done, looking for c passes the emptiable b and finds
            // index 2, and c being required makes canClose false.
            for (size_t i = static_cast<size_t>(f.idx + 1); i < kids.size(); ++i) {
                if (found < 0 && ns != nullptr && m.canStart(kids[i], *ns, *local))
                    found = static_cast<int>(i);
                if (!kids[i]->emptiable) {
                    *canClose = false;
                    break;
                }
            }
            return found;
        case Particle::Kind::Choice:
            // A choice is used up by one child: nothing more can be entered, and the occurrence
            // may close, as canClose is still true.
            if (f.idx >= 0) return -1;
            for (size_t i = 0; i < kids.size() && found < 0; ++i)
                if (ns != nullptr && m.canStart(kids[i], *ns, *local)) found = static_cast<int>(i);
            *canClose = m.termEmptiable(f.p);
            return found;
        default:
            // All groups take their children in any order, each once per occurrence. Every unseen
            // child that is not emptiable keeps the occurrence open.
            for (size_t i = 0; i < kids.size(); ++i) {
                if (f.seen[i]) continue;
                if (found < 0 && ns != nullptr && m.canStart(kids[i], *ns, *local))
                    found = static_cast<int>(i);
                if (!kids[i]->emptiable) *canClose = false;
            }
            return found;
    }
}

void enterChild(Vector<Frame> &stack, int i) {
    Frame &f = stack.back();
    f.idx = i;
    if (!f.seen.empty()) f.seen[static_cast<size_t>(i)] = 1;
    // The child is fetched before the push, since push_back may move the frames and leave f
    // dangling.
    const Particle *c = f.p->children[static_cast<size_t>(i)];
    stack.push_back(frameFor(c));
}

// Takes st's frames (the caller is done with them) unless an equal stack is there.
void addAlternative(StackPool &out, Vector<Frame> &st) {
    if (out.n >= kMaxAlternatives) return;
    for (size_t i = 0; i < out.n; ++i)
        if (sameStack(out.v[i], st)) return;
    // The swap leaves the slot's old frames in st, so the caller must not go on reading it as its
    // stack.
    out.add().swap(st);
}

// Every way one alternative can take the element, added to r.next (the
// greedy way first); returns the particle matched, or null when none.
Particle *stepAll(ModelRun &r, const Vector<Frame> &start, const String &ns, const String &local) {
    const ContentModel &m = *r.m;
    StackPool &work = r.work;
    Vector<Frame> &st = r.cur;
    Particle *matched = nullptr;
    work.n = 0;
    work.add() = start;
    int branches = 0;
    while (work.n > 0) {
        // Lowering n first frees the slot for the next branch, and the swap hands it the storage
        // of the finished stack.
        st.swap(work.v[--work.n]);
        // Another way on from here: a copy of the current stack, which the
        // caller then changes.
        auto branch = [&]() -> Vector<Frame> * {
            // Past the limit no copy is made and the callers skip the alternative, but the current
            // way still goes on.
            if (++branches > kMaxBranches) return nullptr;
            Vector<Frame> &alt = work.add();
            alt = st;
            return &alt;
        };
        // Works on the innermost frame until the element is taken, the way is blocked by something
        // still required, or the root is popped, which means that this way refuses the element.
        while (!st.empty()) {
            Frame &f = st.back();
            size_t k = st.size() - 1;
            if (isLeaf(f.p)) {
                // With both take and leave true, the element could also belong to a later
                // occurrence of an enclosing group. That way is saved with the leaf popped, and
                // only if such a group can still repeat; then the greedy way counts the element
                // here.
                bool take = !atMax(f) && leafMatches(f.p, ns, local);
                bool leave = f.count >= f.p->min;
                if (take) {
                    if (leave && k > 0 && repeatableFrom(st, k - 1))
                        if (Vector<Frame> *alt = branch()) alt->pop_back();
                    Frame &taken = st.back();
                    ++taken.count;
                    matched = const_cast<Particle *>(taken.p);
                    addAlternative(r.next, st);
                    break;
                }
                // Below its min the leaf may not be left, so an element that does not match it
                // ends this way.
                if (!leave) break;
                st.pop_back();
                continue;
            }
            if (f.active) {
                bool canClose = false;
                int i = nextChild(m, f, &ns, &local, &canClose);
                if (i >= 0) {
                    // The element fits a later child of this occurrence, but the occurrence could
                    // also end here and the element open the next one. The copy is marked inactive
                    // so that it resumes at the start test below.
                    if (canClose && repeatableFrom(st, k))
                        if (Vector<Frame> *alt = branch()) alt->back().active = false;
                    enterChild(st, i);
                    continue;
                }
                // Nothing in the open occurrence takes the element. If a required child is still
                // outstanding the way is dead; otherwise the occurrence closes and the code below
                // tries another one or leaves the group.
                if (!canClose) break;
                f.active = false;
            }
            bool start = !atMax(f) && m.canStart(f.p, ns, local);
            // Occurrences missing up to min do no harm if they can be empty: (a?){3} may be left
            // after a single a.
            bool leave = f.count >= f.p->min || m.termEmptiable(f.p);
            if (start) {
                if (leave && k > 0 && repeatableFrom(st, k - 1))
                    if (Vector<Frame> *alt = branch()) alt->pop_back();
                Frame &g = st.back();
                // Opening an occurrence consumes nothing. The next turn of the loop finds the
                // frame active and enters the child. idx and seen must be reset here, or children
                // matched in the previous occurrence would be passed over.
                ++g.count;
                g.active = true;
                g.idx = -1;
                std::fill(g.seen.begin(), g.seen.end(), 0);
                continue;
            }
            if (!leave) break;
            st.pop_back();
        }
    }
    return matched;
}

// Whether one alternative may end here.
bool canEnd(const ContentModel &m, const Vector<Frame> &stack) {
    for (size_t k = stack.size(); k-- > 0;) {
        const Frame &f = stack[k];
        if (isLeaf(f.p)) {
            if (f.count < f.p->min) return false;
            continue;
        }
        if (f.active) {
            bool canClose = false;
            // Null names ask only for canClose; nextChild then looks for no child.
            nextChild(m, f, nullptr, nullptr, &canClose);
            if (!canClose) return false;
        }
        if (f.count < f.p->min && !m.termEmptiable(f.p)) return false;
    }
    return true;
}

// Adds the leaves that can begin p, keeping their order and skipping those already listed, since
// several frames or alternatives may offer the same leaf.
void addExpected(const ContentModel &m, const Particle *p, Vector<const Particle *> &out) {
    for (const Particle *l : p->first) {
        bool dup = false;
        for (auto *o : out) dup |= o == l;
        if (!dup) out.push_back(l);
    }
}

// Glushkov sets over the particle tree, iteratively in post-order.
struct Sets {
    Vector<Particle *> first, last;
    bool nullable = false;
};

}  // namespace

// Fills in emptiable and first on every particle, then checks attribution. The model is returned
// even when the check fails, so the caller learns of it only from upaMessage, which is left
// untouched on success. A null root gives a model that accepts no children. The caller releases
// the result with freeModel.
ContentModel *compileModel(Particle *root, String &upaMessage) {
    Unique<ContentModel> m(core::newObject<ContentModel>());
    m->root = root;
    if (root == nullptr) return m.release();
    // Post-order walk without recursion.
    Vector<const Particle *> order;
    {
        Vector<std::pair<const Particle *, size_t>> st;
        st.push_back({root, 0});
        while (!st.empty()) {
            auto &[p, i] = st.back();
            if (i < p->children.size()) {
                // The child is read and i advanced before the push, which may move the pair that p
                // and i refer to.
                const Particle *c = p->children[i++];
                st.push_back({c, 0});
            } else {
                order.push_back(p);
                st.pop_back();
            }
        }
    }
    std::unordered_map<const Particle *, Sets, std::hash<const Particle *>, std::equal_to<>,
                       core::Allocator<std::pair<const Particle *const, Sets>>>
        sets;
    std::unordered_map<const Particle *, Vector<Particle *>, std::hash<const Particle *>,
                       std::equal_to<>,
                       core::Allocator<std::pair<const Particle *const, Vector<Particle *>>>>
        follow;
    auto addAll = [](Vector<Particle *> &to, const Vector<Particle *> &from) {
        for (auto *x : from) to.push_back(x);
    };
    // Children come before their parents in order, so their sets are complete when a group
    // combines them.
    for (const Particle *p : order) {
        Sets s;
        Particle *self = const_cast<Particle *>(p);
        if (isLeaf(p)) {
            s.first.push_back(self);
            s.last.push_back(self);
            s.nullable = false;
        } else if (p->kind == Particle::Kind::Sequence) {
            s.nullable = true;
            // A child adds to first only while all children before it are nullable; the loop after
            // this one builds last the same way from the end. For (a?, b) first is {a, b} and last
            // is {b}.
            for (auto *c : p->children) {
                Sets &cs = sets[c];
                if (s.nullable) addAll(s.first, cs.first);
                s.nullable = s.nullable && cs.nullable;
            }
            bool tailNullable = true;
            for (size_t k = p->children.size(); k-- > 0;) {
                Sets &cs = sets[p->children[k]];
                if (tailNullable) addAll(s.last, cs.last);
                tailNullable = tailNullable && cs.nullable;
            }
            // What ends child k can be followed by the start of each later child up to the first
            // that is not nullable. In (a, b?, c), a is followed by b and c, and b by c.
            for (size_t k = 0; k + 1 < p->children.size(); ++k) {
                for (size_t j = k + 1; j < p->children.size(); ++j) {
                    Sets &next = sets[p->children[j]];
                    for (auto *x : sets[p->children[k]].last) addAll(follow[x], next.first);
                    if (!next.nullable) break;
                }
            }
        } else {
            // All groups start as true and need every child nullable; a choice starts as false and
            // needs just one.
            s.nullable = p->kind == Particle::Kind::All;
            for (auto *c : p->children) {
                Sets &cs = sets[c];
                addAll(s.first, cs.first);
                addAll(s.last, cs.last);
                if (p->kind == Particle::Kind::Choice)
                    s.nullable = s.nullable || cs.nullable;
                else
                    s.nullable = s.nullable && cs.nullable;
            }
            // Children of an all group come in any order, so each one can be followed by each of
            // the others.
            if (p->kind == Particle::Kind::All)
                for (auto *a : p->children)
                    for (auto *b : p->children)
                        if (a != b)
                            for (auto *x : sets[a].last) addAll(follow[x], sets[b].first);
        }
        // Must come before min is folded into s.nullable below, though both end up with the same
        // value: the particle can be absent or one occurrence of it can be empty.
        self->emptiable = p->min == 0 || s.nullable;
        // A leaf that occurs a fixed number of times repeats until the count
        // is reached and only then goes on: its repeating and what follows
        // it are never open together, so its self-loop cannot make the model
        // ambiguous.
        bool fixedLeaf = isLeaf(p) && p->min == p->max;
        // A repeating particle can follow itself, so its last leaves lead back to its first. In
        // a{1,2} followed by another a, the first particle is followed by itself and by the
        // second, which is a clash; with a{2,2} only the second follows.
        if ((p->max < 0 || p->max > 1) && !fixedLeaf)
            for (auto *x : s.last) addAll(follow[x], s.first);
        if (p->min == 0) s.nullable = true;
        self->first = s.first;
        sets[p] = std::move(s);
    }
    // Two different particles that one element could match at one point.
    auto overlap = [](const Particle *a, const Particle *b) -> bool {
        if (a->kind == Particle::Kind::Wildcard && b->kind == Particle::Kind::Wildcard) {
            const Wildcard &x = *a->wc, &y = *b->wc;
            if (x.kind == Wildcard::Kind::Set && y.kind == Wildcard::Kind::Set) {
                for (auto &s : x.set)
                    if (y.allows(s)) return true;
                return false;
            }
            if (x.kind == Wildcard::Kind::Set || y.kind == Wildcard::Kind::Set) {
                const Wildcard &set = x.kind == Wildcard::Kind::Set ? x : y;
                const Wildcard &other = x.kind == Wildcard::Kind::Set ? y : x;
                for (auto &s : set.set)
                    if (other.allows(s)) return true;
                return false;
            }
            return true;
        }
        if (a->kind == Particle::Kind::Wildcard || b->kind == Particle::Kind::Wildcard) {
            const Particle *w = a->kind == Particle::Kind::Wildcard ? a : b;
            const Particle *e = w == a ? b : a;
            if (w->wc->allows(e->elem->ns)) return true;
            // A substitution member may live in another namespace than its head, so the wildcard
            // is tried against each member as well.
            for (auto *mm : e->elem->substMembers)
                if (w->wc->allows(mm->ns)) return true;
            return false;
        }
        auto names = [](const ElementDecl *d, auto &&fn) {
            fn(d);
            for (auto *mm : d->substMembers) fn(mm);
        };
        bool hit = false;
        names(a->elem, [&](const ElementDecl *x) {
            names(b->elem, [&](const ElementDecl *y) { hit |= x->name == y->name && x->ns == y->ns; });
        });
        return hit;
    };
    // Each distinct element name gets a number once, so the sets compare numbers.
    Table<int> nameIds;
    std::unordered_map<const ElementDecl *, int, std::hash<const ElementDecl *>, std::equal_to<>,
                       core::Allocator<std::pair<const ElementDecl *const, int>>>
        declIds;
    auto idOf = [&](const ElementDecl *d) {
        auto it = declIds.find(d);
        if (it != declIds.end()) return it->second;
        // emplace keeps an existing entry, so two declarations of the same name share one number,
        // which is how check finds clashes. New names get 0, 1, 2 and so on from the table's size,
        // and declIds saves building the key again for a known declaration.
        int id = nameIds.emplace(makeKey(d->ns, d->name), static_cast<int>(nameIds.size())).first->second;
        declIds.emplace(d, id);
        return id;
    };
    Vector<std::pair<int, Particle *>> named;
    // Returns false if two different particles in the set could take the same element. The same
    // particle may be listed several times, which is no clash.
    auto check = [&](const Vector<Particle *> &set) -> bool {
        // Elements are sorted by name so a wide choice costs n log n, not n squared.
        named.clear();
        Vector<Particle *> wilds;
        for (auto *x : set) {
            if (x->kind == Particle::Kind::Wildcard) {
                bool dup = false;
                for (auto *w : wilds) {
                    if (w == x) dup = true;
                    else if (overlap(w, x)) return false;
                }
                if (!dup) wilds.push_back(x);
                continue;
            }
            named.push_back({idOf(x->elem), x});
            for (auto *mm : x->elem->substMembers) named.push_back({idOf(mm), x});
        }
        // Sorting brings equal numbers together, with equal particles side by side within them, so
        // comparing neighbours is enough: (0,p) (0,p) (1,q) passes, (0,p) (0,q) fails.
        std::sort(named.begin(), named.end());
        for (size_t k = 1; k < named.size(); ++k)
            if (named[k].first == named[k - 1].first && named[k].second != named[k - 1].second) return false;
        for (auto *w : wilds)
            for (auto *x : set)
                if (x != w && x->kind == Particle::Kind::Element && overlap(w, x)) return false;
        return true;
    };
    auto describeLeaf = [](const Particle *p) {
        if (p->kind == Particle::Kind::Wildcard) return String("a wildcard");
        return String("element '") + p->elem->name + "'";
    };
    // Compares all pairs to find two particles to name. That is quadratic, but it runs at most
    // once per model, after check has already failed.
    auto fail = [&](const Vector<Particle *> &set) {
        for (size_t i = 0; i < set.size(); ++i)
            for (size_t j = i + 1; j < set.size(); ++j)
                if (set[i] != set[j] && overlap(set[i], set[j])) {
                    upaMessage = "The content model is not determinist: " + describeLeaf(set[i]) +
                                 " and " + describeLeaf(set[j]) +
                                 " can match the same element (Unique Particle Attribution)";
                    return;
                }
        upaMessage = "The content model is not determinist (Unique Particle Attribution)";
    };
    // The root's first set covers the choice at the very start; the follow sets below cover the
    // choice after each leaf. The first clash found ends the check, so one message is given per
    // model.
    if (!check(sets[root].first)) {
        fail(sets[root].first);
        return m.release();
    }
    for (auto &[x, f] : follow)
        if (!check(f)) {
            fail(f);
            return m.release();
        }
    return m.release();
}

// Deletes the model alone; the particles it points to are left as they are.
void freeModel(ContentModel *m) {
    core::deleteObject(m);
}

ModelRun *startRun(const ContentModel *m) {
    Unique<ModelRun> r(core::newObject<ModelRun>());
    restartRun(r.get(), m);
    return r.release();
}

// Puts the run at the start of m, which may be another model than before. Only the live counts are
// reset, so the stacks' storage is reused.
void restartRun(ModelRun *r, const ContentModel *m) {
    r->m = m;
    r->alts.n = 0;
    r->next.n = 0;
    r->work.n = 0;
    Vector<Frame> &first = r->alts.add();
    // add may return a used slot, and old frames left in it would sit beneath the new root.
    first.clear();
    if (m->root != nullptr) first.push_back(frameFor(m->root));
}

void freeRun(ModelRun *r) {
    core::deleteObject(r);
}

// Steps every alternative, even after one has matched, because each may leave splits that a later
// element needs. Returns the particle matched by the first alternative that accepts, or null.
Particle *runPush(ModelRun *r, const String &ns, const String &local) {
    // A refused element leaves the run where it was.
    r->next.n = 0;
    Particle *p = nullptr;
    for (size_t i = 0; i < r->alts.n; ++i) {
        Particle *q = stepAll(*r, r->alts.v[i], ns, local);
        if (p == nullptr) p = q;
    }
    // The swap also passes the old stacks to next, where the following step reuses their storage.
    if (p != nullptr) std::swap(r->alts, r->next);
    return p;
}

// One satisfied alternative is enough. After three a in (a{1,2}){2}, both the split 2+1 and the
// split 1+2 allow the end.
bool runCanEnd(const ModelRun *r) {
    for (size_t i = 0; i < r->alts.n; ++i)
        if (canEnd(*r->m, r->alts.v[i])) return true;
    return false;
}

namespace {

// Walks outwards from the innermost frame and stops at the first one that still requires
// something, as nothing beyond it can come yet. With a{2,3} followed by b, one a gives only a; two
// give a and b.
void collectExpected(const ContentModel &m, const Vector<Frame> &stack,
                     Vector<const Particle *> &out) {
    for (size_t k = stack.size(); k-- > 0;) {
        const Frame &f = stack[k];
        if (isLeaf(f.p)) {
            if (!atMax(f) && std::find(out.begin(), out.end(), f.p) == out.end())
                out.push_back(f.p);
            if (f.count < f.p->min) break;
            continue;
        }
        bool stop = false;
        if (f.active) {
            const auto &kids = f.p->children;
            // Later children count up to and including the first required one. An open choice adds
            // nothing here, since its one child has been entered already.
            if (f.p->kind == Particle::Kind::Sequence) {
                for (size_t i = static_cast<size_t>(f.idx + 1); i < kids.size(); ++i) {
                    addExpected(m, kids[i], out);
                    if (!kids[i]->emptiable) {
                        stop = true;
                        break;
                    }
                }
            } else if (f.p->kind == Particle::Kind::All) {
                for (size_t i = 0; i < kids.size(); ++i)
                    if (!f.seen[i]) {
                        addExpected(m, kids[i], out);
                        if (!kids[i]->emptiable) stop = true;
                    }
            }
        }
        if (stop) break;
        // Once the open occurrence can close, a group below its max may also begin again.
        if (!atMax(f)) addExpected(m, f.p, out);
        if (f.count < f.p->min && !m.termEmptiable(f.p)) break;
    }
}

// What any alternative would accept next.
void collectExpected(const ModelRun *r, Vector<const Particle *> &out) {
    for (size_t i = 0; i < r->alts.n; ++i) collectExpected(*r->m, r->alts.v[i], out);
}

}  // namespace

// Called for an element the run refused, to move the run to a place from which checking can go on.
// In (a, b, c) with a read and c arriving, b is pushed as if present and then c matches: passed is
// b and the result is c's particle. If nothing fits, the run stays where it was.
Particle *runRecover(ModelRun *r, const String &ns, const String &local, const Particle **passed) {
    *passed = nullptr;
    Vector<const Particle *> out;
    collectExpected(r, out);
    // The only thing wanted has the same local name, so the element is taken to stand for it and
    // the run moves past it. The result is still null and passed stays null.
    if (out.size() == 1 && out[0]->kind == Particle::Kind::Element && out[0]->elem->name == local) {
        runPush(r, out[0]->elem->ns, out[0]->elem->name);
        return nullptr;
    }
    // One wanted element left out: the refused one may follow it.
    constexpr size_t kTried = 12;
    for (size_t i = 0; i < out.size() && i < kTried; ++i) {
        // A wildcard has no name of its own to push, so it cannot be tried as the element left
        // out.
        if (out[i]->kind != Particle::Kind::Element) continue;
        // A push that succeeds replaces alts, so a copy is needed to go back if the refused
        // element does not fit after it. A failed first push changes nothing and needs no
        // restoring.
        StackPool saved = r->alts;
        if (runPush(r, out[i]->elem->ns, out[i]->elem->name) == nullptr) continue;
        Particle *p = runPush(r, ns, local);
        if (p == nullptr) {
            std::swap(r->alts, saved);
            continue;
        }
        *passed = out[i];
        return p;
    }
    return nullptr;
}

// Lists what the run would accept next, for use in messages, as in "( a, {n}b )" with the
// namespace in braces.
String runExpected(const ModelRun *r) {
    Vector<const Particle *> out;
    collectExpected(r, out);
    // A wide choice would bury the message; the first names say enough.
    constexpr size_t kShown = 12;
    String s = "( ";
    for (size_t i = 0; i < out.size(); ++i) {
        // The limit counts particles: with 13 expected, 12 are written and then the dots. A
        // wildcard over several namespaces counts once, though it writes one entry for each.
        if (i == kShown) {
            s += ", ...";
            break;
        }
        if (i) s += ", ";
        const Particle *p = out[i];
        if (p->kind == Particle::Kind::Wildcard) {
            const Wildcard &w = *p->wc;
            if (w.kind == Wildcard::Kind::Any) {
                s += "##any";
            } else if (w.kind == Wildcard::Kind::Not) {
                s += "##other{" + w.notNs + "}*";
            } else {
                for (size_t j = 0; j < w.set.size(); ++j) {
                    if (j) s += ", ";
                    s += w.set[j].empty() ? String("*") : "{" + w.set[j] + "}*";
                }
            }
        } else if (p->elem->ns.empty()) {
            s += p->elem->name;
        } else {
            s += "{" + p->elem->ns + "}" + p->elem->name;
        }
    }
    s += " )";
    return s;
}

// Includes the comparisons made for refused elements and for the tries of runRecover. A caller
// that wants the cost of one piece of work has to take the difference of two readings.
unsigned long long modelWork() {
    return g_work;
}

}  // namespace tessel::schemas
