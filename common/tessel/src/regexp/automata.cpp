// tessel regexp: building symbol automata, the determinism check used for
// unique particle attribution, and push-style runs over sets of
// configurations (a state and the values of the counters).
#include <tessel/xmlautomata.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/error_internal.h"
#include "regexp/regexp_internal.h"

using namespace tessel;
using namespace tessel::regexp;

// Builds automata that read names with namespaces instead of characters, checks them for
// determinism and runs them one name at a time. The building calls grow a Model in place;
// compiling copies it, so later changes to the automaton don't reach the compiled form. A run only
// borrows the compiled model, which has to stay alive as long as the run. Between pushes it holds
// all configurations reachable through epsilons, so a push just picks matching transitions,
// applies their counters and closes the result again. State 0 is the start throughout, and strings
// are compared by their interned ids.
struct _xmlAutomata {
    Model model;
};
// A state handle is its index plus one, so that no state is null.
struct _xmlAutomataState {};

namespace {

xmlAutomataStatePtr handle(int index) {
    return reinterpret_cast<xmlAutomataStatePtr>(static_cast<std::uintptr_t>(index) + 1);
}
// Keeps two failures apart: -1 for a null handle, which addTrans reads as a request for a new
// target, and -2 for a handle out of range. With three states the handles are 1 to 3, and 4 gives
// -2. A handle doesn't record its automaton, so it must be used with the one that made it.
int indexOf(xmlAutomataPtr am, xmlAutomataStatePtr s) {
    if (s == nullptr) return -1;
    auto i = reinterpret_cast<std::uintptr_t>(s) - 1;
    if (i >= am->model.states.size()) return -2;
    return static_cast<int>(i);
}

// Adds a transition; to == null makes a new target state. Returns the target.
xmlAutomataStatePtr addTrans(xmlAutomataPtr am, xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                             Trans t) {
    if (am == nullptr) return nullptr;
    int f = indexOf(am, from);
    int d = indexOf(am, to);
    // A null source is refused along with an out-of-range one, while a null target (-1) passes and
    // gets a fresh state below.
    if (f < 0 || d == -2) return nullptr;
    try {
        if (d < 0) {
            am->model.states.emplace_back();
            d = static_cast<int>(am->model.states.size() - 1);
        }
        t.to = d;
        // The source state is looked up by index only now, because adding the target may have
        // moved the vector's elements.
        am->model.states[static_cast<std::size_t>(f)].trans.push_back(t);
        return handle(d);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool validCounter(xmlAutomataPtr am, int c) {
    return am != nullptr && c >= 0 && static_cast<std::size_t>(c) < am->model.counters.size();
}

// Tells whether some single name could take both transitions. It expects transitions that consume
// a name; the determinism check sorts out epsilons before calling it.
bool overlaps(const Model &m, const Trans &a, const Trans &b) {
    if (a.kind == TransKind::Any || b.kind == TransKind::Any) return true;
    // Two exclusions rule out at most two namespaces, so a third one satisfies both.
    if (a.kind == TransKind::OtherNs && b.kind == TransKind::OtherNs) return true;
    if (a.kind == TransKind::OtherNs || b.kind == TransKind::OtherNs) {
        const Trans &sym = a.kind == TransKind::Symbol ? a : b;
        const Trans &neg = a.kind == TransKind::Symbol ? b : a;
        // An exclusion needs a namespace to be present, so a symbol without one (ns -1) never
        // meets it. A symbol in namespace id 4 meets "not 3", and one in 3 does not.
        return sym.ns >= 0 && sym.ns != neg.ns;
    }
    // Two symbols need the same namespace, and then either equal names or a "*" on one side, which
    // stands for all names of that namespace.
    if (a.ns != b.ns) return false;
    return a.name == b.name || m.strings[static_cast<std::size_t>(a.name)] == core::xc("*") ||
           m.strings[static_cast<std::size_t>(b.name)] == core::xc("*");
}

bool matches(const Model &m, const Trans &t, int name, int ns, const xmlChar *nameText) {
    switch (t.kind) {
        case TransKind::Any:
            return true;
        case TransKind::OtherNs:
            return ns != -1 && ns != t.ns;  // -1: no namespace; -3: one the automaton never names
        case TransKind::Symbol:
            // Ids are compared, not text. A name the automaton doesn't know arrives as -3, which
            // equals no interned id, so only the "*" test can still accept it.
            if (t.ns != ns) return false;
            if (t.name == name) return true;
            return m.strings[static_cast<std::size_t>(t.name)] == core::xc("*") &&
                   nameText != nullptr;
        case TransKind::Epsilon:
            return false;
    }
    return false;
}

}  // namespace

namespace {

using XView = std::basic_string_view<xmlChar>;

// Where key is or would go in the model's text-ordered index.
core::Vector<int>::const_iterator position(const Model &m, XView key) {
    // byText holds string ids sorted by the text they stand for, so the comparison goes through
    // strings. With "b" as id 0 and "a" as id 1, byText is {1, 0}, and looking for "b" stops at
    // the second entry.
    return std::lower_bound(m.byText.begin(), m.byText.end(), key, [&](int a, XView k) {
        return XView(m.strings[static_cast<std::size_t>(a)]) < k;
    });
}

}  // namespace

// Strings are kept unique, with an index in text order for lookups.
int Model::intern(const xmlChar *s) {
    // A null string becomes -1, the id that transitions carry for "no namespace".
    if (s == nullptr) return -1;
    int found = find(s);
    if (found >= 0) return found;
    std::ptrdiff_t at = position(*this, XView(s)) - byText.begin();
    strings.emplace_back(s);
    int id = static_cast<int>(strings.size() - 1);
    try {
        byText.insert(byText.begin() + at, id);
    } catch (...) {
        // Each string must have its entry in byText. If the index can't grow, the new string is
        // taken back, so the two stay the same length and the id isn't left unfindable.
        strings.pop_back();
        throw;
    }
    return id;
}

// Gives -3, not -1, for an unknown string, so that it can't be mistaken for an absent namespace.
// The key must not be null, because the view measures its length at once; callers test for null
// first.
int Model::find(const xmlChar *s) const {
    XView key(s);
    auto it = position(*this, key);
    if (it == byText.end() || XView(strings[static_cast<std::size_t>(*it)]) != key) return -3;
    return *it;
}

namespace tessel::regexp {

// Returns 1 when no name can be read in two competing ways from the start or after any consuming
// transition, else 0. The data pointers are written only when a competition is found, so callers
// that want to rely on them must look at the result first.
int modelIsDeterministic(const Model &m, void **data1, void **data2) {
    std::size_t n = m.states.size();
    // Symbol transitions reachable from each state through epsilons, each
    // with the exact-count counter whose exit the path went through and the
    // counter whose iteration it enters (-1 for none): entering an iteration
    // and leaving past the exit of one counter are never open at once when
    // the count is exact, since the exit needs the count the entry stops at.
    struct Path {
        int state;
        int exited;
        int entered;
    };
    struct Reached {
        const Trans *t;
        int exited;
        int entered;
    };
    // A state counts as visited when its mark equals the current generation. Raising gen in each
    // check empties the whole set at once, without clearing n entries for each state checked.
    core::Vector<std::uint32_t> mark(n, 0);
    std::uint32_t gen = 0;
    core::Vector<Path> stack;
    core::Vector<Reached> found;
    std::unordered_map<std::uint64_t, core::Vector<std::size_t>, std::hash<std::uint64_t>,
                       std::equal_to<>,
                       core::Allocator<std::pair<const std::uint64_t, core::Vector<std::size_t>>>>
        byName;
    core::Vector<std::size_t> wild;
    // A counter is exact when both limits agree, such as 2..2. xmlAutomataNewCounter keeps min at
    // 0 or above, so an unbounded counter with max -1 is not exact.
    auto exact = [&](int c) {
        return c >= 0 && m.counters[static_cast<std::size_t>(c)].min ==
                             m.counters[static_cast<std::size_t>(c)].max;
    };
    // For a counter of 2..2, applyCounters lets an iteration begin at counts 0 and 1 and the exit
    // pass at 2, so the two never compete. For 1..2 both are open at count 1, which is why only
    // exact counters qualify.
    auto apart = [&](const Reached &a, const Reached &b) {
        return (a.entered >= 0 && a.entered == b.exited && exact(b.exited)) ||
               (b.entered >= 0 && b.entered == a.exited && exact(a.exited));
    };
    auto check = [&](int from) {
        ++gen;
        found.clear();
        stack.clear();
        stack.push_back({from, -1, -1});
        while (!stack.empty()) {
            Path p = stack.back();
            stack.pop_back();
            if (mark[static_cast<std::size_t>(p.state)] == gen) continue;
            mark[static_cast<std::size_t>(p.state)] = gen;
            for (const Trans &t : m.states[static_cast<std::size_t>(p.state)].trans) {
                // An increment on this transition replaces the one carried along the path;
                // otherwise the path's own is passed on.
                int entered = t.inc >= 0 ? t.inc : p.entered;
                if (t.kind == TransKind::Epsilon) {
                    int exited = t.exit >= 0 && exact(t.exit) ? t.exit : p.exited;
                    stack.push_back({t.to, exited, entered});
                } else {
                    found.push_back({&t, p.exited, entered});
                }
            }
        }
        // Named symbols can only meet the same name, so they are grouped by
        // name; wildcards are held against everything.
        auto competes = [&](std::size_t i, std::size_t j) {
            const Trans *a = found[i].t, *b = found[j].t;
            // One particle reached twice (a loop and its way out both lead
            // back to it) is not a competition.
            if (a->data != nullptr && a->data == b->data && a->to == b->to) return false;
            // Called with non-epsilon transitions of one closure. Transitions without data can't
            // be recognised as the same particle, so they go through the full test even when their
            // targets agree.
            if (apart(found[i], found[j]) || !overlaps(m, *a, *b)) return false;
            if (data1 != nullptr) *data1 = a->data;
            if (data2 != nullptr) *data2 = b->data;
            return true;
        };
        byName.clear();
        wild.clear();
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Trans &t = *found[i].t;
            if (t.kind != TransKind::Symbol ||
                m.strings[static_cast<std::size_t>(t.name)] == core::xc("*")) {
                wild.push_back(i);
                continue;
            }
            // Packs the name id into the high half and the namespace id plus one into the low
            // half, so no namespace (-1) becomes 0 and stays distinct from namespace id 0. Symbols
            // in different buckets can't overlap, which leaves only pairs within a bucket to
            // compare.
            auto key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.name)) << 32) |
                       static_cast<std::uint32_t>(t.ns + 1);
            auto &bucket = byName[key];
            for (std::size_t j : bucket) {
                if (competes(j, i)) return false;
            }
            bucket.push_back(i);
        }
        for (std::size_t k = 0; k < wild.size(); ++k) {
            for (std::size_t i = 0; i < found.size(); ++i) {
                // Compares each pair once. With wildcards at 0 and 2 and a name at 1, the first
                // round tries 0 with 1 and 2; the second skips 0, a wildcard already tried, and
                // tries 2 with 1.
                if (i != wild[k] &&
                    (i > wild[k] || std::find(wild.begin(), wild.end(), i) == wild.end()) &&
                    competes(wild[k], i))
                    return false;
            }
        }
        return true;
    };
    if (n == 0) return 1;
    // Names are read from the start state or from the target of a consuming transition. States
    // entered through epsilons alone need no check of their own, since the closure of the state
    // before them covers them.
    if (!check(0)) return 0;
    // Each state once, however many transitions lead to it.
    core::Vector<bool> checked(n, false);
    checked[0] = true;
    for (std::size_t s = 0; s < n; ++s) {
        for (const Trans &t : m.states[s].trans) {
            if (t.kind == TransKind::Epsilon || checked[static_cast<std::size_t>(t.to)]) continue;
            checked[static_cast<std::size_t>(t.to)] = true;
            if (!check(t.to)) return 0;
        }
    }
    return 1;
}

