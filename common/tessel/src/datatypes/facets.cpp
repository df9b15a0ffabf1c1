// tessel datatypes: deriving types (restriction with facets checked for
// consistency, list, union) and validating text against a type.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "datatypes/types_internal.h"

namespace tessel::datatypes {
namespace {

// Derives new simple types by restriction, list or union and checks text against them.
// restrictType builds a step on a base type: a Restrictor takes the facets one at a time through
// add, then consistent compares the finished step with the facets it inherits, so it must run
// after the last add. validateText walks from a type up to its root, builds a value there by
// parsing, by splitting into items or by trying members, and then runs checkStep for the steps
// from the root back down. Both sides share the Derived record, whose set mask tells which of its
// fields count, and report through Failure.
constexpr const char *kFacetNames[12] = {"length",       "minLength",    "maxLength",
                                         "pattern",      "enumeration",  "whiteSpace",
                                         "maxInclusive", "maxExclusive", "minInclusive",
                                         "minExclusive", "totalDigits",  "fractionDigits"};
// The three facets that read a value's length, grouped so checkStep can skip computing the length
// when none of them is set.
constexpr unsigned kLengths = kLength | kMinLength | kMaxLength;
// The four facets that need an ordered value space; applicable grants them to numbers, durations
// and dates but not to strings, lists or unions.
constexpr unsigned kBounds = kMaxInclusive | kMaxExclusive | kMinInclusive | kMinExclusive;
// Unions of unions nest as deep as the types built; runs stop at this depth.
constexpr int kMaxNesting = 64;

// Turns a facet bit into its index in kFacetNames and in Derived::text. The argument must have
// exactly one bit set: with zero or a combination of bits the loop finds no equal. For example, 8
// gives 3, the slot of "pattern".
int bitIndex(unsigned bit) {
    int i = 0;
    while ((1u << i) != bit) ++i;
    return i;
}

// The position in kFacetNames decides the bit, so the order of that table has to agree with the
// facet constants: "length" at index 0 gives 1, "pattern" at index 3 gives 8. The comparison is
// exact, case included, and an unknown name gives 0, which callers test for.
unsigned facetBit(std::string_view name) {
    for (int i = 0; i < 12; ++i) {
        if (name == kFacetNames[i]) return 1u << i;
    }
    return 0;
}

// The attribute lets the compiler check the arguments against the printf format; it is put on a
// separate declaration because GCC does not accept it on a definition in this position.
core::String format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a message is cut at 511 bytes. Callers pass user text through
// shown first, which keeps one long value from pushing out the rest of the sentence.
core::String format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return core::String(buf);
}

// A value as quoted in messages: long ones are cut.
core::String shown(std::string_view s) {
    if (s.size() <= 80) return core::String(s);
    // 77 bytes and the three dots make 80. The loop then steps back while the first dropped byte
    // is a UTF-8 continuation byte, so no character is split: if a three-byte character fills
    // bytes 76 to 78, the cut moves from 77 to 76.
    std::size_t cut = 77;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    core::String out(s.substr(0, cut));
    out += "...";
    return out;
}

// The mask of facets that may be set on a restriction of t. The variety is looked at before the
// value space, since lists and unions have rules of their own whatever their items or members are.
// A result of 0 means the type takes no facets.
unsigned applicable(xmlDatatypePtr t) {
    constexpr unsigned kStringy = kLengths | kPattern | kEnumeration | kWhiteSpace;
    constexpr unsigned kOrdered = kPattern | kEnumeration | kWhiteSpace | kBounds;
    switch (varietyOf(t)) {
        case XML_DATATYPE_LIST:
            return kStringy;
        case XML_DATATYPE_UNION:
            // A union has no length, order or whitespace handling of its own, as these depend on
            // the member that accepts the text.
            return kPattern | kEnumeration;
        case XML_DATATYPE_ANY:
            return 0;
        default:
            break;
    }
    if (builtinIdOf(t) == XML_DT_ANY_ATOMIC_TYPE) return 0;
    switch (spaceOf(t)) {
        case Space::Boolean:
            // Boolean takes neither enumeration nor bounds, unlike the other atomic spaces handled
            // here.
            return kPattern | kWhiteSpace;
        case Space::Decimal:
            return kOrdered | kTotalDigits | kFractionDigits;
        case Space::Float:
        case Space::Double:
        case Space::Duration:
        case Space::Date:
            return kOrdered;
        default:
            return kStringy;
    }
}

// True for a type made by restrictType. Built-in types carry info, and list and union types have a
// Derived without a base, so both end the walks that follow base pointers. Testing info first
// keeps derived from being read on a built-in type.
bool isRestrictionStep(xmlDatatypePtr t) {
    return t->info == nullptr && t->derived->base != nullptr;
}

// Calls f on every restriction step from t up to its root type.
template <class F>
void forEachStep(xmlDatatypePtr t, F &&f) {
    while (isRestrictionStep(t)) {
        f(*t->derived);
        t = t->derived->base;
    }
}

// The nearest step of t setting `bit`, or null.
const Derived *nearest(xmlDatatypePtr t, unsigned bit) {
    // The walk has no early exit, so the first hit is kept by testing found. As it runs from t
    // towards the root, that hit is the most derived step, whose value overrides those further up.
    const Derived *found = nullptr;
    forEachStep(t, [&](const Derived &d) {
        if (found == nullptr && (d.set & bit) != 0) found = &d;
    });
    return found;
}

// Reads the value of a length or digits facet. Surrounding whitespace, a plus sign and leading
// zeros are accepted, so " +007 " gives 7. "-0" counts as zero because a parsed zero is never
// negative, and is then refused only if positive is asked for.
bool parseCount(std::string_view text, bool positive, std::int64_t &out) {
    core::XString s = applyWhitespace(text, XML_DATATYPE_WS_COLLAPSE);
    Decimal d;
    if (!parseDecimal(core::cc(s.c_str()), true, d) || d.neg) return false;
    if (positive && d.isZero()) return false;
    out = 0;
    for (char c : d.intPart) {
        // Tested before multiplying, so that out * 10 + 9 cannot overflow. A number with more
        // digits than fit is clamped to INT64_MAX and still accepted, since a huge maxLength is
        // legal and simply never reached.
        if (out > (INT64_MAX - 9) / 10) {
            out = INT64_MAX;  // past any length a value can have
            return true;
        }
        out = out * 10 + (c - '0');
    }
    return true;
}

// Maps a bound's bit to its field so that the checks can be written once for the four bounds.
// Other bits also land on minExclusive, so callers must pass a bound bit.
const ValueHolder &boundOf(const Derived &d, unsigned bit) {
    switch (bit) {
        case kMaxInclusive:
            return d.maxInclusive;
        case kMaxExclusive:
            return d.maxExclusive;
        case kMinInclusive:
            return d.minInclusive;
        default:
            return d.minExclusive;
    }
}
ValueHolder &boundOf(Derived &d, unsigned bit) {
    // Casting constness away is sound here because d was passed in as a non-const object; it saves
    // a second copy of the switch.
    return const_cast<ValueHolder &>(boundOf(static_cast<const Derived &>(d), bit));
}

// Whether r (a comparison of x with y) proves x op y false.
bool violates(int r, const char *op) {
    // Partially ordered values such as durations may have no definite order, and then nothing is
    // proved false. boundPair accepts that outcome, while checkStep tests for it separately and
    // refuses the value. The test comes first because these codes are not to be read as a sign.
    if (r == XML_DATATYPE_INDETERMINATE || r == XML_DATATYPE_INCOMPARABLE) return false;
    if (std::strcmp(op, "<=") == 0) return r > 0;
    if (std::strcmp(op, "<") == 0) return r >= 0;
    if (std::strcmp(op, ">=") == 0) return r < 0;
    return r <= 0;  // ">"
}

// Fills and checks one new restriction step. It holds references to the step and to the Failure,
// so both must outlive it. Call add for each facet, then consistent once; after a false from
// either, the step may be half filled and has to be thrown away, as restrictType does.
class Restrictor {
  public:
    Restrictor(xmlDatatypePtr base, Derived &d, const xmlDatatypeContext *ns, Failure &fail)
        : base_(base), d_(d), ns_(ns), fail_(fail) {}

