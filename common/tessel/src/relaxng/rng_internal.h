// tessel relaxng: the internal interface shared by the schema compiler, the pattern store and the
// validator.
#ifndef TESSEL_RELAXNG_RNG_INTERNAL_H
#define TESSEL_RELAXNG_RNG_INTERNAL_H

#include <tessel/relaxng.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/alloc.h"
#include "core/error_internal.h"

namespace tessel::relaxng {

using core::String;
using core::Vector;

struct StrHash {
    std::size_t operator()(const String &s) const noexcept {
        return std::hash<std::string_view>()(std::string_view(s));
    }
};
template <class K>
struct DefaultHash {
    using type = std::hash<K>;
};
template <>
struct DefaultHash<String> {
    using type = StrHash;
};

template <class K, class V, class H = typename DefaultHash<K>::type>
using Map = std::unordered_map<K, V, H, std::equal_to<K>, core::Allocator<std::pair<const K, V>>>;

inline constexpr const char *kRngNs = "http://relaxng.org/ns/structure/1.0";
inline constexpr const char *kXsdLib = "http://www.w3.org/2001/XMLSchema-datatypes";

// Patterns and name classes nest no deeper than this in a compiled schema; the
// compiler refuses deeper ones so that every walk over them has a bounded stack.
inline constexpr int kMaxPatternDepth = 1500;

// ---- name classes ---------------------------------------------------------

enum class NcKind : std::uint8_t { AnyName, NsName, Name, Choice };

struct NameClass {
    NcKind kind;
    String ns;                     // NsName, Name
    String local;                  // Name
    const NameClass *a = nullptr;  // except (AnyName, NsName) or left (Choice)
    const NameClass *b = nullptr;  // right (Choice)
};

// Whether nc holds the name {ns}local. Iterative over choices, bounded by
// the compiler's depth limit for excepts.
bool ncContains(const NameClass *nc, std::string_view ns, std::string_view local);
// Whether two name classes share a name (the representative-name test).
bool ncOverlap(const NameClass *x, const NameClass *y);
// Whether nc holds infinitely many names (anyName or nsName inside).
bool ncInfinite(const NameClass *nc);
// Appends a readable form of nc ("title", "{ns}title", "any name") to out;
// defaultNs is left out of names in that namespace.
void ncDescribe(const NameClass *nc, std::string_view defaultNs, String &out);

// ---- datatypes ------------------------------------------------------------

// A datatype as the patterns see it: one of the built-in library's two types
// or a type from the XML Schema datatype library, behind one small interface
// so the library can be swapped without touching the validator.
struct Datatype;
// Prefix bindings for values of QName-like types.
struct NsBindings {
    Vector<std::pair<String, String>> pairs;  // prefix ("" default) -> URI
    const String *lookup(std::string_view prefix) const;
};
// Resolves a prefix in the instance (null: unbound).
using NsResolver = std::function<const xmlChar *(const xmlChar *prefix)>;

struct DatatypeParam {
    String name;
    String value;
};

// Makes the datatype `name` of library lib with params. On failure returns
// null and sets *why. Throws std::bad_alloc.
Datatype *datatypeMake(std::string_view lib, std::string_view name,
                       const Vector<DatatypeParam> &params, const NsBindings &ns, String &why);
void datatypeFree(Datatype *dt) noexcept;
// Whether the library lib is known (built-in or XML Schema).
bool datatypeLibraryKnown(std::string_view lib);
// Whether s is a value of dt (text from the instance, prefixes resolved by res).
bool datatypeAllows(const Datatype *dt, std::string_view s, const NsResolver &res);
// A parsed schema value for a value pattern; null with *why on failure.
struct DatatypeValue;
DatatypeValue *datatypeParseValue(const Datatype *dt, std::string_view s, const NsBindings &ns,
                                  String &why);
void datatypeFreeValue(DatatypeValue *v) noexcept;
// Whether the instance text s equals the schema value v of dt.
bool datatypeEqual(const Datatype *dt, const DatatypeValue *v, std::string_view s,
                   const NsResolver &res);
// The datatype's name for messages.
std::string_view datatypeName(const Datatype *dt);

// ---- patterns ---------------------------------------------------------------

enum class PKind : std::uint8_t {
    NotAllowed,
    Empty,
    Text,
    Choice,
    Group,
    Interleave,
    OneOrMore,
    List,
    Data,
    DataExcept,
    Value,
    Attribute,
    Element,
    After
};

using PatId = std::int32_t;
inline constexpr PatId kNotAllowed = 0;
inline constexpr PatId kEmpty = 1;
inline constexpr PatId kText = 2;

struct Pat {
    PKind kind;
    bool nullable;
    bool dataLike;            // its text derivative depends on the text
    PatId a = -1;             // first child; content of Attribute/Element; except of DataExcept
    PatId b = -1;             // second child
    std::int32_t extra = -1;  // name class (Attribute, Element), datatype (Data), value index
    int line = 0;             // schema line (Element, Attribute), for messages
};

struct ValueEntry {
    Datatype *dt;  // owned by the schema's datatype list
    DatatypeValue *value;
    String text;  // as written, for messages
};

// Interned patterns: structurally equal patterns share one id, so
// derivatives can be memoised by id. Element patterns are unique by identity.
class PatternStore {
  public:
    PatternStore();
    PatternStore(const PatternStore &) = delete;
    PatternStore &operator=(const PatternStore &) = delete;