void printModel(FILE *out, const Model &m) {
    std::fprintf(out, "automaton: %zu states, %zu counters\n", m.states.size(), m.counters.size());
    for (std::size_t i = 0; i < m.counters.size(); ++i)
        std::fprintf(out, " counter %zu: %d..%d\n", i, m.counters[i].min, m.counters[i].max);
    // A negative id prints as an empty string. A symbol "a" without a namespace that counts on
    // counter 0 and leads to state 3 appears as 'a' {} count 0 -> 3.
    auto str = [&](int k) -> const char * {
        return k < 0 ? "" : core::cc(m.strings[static_cast<std::size_t>(k)].c_str());
    };
    for (std::size_t i = 0; i < m.states.size(); ++i) {
        std::fprintf(out, " state %zu%s\n", i, m.states[i].final ? " (final)" : "");
        for (const Trans &t : m.states[i].trans) {
            switch (t.kind) {
                case TransKind::Symbol:
                    std::fprintf(out, "  '%s' {%s}", str(t.name), str(t.ns));
                    break;
                case TransKind::OtherNs:
                    std::fprintf(out, "  any not in {%s}", str(t.ns));
                    break;
                case TransKind::Any:
                    std::fputs("  any", out);
                    break;
                case TransKind::Epsilon:
                    std::fputs("  epsilon", out);
                    break;
            }
            if (t.inc >= 0) std::fprintf(out, " count %d", t.inc);
            if (t.exit >= 0) std::fprintf(out, " exit %d", t.exit);
            std::fprintf(out, " -> %d\n", t.to);
        }
    }
}

}  // namespace tessel::regexp