    // Checks one facet by itself and stores it in the step: known name, applicable to the base,
    // not repeated, value well formed. How it fits with other facets is left to consistent, so
    // facets may come in any order.
    bool add(const xmlDatatypeFacet &f) {
        if (f.name == nullptr || f.value == nullptr)
            return bad(XML_ERR_ARGUMENT, "a facet without a name or value");
        std::string_view name = core::view(f.name), value = core::view(f.value);
        unsigned bit = facetBit(name);
        if (bit == 0)
            return bad(XML_DATATYPE_BAD_FACET, format("unknown facet '%s'", shown(name).c_str()));
        if ((applicable(base_) & bit) == 0)
            return bad(XML_DATATYPE_BAD_FACET,
                       format("the facet '%s' does not apply to the type '%s'",
                              kFacetNames[bitIndex(bit)], typeName(base_)));
        // Pattern and enumeration may be repeated and pile up in the step as alternatives. A
        // second value for another facet would silently replace the first, so it is refused.
        if ((d_.set & bit) != 0 && bit != kPattern && bit != kEnumeration)
            return bad(XML_DATATYPE_BAD_FACET,
                       format("the facet '%s' is given twice", kFacetNames[bitIndex(bit)]));
        // Marked before the value is parsed; a value that then fails leaves the bit set, which
        // does no harm because the caller drops the whole step.
        d_.set |= bit;
        if (f.fixed != 0) d_.fixed |= bit;
        // The text is kept as written, for messages and for facetText. Patterns and enumeration
        // values have lists of their own, since one slot cannot hold several.
        if (bit != kPattern && bit != kEnumeration) d_.text[bitIndex(bit)] = f.value;
        switch (bit) {
            case kLength:
            case kMinLength:
            case kMaxLength:
            case kFractionDigits:
            case kTotalDigits: {
                std::int64_t n = 0;
                // Of these five facets, totalDigits alone must be at least 1: a number has at
                // least one digit, whereas a length or fractionDigits of 0 is meaningful.
                if (!parseCount(value, bit == kTotalDigits, n))
                    return bad(XML_DATATYPE_BAD_FACET,
                               format("the value '%s' of the facet '%s' is not a %s integer",
                                      shown(value).c_str(), kFacetNames[bitIndex(bit)],
                                      bit == kTotalDigits ? "positive" : "non-negative"));
                (bit == kLength        ? d_.length
                 : bit == kMinLength   ? d_.minLength
                 : bit == kMaxLength   ? d_.maxLength
                 : bit == kTotalDigits ? d_.totalDigits
                                       : d_.fractionDigits) = n;
                return true;
            }
            case kWhiteSpace: {
                // The facet's own value is collapsed before comparing, so " collapse " is
                // accepted; the three words are case sensitive.
                core::XString v = applyWhitespace(value, XML_DATATYPE_WS_COLLAPSE);
                std::string_view s = core::cc(v.c_str());
                if (s == "preserve") {
                    d_.ws = XML_DATATYPE_WS_PRESERVE;
                } else if (s == "replace") {
                    d_.ws = XML_DATATYPE_WS_REPLACE;
                } else if (s == "collapse") {
                    d_.ws = XML_DATATYPE_WS_COLLAPSE;
                } else {
                    return bad(
                        XML_DATATYPE_BAD_FACET,
                        format("the value '%s' of the facet 'whiteSpace' is not one of preserve, "
                               "replace, collapse",
                               shown(value).c_str()));
                }
                return true;
            }
            case kPattern: {
                char *msg = nullptr;
                int code = 0;
                xmlRegexpPtr re = xmlRegexpCompileEx(f.value, value.size(), &msg, nullptr, &code);
                if (re == nullptr) {
                    // Running out of memory is not a fault of the pattern, so it leaves as an
                    // exception instead of a bad-facet message. The compiler's message belongs to
                    // the caller here and is freed on both failure paths.
                    if (code == XML_ERR_NO_MEMORY) {
                        xmlFree(msg);
                        throw std::bad_alloc();
                    }
                    // The message is copied into m before msg is freed.
                    core::String m =
                        format("the pattern '%s' is not a valid regular expression: %s",
                               shown(value).c_str(), msg != nullptr ? msg : "");
                    xmlFree(msg);
                    return bad(XML_DATATYPE_BAD_FACET, m);
                }
                // The holder owns the compiled pattern before push_back runs, so it is released if
                // growing the vector throws.
                RegexpHolder held(re);
                d_.patterns.push_back(std::move(held));
                d_.patternText.emplace_back(f.value);
                return true;
            }
            case kEnumeration: {
                ValueHolder v;
                Failure inner;
                // An enumeration value is prepared with the base type's whitespace rule and
                // validated against the base, with that type's own facets in force. With a base
                // limited to maxInclusive 10, an enumeration value of 20 is refused here. The
                // parsed value is kept, so later comparison is by value and not by spelling.
                core::XString text = applyWhitespace(value, whitespaceOf(base_));
                if (validateText(base_, core::cc(text.c_str()), ns_, &v, inner) != 0)
                    return bad(
                        XML_DATATYPE_BAD_FACET,
                        format("the enumeration value '%s' is not valid for the base type: %s",
                               shown(value).c_str(), inner.message.c_str()));
                d_.enumeration.push_back(std::move(v));
                d_.enumerationText.emplace_back(f.value);
                return true;
            }
            default: {
                // A bound is a value of the nearest built-in type.
                ValueHolder v;
                Failure inner;
                // Using the built-in type and not base_ leaves out the facets of the base's own
                // steps. A maxInclusive of 20 over a user type limited to 10 therefore passes here
                // and is reported by checkBounds as a conflict, which says more than an invalid
                // value would.
                xmlDatatypePtr bt = builtinType(builtinIdOf(base_));
                core::XString text = applyWhitespace(value, XML_DATATYPE_WS_COLLAPSE);
                if (validateText(bt, core::cc(text.c_str()), ns_, &v, inner) != 0)
                    return bad(
                        XML_DATATYPE_BAD_FACET,
                        format("the value '%s' of the facet '%s' is not a valid value of the type "
                               "'%s'",
                               shown(value).c_str(), kFacetNames[bitIndex(bit)], typeName(bt)));
                boundOf(d_, bit) = std::move(v);
                return true;
            }
        }
    }

