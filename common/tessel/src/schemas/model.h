// tessel schemas: the schema components a compiled schema holds, and the compiled schema itself.
#ifndef TESSEL_SCHEMAS_MODEL_H
#define TESSEL_SCHEMAS_MODEL_H

#include <tessel/tree.h>
#include <tessel/xmlschemas.h>

#include <map>

#include "core/alloc.h"
#include "schemas/simple_types.h"

namespace tessel::schemas {

using core::String;
using core::Unique;
using core::Vector;

inline constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Derivation method bits, for block, final and derivation checks.
enum : int { kExtension = 1, kRestriction = 2, kSubstitution = 4, kList = 8, kUnion = 16 };

enum class Process { Strict, Lax, Skip };

// A namespace constraint: ##any, not(ns) (ns may be "" for absent), or a set.
struct Wildcard {
    enum class Kind { Any, Not, Set } kind = Kind::Any;
    Vector<String> set;  // "" stands for absent (no namespace)
    String notNs;
    Process process = Process::Strict;
    bool allows(const String &ns) const {
        if (kind == Kind::Any) return true;
        if (kind == Kind::Not) return !ns.empty() && ns != notNs;
        for (auto &s : set)
            if (s == ns) return true;
        return false;
    }
};

struct Type;
struct Particle;
struct IdentityConstraint;

// A value constraint: a default or a fixed value.
struct ValueConstraint {
    bool present = false;
    bool fixed = false;
    String value;
};

struct ElementDecl {
    String name, ns;
    Type *type = nullptr;
    ValueConstraint vc;
    bool nillable = false, abstract = false, global = false;
    int block = 0, final = 0;
    ElementDecl *substHead = nullptr;
    Vector<ElementDecl *> substMembers;  // transitively, global decls only
    Vector<IdentityConstraint *> idcs;
    int line = 0;
    xmlNodePtr node = nullptr;  // its schema element, while compiling only
};

struct AttrDecl {
    String name, ns;
    Type *type = nullptr;  // simple
    ValueConstraint vc;
    bool global = false;
    xmlNodePtr node = nullptr;  // its schema element, while compiling only
};

struct AttrUse {
    AttrDecl *decl = nullptr;
    bool required = false;
    ValueConstraint vc;  // the use's own, else the declaration's
    xmlNodePtr node = nullptr;  // its schema element, while compiling only
};

struct Particle {
    enum class Kind { Element, Wildcard, Sequence, Choice, All } kind = Kind::Sequence;
    int min = 1, max = 1;  // max -1: unbounded
    ElementDecl *elem = nullptr;
    Wildcard *wc = nullptr;
    Vector<Particle *> children;
    // Facts of the particle itself, filled when a content model using it is compiled.
    bool emptiable = false;
    Vector<Particle *> first;  // the element and wildcard particles it can start with
};

struct ContentModel;

struct Type {
    bool simple = true;
    String name, ns;  // name empty: anonymous
    Type *base = nullptr;
    int derivation = kRestriction;  // how it derives from base
    int final = 0, block = 0;
    bool abstract = false;
    bool builtinComplex = false;  // anyType
    // Simple types, and the content type of complex types with simple content.
    st::Type *dt = nullptr;
    enum class Content { Empty, Simple, Elements, Mixed } content = Content::Empty;
    Particle *particle = nullptr;
    Vector<AttrUse *> attrUses;
    Wildcard *attrWildcard = nullptr;
    ContentModel *model = nullptr;
    int line = 0;
    // A reference this definition needs (its own name when it stands for an
    // absent type) resolves to nothing: the schema is usable, but anything
    // assessed against this type is reported.
    bool missing = false;
    String missingName;  // "{ns}local" of what is absent
};

struct IdentityConstraint {
    enum class Kind { Unique, Key, KeyRef } kind = Kind::Unique;
    String name, ns;
    String selector;
    Vector<String> fields;
    std::map<String, String, std::less<>, core::Allocator<std::pair<const String, String>>> nsMap;
    String referName;
    IdentityConstraint *refer = nullptr;
    struct CompiledPaths *selPaths = nullptr;
    Vector<struct CompiledPaths *> fieldPaths;
};

struct Notation {
    String name, ns, pub, sys;
};

using Key = String;  // "{ns}local"
inline Key makeKey(std::string_view ns, std::string_view local) {
    Key k;
    k.reserve(ns.size() + local.size() + 2);
    k.push_back('{');
    k.append(ns);
    k.push_back('}');
    k.append(local);
    return k;
}
template <class V>
using Table = std::map<Key, V, std::less<>, core::Allocator<std::pair<const Key, V>>>;

// Everything a compiled schema owns.
struct Arena {
    Vector<Unique<ElementDecl>> elements;
    Vector<Unique<AttrDecl>> attrs;
    Vector<Unique<AttrUse>> uses;
    Vector<Unique<Type>> types;
    Vector<Unique<Particle>> particles;
    Vector<Unique<Wildcard>> wildcards;
    Vector<Unique<IdentityConstraint>> idcs;
    Vector<Unique<Notation>> notations;
    Vector<ContentModel *> models;
    Vector<CompiledPaths *> paths;
    Vector<st::Type *> dts;
    ~Arena();
    template <class T>
    T *make(Vector<Unique<T>> &v) {
        v.push_back(Unique<T>(core::newObject<T>()));
        return v.back().get();
    }
};

}  // namespace tessel::schemas

struct _xmlSchema {
    tessel::schemas::Arena arena;
    tessel::schemas::Table<tessel::schemas::ElementDecl *> elements;
    tessel::schemas::Table<tessel::schemas::AttrDecl *> attrs;
    tessel::schemas::Table<tessel::schemas::Type *> types;
    tessel::schemas::Table<tessel::schemas::IdentityConstraint *> idcs;
    tessel::schemas::Table<tessel::schemas::Notation *> notations;
    tessel::schemas::Type *anyType = nullptr;
    tessel::schemas::Type *anySimpleType = nullptr;
};

namespace tessel::schemas {

// The particle matcher: compiled from a particle tree, run one element at a time.
ContentModel *compileModel(Particle *root, String &upaMessage);
void freeModel(ContentModel *m);
struct ModelRun;
ModelRun *startRun(const ContentModel *m);
void freeRun(ModelRun *r);
// Starts r over on m, keeping the storage it grew; r may have run another model.
void restartRun(ModelRun *r, const ContentModel *m);
// Feeds an element; returns the matching element declaration or wildcard
// particle, or null when the element is not allowed here.
Particle *runPush(ModelRun *r, const String &ns, const String &local);
bool runCanEnd(const ModelRun *r);
// After a refused element, so that one fault gets one message: when exactly
// one element of its local name (in another namespace) was wanted, moves past
// that one as if it had come and returns null; when a wanted element was left
// out and the refused one may follow it, moves past both, sets *passed to the
// omitted one and returns the refused one's particle; otherwise returns null
// and leaves the run alone.
Particle *runRecover(ModelRun *r, const String &ns, const String &local, const Particle **passed);
// What the run would accept next, as "( a, b, ##other )" text.
String runExpected(const ModelRun *r);
// Counts the matcher's work, for scaling tests.
unsigned long long modelWork();

// Identity-constraint paths (selector and field subset of XPath).
struct CompiledPaths;
CompiledPaths *compilePaths(const String &expr, bool field, const IdentityConstraint &ic,
                            String &message);
void freePaths(CompiledPaths *p);

}  // namespace tessel::schemas

#endif
