// tessel schemas: simple types and values for schemas, served by the shared datatypes module.
#include <tessel/xmlschemastypes.h>

#include <cstring>

#include "schemas/simple_types.h"

namespace tessel::schemas::st {

namespace {

// Forwards simple-type work to the shared C datatypes module and turns its results into the
// strings, enums and return codes that schemas use. Type is not defined here: a Type pointer is a
// datatype pointer under another name, so dt and wrap convert it at each border without touching
// the object. Namespace lookups travel in a context built for one call, and messages the module
// allocates are copied and freed on the way back. An invalid value has its message reworded, by
// facetForm for facet failures and by qualifyBuiltinNames for the rest.
xmlDatatypePtr dt(const Type *t) {
    return reinterpret_cast<xmlDatatypePtr>(const_cast<Type *>(t));
}
Type *wrap(xmlDatatypePtr t) {
    return reinterpret_cast<Type *>(t);
}

xmlDatatypeContext context(const NsLookup &ns) {
    xmlDatatypeContext c{};
    c.resolveNamespace = ns.resolve;
    c.data = ns.data;
    return c;
}

// Takes ownership of m: the text is copied out and the module's block is freed. With no message,
// out keeps what it held.
void takeMessage(char *m, String &out) {
    if (m == nullptr) return;
    out = m;
    xmlFree(m);
}

// Built-in names read as the schema namespace's ("'xs:decimal'") in messages.
void qualifyBuiltinNames(String &msg) {
    static const char *const kLead[] = {"of the atomic type '", "of the list type '", "of the union type '"};
    for (const char *lead : kLead) {
        // Each lead is looked up once. In "of the atomic type 'decimal'" nameStart lands on the d,
        // and since decimal is a built-in the name becomes 'xs:decimal'; a name the module does
        // not know stays bare.
        size_t at = msg.find(lead);
        if (at == String::npos) continue;
        size_t nameStart = at + std::char_traits<char>::length(lead);
        size_t nameEnd = msg.find('\'', nameStart);
        if (nameEnd == String::npos) continue;
        String name = msg.substr(nameStart, nameEnd - nameStart);
        if (xmlDatatypeGetBuiltin(core::xc(name.c_str())) != nullptr) msg.insert(nameStart, "xs:");
    }
    if (!msg.empty() && msg.back() != '.') msg.push_back('.');
}

// Facet refusals in the form users of schema tools know
// ("[facet 'maxInclusive'] The value '120' is greater than ..."); other
// messages are kept as they are.
void facetForm(const Type *t, String &msg) {
    // The parsing below takes the value to start at index 1, so a message that does not open with
    // a quote is left alone.
    if (msg.size() < 2 || msg[0] != '\'') return;
    auto after = [&](size_t from, const char *stop) -> String {
        size_t e = msg.find(stop, from);
        return e == String::npos ? msg.substr(from) : msg.substr(from, e - from);
    };
    struct Bound {
        const char *marker, *facet, *words;
    };
    static const Bound kBounds[] = {
        {"' is above the maxInclusive value '", "maxInclusive", "is greater than the maximum value allowed"},
        {"' is not below the maxExclusive value '", "maxExclusive", "must be less than"},
        {"' is below the minInclusive value '", "minInclusive", "is less than the minimum value allowed"},
        {"' is not above the minExclusive value '", "minExclusive", "must be greater than"},
    };
    for (const Bound &b : kBounds) {
        // Worked case: in "'120' is above the maxInclusive value '100' of the type 'T'" the marker
        // is found at 4, so value is 120 and limit is 100. The search starts at 1 so that an empty
        // value, whose closing quote sits at 1, is found too.
        size_t at = msg.find(b.marker, 1);
        if (at == String::npos) continue;
        String value = msg.substr(1, at - 1);
        String limit = after(at + std::char_traits<char>::length(b.marker), "' of the type '");
        msg = String("[facet '") + b.facet + "'] The value '" + value + "' " + b.words + " ('" + limit + "').";
        return;
    }
    size_t at = msg.find("' does not match the pattern '", 1);
    if (at != String::npos) {
        String value = msg.substr(1, at - 1);
        // 30 is the length of the marker searched for above; the two must change together.
        String pat = after(at + 30, "' of the type '");
        msg = "[facet 'pattern'] The value '" + value + "' is not accepted by the pattern '" + pat + "'.";
        return;
    }
    at = msg.find("' is not one of the enumeration values of the type '", 1);
    if (at != String::npos) {
        String value = msg.substr(1, at - 1);
        msg = "[facet 'enumeration'] The value '" + value + "' is not an element of the set {";
        // The message does not list the allowed values, so they are read from the type itself,
        // index by index until the module returns null.
        for (int i = 0;; ++i) {
            const xmlChar *e = xmlDatatypeGetFacet(dt(t), core::xc("enumeration"), i, nullptr);
            if (e == nullptr) break;
            if (i) msg += ", ";
            msg += "'";
            msg += core::cc(e);
            msg += "'";
        }
        msg += "}.";
        return;
    }
    struct Length {
        const char *marker, *stop, *facet, *words;
    };
    // The three rows share a marker, so the stop text decides which facet failed; a row whose stop
    // is absent is passed over.
    static const Length kLengths[] = {
        {"' has length ", " but the type '", "length", "differs from the allowed length of"},
        {"' has length ", ", below the minLength ", "minLength", "underruns the allowed minimum length of"},
        {"' has length ", ", above the maxLength ", "maxLength", "overruns the allowed maximum length of"},
    };
    for (const Length &l : kLengths) {
        at = msg.find(l.marker, 1);
        size_t stop = at == String::npos ? String::npos : msg.find(l.stop, at);
        if (stop == String::npos) continue;
        String value = msg.substr(1, at - 1);
        size_t ls = at + std::char_traits<char>::length(l.marker);
        // For "'abc' has length 3, below the minLength 5" this cuts out 3, the text between marker
        // and stop, and want becomes 5.
        String have = msg.substr(ls, stop - ls);
        String want;
        if (std::strcmp(l.facet, "length") == 0) {
            // In this form the wanted length stands at the end, after the last "requires length ",
            // which is 16 characters long.
            size_t r = msg.rfind("requires length ");
            want = r == String::npos ? String() : msg.substr(r + 16);
        } else {
            want = after(stop + std::char_traits<char>::length(l.stop), " of the type '");
        }
        msg = String("[facet '") + l.facet + "'] The value '" + value + "' has a length of '" + have +
              "'; this " + l.words + " '" + want + "'.";
        return;
    }
    struct Digits {
        const char *marker, *facet, *words;
    };
    static const Digits kDigits[] = {
        {"' has more digits than the totalDigits ", "totalDigits", "has more digits than are allowed"},
        {"' has more fraction digits than the fractionDigits ", "fractionDigits",
         "has more fractional digits than are allowed"},
    };
    for (const Digits &d : kDigits) {
        at = msg.find(d.marker, 1);
        if (at == String::npos) continue;
        String value = msg.substr(1, at - 1);
        String want = after(at + std::char_traits<char>::length(d.marker), " of the type '");
        msg = String("[facet '") + d.facet + "'] The value '" + value + "' " + d.words + " ('" + want + "').";
        return;
    }
}

}  // namespace

Type *builtin(const char *local) {
    return wrap(xmlDatatypeGetBuiltin(core::xc(local)));
}

Type *restrictType(Type *base, const char *name, const Vector<Facet> &facets, const NsLookup &ns,
                   String &message) {
    // fs holds pointers into the strings of facets, which must stay unchanged until the module
    // call returns.
    Vector<xmlDatatypeFacet> fs;
    for (const Facet &f : facets)
        fs.push_back({core::xc(f.name.c_str()), core::xc(f.value.c_str()), f.fixed ? 1 : 0});
    xmlDatatypeContext c = context(ns);
    char *msg = nullptr;
    int code = 0;
    xmlDatatypePtr t = xmlDatatypeRestrict(dt(base), core::xc(name), fs.data(),
                                           static_cast<int>(fs.size()), &c, &msg, &code);
    takeMessage(msg, message);
    // Null has two meanings here: refused facets, reported through message, and exhausted memory,
    // which is thrown so that it is not taken for a faulty schema.
    if (t == nullptr && code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
    return wrap(t);
}

Type *listOf(Type *item, const char *name, String &message) {
    char *msg = nullptr;
    xmlDatatypePtr t = xmlDatatypeNewList(dt(item), core::xc(name), &msg);
    takeMessage(msg, message);
    return wrap(t);
}

Type *unionOf(const Vector<Type *> &members, const char *name, String &message) {
    Vector<xmlDatatypePtr> ms;
    for (Type *m : members) ms.push_back(dt(m));
    char *msg = nullptr;
    xmlDatatypePtr t = xmlDatatypeNewUnion(ms.data(), static_cast<int>(ms.size()), core::xc(name), &msg);
    takeMessage(msg, message);
    return wrap(t);
}

void release(Type *t) {
    xmlDatatypeFree(dt(t));
}

Variety variety(const Type *t) {
    switch (xmlDatatypeGetVariety(dt(t))) {
        case XML_DATATYPE_LIST:
            return Variety::List;
        case XML_DATATYPE_UNION:
            return Variety::Union;
        case XML_DATATYPE_ANY:
            return Variety::Any;
        default:
            return Variety::Atomic;
    }
}

const char *name(const Type *t) {
    const xmlChar *n = xmlDatatypeName(dt(t));
    return n != nullptr ? core::cc(n) : "";
}

Type *baseOf(const Type *t) {
    return wrap(xmlDatatypeBase(dt(t)));
}

Type *itemOf(const Type *t) {
    return wrap(xmlDatatypeItemType(dt(t)));
}

int memberCount(const Type *t) {
    return xmlDatatypeMemberCount(dt(t));
}

Type *memberAt(const Type *t, int i) {
    return wrap(xmlDatatypeMember(dt(t), i));
}

const char *builtinName(const Type *t) {
    xmlDatatypePtr b = xmlDatatypeBuiltinType(xmlDatatypeGetBuiltinId(dt(t)));
    return b != nullptr ? core::cc(xmlDatatypeName(b)) : "";
}

bool derivesFrom(const Type *t, const Type *base) {
    return xmlDatatypeDerivesFrom(dt(t), dt(base)) == 1;
}

const char *primitiveName(const Type *t) {
    xmlDatatypePtr p = xmlDatatypePrimitive(dt(t));
    return p != nullptr ? core::cc(xmlDatatypeName(p)) : "";
}

const char *facetValue(const Type *t, const char *facet) {
    // Index 0 asks for the first value, so a facet with several values, such as enumeration,
    // yields just that one.
    const xmlChar *v = xmlDatatypeGetFacet(dt(t), core::xc(facet), 0, nullptr);
    return v != nullptr ? core::cc(v) : nullptr;
}

int validate(const Type *t, const xmlChar *lexical, const NsLookup &ns, String &message,
             String *canonical) {
    xmlDatatypeContext c = context(ns);
    xmlDatatypeValuePtr value = nullptr;
    char *msg = nullptr;
    int code = 0;
    // A value is requested only when the caller wants a canonical form, and a null lexical value
    // is validated as empty text.
    int r = xmlDatatypeValidate(dt(t), lexical != nullptr ? lexical : core::xc(""), &c,
                                canonical != nullptr ? &value : nullptr, &msg, &code);
    if (r == 1) {
        takeMessage(msg, message);
        if (code == XML_DATATYPE_FACET_VALUE)
            facetForm(t, message);
        else
            qualifyBuiltinNames(message);
        return 1;
    }
    // On success or an internal failure the module's text is dropped, so the caller's message
    // changes only for an invalid value.
    if (msg != nullptr) xmlFree(msg);
    if (r < 0) return -1;
    if (canonical != nullptr) {
        xmlChar *canon = xmlDatatypeCanonical(value);
        // The value is freed before canon is tested so that the failure return below does not leak
        // it.
        xmlDatatypeFreeValue(value);
        if (canon == nullptr) return -1;
        *canonical = core::cc(canon);
        xmlFree(canon);
    }
    return 0;
}

IdKind idKind(const Type *t) {
    switch (xmlDatatypeGetBuiltinId(dt(t))) {
        case XML_DT_ID:
            return IdId;
        case XML_DT_IDREF:
            return IdIdref;
        case XML_DT_IDREFS:
            return IdIdrefs;
        default:
            break;
    }
    // Lists that did not match by id are judged by their item type: a user-defined list of IDREF
    // counts as IDREFS.
    if (variety(t) == Variety::List) {
        Type *item = itemOf(t);
        if (item != nullptr && xmlDatatypeGetBuiltinId(dt(item)) == XML_DT_IDREF) return IdIdrefs;
    }
    return IdNone;
}

}  // namespace tessel::schemas::st