// ---- runs -------------------------------------------------------------------

struct _xmlRegExecCtxt {
    const Model *model = nullptr;
    std::size_t width = 0;      // counters per configuration
    // With two counters a record takes three ints, so six ints hold two configurations, the second
    // starting at index 3.
    core::Vector<int> configs;  // flat: state, then `width` counter values
    bool failed = false;        // a limit was passed: sticky
};

namespace {

// Mixes the ints in order, so both the state and the place of each counter value matter. A
// collision only costs time, because the set compares whole vectors.
struct ConfigHash {
    std::size_t operator()(const core::Vector<int> &v) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (int x : v)
            h = (h ^ static_cast<std::size_t>(static_cast<unsigned>(x))) * 1099511628211ull;
        return h;
    }
};
using ConfigSet = std::unordered_set<core::Vector<int>, ConfigHash, std::equal_to<>,
                                     core::Allocator<core::Vector<int>>>;

// Applies a transition's counter actions to a configuration; false when a
// guard refuses it.
bool applyCounters(const Model &m, const Trans &t, int *counters) {
    // The exit is handled before the increment, so a transition with both on one counter leaves
    // the old loop and then counts 1 in the new one. Since the exit may have zeroed a counter
    // before the increment is refused, callers pass a copy and drop it on false.
    if (t.exit >= 0) {
        const Counter &c = m.counters[static_cast<std::size_t>(t.exit)];
        int v = counters[t.exit];
        if (v < c.min || (c.max >= 0 && v > c.max)) return false;
        // Back to zero, so that a loop entered again starts its count afresh.
        counters[t.exit] = 0;
    }
    if (t.inc >= 0) {
        const Counter &c = m.counters[static_cast<std::size_t>(t.inc)];
        int &v = counters[t.inc];
        if (c.max >= 0 && v >= c.max) return false;
        // Past the minimum of an unbounded counter all values act alike.
        if (c.max >= 0 || v < c.min) ++v;
    }
    return true;
}

