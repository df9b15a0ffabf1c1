// tessel schemas: whether one content model is a valid restriction of another, particle by particle
// (names and types, wildcard subsets, the recursive mappings of groups), after pointless groups go.
#include "schemas/restriction.h"

namespace tessel::schemas {

namespace {

using K = Particle::Kind;

// Walks two particle trees together and decides whether the first restricts the second. A call
// enters through particleRestricts, which makes a Checker; ok bounds the depth and strips
// pointless groups, dispatch picks a rule by the two kinds, and the group rules call ok again on
// pairs of children gathered by flatKids. Occurrence counts are compared as ranges in which a
// maximum of -1 has no upper limit. The Checker keeps the first failure text in the caller's
// string, so rules that try alternatives save and restore it. The simple type helpers further down
// serve the element rule for types and fixed values.
bool isGroup(const Particle *p) {
    return p->kind == K::Sequence || p->kind == K::Choice || p->kind == K::All;
}

// A group of one particle that occurs once says nothing of its own.
const Particle *reduce(const Particle *p) {
    while (isGroup(p) && p->children.size() == 1 && p->min == 1 && p->max == 1) p = p->children[0];
    // The loop peels layer after layer: a sequence holding only a choice holding only an element
    // comes down to that element, if both groups occur exactly once. A group with no children or
    // with another range stays, since that still matters to the comparison.
    return p;
}

// Gathers the children as the group rules compare them, so (a, (b, c)) and (a, b, c) give the same
// list. The pointers put in out still belong to the model or to the caller's temporaries.
void flatKids(const Particle *p, Vector<const Particle *> &out, int depth) {
    for (const Particle *c : p->children) {
        const Particle *r = reduce(c);
        // An empty sequence or all matches nothing and drops out; an empty choice is kept as a
        // particle of its own.
        if (isGroup(r) && r->children.empty() && r->kind != K::Choice) continue;
        // Only a nested group of the same kind that occurs exactly once can be spliced in; with
        // another range its children would lose the group's count. Past 64 levels the group is
        // kept whole, which bounds the recursion.
        if (depth < 64 && isGroup(r) && r->kind == p->kind && r->min == 1 && r->max == 1 &&
            p->kind != K::All) {
            flatKids(r, out, depth + 1);
            continue;
        }
        out.push_back(r);
    }
}

// max values: -1 is unbounded.
long long mulMax(long long a, long long b) {
    // Zero wins over unbounded: a group that occurs 0 times adds nothing even if its content is
    // unbounded, so 0 times -1 is 0, while 2 times -1 is -1.
    if (a < 0 || b < 0) return (a == 0 || b == 0) ? 0 : -1;
    return a * b;
}
long long addMax(long long a, long long b) {
    return a < 0 || b < 0 ? -1 : a + b;
}

// The first range must lie inside the second: 2..3 fits 1..5, but 2..unbounded does not, because
// an rmax of -1 fails the test for rmax >= 0 unless bmax is unbounded too.
bool rangeOk(long long rmin, long long rmax, long long bmin, long long bmax) {
    if (rmin < bmin) return false;
    if (bmax < 0) return true;
    return rmax >= 0 && rmax <= bmax;
}

struct Range {
    long long min, max;
};

// Counts how many elements or wildcard matches the whole particle can take. A sequence {2,3} of
// a{1,2} and b{0,1} sums to 1..3 for one pass, which gives 2..9 in all.
Range totalRange(const Particle *p) {
    if (!isGroup(p)) return {p->min, p->max};
    Vector<const Particle *> ks;
    flatKids(p, ks, 0);
    long long mn = 0, mx = 0;
    if (p->kind == K::Choice) {
        // The -2 marks a minimum not yet set by a child; 0 could not serve, as it is a real
        // minimum and would win each std::min.
        mn = ks.empty() ? 0 : -2;
        for (auto *k : ks) {
            Range r = totalRange(k);
            mn = mn == -2 ? r.min : std::min(mn, r.min);
            // A choice takes one branch per pass, so its bounds are the smallest minimum and the
            // largest maximum, and one unbounded branch makes the maximum unbounded.
            mx = (mx < 0 || r.max < 0) ? -1 : std::max(mx, r.max);
        }
        if (mn == -2) mn = 0;
    } else {
        for (auto *k : ks) {
            Range r = totalRange(k);
            mn += r.min;
            mx = addMax(mx, r.max);
        }
    }
    return {p->min * mn, mulMax(p->max, mx)};
}

bool emptiable(const Particle *p) {
    return totalRange(p).min == 0;
}

// Orders the processing modes so that they compare as numbers; a restricting wildcard may check as
// much or more, never less.
int strength(Process p) {
    return p == Process::Strict ? 2 : p == Process::Lax ? 1 : 0;
}

bool wildcardSubset(const Wildcard &r, const Wildcard &b) {
    if (b.kind == Wildcard::Kind::Any) return true;
    // A set is tested one namespace at a time, so an empty set is a subset of whatever the base
    // allows.
    if (r.kind == Wildcard::Kind::Set) {
        for (auto &s : r.set)
            if (!b.allows(s)) return false;
        return true;
    }
    // Two negations agree only when they exclude the same namespace. What falls through is
    // refused: Any against a narrower base, or a negation against a finite set.
    if (r.kind == Wildcard::Kind::Not && b.kind == Wildcard::Kind::Not) return r.notNs == b.notNs;
    return false;
}

// One comparison's state. It holds only a reference to the caller's string, which must outlive the
// Checker.
class Checker {
public:
    Checker(const Type *anyType, String &why) : anyType_(anyType), why_(why) {}
    bool ok(const Particle *r, const Particle *b);

private:
    bool dispatch(const Particle *r, const Particle *b);
    const Type *anyType_;
    String &why_;
    int depth_ = 0;