    const Pat &at(PatId id) const { return pats_[static_cast<std::size_t>(id)]; }
    std::size_t size() const { return pats_.size(); }

    PatId choice(PatId x, PatId y);
    // The choice of all of parts at once (sorted and merged in one pass, so
    // long choices cost n log n, not n squared); parts is consumed.
    PatId choiceOf(Vector<PatId> &parts);
    PatId group(PatId x, PatId y);
    PatId interleave(PatId x, PatId y);
    PatId after(PatId x, PatId y);
    PatId oneOrMore(PatId x);
    PatId list(PatId x);
    PatId data(std::int32_t dt);
    PatId dataExcept(std::int32_t dt, PatId except);
    PatId value(std::int32_t value);
    PatId attribute(std::int32_t nc, PatId content, int line);
    // A fresh element pattern whose content is set later with setContent.
    PatId newElement(std::int32_t nc, int line);
    void setContent(PatId element, PatId content);

  private:
    struct Key {
        PKind kind;
        PatId a, b;
        std::int32_t extra;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const noexcept;
    };
    PatId make(PKind kind, PatId a, PatId b, std::int32_t extra, int line = 0);
    void choiceLeaves(PatId p, Vector<PatId> &out) const;

    Vector<Pat> pats_;
    Map<Key, PatId, KeyHash> index_;
};

// Memoised derivatives, kept with the schema so that every document
// validated against it profits; cleared whole when it grows past a bound.
struct DerivCache {
    Map<std::uint64_t, PatId> open, close, end, text, att;
    Map<std::uint64_t, Vector<std::pair<PatId, PatId>>> candidates;
    Map<String, std::int32_t> names;
    std::uint32_t epoch = 0;  // bumped when the tables start afresh
    void trim();
};

// A compiled schema.
struct Schema {
    DerivCache cache;
    PatternStore store;
    PatId start = kNotAllowed;
    Vector<NameClass *> nameClasses;
    Vector<Datatype *> datatypes;
    Vector<ValueEntry> values;
    Vector<PatId> elements;  // every element pattern, for recovery after errors
    ~Schema();
};

// ---- compiling --------------------------------------------------------------

struct CompileOptions {
    core::ErrorSink sink;
};

// Compiles the schema document at url (or held in memory when buf is set).
// Returns null after reporting every refusal through sink.
Schema *compileSchema(const char *url, const char *buf, int size, const core::ErrorSink &sink);

}  // namespace tessel::relaxng

#endif