    // Checks the facets of the new step against each other and the base's.
    bool consistent(xmlDatatypePtr self) {
        loadBuiltinFacets();
        if (!checkFixed()) return false;
        if (!checkWhitespace()) return false;
        if (!checkLengths(self)) return false;
        if (!checkBounds(self)) return false;
        return checkDigits(self);
    }

  private:
    xmlDatatypePtr base_;
    Derived &d_;
    const xmlDatatypeContext *ns_;
    Failure &fail_;
    // The facets the built-in type at the root of base_ has by definition (the
    // integers' bounds and fixed fractionDigits, the built-in lists' minLength),
    // as one more step under the base's own, so that a step is checked against them
    // like against any other.
    Derived builtin_;

    void loadBuiltinFacets() {
        xmlDatatypePtr root = base_;
        while (isRestrictionStep(root)) root = root->derived->base;
        const BuiltinInfo *info = root->info;
        if (info == nullptr) return;
        if (info->variety == XML_DATATYPE_LIST) {
            // Built-in lists need at least one item. With this in place, a restriction of one to
            // maxLength 0 is refused because minLength 1 is greater.
            builtin_.set |= kMinLength;
            builtin_.minLength = 1;
            builtin_.text[bitIndex(kMinLength)] = reinterpret_cast<const xmlChar *>("1");
        }
        // The range test relies on the integer types being numbered together, from XML_DT_INTEGER
        // to XML_DT_POSITIVEINTEGER. Marking the facet fixed makes checkFixed refuse another
        // fractionDigits on an integer.
        if (info->id >= XML_DT_INTEGER && info->id <= XML_DT_POSITIVEINTEGER) {
            builtin_.set |= kFractionDigits;
            builtin_.fixed |= kFractionDigits;
            builtin_.text[bitIndex(kFractionDigits)] = reinterpret_cast<const xmlChar *>("0");
        }
        // Adds one end of a built-in range. Null text means the range is open at that end. The
        // text is parsed as a plain decimal, which has no range of its own, and the bit is set
        // only after the value is stored, so a set bit implies a bound to compare with.
        auto bound = [&](const char *text, unsigned bit) {
            if (text == nullptr) return;
            Failure ignored;
            if (validateText(builtinType(XML_DT_DECIMAL), text, nullptr, &boundOf(builtin_, bit),
                             ignored) != 0)
                return;
            builtin_.set |= bit;
            builtin_.text[bitIndex(bit)] = reinterpret_cast<const xmlChar *>(text);
        };
        bound(info->minInclusive, kMinInclusive);
        bound(info->maxInclusive, kMaxInclusive);
    }

    // The nearest step of t, or else the built-in facets, giving `bit`; null when none does.
    const Derived *inherited(xmlDatatypePtr t, unsigned bit) const {
        const Derived *d = nearest(t, bit);
        if (d == nullptr && (builtin_.set & bit) != 0) d = &builtin_;
        return d;
    }

    // Calls f on every step of the base, then on the built-in facets.
    template <class F>
    void eachBaseStep(F &&f) const {
        forEachStep(base_, f);
        if (builtin_.set != 0) f(builtin_);
    }