// Adds the epsilon closure of the given configurations to `out` (flat).
// False when the configuration limit is passed.
bool closeConfigs(const Model &m, std::size_t width, core::Vector<int> &seeds,
                  core::Vector<int> &out) {
    ConfigSet seen;
    core::Vector<core::Vector<int>> stack;
    std::size_t rec = width + 1;
    for (std::size_t i = 0; i + rec <= seeds.size(); i += rec)
        stack.emplace_back(seeds.begin() + static_cast<std::ptrdiff_t>(i),
                           seeds.begin() + static_cast<std::ptrdiff_t>(i + rec));
    while (!stack.empty()) {
        core::Vector<int> c = std::move(stack.back());
        stack.pop_back();
        // A configuration met before is dropped, which removes duplicate seeds and ends epsilon
        // cycles that change no counter.
        if (!seen.insert(c).second) continue;
        // Both the number of configurations and the ints they take are bounded. On false, out is
        // incomplete and must not be used for a run.
        if (seen.size() > kMaxConfigs || seen.size() * rec > kMaxConfigInts) return false;
        out.insert(out.end(), c.begin(), c.end());
        for (const Trans &t : m.states[static_cast<std::size_t>(c[0])].trans) {
            if (t.kind != TransKind::Epsilon) continue;
            // Works on a copy, because the other epsilons of this state must still start from the
            // unchanged counters.
            core::Vector<int> next = c;
            if (!applyCounters(m, t, next.data() + 1)) continue;
            next[0] = t.to;
            stack.push_back(std::move(next));
        }
    }
    return true;
}

