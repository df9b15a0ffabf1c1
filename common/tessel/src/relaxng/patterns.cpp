// tessel relaxng: the interned pattern store with its simplifying constructors, and name classes.
#include <algorithm>

#include "core/hashing.h"
#include "rng_internal.h"

namespace tessel::relaxng {

// Stores patterns as records in one array and hands out their indexes, so that structurally equal
// patterns, elements aside, share an id and compare as integers. The named constructors first
// simplify, dropping NotAllowed and Empty where they have no effect, and then call make, which
// looks the key up in index_ or appends a record with its nullable and dataLike flags worked out
// from its children. Children must therefore exist before their parents. The name class functions
// stand apart: they walk trees of choices and excepts to test, compare and describe sets of names.
std::size_t PatternStore::KeyHash::operator()(const Key &k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.kind);
    h = core::foldMul(h ^ static_cast<std::uint32_t>(k.a), 0x9E3779B97F4A7C15ull);
    h = core::foldMul(h ^ static_cast<std::uint32_t>(k.b), 0xC2B2AE3D27D4EB4Full);
    h = core::foldMul(h ^ static_cast<std::uint32_t>(k.extra), 0x165667B19E3779F9ull);
    return static_cast<std::size_t>(h);
}

// The order fixes the ids: NotAllowed gets 0, Empty 1 and Text 2. The constructors compare with
// kNotAllowed and kEmpty, so those constants must agree with it.
PatternStore::PatternStore() {
    make(PKind::NotAllowed, -1, -1, -1);
    make(PKind::Empty, -1, -1, -1);
    make(PKind::Text, -1, -1, -1);
}

// line is not part of the key, so a pattern met again keeps the line of its first use.
PatId PatternStore::make(PKind kind, PatId a, PatId b, std::int32_t extra, int line) {
    Key key{kind, a, b, extra};
    // Each element gets a record of its own, since setContent changes it later and a shared one
    // would change for every user.
    bool unique = kind == PKind::Element;
    if (!unique) {
        auto it = index_.find(key);
        if (it != index_.end()) return it->second;
    }
    Pat p;
    p.kind = kind;
    p.a = a;
    p.b = b;
    p.extra = extra;
    p.line = line;
    // Both helpers index pats_ directly, so a kind that reads a child must never be made with -1
    // in that place.
    auto nul = [&](PatId x) { return pats_[static_cast<std::size_t>(x)].nullable; };
    auto dl = [&](PatId x) { return pats_[static_cast<std::size_t>(x)].dataLike; };
    switch (kind) {
        case PKind::Empty:
        case PKind::Text:
            p.nullable = true;
            p.dataLike = false;
            break;
        case PKind::Choice:
            p.nullable = nul(a) || nul(b);
            p.dataLike = dl(a) || dl(b);
            break;
        case PKind::Group:
        case PKind::Interleave:
            p.nullable = nul(a) && nul(b);
            p.dataLike = dl(a) || dl(b);
            break;
        case PKind::OneOrMore:
            p.nullable = nul(a);
            p.dataLike = dl(a);
            break;
        // Never nullable, even if both sides are, and only the first side counts for dataLike.
        case PKind::After:
            p.nullable = false;
            p.dataLike = dl(a);
            break;
        case PKind::List:
        case PKind::Data:
        case PKind::DataExcept:
        case PKind::Value:
            p.nullable = false;
            p.dataLike = true;
            break;
        default:
            p.nullable = false;
            p.dataLike = false;
            break;
    }
    auto id = static_cast<PatId>(pats_.size());
    pats_.push_back(p);
    if (!unique) {
        try {
            index_.emplace(key, id);
        } catch (...) {
            // Takes the record back so that pats_ holds no interned pattern that index_ cannot
            // find.
            pats_.pop_back();
            throw;
        }
    }
    return id;
}

void PatternStore::choiceLeaves(PatId p, Vector<PatId> &out) const {
    // Choices are kept right-nested with sorted, distinct leaves, so the walk
    // is a loop down the right spine.
    while (at(p).kind == PKind::Choice) {
        out.push_back(at(p).a);
        p = at(p).b;
    }
    out.push_back(p);
}