    // Whether the facet `bit` has the same value on this step as on b.
    bool sameFacet(const Derived &b, unsigned bit) const {
        switch (bit) {
            case kLength:
                return b.length == d_.length;
            case kMinLength:
                return b.minLength == d_.minLength;
            case kMaxLength:
                return b.maxLength == d_.maxLength;
            case kTotalDigits:
                return b.totalDigits == d_.totalDigits;
            case kFractionDigits:
                return b.fractionDigits == d_.fractionDigits;
            case kWhiteSpace:
                return b.ws == d_.ws;
            default:
                // Bounds are compared as values, so repeating a fixed bound of 5 as "5.0" on a
                // decimal is no change. Pattern and enumeration must not come here, as they would
                // be read as bounds; checkFixed skips them.
                return compareValues(*boundOf(b, bit), *boundOf(d_, bit)) == 0;
        }
    }

    // Returns false so that callers can record the failure and leave in one statement.
    bool bad(int code, const core::String &m) {
        fail_.code = code;
        fail_.message = m;
        return false;
    }
    bool conflict(const core::String &m) { return bad(XML_DATATYPE_FACET_CONFLICT, m); }

    // A facet fixed in any base step may be given again with the same value, but not changed.
    // Facets this step does not give are skipped, since leaving one out inherits it.
    bool checkFixed() {
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i) {
            unsigned bit = 1u << i;
            if ((d_.set & bit) == 0 || bit == kPattern || bit == kEnumeration) continue;
            eachBaseStep([&](const Derived &b) {
                if (!ok || (b.fixed & bit) == 0 || sameFacet(b, bit)) return;
                ok = conflict(format("the facet '%s' is fixed to '%s' in the base type '%s'",
                                     kFacetNames[i], core::cc(b.text[i].c_str()), typeName(base_)));
            });
        }
        return ok;
    }

    bool checkWhitespace() {
        if ((d_.set & kWhiteSpace) == 0) return true;
        xmlDatatypeWhitespace was = whitespaceOf(base_);
        // Relies on the enum running from preserve through replace to collapse. A step may go
        // further along but not back: collapse over replace is fine, preserve over collapse is a
        // conflict, because the base has already promised normalized text.
        if (d_.ws < was) {
            // Indexed by the enum value, so the order of the words must follow it.
            static constexpr const char *kWs[] = {"preserve", "replace", "collapse"};
            return conflict(
                format("the facet 'whiteSpace' cannot be '%s' when the base type '%s' has '%s'",
                       kWs[d_.ws], typeName(base_), kWs[was]));
        }
        return true;
    }

    bool checkLengths(xmlDatatypePtr self) {
        // These three are the values in force once the step is applied, whichever step they come
        // from. A new minLength 12 over a base maxLength 10 is caught here although the step gives
        // only one of them.
        const Derived *len = inherited(self, kLength), *mn = inherited(self, kMinLength),
                      *mx = inherited(self, kMaxLength);
        if (mn != nullptr && mx != nullptr && mn->minLength > mx->maxLength)
            return conflict(format("minLength %" PRId64 " is greater than maxLength %" PRId64,
                                   mn->minLength, mx->maxLength));
        if (len != nullptr && mn != nullptr && len->length < mn->minLength)
            return conflict(format("length %" PRId64 " is less than minLength %" PRId64,
                                   len->length, mn->minLength));
        if (len != nullptr && mx != nullptr && len->length > mx->maxLength)
            return conflict(format("length %" PRId64 " is greater than maxLength %" PRId64,
                                   len->length, mx->maxLength));
        // The same lookups without the new step. The comparisons below ask whether the step
        // loosens its base: a length must stay equal, a minLength may only grow and a maxLength
        // may only shrink.
        const Derived *bl = inherited(base_, kLength), *bmn = inherited(base_, kMinLength),
                      *bmx = inherited(base_, kMaxLength);
        if ((d_.set & kLength) != 0 && bl != nullptr && bl->length != d_.length)
            return conflict(format("length %" PRId64 " differs from the length %" PRId64
                                   " of the base type",
                                   d_.length, bl->length));
        if ((d_.set & kMinLength) != 0 && bmn != nullptr && d_.minLength < bmn->minLength)
            return conflict(format("minLength %" PRId64 " is less than the minLength %" PRId64
                                   " of the base type",
                                   d_.minLength, bmn->minLength));
        if ((d_.set & kMaxLength) != 0 && bmx != nullptr && d_.maxLength > bmx->maxLength)
            return conflict(format("maxLength %" PRId64 " is greater than the maxLength %" PRId64
                                   " of the base type",
                                   d_.maxLength, bmx->maxLength));
        return true;
    }

    // Tests that bound a stands in relation op to bound b. A null side means the bound is absent
    // and nothing needs checking, which lets callers pass lookup results unchecked. Values without
    // a definite order also pass, as no conflict is proved.
    bool boundPair(const Derived *a, unsigned abit, const Derived *b, unsigned bbit,
                   const char *op) {
        if (a == nullptr || b == nullptr) return true;
        int r = compareValues(*boundOf(*a, abit), *boundOf(*b, bbit));
        if (!violates(r, op)) return true;
        return conflict(
            format("the facet %s '%s' must be %s the facet %s '%s'", kFacetNames[bitIndex(abit)],
                   core::cc(a->text[bitIndex(abit)].c_str()),
                   std::strcmp(op, "<=") == 0   ? "at most"
                   : std::strcmp(op, "<") == 0  ? "below"
                   : std::strcmp(op, ">=") == 0 ? "at least"
                                                : "above",
                   kFacetNames[bitIndex(bbit)], core::cc(b->text[bitIndex(bbit)].c_str())));
    }