void reportLimit() {
    core::reportError(core::ErrorSink{}, XML_FROM_REGEXP, XML_ERR_RESOURCE_LIMIT, XML_ERR_ERROR,
                      nullptr, 0, 0, nullptr, "automaton run: more than %zu configurations at once",
                      kMaxConfigs);
}

}  // namespace

extern "C" {

xmlAutomataPtr xmlNewAutomata(void) {
    try {
        auto *am = core::newObject<_xmlAutomata>();
        try {
            // The start state is made here, so index 0 exists before any handle is given out. If
            // that fails, the automaton is freed by hand, since am is a bare pointer.
            am->model.states.emplace_back();
        } catch (...) {
            core::deleteObject(am);
            throw;
        }
        return am;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void xmlFreeAutomata(xmlAutomataPtr am) {
    core::deleteObject(am);
}

xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am) {
    return am == nullptr ? nullptr : handle(0);
}

int xmlAutomataSetFinalState(xmlAutomataPtr am, xmlAutomataStatePtr state) {
    if (am == nullptr) return -1;
    int s = indexOf(am, state);
    if (s < 0) return -1;
    am->model.states[static_cast<std::size_t>(s)].final = true;
    return 0;
}

xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am) {
    if (am == nullptr) return nullptr;
    try {
        am->model.states.emplace_back();
        return handle(static_cast<int>(am->model.states.size() - 1));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// A null ns means the name has no namespace, and the name "*" accepts all names in ns. data is
// kept as the pointer it is: a push hands it back, and the determinism check uses it to recognise
// a particle.
xmlAutomataStatePtr xmlAutomataNewTransition2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to, const xmlChar *name,
                                              const xmlChar *ns, void *data) {
    if (am == nullptr || name == nullptr) return nullptr;
    Trans t;
    t.kind = TransKind::Symbol;
    t.data = data;
    try {
        t.name = am->model.intern(name);
        t.ns = am->model.intern(ns);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return addTrans(am, from, to, t);
}

xmlAutomataStatePtr xmlAutomataNewNegTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to, const xmlChar *ns, void *data) {
    if (am == nullptr) return nullptr;
    Trans t;
    t.kind = TransKind::OtherNs;
    t.data = data;
    try {
        // A null ns gives -1, which matches() reads as "any name that has a namespace", since
        // nothing else is excluded.
        t.ns = am->model.intern(ns);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return addTrans(am, from, to, t);
}

xmlAutomataStatePtr xmlAutomataNewAnyTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to, void *data) {
    Trans t;
    t.kind = TransKind::Any;
    t.data = data;
    // addTrans tests am for null before using it, so no test is needed here.
    return addTrans(am, from, to, t);
}

xmlAutomataStatePtr xmlAutomataNewEpsilon(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                          xmlAutomataStatePtr to) {
    // Relies on a default Trans being an epsilon without counters. The two counter calls below
    // start from the same default and set one field.
    return addTrans(am, from, to, Trans{});
}

int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max) {
    // A max of -1 means unbounded; otherwise max must reach min. So (0, -1) and (2, 2) are
    // accepted, while (2, 1) and (0, -2) give -1.
    if (am == nullptr || min < 0 || (max >= 0 && max < min) || max < -1) return -1;
    try {
        am->model.counters.push_back({min, max});
        return static_cast<int>(am->model.counters.size() - 1);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

xmlAutomataStatePtr xmlAutomataNewCountedTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to, int counter) {
    if (!validCounter(am, counter)) return nullptr;
    Trans t;
    // Consumes no name but adds one to the counter, and is closed once the count has reached its
    // maximum.
    t.inc = counter;
    return addTrans(am, from, to, t);
}

xmlAutomataStatePtr xmlAutomataNewCounterTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to, int counter) {
    if (!validCounter(am, counter)) return nullptr;
    Trans t;
    // Can be passed only while the count lies within the counter's limits, and resets it to zero
    // on the way.
    t.exit = counter;
    return addTrans(am, from, to, t);
}

xmlAutomataStatePtr xmlAutomataNewCountTrans2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to, const xmlChar *name,
                                              const xmlChar *ns, int min, int max, void *data) {
    // Both handles are checked first, so a bad one doesn't leave an unused counter and loop state
    // in the model.
    if (am == nullptr || name == nullptr || indexOf(am, from) < 0 || indexOf(am, to) == -2)
        return nullptr;
    int c = xmlAutomataNewCounter(am, min, max);
    if (c < 0) return nullptr;
    // from -> loop; loop -name, count-> loop; loop -exit-> to.
    xmlAutomataStatePtr loop = xmlAutomataNewEpsilon(am, from, nullptr);
    // The loop gets a state of its own because repeating on from would reopen from's other
    // transitions after each name.
    if (loop == nullptr) return nullptr;
    Trans t;
    t.kind = TransKind::Symbol;
    t.inc = c;
    t.data = data;
    try {
        t.name = am->model.intern(name);
        t.ns = am->model.intern(ns);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (addTrans(am, loop, loop, t) == nullptr) return nullptr;
    Trans out;
    out.exit = c;
    // For min 2 and max 3 the name is accepted at counts 0, 1 and 2, and this exit opens at 2 and
    // 3. With min 0 it is open at once, so the name may be absent.
    return addTrans(am, loop, to, out);
}

int xmlAutomataIsDeterminist(xmlAutomataPtr am, void **data1, void **data2) {
    if (am == nullptr) return -1;
    try {
        return modelIsDeterministic(am->model, data1, data2);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am) {
    if (am == nullptr) return nullptr;
    xmlRegexpPtr re = nullptr;
    try {
        re = core::newObject<_xmlRegexp>();
        // re owns the copy from here on, so if the check below runs out of memory, deleting re
        // frees the model too. The automaton itself still belongs to the caller.
        re->model.reset(core::newObject<Model>(am->model));
        re->model->determinist = modelIsDeterministic(*re->model, nullptr, nullptr);
        return re;
    } catch (const std::bad_alloc &) {
        core::deleteObject(re);
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_REGEXP, "compiling an automaton");
        return nullptr;
    }
}

xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp) {
    if (comp == nullptr || !comp->model) return nullptr;
    xmlRegExecCtxtPtr exec = nullptr;
    try {
        exec = core::newObject<_xmlRegExecCtxt>();
        exec->model = comp->model.get();
        exec->width = exec->model->counters.size();
        // One record of zeros: state 0 with all counters at 0. With two counters that is {0, 0,
        // 0}.
        core::Vector<int> seed(exec->width + 1, 0);
        if (!closeConfigs(*exec->model, exec->width, seed, exec->configs)) {
            reportLimit();
            // The run is still returned, but it can't be used: pushes answer -2 and
            // xmlRegExecIsFinal answers 0.
            exec->failed = true;
        }
        return exec;
    } catch (const std::bad_alloc &) {
        core::deleteObject(exec);
        return nullptr;
    }
}

