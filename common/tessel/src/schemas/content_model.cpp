// tessel schemas: content models run as a stack of particle frames with occurrence counters, so
// large maxOccurs cost no states; Unique Particle Attribution is checked on the particles' follow sets.
#include <algorithm>
#include <unordered_map>

#include "schemas/model.h"

namespace tessel::schemas {

namespace {

unsigned long long g_work = 0;

bool isLeaf(const Particle *p) {
    return p->kind == Particle::Kind::Element || p->kind == Particle::Kind::Wildcard;
}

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

struct ContentModel {
    Particle *root = nullptr;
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
    bool canStart(const Particle *p, const String &ns, const String &local) const {
        for (const Particle *l : p->first)
            if (leafMatches(l, ns, local)) return true;
        return false;
    }
};

namespace {

struct Frame {
    const Particle *p;
    int count = 0;
    bool active = false;
    int idx = -1;
    Vector<char> seen;  // all groups: children matched in this occurrence
};

}  // namespace

struct ModelRun {
    const ContentModel *m;
    Vector<Frame> stack;
    Vector<Frame> scratch;  // reused for each step, so a step allocates nothing
};

namespace {

bool atMax(const Frame &f) {
    return f.p->max >= 0 && f.count >= f.p->max;
}

Frame frameFor(const Particle *p) {
    Frame f;
    f.p = p;
    if (p->kind == Particle::Kind::All) f.seen.assign(p->children.size(), 0);
    return f;
}

// Within the current occurrence of group frame f: the child to enter for
// (ns, local), or -1; *canClose says whether the occurrence may end here.
int nextChild(const ContentModel &m, Frame &f, const String *ns, const String *local,
              bool *canClose) {
    const auto &kids = f.p->children;
    *canClose = true;
    switch (f.p->kind) {
        case Particle::Kind::Sequence:
            for (size_t i = static_cast<size_t>(f.idx + 1); i < kids.size(); ++i) {
                if (ns != nullptr && m.canStart(kids[i], *ns, *local)) return static_cast<int>(i);
                if (!kids[i]->emptiable) {
                    *canClose = false;
                    return -1;
                }
            }
            return -1;
        case Particle::Kind::Choice:
            if (f.idx >= 0) return -1;
            for (size_t i = 0; i < kids.size(); ++i)
                if (ns != nullptr && m.canStart(kids[i], *ns, *local)) return static_cast<int>(i);
            *canClose = m.termEmptiable(f.p);
            return -1;
        default:
            for (size_t i = 0; i < kids.size(); ++i)
                if (!f.seen[i] && ns != nullptr && m.canStart(kids[i], *ns, *local))
                    return static_cast<int>(i);
            for (size_t i = 0; i < kids.size(); ++i)
                if (!f.seen[i] && !kids[i]->emptiable) *canClose = false;
            return -1;
    }
}

void enterChild(Vector<Frame> &stack, int i) {
    Frame &f = stack.back();
    f.idx = i;
    if (!f.seen.empty()) f.seen[static_cast<size_t>(i)] = 1;
    const Particle *c = f.p->children[static_cast<size_t>(i)];
    stack.push_back(frameFor(c));
}

// One step of the run over a copy of the stack; null when not allowed.
Particle *step(const ContentModel &m, Vector<Frame> &stack, const String &ns, const String &local) {
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (isLeaf(f.p)) {
            if (!atMax(f) && leafMatches(f.p, ns, local)) {
                ++f.count;
                return const_cast<Particle *>(f.p);
            }
            if (f.count < f.p->min) return nullptr;
            stack.pop_back();
            continue;
        }
        if (f.active) {
            bool canClose = false;
            int i = nextChild(m, f, &ns, &local, &canClose);
            if (i >= 0) {
                enterChild(stack, i);
                continue;
            }
            if (!canClose) return nullptr;
            f.active = false;
        }
        if (!atMax(f) && m.canStart(f.p, ns, local)) {
            ++f.count;
            f.active = true;
            f.idx = -1;
            std::fill(f.seen.begin(), f.seen.end(), 0);
            continue;
        }
        if (f.count < f.p->min && !m.termEmptiable(f.p)) return nullptr;
        stack.pop_back();
    }
    return nullptr;
}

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
    for (const Particle *p : order) {
        Sets s;
        Particle *self = const_cast<Particle *>(p);
        if (isLeaf(p)) {
            s.first.push_back(self);
            s.last.push_back(self);
            s.nullable = false;
        } else if (p->kind == Particle::Kind::Sequence) {
            s.nullable = true;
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
            for (size_t k = 0; k + 1 < p->children.size(); ++k) {
                for (size_t j = k + 1; j < p->children.size(); ++j) {
                    Sets &next = sets[p->children[j]];
                    for (auto *x : sets[p->children[k]].last) addAll(follow[x], next.first);
                    if (!next.nullable) break;
                }
            }
        } else {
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
            if (p->kind == Particle::Kind::All)
                for (auto *a : p->children)
                    for (auto *b : p->children)
                        if (a != b)
                            for (auto *x : sets[a].last) addAll(follow[x], sets[b].first);
        }
        self->emptiable = p->min == 0 || s.nullable;
        if (p->max < 0 || p->max > 1)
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
        int id = nameIds.emplace(makeKey(d->ns, d->name), static_cast<int>(nameIds.size())).first->second;
        declIds.emplace(d, id);
        return id;
    };
    Vector<std::pair<int, Particle *>> named;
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

void freeModel(ContentModel *m) {
    core::deleteObject(m);
}

ModelRun *startRun(const ContentModel *m) {
    Unique<ModelRun> r(core::newObject<ModelRun>());
    r->m = m;
    if (m->root != nullptr) r->stack.push_back(frameFor(m->root));
    return r.release();
}

void freeRun(ModelRun *r) {
    core::deleteObject(r);
}

Particle *runPush(ModelRun *r, const String &ns, const String &local) {
    // A refused element leaves the run where it was, so the step works on a copy.
    r->scratch = r->stack;
    Particle *p = step(*r->m, r->scratch, ns, local);
    if (p != nullptr) r->stack.swap(r->scratch);
    return p;
}

bool runCanEnd(const ModelRun *r) {
    const ContentModel &m = *r->m;
    for (size_t k = r->stack.size(); k-- > 0;) {
        Frame f = r->stack[k];
        if (isLeaf(f.p)) {
            if (f.count < f.p->min) return false;
            continue;
        }
        if (f.active) {
            bool canClose = false;
            nextChild(m, f, nullptr, nullptr, &canClose);
            if (!canClose) return false;
        }
        if (f.count < f.p->min && !m.termEmptiable(f.p)) return false;
    }
    return true;
}

namespace {

void collectExpected(const ModelRun *r, Vector<const Particle *> &out) {
    const ContentModel &m = *r->m;
    for (size_t k = r->stack.size(); k-- > 0;) {
        const Frame &f = r->stack[k];
        if (isLeaf(f.p)) {
            if (!atMax(f)) out.push_back(f.p);
            if (f.count < f.p->min) break;
            continue;
        }
        bool stop = false;
        if (f.active) {
            const auto &kids = f.p->children;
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
        if (!atMax(f)) addExpected(m, f.p, out);
        if (f.count < f.p->min && !m.termEmptiable(f.p)) break;
    }
}

}  // namespace

Particle *runRecover(ModelRun *r, const String &ns, const String &local, const Particle **passed) {
    *passed = nullptr;
    Vector<const Particle *> out;
    collectExpected(r, out);
    if (out.size() == 1 && out[0]->kind == Particle::Kind::Element && out[0]->elem->name == local) {
        runPush(r, out[0]->elem->ns, out[0]->elem->name);
        return nullptr;
    }
    // One wanted element left out: the refused one may follow it.
    constexpr size_t kTried = 12;
    for (size_t i = 0; i < out.size() && i < kTried; ++i) {
        if (out[i]->kind != Particle::Kind::Element) continue;
        Vector<Frame> trial = r->stack;
        if (step(*r->m, trial, out[i]->elem->ns, out[i]->elem->name) == nullptr) continue;
        Particle *p = step(*r->m, trial, ns, local);
        if (p == nullptr) continue;
        r->stack.swap(trial);
        *passed = out[i];
        return p;
    }
    return nullptr;
}

String runExpected(const ModelRun *r) {
    Vector<const Particle *> out;
    collectExpected(r, out);
    // A wide choice would bury the message; the first names say enough.
    constexpr size_t kShown = 12;
    String s = "( ";
    for (size_t i = 0; i < out.size(); ++i) {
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

unsigned long long modelWork() {
    return g_work;
}

}  // namespace tessel::schemas