    bool checkBounds(xmlDatatypePtr self) {
        // The ban on both forms covers one step. An inclusive bound in the base and an exclusive
        // one in the new step may stand together, and checkStep then applies both.
        if ((d_.set & kMinInclusive) && (d_.set & kMinExclusive))
            return conflict("minInclusive and minExclusive cannot both be given");
        if ((d_.set & kMaxInclusive) && (d_.set & kMaxExclusive))
            return conflict("maxInclusive and maxExclusive cannot both be given");
        const Derived *mi = inherited(self, kMinInclusive), *me = inherited(self, kMinExclusive),
                      *xi = inherited(self, kMaxInclusive), *xe = inherited(self, kMaxExclusive);
        // Lower against upper bound, using what is in force after the step. Mixed pairs need a
        // strict order: minInclusive 5 with maxExclusive 5 admits nothing and is refused. Two
        // exclusive bounds may be equal, so minExclusive 5 with maxExclusive 5 is accepted even
        // though no value fits.
        if (!boundPair(mi, kMinInclusive, xi, kMaxInclusive, "<=") ||
            !boundPair(mi, kMinInclusive, xe, kMaxExclusive, "<") ||
            !boundPair(me, kMinExclusive, xi, kMaxInclusive, "<") ||
            !boundPair(me, kMinExclusive, xe, kMaxExclusive, "<="))
            return false;
        // Against every bound of the base types.
        const Derived *self_ = &d_;
        bool ok = true;
        // The nearest bound is not enough here, as the base may have an inclusive bound in one
        // step and an exclusive one in another. Each new bound is held against the four possible
        // bounds of each base step.
        eachBaseStep([&](const Derived &b) {
            if (!ok) return;
            const Derived *bp = &b;
            // Gives null for a bound that b does not set, which boundPair lets pass.
            auto has = [&](unsigned bit) { return (b.set & bit) != 0 ? bp : nullptr; };
            // Equality depends on the kinds compared. A maxInclusive of 10 over a maxExclusive of
            // 10 would let 10 back in, so it must be below; a maxExclusive of 10 over a
            // maxInclusive of 10 only narrows and is allowed. The blocks after this one test ok
            // first, so that they do not overwrite a failure.
            if (d_.set & kMaxInclusive)
                ok = boundPair(self_, kMaxInclusive, has(kMaxInclusive), kMaxInclusive, "<=") &&
                     boundPair(self_, kMaxInclusive, has(kMaxExclusive), kMaxExclusive, "<") &&
                     boundPair(self_, kMaxInclusive, has(kMinInclusive), kMinInclusive, ">=") &&
                     boundPair(self_, kMaxInclusive, has(kMinExclusive), kMinExclusive, ">");
            if (ok && (d_.set & kMaxExclusive))
                ok = boundPair(self_, kMaxExclusive, has(kMaxExclusive), kMaxExclusive, "<=") &&
                     boundPair(self_, kMaxExclusive, has(kMaxInclusive), kMaxInclusive, "<=") &&
                     boundPair(self_, kMaxExclusive, has(kMinInclusive), kMinInclusive, ">") &&
                     boundPair(self_, kMaxExclusive, has(kMinExclusive), kMinExclusive, ">");
            if (ok && (d_.set & kMinInclusive))
                ok = boundPair(self_, kMinInclusive, has(kMinInclusive), kMinInclusive, ">=") &&
                     boundPair(self_, kMinInclusive, has(kMinExclusive), kMinExclusive, ">") &&
                     boundPair(self_, kMinInclusive, has(kMaxInclusive), kMaxInclusive, "<=") &&
                     boundPair(self_, kMinInclusive, has(kMaxExclusive), kMaxExclusive, "<");
            if (ok && (d_.set & kMinExclusive))
                ok = boundPair(self_, kMinExclusive, has(kMinExclusive), kMinExclusive, ">=") &&
                     boundPair(self_, kMinExclusive, has(kMinInclusive), kMinInclusive, ">=") &&
                     boundPair(self_, kMinExclusive, has(kMaxInclusive), kMaxInclusive, "<") &&
                     boundPair(self_, kMinExclusive, has(kMaxExclusive), kMaxExclusive, "<");
        });
        return ok;
    }

    bool checkDigits(xmlDatatypePtr self) {
        // Works like checkLengths: first the two limits in force are compared, then the new ones
        // against the base. With totalDigits 5 in the base, a new fractionDigits of 6 fails the
        // first comparison.
        const Derived *td = inherited(self, kTotalDigits), *fd = inherited(self, kFractionDigits);
        if (td != nullptr && fd != nullptr && fd->fractionDigits > td->totalDigits)
            return conflict(format("fractionDigits %" PRId64
                                   " is greater than totalDigits %" PRId64,
                                   fd->fractionDigits, td->totalDigits));
        const Derived *btd = inherited(base_, kTotalDigits),
                      *bfd = inherited(base_, kFractionDigits);
        if ((d_.set & kTotalDigits) && btd != nullptr && d_.totalDigits > btd->totalDigits)
            return conflict(format("totalDigits %" PRId64
                                   " is greater than the totalDigits %" PRId64 " of the base type",
                                   d_.totalDigits, btd->totalDigits));
        if ((d_.set & kFractionDigits) && bfd != nullptr && d_.fractionDigits > bfd->fractionDigits)
            return conflict(format("fractionDigits %" PRId64
                                   " is greater than the fractionDigits %" PRId64
                                   " of the base type",
                                   d_.fractionDigits, bfd->fractionDigits));
        return true;
    }
};

// The word used in messages. Anything that is not a list or union is called atomic, including the
// type that accepts any text.
const char *varietyWord(xmlDatatypePtr t) {
    switch (varietyOf(t)) {
        case XML_DATATYPE_LIST:
            return "list";
        case XML_DATATYPE_UNION:
            return "union";
        default:
            return "atomic";
    }
}