    // Keeps the first text and drops later ones, so a nested rule's reason survives the broader
    // message of the group around it. It returns false so that it can end a condition with ||.
    bool fail(const String &w) {
        if (why_.empty()) why_ = w;
        return false;
    }
    // Accepts the same type, a base of anyType or no base type at once. Two simple types go to
    // simpleDerivedOk, which also knows unions; other pairs climb the base chain from r.
    bool typeRestricts(const Type *r, const Type *b) {
        if (r == b || b == anyType_ || b == nullptr) return true;
        if (r == nullptr) return false;
        if (r->simple && b->simple && r->dt != nullptr && b->dt != nullptr)
            return simpleDerivedOk(r->dt, b->dt);
        for (const Type *t = r; t != nullptr && t != anyType_; t = t->base) {
            // The step that reaches b must itself be a restriction unless both types are simple.
            // If r restricts m but m extends b, the walk passes r, arrives at m and answers false.
            if (t->base == b) return t->derivation == kRestriction || (t->simple && b->simple);
            if (t->derivation != kRestriction && !t->simple) return false;
        }
        return false;
    }
    bool nameAndType(const Particle *r, const Particle *b) {
        const ElementDecl *re = r->elem, *be = b->elem;
        bool sameName = re->name == be->name && re->ns == be->ns;
        if (!sameName) {
            // A member of the base element's substitution group may stand in for it.
            for (const ElementDecl *m : be->substMembers)
                if (m == re) return rangeOk(r->min, r->max, b->min, b->max) || fail("occurrence");
            return fail("the element '" + re->name + "' does not correspond to '" + be->name + "' of the base (rcase-NameAndTypeOK.1)");
        }
        if (!rangeOk(r->min, r->max, b->min, b->max))
            return fail("the occurrence range of '" + re->name + "' is not within the base's (rcase-NameAndTypeOK.2)");
        if (re->nillable && !be->nillable)
            return fail("'" + re->name + "' is nillable but not in the base (rcase-NameAndTypeOK.3)");
        // The values are compared in the base's type, so two spellings of one value can agree. A
        // base without a fixed value asks nothing here.
        if (be->vc.present && be->vc.fixed &&
            (!re->vc.present || !re->vc.fixed || !sameValue(be->type, re->vc.value, be->vc.value)))
            return fail("'" + re->name + "' must keep the base's fixed value (rcase-NameAndTypeOK.4)");
        // The masks are compared bit by bit: each bit set in the base must be set in r, which may
        // add more.
        if ((re->block & be->block) != be->block)
            return fail("'" + re->name + "' must block at least what the base blocks (rcase-NameAndTypeOK.6)");
        if (!typeRestricts(re->type, be->type))
            return fail("the type of '" + re->name + "' is not a restriction of the base's (rcase-NameAndTypeOK.7)");
        return true;
    }
    // Matches in order, in one pass over both lists: r (a, c) against b (a, b?, c) pairs a with a,
    // skips the optional b and pairs c with c. Each base particle is used at most once.
    bool recurse(const Particle *r, const Particle *b) {
        if (!rangeOk(r->min, r->max, b->min, b->max)) return fail("the occurrence range of the group is not within the base's (rcase-Recurse.1)");
        Vector<const Particle *> rk, bk;
        flatKids(r, rk, 0);
        flatKids(b, bk, 0);
        size_t j = 0;
        for (const Particle *x : rk) {
            bool matched = false;
            while (j < bk.size()) {
                // A failed try may still be followed by a match, so its message must not stay
                // behind as the reason.
                String saved = why_;
                if (ok(x, bk[j])) {
                    matched = true;
                    ++j;
                    break;
                }
                why_ = saved;
                if (!emptiable(bk[j])) return fail("a required particle of the base is missing (rcase-Recurse.2)");
                ++j;
            }
            if (!matched) return fail("a particle does not correspond to any of the base (rcase-Recurse.2)");
        }
        // What is left of the base after the last match must be able to match nothing, or r would
        // omit something required.
        for (; j < bk.size(); ++j)
            if (!emptiable(bk[j])) return fail("a required particle of the base is missing (rcase-Recurse.2.2)");
        return true;
    }
    // Unlike recurse, it may skip a base alternative that is not emptiable, since a choice need
    // not offer them all. Order still counts: (a | c) fits (a | b | c), but for (c | a) the c uses
    // up the list and a finds nothing.
    bool recurseLax(const Particle *r, const Particle *b) {
        if (!rangeOk(r->min, r->max, b->min, b->max)) return fail("the occurrence range of the choice is not within the base's (rcase-RecurseLax.1)");
        Vector<const Particle *> rk, bk;
        flatKids(r, rk, 0);
        flatKids(b, bk, 0);
        size_t j = 0;
        for (const Particle *x : rk) {
            bool matched = false;
            while (j < bk.size()) {
                String saved = why_;
                bool m = ok(x, bk[j]);
                // Moves on before the result is tested, so a base alternative is spent whether it
                // matched or not.
                ++j;
                if (m) {
                    matched = true;
                    break;
                }
                why_ = saved;
            }
            if (!matched) return fail("a particle of the choice does not correspond to one of the base, in order (rcase-RecurseLax.2)");
        }
        return true;
    }
    // Order is free here, so each particle takes the first unused base particle that fits, and
    // used keeps one base particle from serving two.
    bool recurseUnordered(const Particle *r, const Particle *b) {
        if (!rangeOk(r->min, r->max, b->min, b->max)) return fail("the occurrence range is not within the base's (rcase-RecurseUnordered.1)");
        Vector<const Particle *> rk, bk;
        flatKids(r, rk, 0);
        flatKids(b, bk, 0);
        Vector<char> used(bk.size(), 0);
        for (const Particle *x : rk) {
            bool matched = false;
            for (size_t j = 0; j < bk.size() && !matched; ++j) {
                if (used[j]) continue;
                String saved = why_;
                if (ok(x, bk[j])) {
                    used[j] = 1;
                    matched = true;
                } else {
                    why_ = saved;
                }
            }
            // A particle that may repeat is refused even if it matched.
            if (!matched || x->max < 0 || x->max > 1) return fail("a particle does not correspond to one of the all group (rcase-RecurseUnordered.2)");
        }
        for (size_t j = 0; j < bk.size(); ++j)
            if (!used[j] && !emptiable(bk[j])) return fail("a required particle of the all group is missing (rcase-RecurseUnordered.2.3)");
        return true;
    }
    // Each particle of the sequence takes one pass of the base choice, so the count is multiplied:
    // (a, b){1,2} has n = 2 and needs 2..4 passes. One base alternative may serve several
    // particles, in no set order.
    bool mapAndSum(const Particle *r, const Particle *b) {
        Vector<const Particle *> rk, bk;
        flatKids(r, rk, 0);
        flatKids(b, bk, 0);
        long long n = static_cast<long long>(rk.size());
        if (!rangeOk(r->min * n, mulMax(r->max, n), b->min, b->max))
            return fail("the total occurrence range is not within the base choice's (rcase-MapAndSum.2)");
        for (const Particle *x : rk) {
            bool matched = false;
            for (const Particle *y : bk) {
                String saved = why_;
                if (ok(x, y)) {
                    matched = true;
                    break;
                }
                why_ = saved;
            }
            if (!matched) return fail("a particle of the sequence corresponds to no particle of the base choice (rcase-MapAndSum.1)");
        }
        return true;
    }
    bool nsRecurse(const Particle *r, const Particle *b) {
        Range tr = totalRange(r);
        if (!rangeOk(tr.min, tr.max, b->min, b->max))
            return fail("the total occurrence range is not within the base wildcard's (rcase-NSRecurseCheckCardinality.2)");
        Vector<const Particle *> rk;
        flatKids(r, rk, 0);
        // The count was settled for the group as a whole, so the children are tested against a
        // copy that occurs 0..unbounded. With the base's own range, a child with minimum 1 would
        // fail under a wildcard that needs 2, even if the group supplies both.
        Particle wide = *b;
        wide.min = 0;
        wide.max = -1;
        for (const Particle *x : rk)
            if (!ok(x, &wide)) return false;
        return true;
    }
};

// The recursion between group rules passes through here, so depth_ bounds it at 256. Both exits
// lower the count again; otherwise sibling comparisons would add up to the limit.
bool Checker::ok(const Particle *r, const Particle *b) {
    if (++depth_ > 256) {
        --depth_;
        return fail("content models nest too deeply to compare");
    }
    bool res = dispatch(reduce(r), reduce(b));
    --depth_;
    return res;
}

bool Checker::dispatch(const Particle *r, const Particle *b) {
    bool res = false;
    if (b->kind == K::Element && !b->elem->substMembers.empty() && r->kind != K::Element) {
        // A head with members stands for the choice of itself and them.
        Particle choice;
        choice.kind = K::Choice;
        choice.min = b->min;
        choice.max = b->max;
        // Sized in full before addresses are taken, because choice.children points into it and
        // growth would move the particles. Both live only until the nested dispatch returns.
        Vector<Particle> alts(1 + b->elem->substMembers.size());
        alts[0].kind = K::Element;
        alts[0].elem = b->elem;
        for (size_t i = 0; i < b->elem->substMembers.size(); ++i) {
            alts[i + 1].kind = K::Element;
            alts[i + 1].elem = b->elem->substMembers[i];
        }
        for (auto &a : alts) choice.children.push_back(&a);
        return dispatch(r, &choice);
    }
    if (r->kind == K::Element && b->kind == K::Element) {
        res = nameAndType(r, b);
    } else if (r->kind == K::Element && b->kind == K::Wildcard) {
        res = (b->wc->allows(r->elem->ns) && rangeOk(r->min, r->max, b->min, b->max)) ||
              fail("the element '" + r->elem->name + "' is not allowed by the base wildcard, or occurs too often (rcase-NSCompat)");
    } else if (r->kind == K::Element) {
        // An element restricting a group is read as a group of one (rcase-RecurseAsIfGroup).
        // Read literally the group occurs once and the element keeps its range,
        // so no repeated element could restrict a repeated choice of it, as in
        // element* against (element | other)*: the rule is ambiguous there, and
        // for a repeated element the range may as well be the group's, the
        // element occurring once in each. An element occurring at most once
        // keeps the literal reading.
        Particle g;
        // Taking the base's kind leads to the rule for two groups of one kind. The call goes to
        // dispatch and not to ok, since reduce would strip this group of one and bring back the
        // bare element.
        g.kind = b->kind;
        g.children.push_back(const_cast<Particle *>(r));
        g.min = g.max = 1;
        String saved = why_;
        res = dispatch(&g, b);
        if (!res && b->kind == K::Choice && (r->max < 0 || r->max > 1)) {
            // The second reading moves the range from the element to the group:
            // element{0,unbounded} becomes a choice{0,unbounded} of element{1,1}, which fits the
            // example above.
            Particle once = *r;
            once.min = once.max = 1;
            g.children[0] = &once;
            g.min = r->min;
            g.max = r->max;
            String first = why_;
            why_ = saved;
            res = dispatch(&g, b);
            // When both readings fail, the message of the literal one is reported.
            if (!res) why_ = first;
        }
    } else if (r->kind == K::Wildcard && b->kind == K::Wildcard) {
        // Strict may restrict lax, as 2 >= 1, but lax may not restrict strict.
        res = (rangeOk(r->min, r->max, b->min, b->max) && wildcardSubset(*r->wc, *b->wc) &&
               strength(r->wc->process) >= strength(b->wc->process)) ||
              fail("the wildcard is not a subset of the base wildcard (rcase-NSSubset)");
    } else if (r->kind == K::Wildcard) {
        res = fail("a wildcard cannot restrict a model group (cos-particle-restrict.2)");
    } else if (b->kind == K::Wildcard) {
        res = nsRecurse(r, b);
    } else if (r->kind == b->kind) {
        // Two all groups also go through recurse, so their particles are matched in order.
        res = r->kind == K::Choice ? recurseLax(r, b) : recurse(r, b);
    } else if (r->kind == K::Sequence && b->kind == K::All) {
        res = recurseUnordered(r, b);
    } else if (r->kind == K::Sequence && b->kind == K::Choice) {
        res = mapAndSum(r, b);
    } else {
        res = fail("a model group of this kind cannot restrict the base's (cos-particle-restrict.2)");
    }
    return res;
}

}  // namespace

// Both particles must be non-null. Pass why empty, because a text already there is kept in place
// of the failure.
bool particleRestricts(const Particle *r, const Particle *b, const Type *anyType, String &why) {
    Checker c(anyType, why);
    return c.ok(r, b);
}

namespace {

// Looks through the members of a union, and of unions inside it, until d derives from one; the
// depth limit ends the search in deep nesting.
bool derivedOkAt(const st::Type *d, const st::Type *b, int depth) {
    if (st::derivesFrom(d, b)) return true;
    if (depth > 32 || st::variety(b) != st::Variety::Union) return false;
    // A restricted union has facets its members need not satisfy.
    const st::Type *above = st::baseOf(b);
    // If the base of b is itself a union, b was made by restricting it, so deriving from a member
    // proves nothing about b's own facets.
    if (above != nullptr && st::variety(above) == st::Variety::Union) return false;
    for (int i = 0; i < st::memberCount(b); ++i)
        if (derivedOkAt(d, st::memberAt(b, i), depth + 1)) return true;
    return false;
}

}  // namespace

bool simpleDerivedOk(const st::Type *d, const st::Type *b) {
    return derivedOkAt(d, b, 0);
}

bool sameValue(const Type *t, const String &a, const String &b) {
    // Equal text is enough, even without a type or when the type cannot read it.
    if (a == b) return true;
    const st::Type *dt = t == nullptr ? nullptr : t->dt;
    if (dt == nullptr || (!t->simple && t->content != Type::Content::Simple)) return false;
    String ca, cb, msg;
    st::NsLookup none;
    // Both texts must be valid before the forms that validate hands back are compared; one that
    // fails makes the values differ.
    if (st::validate(dt, core::xc(a.c_str()), none, msg, &ca) != 0) return false;
    if (st::validate(dt, core::xc(b.c_str()), none, msg, &cb) != 0) return false;
    return ca == cb;
}

bool particleEmptiable(const Particle *p) {
    return p == nullptr || emptiable(p);
}

}  // namespace tessel::schemas
