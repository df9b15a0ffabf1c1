// tessel relaxng: the datatype libraries behind one interface: the built-in library (string,
// token) and the XML Schema datatype library.
#include <tessel/xmlmemory.h>
#include <tessel/xmlschemastypes.h>

#include "rng_internal.h"

namespace tessel::relaxng {

namespace {

// Checks strings against RELAX NG datatypes and compares them with values from the schema.
// datatypeMake turns a library name, a type name and params into a Datatype, whose Lib tag decides
// which path the later calls take. datatypeParseValue prepares a schema value once; datatypeEqual
// then holds document strings against it, while datatypeAllows only asks whether a string belongs
// to the type. XML Schema types are passed on to the external datatype library, with prefix
// lookups going through the two thunks. Without TESSEL_HAVE_DATATYPES, datatypeMake refuses those
// types with a message.
enum class Lib : std::uint8_t { BuiltinString, BuiltinToken, Xsd };

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The token form of s: runs of white space made one space, ends trimmed.
String collapse(std::string_view s) {
    String out;
    bool pending = false;
    for (char c : s) {
        if (isSpace(c)) {
            // White space is only noted here and written when the next token starts, so a trailing
            // run vanishes. A leading run leaves pending false because out is still empty.
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

// Whether s collapses to the already collapsed t, without building the
// collapsed form.
bool sameTokens(std::string_view t, std::string_view s) {
    // i walks t and j walks s. With t "a b" and s " a  b ", the inner run matches the single space
    // at t[1], the last run ends s, and i stops at 3, the size of t.
    std::size_t i = 0, j = 0;
    while (j < s.size() && isSpace(s[j])) ++j;
    while (j < s.size()) {
        if (isSpace(s[j])) {
            while (j < s.size() && isSpace(s[j])) ++j;
            // A run that reaches the end of s is trailing white space and must match nothing in t.
            if (j == s.size()) break;
            if (i >= t.size() || t[i] != ' ') return false;
            ++i;
            continue;
        }
        if (i >= t.size() || t[i] != s[j]) return false;
        ++i;
        ++j;
    }
    // With t "a b" and s "a", s runs out while i is 1, so a mere prefix does not match.
    return i == t.size();
}

#ifdef TESSEL_HAVE_DATATYPES
// data must be the NsResolver that datatypeAllows and datatypeEqual put in the context;
// bindingsThunk needs an NsBindings there. The void pointer hides a mix-up, so thunk and data have
// to be changed together.
const xmlChar *resolveThunk(void *data, const xmlChar *prefix) {
    const auto *res = static_cast<const NsResolver *>(data);
    return (*res)(prefix);
}

const xmlChar *bindingsThunk(void *data, const xmlChar *prefix) {
    const auto *ns = static_cast<const NsBindings *>(data);
    const String *uri = ns->lookup(core::view(prefix));
    // The result points into the string held by the bindings, so it lasts only as long as that
    // string is left unchanged.
    return uri == nullptr ? nullptr : core::xc(uri->c_str());
}

// Takes a message the datatype library allocated.
void takeMessage(char *msg, String &why, const char *fallback) {
    why = msg != nullptr ? msg : fallback;
    if (msg != nullptr) xmlFree(msg);
}
#endif

}  // namespace

// name is kept for messages and datatypeName. type is set for Lib::Xsd only and is owned, to be
// released by datatypeFree.
struct Datatype {
    Lib lib;
    String name;
#ifdef TESSEL_HAVE_DATATYPES
    xmlDatatypePtr type = nullptr;
#endif
};

struct DatatypeValue {
    String text;  // the built-in library compares text
#ifdef TESSEL_HAVE_DATATYPES
    xmlDatatypeValuePtr value = nullptr;
#endif
};

// Says yes to the XML Schema library even in a build without it; the failure then comes from
// datatypeMake.
bool datatypeLibraryKnown(std::string_view lib) {
    return lib.empty() || lib == kXsdLib;
}

Datatype *datatypeMake(std::string_view lib, std::string_view name,
                       const Vector<DatatypeParam> &params, const NsBindings &ns, String &why) {
    if (lib.empty()) {
        if (name != "string" && name != "token") {
            why = "datatype '" + String(name) + "' is not in the built-in library (string, token)";
            return nullptr;
        }
        if (!params.empty()) {
            why = "the built-in datatype '" + String(name) + "' takes no param";
            return nullptr;
        }
        return core::newObject<Datatype>(
            Datatype{name == "string" ? Lib::BuiltinString : Lib::BuiltinToken, String(name)});
    }
    if (lib != kXsdLib) {
        why = "datatype library '" + String(lib) + "' is not recognised";
        return nullptr;
    }
#ifdef TESSEL_HAVE_DATATYPES
    String local(name);
    xmlDatatypePtr base = xmlDatatypeGetBuiltin(core::xc(local.c_str()));
    // These three names are refused even if the library has them.
    if (base == nullptr || local == "anySimpleType" || local == "anyAtomicType" ||
        local == "untypedAtomic") {
        why = "datatype '" + local + "' is not in the XML Schema datatype library";
        return nullptr;
    }
    Vector<xmlDatatypeFacet> facets;
    Vector<const DatatypeParam *> patterns;
    for (const DatatypeParam &p : params) {
        // enumeration and whiteSpace are turned down before the library is asked whether the facet
        // applies.
        if (p.name == "enumeration" || p.name == "whiteSpace" ||
            !xmlDatatypeFacetApplies(base, core::xc(p.name.c_str()))) {
            why = "param '" + p.name + "' is not allowed for datatype '" + local + "'";
            return nullptr;
        }
        if (p.name == "pattern") {
            patterns.push_back(&p);
        } else {
            // Facets and patterns point into params without copying, so params must stay unchanged
            // until the last restrict call.
            facets.push_back({core::xc(p.name.c_str()), core::xc(p.value.c_str()), 0});
        }
    }
    xmlDatatypeContext ctx{bindingsThunk, nullptr, nullptr, const_cast<NsBindings *>(&ns)};
    xmlDatatypePtr type = base;
    // Swaps type for a restriction of it and releases the old one in either case. After a false
    // result type is null, so the caller returns without freeing. Lack of memory is told apart by
    // code and thrown, not reported as a bad param.
    auto restrict = [&](const xmlDatatypeFacet *f, int n) {
        char *msg = nullptr;
        int code = 0;
        xmlDatatypePtr t =
            xmlDatatypeRestrict(type, core::xc(local.c_str()), f, n, &ctx, &msg, &code);
        if (t == nullptr) {
            if (code == XML_ERR_NO_MEMORY) {
                if (msg != nullptr) xmlFree(msg);
                xmlDatatypeFree(type);
                throw std::bad_alloc();
            }
            takeMessage(msg, why, "bad param");
        }
        xmlDatatypeFree(type);
        type = t;
        return t != nullptr;
    };
    if (!facets.empty() && !restrict(facets.data(), static_cast<int>(facets.size())))
        return nullptr;
    // Several pattern params must all match, so each restricts on its own.
    for (const DatatypeParam *p : patterns) {
        xmlDatatypeFacet f{core::xc(p->name.c_str()), core::xc(p->value.c_str()), 0};
        if (!restrict(&f, 1)) return nullptr;
    }
    // Until dt->type is set nothing owns type, so a failed allocation has to release it here.
    try {
        Datatype *dt = core::newObject<Datatype>(Datatype{Lib::Xsd, local});
        dt->type = type;
        return dt;
    } catch (...) {
        xmlDatatypeFree(type);
        throw;
    }
#else
    (void)params;
    (void)ns;
    why = "the XML Schema datatype library is not built in this version (datatype '" +
          String(name) + "')";
    return nullptr;
#endif
}

void datatypeFree(Datatype *dt) noexcept {
    if (dt == nullptr) return;
#ifdef TESSEL_HAVE_DATATYPES
    xmlDatatypeFree(dt->type);
#endif
    core::deleteObject(dt);
}

bool datatypeAllows(const Datatype *dt, std::string_view s, const NsResolver &res) {
    (void)res;
    if (dt->lib != Lib::Xsd) return true;
#ifdef TESSEL_HAVE_DATATYPES
    // The library takes a terminated string, which a string_view does not promise, hence the copy.
    String text(s);
    xmlDatatypeContext ctx{resolveThunk, nullptr, nullptr, const_cast<NsResolver *>(&res)};
    int r = xmlDatatypeValidate(dt->type, core::xc(text.c_str()), &ctx, nullptr, nullptr, nullptr);
    // A negative result is treated as lack of memory; 0 means valid and a positive one means the
    // string is not in the type.
    if (r < 0) throw std::bad_alloc();
    return r == 0;
#else
    return false;
#endif
}

// The caller owns the result and releases it with datatypeFreeValue. Null means s is not a value
// of the type, with the reason in why.
DatatypeValue *datatypeParseValue(const Datatype *dt, std::string_view s, const NsBindings &ns,
                                  String &why) {
    (void)ns;
    if (dt->lib == Lib::BuiltinString)
        return core::newObject<DatatypeValue>(DatatypeValue{String(s)});
    // Collapsed once here because sameTokens expects its first argument in that form.
    if (dt->lib == Lib::BuiltinToken)
        return core::newObject<DatatypeValue>(DatatypeValue{collapse(s)});
#ifdef TESSEL_HAVE_DATATYPES
    String text(s);
    xmlDatatypeContext ctx{bindingsThunk, nullptr, nullptr, const_cast<NsBindings *>(&ns)};
    xmlDatatypeValuePtr v = nullptr;
    char *msg = nullptr;
    int r = xmlDatatypeValidate(dt->type, core::xc(text.c_str()), &ctx, &v, &msg, nullptr);
    if (r < 0) {
        if (msg != nullptr) xmlFree(msg);
        throw std::bad_alloc();
    }
    if (r != 0) {
        takeMessage(msg, why, "not a value of the datatype");
        return nullptr;
    }
    if (msg != nullptr) xmlFree(msg);
    // v has no owner until out->value takes it, so it is released if the allocation throws.
    try {
        DatatypeValue *out = core::newObject<DatatypeValue>(DatatypeValue{text});
        out->value = v;
        return out;
    } catch (...) {
        xmlDatatypeFreeValue(v);
        throw;
    }
#else
    why = "the XML Schema datatype library is not built in this version";
    return nullptr;
#endif
}

void datatypeFreeValue(DatatypeValue *v) noexcept {
    if (v == nullptr) return;
#ifdef TESSEL_HAVE_DATATYPES
    xmlDatatypeFreeValue(v->value);
#endif
    core::deleteObject(v);
}

bool datatypeEqual(const Datatype *dt, const DatatypeValue *v, std::string_view s,
                   const NsResolver &res) {
    (void)res;
    if (dt->lib == Lib::BuiltinString) return v->text == s;
    if (dt->lib == Lib::BuiltinToken) return sameTokens(v->text, s);
#ifdef TESSEL_HAVE_DATATYPES
    String text(s);
    xmlDatatypeContext ctx{resolveThunk, nullptr, nullptr, const_cast<NsResolver *>(&res)};
    xmlDatatypeValuePtr iv = nullptr;
    int r = xmlDatatypeValidate(dt->type, core::xc(text.c_str()), &ctx, &iv, nullptr, nullptr);
    if (r < 0) throw std::bad_alloc();
    if (r != 0) return false;
    // Values are compared, not spellings: for integer, "01" equals "1". Any result other than 1
    // counts as unequal.
    bool eq = xmlDatatypeValuesEqual(iv, v->value) == 1;
    xmlDatatypeFreeValue(iv);
    return eq;
#else
    return false;
#endif
}

std::string_view datatypeName(const Datatype *dt) {
    return dt->name;
}

}  // namespace tessel::relaxng