// Checks one restriction step's facets on a value; false with fail filled.
bool checkStep(const Derived &d, xmlDatatypePtr owner, std::string_view text,
               const _xmlDatatypeValue &v, Failure &fail) {
    auto refuse = [&](const core::String &m) {
        fail.code = XML_DATATYPE_FACET_VALUE;
        fail.message = m;
        return false;
    };
    const char *tn = typeName(owner);
    core::String q = shown(text);
    // Length facets on QName and NOTATION are always satisfied: the length
    // of a name in a namespace is not defined.
    if ((d.set & kLengths) && v.space != Space::QName && v.space != Space::Notation) {
        // One length serves the three tests below, taken from the parsed value and not from the
        // text.
        std::int64_t n = valueLength(v);
        if ((d.set & kLength) && n != d.length)
            return refuse(format("'%s' has length %" PRId64
                                 " but the type '%s' requires length %" PRId64,
                                 q.c_str(), n, tn, d.length));
        if ((d.set & kMinLength) && n < d.minLength)
            return refuse(format("'%s' has length %" PRId64 ", below the minLength %" PRId64
                                 " of the type '%s'",
                                 q.c_str(), n, d.minLength, tn));
        if ((d.set & kMaxLength) && n > d.maxLength)
            return refuse(format("'%s' has length %" PRId64 ", above the maxLength %" PRId64
                                 " of the type '%s'",
                                 q.c_str(), n, d.maxLength, tn));
    }
    // Patterns within a step are alternatives, so one match is enough. Patterns of different steps
    // must all match, because validateAt calls this once per step.
    if (!d.patterns.empty()) {
        bool any = false;
        for (const RegexpHolder &re : d.patterns) {
            int r = xmlRegexpExecLen(re.get(), reinterpret_cast<const xmlChar *>(text.data()),
                                     text.size(), nullptr);
            // Past the matcher's size limit for this value: refused, with its own message.
            if (r < 0)
                return refuse(format("the pattern '%s' of the type '%s' could not be run on '%s'",
                                     core::cc(d.patternText[0].c_str()), tn, q.c_str()));
            if (r == 1) {
                any = true;
                break;
            }
        }
        if (!any)
            return refuse(format("'%s' does not match the pattern '%s' of the type '%s'", q.c_str(),
                                 core::cc(d.patternText[0].c_str()), tn));
    }
    if (!d.enumeration.empty()) {
        bool any = false;
        for (const ValueHolder &e : d.enumeration) {
            // Compares values and not text: with a decimal enumeration value of "1.0", the text
            // "1.00" is accepted.
            if (valuesEqual(v, *e)) {
                any = true;
                break;
            }
        }
        if (!any)
            return refuse(format("'%s' is not one of the enumeration values of the type '%s'",
                                 q.c_str(), tn));
    }
    // Ties a bound to the relation a value must have with it and to the words for when it does
    // not, giving messages such as "'12' is above the maxInclusive value '10' of the type ...".
    struct BoundRule {
        unsigned bit;
        const char *op;
        const char *words;
    };
    static constexpr BoundRule kRules[] = {{kMaxInclusive, "<=", "above the maxInclusive"},
                                           {kMaxExclusive, "<", "not below the maxExclusive"},
                                           {kMinInclusive, ">=", "below the minInclusive"},
                                           {kMinExclusive, ">", "not above the minExclusive"}};
    for (const BoundRule &r : kRules) {
        if ((d.set & r.bit) == 0) continue;
        int c = compareValues(v, *boundOf(d, r.bit));
        // Stricter than boundPair: a value whose order against the bound is unknown is refused,
        // since it has not been shown to lie within it.
        bool ok =
            !violates(c, r.op) && c != XML_DATATYPE_INDETERMINATE && c != XML_DATATYPE_INCOMPARABLE;
        if (!ok)
            return refuse(format("'%s' is %s value '%s' of the type '%s'", q.c_str(), r.words,
                                 core::cc(d.text[bitIndex(r.bit)].c_str()), tn));
    }
    // The decimal field is read without looking at v.space, because applicable allows the digit
    // facets on decimal types alone. The cast makes the comparison signed, like the stored limit.
    if ((d.set & kTotalDigits) &&
        static_cast<std::int64_t>(v.decimal.totalDigits()) > d.totalDigits)
        return refuse(format("'%s' has more digits than the totalDigits %" PRId64
                             " of the type '%s'",
                             q.c_str(), d.totalDigits, tn));
    if ((d.set & kFractionDigits) &&
        static_cast<std::int64_t>(v.decimal.fractionDigits()) > d.fractionDigits)
        return refuse(format("'%s' has more fraction digits than the fractionDigits %" PRId64
                             " of the type '%s'",
                             q.c_str(), d.fractionDigits, tn));
    return true;
}