PatId PatternStore::choice(PatId x, PatId y) {
    if (x == kNotAllowed) return y;
    if (y == kNotAllowed || x == y) return x;
    Vector<PatId> leaves;
    choiceLeaves(x, leaves);
    choiceLeaves(y, leaves);
    // Sorting and removing duplicates gives one form per set of leaves. Joining 5 with Choice(3,
    // 7) gives 3, 5, 7 and so Choice(3, Choice(5, 7)), the same id as joining 7 with Choice(3, 5).
    std::sort(leaves.begin(), leaves.end());
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
    PatId r = leaves.back();
    // Built from the right, starting at the last leaf, to keep the nesting choiceLeaves relies on.
    // With a single leaf the loop does not run.
    for (std::size_t i = leaves.size() - 1; i-- > 0;) r = make(PKind::Choice, leaves[i], r, -1);
    return r;
}

// Joins many alternatives with one sort instead of one per pair. parts is used up: it comes back
// empty, ready to be filled again.
PatId PatternStore::choiceOf(Vector<PatId> &parts) {
    Vector<PatId> leaves;
    for (PatId p : parts)
        if (p != kNotAllowed) choiceLeaves(p, leaves);
    parts.clear();
    if (leaves.empty()) return kNotAllowed;
    std::sort(leaves.begin(), leaves.end());
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
    PatId r = leaves.back();
    for (std::size_t i = leaves.size() - 1; i-- > 0;) r = make(PKind::Choice, leaves[i], r, -1);
    return r;
}

PatId PatternStore::group(PatId x, PatId y) {
    if (x == kNotAllowed || y == kNotAllowed) return kNotAllowed;
    // Empty adds nothing to a sequence, so the other side stands alone. The order of x and y
    // matters here and is kept.
    if (x == kEmpty) return y;
    if (y == kEmpty) return x;
    return make(PKind::Group, x, y, -1);
}

PatId PatternStore::interleave(PatId x, PatId y) {
    if (x == kNotAllowed || y == kNotAllowed) return kNotAllowed;
    if (x == kEmpty) return y;
    if (y == kEmpty) return x;
    // Order has no meaning in an interleave, so the smaller id goes first and both orders share
    // one record.
    if (x > y) std::swap(x, y);
    return make(PKind::Interleave, x, y, -1);
}

// Unlike in group, Empty is not dropped on either side, so the boundary between the two parts
// survives.
PatId PatternStore::after(PatId x, PatId y) {
    if (x == kNotAllowed || y == kNotAllowed) return kNotAllowed;
    return make(PKind::After, x, y, -1);
}

PatId PatternStore::oneOrMore(PatId x) {
    // Repeating NotAllowed or Empty gives the same pattern again.
    if (x == kNotAllowed || x == kEmpty) return x;
    return make(PKind::OneOrMore, x, -1, -1);
}

PatId PatternStore::list(PatId x) {
    if (x == kNotAllowed) return x;
    return make(PKind::List, x, -1, -1);
}

PatId PatternStore::data(std::int32_t dt) {
    return make(PKind::Data, -1, -1, dt);
}

PatId PatternStore::dataExcept(std::int32_t dt, PatId except) {
    // An except that matches nothing excludes nothing, so this becomes plain data.
    if (except == kNotAllowed) return data(dt);
    return make(PKind::DataExcept, except, -1, dt);
}

PatId PatternStore::value(std::int32_t v) {
    return make(PKind::Value, -1, -1, v);
}

PatId PatternStore::attribute(std::int32_t nc, PatId content, int line) {
    if (content == kNotAllowed) return kNotAllowed;
    return make(PKind::Attribute, content, -1, nc, line);
}

// Content is NotAllowed until setContent fills it in, which lets a pattern refer to the element
// before its content is built, as recursion needs.
PatId PatternStore::newElement(std::int32_t nc, int line) {
    return make(PKind::Element, kNotAllowed, -1, nc, line);
}

// Meant for ids from newElement. Those are not in index_, so no key goes stale, and their flags do
// not depend on the content.
void PatternStore::setContent(PatId element, PatId content) {
    pats_[static_cast<std::size_t>(element)].a = content;
}

// The schema owns these objects, so nothing may use them once it is gone.
Schema::~Schema() {
    for (NameClass *nc : nameClasses) core::deleteObject(nc);
    for (ValueEntry &v : values) datatypeFreeValue(v.value);
    for (Datatype *dt : datatypes) datatypeFree(dt);
}

// ---- name classes -----------------------------------------------------------