void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec) {
    core::deleteObject(exec);
}

int xmlRegExecIsFinal(xmlRegExecCtxtPtr exec) {
    if (exec == nullptr) return -1;
    if (exec->failed) return 0;
    std::size_t rec = exec->width + 1;
    // The set is already closed over epsilons, so one record in a final state is enough and no
    // transition has to be followed.
    for (std::size_t i = 0; i < exec->configs.size(); i += rec) {
        if (exec->model->states[static_cast<std::size_t>(exec->configs[i])].final) return 1;
    }
    return 0;
}

int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar *name, const xmlChar *ns,
                          void **data) {
    if (data != nullptr) *data = nullptr;
    if (exec == nullptr || name == nullptr || exec->failed) return -2;
    const Model &m = *exec->model;
    // Strings the automaton never names can still match wildcards.
    int nameIdx = m.find(name);
    // The absent namespace (-1) and an unknown one (-3) behave differently: a transition for "not
    // urn:a" refuses the first and takes the second.
    int nsIdx = ns == nullptr ? -1 : m.find(ns);
    try {
        core::Vector<int> seeds;
        std::size_t rec = exec->width + 1;
        void *taken = nullptr;
        bool ambiguous = false, any = false;
        for (std::size_t i = 0; i < exec->configs.size(); i += rec) {
            const ModelState &st = m.states[static_cast<std::size_t>(exec->configs[i])];
            for (const Trans &t : st.trans) {
                if (t.kind == TransKind::Epsilon) continue;
                if (!matches(m, t, nameIdx, nsIdx, name)) continue;
                // Namespaces unknown to the automaton only meet OtherNs and Any.
                if (nsIdx == -3 && t.kind == TransKind::Symbol) continue;
                // The record is copied to the end of seeds and its counters are changed there. If
                // a guard refuses, cutting back to at removes just this record.
                std::size_t at = seeds.size();
                seeds.insert(seeds.end(), exec->configs.begin() + static_cast<std::ptrdiff_t>(i),
                             exec->configs.begin() + static_cast<std::ptrdiff_t>(i + rec));
                if (!applyCounters(m, t, seeds.data() + at + 1)) {
                    seeds.resize(at);
                    continue;
                }
                seeds[at] = t.to;
                // Two accepted transitions with different data make the match ambiguous. The name
                // still counts as read, but *data stays null because no single particle can be
                // named.
                if (any && taken != t.data) ambiguous = true;
                taken = t.data;
                any = true;
            }
        }
        // Nothing accepts the name. The configurations are left alone, so the caller can still ask
        // xmlRegExecExpected what would have fitted or push another name.
        if (!any) return -1;
        core::Vector<int> next;
        if (!closeConfigs(m, exec->width, seeds, next)) {
            reportLimit();
            exec->failed = true;
            return -2;
        }
        // Replaced only after the closure succeeded; up to here a failure leaves the old set in
        // place.
        exec->configs = std::move(next);
        if (data != nullptr && !ambiguous) *data = taken;
        return xmlRegExecIsFinal(exec) == 1 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_REGEXP, "running an automaton");
        exec->failed = true;
        return -2;
    }
}