// Returns 0 when text is valid for t and 1 with fail filled when it is not; running out of memory
// is an exception. text must already be normalized by t's whitespace rule. List items and union
// members come back here with depth one higher. out may be null when the value is not needed, and
// is not written on failure.
int validateAt(xmlDatatypePtr t, std::string_view text, const xmlDatatypeContext *ctx,
               ValueHolder *out, Failure &fail, int depth) {
    if (depth > kMaxNesting) {
        fail.code = XML_ERR_RESOURCE_LIMIT;
        fail.message = "types nested too deeply";
        return 1;
    }
    // The restriction steps, root first when read backwards; a few fit
    // without allocating.
    xmlDatatypePtr fewSteps[8];
    std::size_t nSteps = 0;
    core::Vector<xmlDatatypePtr> moreSteps;
    xmlDatatypePtr root = t;
    while (isRestrictionStep(root)) {
        // The first eight steps go into the array. The ninth copies those eight into the vector
        // and appends itself, and later ones are appended too, so from then on the vector holds
        // the complete chain.
        if (nSteps < std::size(fewSteps)) {
            fewSteps[nSteps] = root;
        } else {
            if (moreSteps.empty()) moreSteps.assign(fewSteps, fewSteps + nSteps);
            moreSteps.push_back(root);
        }
        ++nSteps;
        root = root->derived->base;
    }
    // The vector is non-empty just when there were more than eight steps, so this picks the
    // complete chain in either case.
    xmlDatatypePtr *steps = moreSteps.empty() ? fewSteps : moreSteps.data();
    // Names t, the type asked for, and not the root where parsing failed, so the message speaks of
    // the type the caller knows. An empty detail leaves out the colon.
    auto invalid = [&](const core::String &detail) {
        fail.code = XML_DATATYPE_INVALID_VALUE;
        fail.message = format("'%s' is not a valid value of the %s type '%s'", shown(text).c_str(),
                              varietyWord(t), typeName(t));
        if (!detail.empty()) {
            fail.message += ": ";
            fail.message += detail;
        }
        return 1;
    };
    xmlDatatypeVariety variety = varietyOf(root);
    // An atomic value nobody keeps lives on the stack: checking a value
    // then costs no allocation of its own.
    _xmlDatatypeValue onStack;
    ValueHolder held;
    _xmlDatatypeValue *v = &onStack;
    // With out set the value has to outlive this call, so held owns it. Lists and unions use held
    // as well; the union branch replaces what it holds with the value of the matching member.
    if (out != nullptr || variety != XML_DATATYPE_ATOMIC) {
        held.reset(core::newObject<_xmlDatatypeValue>());
        v = held.get();
    }
    v->lexical.assign(reinterpret_cast<const xmlChar *>(text.data()), text.size());
    v->type = xmlDatatypeRef(t);
    if (variety == XML_DATATYPE_LIST) {
        // Splitting on single spaces is enough because list types collapse whitespace, so tabs,
        // line ends and double spaces are gone by now. "a bc" gives the items "a" and "bc"; empty
        // text skips the loop and gives a list of no items.
        xmlDatatypePtr item = listItemOf(root);
        v->space = Space::List;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t j = text.find(' ', i);
            if (j == std::string_view::npos) j = text.size();
            core::XString tok = applyWhitespace(text.substr(i, j - i), whitespaceOf(item));
            ValueHolder iv;
            Failure inner;
            if (validateAt(item, core::cc(tok.c_str()), ctx, &iv, inner, depth + 1) != 0) {
                // Hitting the nesting limit says nothing about the value, so it is passed on
                // unchanged and not reworded as an invalid item.
                if (inner.code == XML_ERR_RESOURCE_LIMIT) {
                    fail = inner;
                    return 1;
                }
                return invalid(inner.message);
            }
            // Stored before being released: if push_back throws, iv still owns the item and frees
            // it.
            v->items.push_back(iv.get());
            iv.release();
            i = j + 1;
        }
        // The one-item minimum belongs to built-in lists, the ones with info. A list made by
        // listType accepts empty text unless a minLength step forbids it.
        if (root->info != nullptr && v->items.empty())
            return invalid("a list of at least one item is needed");
    } else if (variety == XML_DATATYPE_UNION) {
        const auto *members = unionMembersOf(root);
        bool found = false;
        // Members are tried in order and the first that accepts the text gives the value. With an
        // integer type before a string type, "5" becomes a number; in the other order it stays a
        // string.
        for (xmlDatatypePtr m : *members) {
            // The union itself preserves whitespace, so the text is normalized afresh for each
            // member: " 5 " can match an integer member and still reach a string member with its
            // spaces.
            core::XString mt = applyWhitespace(text, whitespaceOf(m));
            ValueHolder mv;
            Failure inner;
            if (validateAt(m, core::cc(mt.c_str()), ctx, &mv, inner, depth + 1) == 0) {
                // The value made earlier for the union is destroyed by this move, so v must be
                // pointed at the new one. The facets of union steps are then checked on the
                // member's value.
                held = std::move(mv);
                v = held.get();
                found = true;
                break;
            }
            // Stops the search, because a member that could not be examined to the end must not be
            // taken as one that does not match.
            if (inner.code == XML_ERR_RESOURCE_LIMIT) {
                fail = inner;
                return 1;
            }
        }
        if (!found) return invalid("");
    } else {
        // A root that is neither list nor union is a built-in type, so info is set here.
        xmlDatatypeBuiltin id = root->info->id;
        if (!parsePrimitive(id, root->info->space, text, ctx, *v)) return invalid("");
    }
    // Steps were gathered from t upwards, so counting down starts at the root. When several steps
    // refuse a value, the message names the one nearest the root. The loop form avoids an unsigned
    // index going below zero.
    for (std::size_t i = nSteps; i-- > 0;) {
        if (!checkStep(*steps[i]->derived, steps[i], text, *v, fail)) return 1;
    }
    // Handed over only after the last step has passed, so a caller's holder never receives a value
    // that failed a facet.
    if (out != nullptr) *out = std::move(held);
    return 0;
}

Derived *newDerived(const xmlChar *name) {
    Derived *d = core::newObject<Derived>();
    try {
        // Copying the name may allocate and throw; the record has no other owner yet and is
        // deleted before the exception goes on. A null name leaves the type unnamed.
        if (name != nullptr) d->name = name;
    } catch (...) {
        core::deleteObject(d);
        throw;
    }
    return d;
}

// Takes ownership of d, whether it succeeds or throws. The new type has no info, which marks it as
// not built-in, and starts with the one reference the caller gets.
xmlDatatypePtr wrap(Derived *d) {
    try {
        return core::newObject<_xmlDatatype>(_xmlDatatype{nullptr, d, 1});
    } catch (...) {
        // The references d holds are dropped with it.
        xmlDatatypeFree(d->base);
        xmlDatatypeFree(d->item);
        for (xmlDatatypePtr m : d->members) xmlDatatypeFree(m);
        core::deleteObject(d);
        throw;
    }
}

// Tells whether t is a list or a union with a list somewhere among its members. listType uses it
// because a list item is a piece of text without spaces, which could not carry a list of several
// items.
bool holdsList(xmlDatatypePtr t) {
    if (varietyOf(t) == XML_DATATYPE_LIST) return true;
    const auto *members = varietyOf(t) == XML_DATATYPE_UNION ? unionMembersOf(t) : nullptr;
    if (members == nullptr) return false;
    for (xmlDatatypePtr m : *members) {
        // Members are built before the union, so this walk ends.
        if (varietyOf(m) == XML_DATATYPE_LIST) return true;
        if (varietyOf(m) == XML_DATATYPE_UNION && holdsList(m)) return true;
    }
    return false;
}

}  // namespace