bool ncContains(const NameClass *nc, std::string_view ns, std::string_view local) {
    // Choices are walked with an explicit stack; an except is one level down
    // and the compiler bounds how deep name classes nest.
    const NameClass *stack[64];
    // The array spares the common case an allocation; alternatives waiting beyond 64 go to spill.
    int top = 0;
    Vector<const NameClass *> spill;
    for (;;) {
        bool hit = false;
        switch (nc->kind) {
            case NcKind::AnyName:
                hit = nc->a == nullptr || !ncContains(nc->a, ns, local);
                break;
            case NcKind::NsName:
                // The except is tested by recursion and only when the namespace matches; a name
                // found in it is no hit.
                hit = nc->ns == ns && (nc->a == nullptr || !ncContains(nc->a, ns, local));
                break;
            case NcKind::Name:
                hit = nc->ns == ns && nc->local == local;
                break;
            case NcKind::Choice:
                if (top < 64) {
                    stack[top++] = nc->b;
                } else {
                    spill.push_back(nc->b);
                }
                nc = nc->a;
                continue;
        }
        if (hit) return true;
        // spill fills only when the array is full, so emptying it first keeps last in, first out.
        if (!spill.empty()) {
            nc = spill.back();
            spill.pop_back();
        } else if (top > 0) {
            nc = stack[--top];
        } else {
            return false;
        }
    }
}

namespace {

// Representative names: every name a name class mentions, an nsName as
// {ns}<impossible local>, anyName as <impossible ns>; two classes overlap
// exactly when one of the representatives of either is in both.
constexpr std::string_view kNoName = "\x01";

// Names inside an except are collected too, as candidates; ncOverlap decides with ncContains
// whether they count.
void representatives(const NameClass *nc, Vector<std::pair<String, String>> &out) {
    Vector<const NameClass *> work{nc};
    while (!work.empty()) {
        const NameClass *c = work.back();
        work.pop_back();
        switch (c->kind) {
            case NcKind::AnyName:
                out.emplace_back(String(kNoName), String(kNoName));
                if (c->a != nullptr) work.push_back(c->a);
                break;
            case NcKind::NsName:
                out.emplace_back(c->ns, String(kNoName));
                if (c->a != nullptr) work.push_back(c->a);
                break;
            case NcKind::Name:
                out.emplace_back(c->ns, c->local);
                break;
            case NcKind::Choice:
                work.push_back(c->a);
                work.push_back(c->b);
                break;
        }
    }
}

}  // namespace

// For any name except a against the name a, the candidates are the impossible name and a. The
// first is only in x and the second only in y, so there is no overlap.
bool ncOverlap(const NameClass *x, const NameClass *y) {
    Vector<std::pair<String, String>> reps;
    representatives(x, reps);
    representatives(y, reps);
    for (const auto &[ns, local] : reps)
        if (ncContains(x, ns, local) && ncContains(y, ns, local)) return true;
    return false;
}

bool ncInfinite(const NameClass *nc) {
    Vector<const NameClass *> work{nc};
    while (!work.empty()) {
        const NameClass *c = work.back();
        work.pop_back();
        // A wildcard counts as infinite whatever its except removes, so excepts are not walked.
        if (c->kind == NcKind::AnyName || c->kind == NcKind::NsName) return true;
        if (c->kind == NcKind::Choice) {
            work.push_back(c->a);
            work.push_back(c->b);
        }
    }
    return false;
}

void ncDescribe(const NameClass *nc, std::string_view defaultNs, String &out) {
    Vector<const NameClass *> work{nc};
    bool first = true;
    while (!work.empty()) {
        const NameClass *c = work.back();
        work.pop_back();
        if (c->kind == NcKind::Choice) {
            // b goes on the stack first so that a is taken off, and written, first.
            work.push_back(c->b);
            work.push_back(c->a);
            continue;
        }
        if (!first) out += ", ";
        first = false;
        switch (c->kind) {
            case NcKind::AnyName:
                out += "any name";
                break;
            case NcKind::NsName:
                out += "any name in namespace '";
                out += c->ns;
                out += "'";
                break;
            default:
                // The namespace is shown only where it differs from the default: with default "u",
                // {u}a and {v}b read "a, {v}b".
                if (c->ns != defaultNs) {
                    out += "{";
                    out += c->ns;
                    out += "}";
                }
                out += c->local;
                break;
        }
    }
}

// The first pair with the prefix wins. The pointer leads into pairs and ends with any change that
// moves or removes the entry; null means unbound.
const String *NsBindings::lookup(std::string_view prefix) const {
    for (const auto &[p, uri] : pairs)
        if (p == prefix) return &uri;
    return nullptr;
}

}  // namespace tessel::relaxng