int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar *name, void **data) {
    return xmlRegExecPushString2(exec, name, nullptr, data);
}

int xmlRegExecExpected(xmlRegExecCtxtPtr exec, const xmlChar **names, const xmlChar **nss, int max,
                       int *more) {
    if (more != nullptr) *more = 0;
    if (exec == nullptr || max < 0 || (max > 0 && (names == nullptr || nss == nullptr))) return -1;
    const Model &m = *exec->model;
    std::size_t rec = exec->width + 1;
    int filled = 0;
    auto str = [&](int k) -> const xmlChar * {
        return k < 0 ? nullptr : m.strings[static_cast<std::size_t>(k)].c_str();
    };
    for (std::size_t i = 0; i < exec->configs.size(); i += rec) {
        const ModelState &st = m.states[static_cast<std::size_t>(exec->configs[i])];
        for (const Trans &t : st.trans) {
            if (t.kind == TransKind::Epsilon) continue;
            if (t.inc >= 0) {
                const Counter &c = m.counters[static_cast<std::size_t>(t.inc)];
                // A transition whose counter is full can't be taken: with max 3 and a count of 3
                // the name is left out of the list.
                if (c.max >= 0 && exec->configs[i + 1 + static_cast<std::size_t>(t.inc)] >= c.max)
                    continue;
            }
            const xmlChar *n = t.kind == TransKind::Symbol ? str(t.name) : core::xc("*");
            const xmlChar *s = t.kind == TransKind::Any       ? core::xc("*")
                               : t.kind == TransKind::OtherNs ? core::xc("##other")
                                                              : str(t.ns);
            bool dup = false;
            // Interned strings have one address per text, so comparing pointers is enough to find
            // repeats. The entries stay owned by the model and must not be freed by the caller.
            for (int k = 0; k < filled && !dup; ++k) dup = names[k] == n && nss[k] == s;
            if (dup) continue;
            if (filled == max) {
                // Set only when a further distinct entry doesn't fit. With max 0 nothing is
                // written, and more tells whether anything is expected at all.
                if (more != nullptr) *more = 1;
                return filled;
            }
            names[filled] = n;
            nss[filled] = s;
            ++filled;
        }
    }
    return filled;
}

}  // extern "C"