// Entry point that starts the nesting count at 0. It does not normalize whitespace;
// Restrictor::add, for one, calls applyWhitespace before coming here.
int validateText(xmlDatatypePtr t, std::string_view text, const xmlDatatypeContext *ctx,
                 ValueHolder *out, Failure &fail) {
    return validateAt(t, text, ctx, out, fail, 0);
}

// Returns a new type that the caller must release with xmlDatatypeFree, or null with fail filled.
// The base is referenced, so it stays alive as long as the new type. With n equal to 0 the result
// accepts the same values as its base.
xmlDatatypePtr restrictType(xmlDatatypePtr base, const xmlChar *name,
                            const xmlDatatypeFacet *facets, int n, const xmlDatatypeContext *ns,
                            Failure &fail) {
    if (varietyOf(base) == XML_DATATYPE_ANY || builtinIdOf(base) == XML_DT_ANY_ATOMIC_TYPE) {
        fail.code = XML_DATATYPE_BAD_FACET;
        fail.message = format("the type '%s' cannot be restricted", typeName(base));
        return nullptr;
    }
    Derived *d = newDerived(name);
    d->base = xmlDatatypeRef(base);
    d->variety = varietyOf(base);
    // Starts from the base's whitespace rule; a whiteSpace facet overwrites it in add, and
    // checkWhitespace compares the two afterwards.
    d->ws = whitespaceOf(base);
    // Wrapped before any facet is read, so that releasing t on a failure also drops the record,
    // its base reference and the facets stored so far.
    xmlDatatypePtr t = wrap(d);
    try {
        Restrictor r(base, *d, ns, fail);
        for (int i = 0; i < n; ++i) {
            if (!r.add(facets[i])) {
                xmlDatatypeFree(t);
                return nullptr;
            }
        }
        if (!r.consistent(t)) {
            xmlDatatypeFree(t);
            return nullptr;
        }
        return t;
    } catch (...) {
        xmlDatatypeFree(t);
        throw;
    }
}

// Makes a list type with no base, so it acts as a root when text is validated. A type that is or
// contains a list is refused as item, as is the type that accepts any text.
xmlDatatypePtr listType(xmlDatatypePtr item, const xmlChar *name, Failure &fail) {
    if (varietyOf(item) == XML_DATATYPE_ANY || holdsList(item)) {
        fail.code = XML_DATATYPE_BAD_FACET;
        fail.message = format("the type '%s' cannot be the item type of a list", typeName(item));
        return nullptr;
    }
    Derived *d = newDerived(name);
    d->item = xmlDatatypeRef(item);
    d->variety = XML_DATATYPE_LIST;
    // validateAt splits list text at single spaces and depends on this setting.
    d->ws = XML_DATATYPE_WS_COLLAPSE;
    return wrap(d);
}

xmlDatatypePtr unionType(xmlDatatypePtr const *members, int n, const xmlChar *name, Failure &fail) {
    // anySimpleType may be a member: the union then accepts any text.
    for (int i = 0; i < n; ++i) {
        // The members are checked before anything is allocated, so this return has nothing to
        // undo.
        if (members[i] == nullptr) {
            fail.code = XML_ERR_ARGUMENT;
            fail.message = "a union member is missing";
            return nullptr;
        }
    }
    Derived *d = newDerived(name);
    d->variety = XML_DATATYPE_UNION;
    // Leaves the text untouched so that each member can apply its own whitespace rule to it.
    d->ws = XML_DATATYPE_WS_PRESERVE;
    xmlDatatypePtr t = wrap(d);
    try {
        // Room is made before references are taken. push_back then does not allocate, so it cannot
        // throw and lose a reference that no vector entry holds yet.
        d->members.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) d->members.push_back(xmlDatatypeRef(members[i]));
        return t;
    } catch (...) {
        xmlDatatypeFree(t);
        throw;
    }
}

// Returns the facet's text as it was given, or null when the name is unknown, the facet is not set
// or index is out of range. The pointer refers to storage of the type or its bases, so it must not
// be freed or used after the type is released. fixed may be null and is written only when a
// restriction step sets the facet.
const xmlChar *facetText(xmlDatatypePtr t, std::string_view name, int index, int *fixed) {
    unsigned bit = facetBit(name);
    if (bit == 0) return nullptr;
    const Derived *d = nearest(t, bit);
    if (d == nullptr) {
        // Built-in ranges read as facets of the integer types.
        const BuiltinInfo *info = builtinInfo(builtinIdOf(t));
        // A built-in range has one value per facet, hence index 0. fixed is left as the caller set
        // it on this path.
        if (info != nullptr && index == 0) {
            if (bit == kMinInclusive && info->minInclusive != nullptr)
                return core::xc(info->minInclusive);
            if (bit == kMaxInclusive && info->maxInclusive != nullptr)
                return core::xc(info->maxInclusive);
        }
        return nullptr;
    }
    if (fixed != nullptr) *fixed = (d->fixed & bit) != 0;
    // Index runs over the patterns of the nearest step that has one. Patterns further up the chain
    // still apply in validation; to read them, ask the base type.
    if (bit == kPattern) {
        return index >= 0 && static_cast<std::size_t>(index) < d->patternText.size()
                   ? d->patternText[static_cast<std::size_t>(index)].c_str()
                   : nullptr;
    }
    if (bit == kEnumeration) {
        return index >= 0 && static_cast<std::size_t>(index) < d->enumerationText.size()
                   ? d->enumerationText[static_cast<std::size_t>(index)].c_str()
                   : nullptr;
    }
    // Other facets have a single value, so any index but 0 gives null. A caller can thus count up
    // from 0 until null for any facet.
    return index == 0 ? d->text[bitIndex(bit)].c_str() : nullptr;
}

// Uses the same mask as Restrictor::add, so a true here means add will not refuse the facet as
// inapplicable. An unknown name gives false.
bool facetApplies(xmlDatatypePtr t, std::string_view name) {
    unsigned bit = facetBit(name);
    return bit != 0 && (applicable(t) & bit) != 0;
}

}  // namespace tessel::datatypes
