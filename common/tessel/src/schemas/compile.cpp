// tessel schemas: schema documents (with include, import and redefine) to components, resolution of
// references, and the schema component constraints, each refusal naming the construct and the rule.
#include <tessel/parser.h>
#include <tessel/uri.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/internal.h"
#include "parser/internal.h"
#include "schemas/compile.h"
#include "schemas/restriction.h"
#include "schemas/s4s.h"

namespace tessel::schemas {

using core::cc;
using core::view;
using core::xc;

// Wraps a built-in datatype as a schema component on first request and files it in s->types, so
// later requests return the same pointer; checkConsistent compares types by pointer and depends on
// that. Returns null for a name st::builtin does not know. s->anySimpleType must be set already,
// which Compiler::anyType does before a document is read.
Type *builtinSimpleType(xmlSchemaPtr s, const String &local) {
    st::Type *b = st::builtin(local.c_str());
    if (b == nullptr) return nullptr;
    Key k = makeKey(kXsdNs, local);
    auto it = s->types.find(k);
    if (it != s->types.end()) return it->second;
    Type *t = s->arena.make(s->arena.types);
    t->simple = true;
    t->name = local;
    t->ns = kXsdNs;
    t->dt = b;
    // The base is anySimpleType whatever the built-in really derives from, so a walk along base
    // pointers cannot tell that xs:int derives from xs:integer. Code that needs the answer asks
    // the datatypes instead, as finish does for substitution groups.
    t->base = s->anySimpleType;
    s->types.emplace(std::move(k), t);
    return t;
}

// Takes one of two routes. Without a callback the message goes out with its details (element name,
// file, line) as separate fields; with one, the same facts are first rendered into a single line
// of text, since the callback receives nothing but text. The caller counts errors itself: nothing
// here touches Compiler::errors_.
void sendDiagnostic(xmlSchemaValidityErrorFunc error, xmlSchemaValidityWarningFunc warning,
                    void *data, int domain, int code, bool warningLevel, const char *file,
                    int line, xmlNodePtr node, const char *elementName, const String &message) {
    // Each level looks at its own callback. With an error callback set and the warning callback
    // null, a warning takes the default route below rather than reaching the error callback.
    xmlSchemaValidityErrorFunc fn = warningLevel ? warning : error;
    if (line <= 0) file = nullptr;  // a place without a line would read as line 0
    core::ErrorSink sink;
    xmlErrorLevel level = warningLevel ? XML_ERR_WARNING : XML_ERR_ERROR;
    if (fn == nullptr) {
        core::ErrorDetails d;
        d.elementName = xc(elementName);
        core::reportErrorDetails(sink, domain, code, level, file, line, 0, node, d, "%s",
                                 message.c_str());
        return;
    }
    // A callback pair receives the whole line, place included, as the
    // default form would print it: it has no other way to learn the place.
    xmlError err{};
    // The record exists just to be rendered by appendErrorText. It borrows file and message
    // instead of copying them, and the casts are there because xmlError declares these fields as
    // plain char pointers.
    err.domain = domain;
    err.code = code;
    err.level = level;
    err.file = const_cast<char *>(file);
    err.line = line;
    err.message = const_cast<char *>(message.c_str());
    String text;
    core::appendErrorText(text, err, nullptr, xc(elementName));
    // Both slots get the function chosen above, so the message reaches it whichever slot the
    // reporter picks for the level.
    sink.error = reinterpret_cast<xmlGenericErrorFunc>(fn);
    sink.warning = reinterpret_cast<xmlGenericErrorFunc>(fn);
    sink.data = data;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The finished text is passed as an argument of "%s", not as the format: names and values
    // quoted from a schema may contain percent signs, which would otherwise be read as
    // conversions.
    core::reportError(sink, domain, code, level, file, line, 0, node, "%s", text.c_str());
}

namespace {

// The shared bound on recursion. loadDocument, buildGlobalType and particle compare depth_ with
// it, and finish uses the same number to end the walk up a chain of substitution heads.
constexpr int kMaxNesting = 512;
constexpr const char *kXmlNs = "http://www.w3.org/XML/1998/namespace";

// The attributes of the XML namespace, for schemas that import it from a
// location that cannot be read here (usually the W3C's own, on the network).
constexpr const char kXmlSchemaText[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'"
    " targetNamespace='http://www.w3.org/XML/1998/namespace'>"
    "<xs:attribute name='lang'><xs:simpleType><xs:union memberTypes='xs:language'>"
    "<xs:simpleType><xs:restriction base='xs:string'><xs:enumeration value=''/></xs:restriction>"
    "</xs:simpleType></xs:union></xs:simpleType></xs:attribute>"
    "<xs:attribute name='space'><xs:simpleType><xs:restriction base='xs:NCName'>"
    "<xs:enumeration value='default'/><xs:enumeration value='preserve'/></xs:restriction>"
    "</xs:simpleType></xs:attribute>"
    "<xs:attribute name='base' type='xs:anyURI'/><xs:attribute name='id' type='xs:ID'/>"
    "<xs:attributeGroup name='specialAttrs'><xs:attribute ref='xml:base'/>"
    "<xs:attribute ref='xml:lang'/><xs:attribute ref='xml:space'/><xs:attribute ref='xml:id'/>"
    "</xs:attributeGroup></xs:schema>";

// Whether a local resource is there at all (other schemes count as absent).
bool resourceExists(const String &url) {
    String path = url;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    if (path.find("://") != String::npos) return false;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Where a schema document named by include, import or redefine is read:
// through the catalogs when they map it (the W3C locations real schemas
// import from are usually mapped to local copies), and a file: URI as its
// path, so one document reached by two spellings is read once.
String documentLocation(const String &url, bool *mapped = nullptr) {
    // *mapped tells a catalog's answer apart from the input coming back as it was. loadDocument
    // needs the difference for an import without schemaLocation: it passes the namespace name in,
    // and an unmapped namespace name is not a place to read from.
    String out = url;
    if (mapped != nullptr) *mapped = false;
    if (parser::hooks().resolveResource != nullptr && !url.empty()) {
        core::Owned<xmlChar> to(parser::hooks().resolveResource(nullptr, url.c_str(), nullptr));
        if (to) {
            out = cc(to.get());
            if (mapped != nullptr) *mapped = true;
        }
    }
    io::LocalName ln;
    io::classifyName(out, ln);
    if (ln.kind == io::NameKind::kFileUri) out = ln.path;
    return out;
}

bool isXsd(xmlNodePtr n, const char *local) {
    // Accepts null and nodes that are not elements, so callers may pass a document root or a
    // parent without a test of their own. A null local matches every element of the schema
    // namespace.
    return n != nullptr && n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
           view(n->ns->href) == kXsdNs && (local == nullptr || view(n->name) == local);
}

// The schema children of n that carry meaning (annotations skipped).
Vector<xmlNodePtr> kids(xmlNodePtr n) {
    // A snapshot in document order. Text and comments are left out as well, but elements of other
    // namespaces stay in, which is how registerGlobals and attributeContent come to refuse them.
    Vector<xmlNodePtr> out;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !isXsd(c, "annotation")) out.push_back(c);
    return out;
}

// An attribute without namespace, or null.
const xmlChar *attr(xmlNodePtr n, const char *name) {
    // Returns a pointer into the tree, valid as long as the document. Null means either that the
    // attribute is absent or that its value is not exactly one text node; attrValue joins such
    // values and tells absence apart through its flag.
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
        if (a->ns == nullptr && view(a->name) == name)
            return a->children != nullptr && a->children->type == XML_TEXT_NODE &&
                           a->children->next == nullptr
                       ? a->children->content
                       : nullptr;
    return nullptr;
}

// Attribute values in the tree are text nodes; a value made of several nodes is joined.
String attrValue(xmlNodePtr n, const char *name, bool *present = nullptr) {
    // The value comes back as written, without whitespace collapsed, because defaults and facet
    // values need their spaces. Callers that compare with keywords or names collapse it first. An
    // absent attribute gives an empty string, so where absent and empty differ the caller must
    // pass present.
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
        if (a->ns == nullptr && view(a->name) == name) {
            if (present) *present = true;
            String s;
            for (xmlNodePtr t = a->children; t != nullptr; t = t->next)
                if (t->content) s += cc(t->content);
            return s;
        }
    if (present) *present = false;
    return String();
}

// Splits a whitespace-separated list. It relies on collapseSpace leaving single spaces between the
// words: for " a  b " the loop sees "a b", takes "a" at 0 to 1, goes on at 2, finds no further
// space and takes "b" up to the end. An empty value gives an empty vector.
Vector<String> tokens(std::string_view v) {
    Vector<String> out;
    String c = collapseSpace(v);
    size_t i = 0;
    while (i < c.size()) {
        size_t j = c.find(' ', i);
        if (j == String::npos) j = c.size();
        out.push_back(c.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Prefixes in values written in a schema resolve where they are written.
st::NsLookup nodeLookup(xmlNodePtr n) {
    // The lookup holds the bare node, so it may be used only while that document lives; finish
    // uses it before run clears the node pointers. With a null node, no prefix is bound and the
    // empty prefix means no namespace. An unbound default prefix gives an empty string, an unbound
    // named prefix gives null, so the two stay distinguishable.
    st::NsLookup lk;
    lk.data = n;
    lk.resolve = [](void *data, const xmlChar *prefix) -> const xmlChar * {
        auto *node = static_cast<xmlNodePtr>(data);
        xmlNsPtr b = node != nullptr ? xmlSearchNs(node->doc, node, prefix) : nullptr;
        return b != nullptr ? b->href : (prefix == nullptr ? xc("") : nullptr);
    };
    return lk;
}

// Conditional inclusion: schema elements marked for other versions of the
// language (vc:minVersion above 1.0, vc:maxVersion at or below it) are not
// part of the schema a 1.0 processor reads.
void dropExcludedByVersion(xmlNodePtr root) {
    static constexpr std::string_view kVc = "http://www.w3.org/2007/XMLSchema-versioning";
    // Writes v only when the attribute is there; the callers test the result first with &&, so a
    // number left from the other attribute is not compared again.
    auto versionAttr = [](xmlNodePtr n, const char *name, double &v) {
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
            if (a->ns != nullptr && view(a->ns->href) == kVc && view(a->name) == name && a->children != nullptr &&
                a->children->content != nullptr) {
                // With "1.1", minVersion excludes the element (1.1 is above 1.0) and maxVersion
                // keeps it. Text that is no number reads as 0, which does not exclude through
                // minVersion but does through maxVersion, as 0 is at or below 1.0.
                v = std::strtod(cc(a->children->content), nullptr);
                return true;
            }
        return false;
    };
    // vc:typeAvailable and vc:facetAvailable keep an element only when every
    // named type (facet) is one this processor knows; the Unavailable forms
    // keep it only when at least one is not.
    auto listAttr = [](xmlNodePtr n, const char *name, bool &present) {
        present = false;
        Vector<String> names;
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
            if (a->ns != nullptr && view(a->ns->href) == kVc && view(a->name) == name &&
                a->children != nullptr && a->children->content != nullptr) {
                present = true;
                names = tokens(cc(a->children->content));
            }
        return names;
    };
    // True when each listed name is known, so an empty list counts as known: an empty
    // typeAvailable keeps its element and an empty typeUnavailable drops it. A name with an
    // unbound prefix, or one outside the schema namespace, is unknown and ends the search.
    auto allKnown = [](xmlNodePtr n, const Vector<String> &names, bool facets) {
        static constexpr const char *kFacets10[] = {
            "length",       "minLength",    "maxLength",    "pattern",
            "enumeration",  "whiteSpace",   "maxInclusive", "maxExclusive",
            "minExclusive", "minInclusive", "totalDigits",  "fractionDigits"};
        // These names belong to version 1.1 of the language. They count as unknown even if
        // st::builtin has an answer for them, so that elements conditioned on them are dropped as
        // a 1.0 processor must.
        static constexpr const char *kTypes11[] = {"error", "anyAtomicType", "dateTimeStamp",
                                                   "dayTimeDuration", "yearMonthDuration"};
        for (const String &qn : names) {
            size_t colon = qn.find(':');
            String prefix = colon == String::npos ? String() : qn.substr(0, colon);
            String local = colon == String::npos ? qn : qn.substr(colon + 1);
            xmlNsPtr b = xmlSearchNs(n->doc, n, prefix.empty() ? nullptr : xc(prefix.c_str()));
            if (b == nullptr || view(b->href) != kXsdNs) return false;
            bool known = false;
            if (facets) {
                for (const char *f : kFacets10) known |= local == f;
            } else {
                known = local == "anyType" || local == "anySimpleType" ||
                        st::builtin(local.c_str()) != nullptr;
                for (const char *t : kTypes11) known &= local != t;
            }
            if (!known) return false;
        }
        return true;
    };
    // Excluded nodes are gathered during the walk and freed after it, because the walk still needs
    // the next and parent pointers of the node it stands on.
    Vector<xmlNodePtr> drop;
    // A walk in document order without recursion: down to the first child, else on to the next
    // sibling, else up until an ancestor has one. The depth of the tree therefore costs no stack.
    xmlNodePtr n = root;
    while (n != nullptr) {
        bool excluded = false;
        if (n->type == XML_ELEMENT_NODE) {
            double v = 0;
            if (versionAttr(n, "minVersion", v) && v > 1.0) excluded = true;
            if (versionAttr(n, "maxVersion", v) && v <= 1.0) excluded = true;
            bool present = false;
            Vector<String> names = listAttr(n, "typeAvailable", present);
            if (present && !allKnown(n, names, false)) excluded = true;
            names = listAttr(n, "typeUnavailable", present);
            if (present && allKnown(n, names, false)) excluded = true;
            names = listAttr(n, "facetAvailable", present);
            if (present && !allKnown(n, names, true)) excluded = true;
            names = listAttr(n, "facetUnavailable", present);
            if (present && allKnown(n, names, true)) excluded = true;
        }
        // An excluded node is not descended into, so no node in drop lies inside another and none
        // is freed twice. The root is kept even when its own attributes exclude it, since the
        // caller goes on using it.
        if (excluded && n != root) {
            drop.push_back(n);
        } else if (n->children != nullptr) {
            n = n->children;
            continue;
        }
        while (n != nullptr && n != root && n->next == nullptr) n = n->parent;
        // The climb above stops at the root or at a node with a next sibling; reaching the root
        // means the whole tree has been seen.
        if (n == nullptr || n == root) break;
        n = n->next;
    }
    for (xmlNodePtr x : drop) {
        xmlUnlinkNode(x);
        xmlFreeNode(x);
    }
}

// An empty string in the set stands for names without a namespace, as wildcard stores it for
// ##local.
bool inSet(const Wildcard &w, const String &ns) {
    for (auto &x : w.set)
        if (x == ns) return true;
    return false;
}

// Namespace constraints combined as the recommendation's union and
// intersection do; *expressible is cleared for a union it cannot express.
Wildcard unionWildcards(const Wildcard &a, const Wildcard &b, bool *expressible) {
    *expressible = true;
    // A freshly made Wildcard is taken to mean "any namespace", which is what the early returns of
    // r rely on. The process value copied from a is provisional: buildComplexType sets it again
    // from the type's own wildcard.
    Wildcard r;
    r.process = a.process;
    using WK = Wildcard::Kind;
    if (a.kind == WK::Any || b.kind == WK::Any) return r;
    if (a.kind == WK::Set && b.kind == WK::Set) {
        r.kind = WK::Set;
        r.set = a.set;
        for (auto &x : b.set)
            if (!inSet(r, x)) r.set.push_back(x);
        return r;
    }
    if (a.kind == WK::Not && b.kind == WK::Not) {
        r.kind = WK::Not;
        // Two different negations have nothing in common that both exclude except the absence of a
        // namespace: not urn:a joined with not urn:b gives an empty notNs, which admits every
        // namespace but not unqualified names.
        r.notNs = a.notNs == b.notNs ? a.notNs : String();
        return r;
    }
    // A negation joined with a set, for not urn:a: the set {urn:a, none} gives any; {urn:a} gives
    // an empty notNs, so that just unqualified names stay out; {urn:b} changes nothing and leaves
    // not urn:a; {none} alone cannot be expressed.
    const Wildcard &neg = a.kind == WK::Not ? a : b;
    const Wildcard &set = a.kind == WK::Not ? b : a;
    bool hasAbsent = inSet(set, String()), hasNeg = inSet(set, neg.notNs);
    // Absent but not the negated name: every namespace but that one, and
    // no namespace, which no constraint of this language says.
    if (hasAbsent && !neg.notNs.empty() && !hasNeg) *expressible = false;
    if (hasAbsent) return r;
    r.kind = WK::Not;
    r.notNs = hasNeg ? String() : neg.notNs;
    return r;
}

Wildcard intersectWildcards(const Wildcard &a, const Wildcard &b) {
    using WK = Wildcard::Kind;
    if (a.kind == WK::Any) return b;
    if (b.kind == WK::Any) return a;
    Wildcard r;
    r.process = a.process;
    // With a set on either side, the result is the members of that set which the other side
    // allows: {urn:a, urn:b} with not urn:a leaves {urn:b}. The result may be an empty set, which
    // is still a Set and admits nothing.
    if (a.kind == WK::Set || b.kind == WK::Set) {
        const Wildcard &set = a.kind == WK::Set ? a : b;
        const Wildcard &other = a.kind == WK::Set ? b : a;
        r.kind = WK::Set;
        for (auto &x : set.set)
            if (other.allows(x)) r.set.push_back(x);
        return r;
    }
    r.kind = WK::Not;
    // A negation with an empty notNs excludes unqualified names, and a negation of a named
    // namespace excludes them too. The named one is thus the narrower of the two and is the one to
    // keep.
    r.notNs = a.notNs.empty() ? b.notNs : a.notNs;
    return r;
}

// Owns one parsed schema document with the defaults read from its root. Copying is disabled
// because two owners would free the tree twice. Nodes of this tree are held by Global entries and
// by the compiler's worklists, so the object has to live until the compiler goes.
struct DocCtx {
    DocCtx() = default;
    DocCtx(const DocCtx &) = delete;
    DocCtx &operator=(const DocCtx &) = delete;
    ~DocCtx() {
        if (doc != nullptr) xmlFreeDoc(doc);
    }
    xmlDocPtr doc = nullptr;
    String url;
    String targetNs;
    Vector<String> imports;  // namespaces this document imports ("" for none)
    // Set when a document without target namespace was included into one that has one.
    // resolveQName then reads names without namespace as names in targetNs and drops the demand
    // for an import.
    bool chameleon = false;
    bool qualifiedElements = false, qualifiedAttributes = false;
    // Bit sets as derivationSet returns them, holding whatever the root may name. Each builder
    // masks out the bits that do not apply to its component: a simple type ignores kExtension in
    // finalDefault, an element or complex type ignores kList and kUnion.
    int blockDefault = 0, finalDefault = 0;
};

// A global definition not yet, or being, or already turned into a component.
struct Global {
    // Points into doc's tree. It doubles as the identity of the definition: registerOne sees that
    // a document was reached twice when the node is the same.
    xmlNodePtr node = nullptr;
    DocCtx *doc = nullptr;
    // Guards against endless recursion. Meeting state 1 again means the definition is being read
    // further up the call stack, and each builder decides what that means: an error for groups and
    // for derivation, a usable shell for elements, attributes and other uses of a type.
    int state = 0;  // 0 not built, 1 building, 2 built
    // What it points to depends on the table the entry sits in: Type, ElementDecl, AttrDecl,
    // GroupDef or AttrGroupDef, and the casts rely on that. For a type, null with state 2 means
    // that building failed and was reported. For an element it may be set while state is still 0,
    // by elementShell.
    void *comp = nullptr;
    // Redefinitions form a chain from the newest to the first definition. The older entries belong
    // to redefined_, not to the table, so that they keep their address.
    Global *original = nullptr;  // what a redefinition replaces
};

// The particle stays null when the definition was refused. A reference to the group then fails
// without a second message, since group has reported the cause.
struct GroupDef {
    Particle *particle = nullptr;
};
// The uses are flattened: attributeContent has already replaced nested group references by the
// uses they bring. The pointers belong to the schema's arena and are shared by the types that
// refer to the group.
struct AttrGroupDef {
    Vector<AttrUse *> uses;
    Wildcard *wildcard = nullptr;
    bool hasWildcard = false;
};

// Works in phases, in the order run calls them: loadDocument reads the documents and loads what
// they name, registerGlobals enters global names without building them, finish builds the
// components and checks them against each other, reportMissing settles unresolved types.
// Components go into the schema's arena and outlive the compiler; documents, tables and group
// definitions end with it.
class Compiler {
public:
    // Keeps a reference to the input and a bare pointer to the schema, so both must outlive the
    // compiler. The schema stays the property of compileSchema.
    Compiler(const CompileInput &in, xmlSchemaPtr s) : in_(in), s_(s) {}
    // Frees the group definitions, which nothing in the finished schema points to: particle copies
    // kind and children out of them, attributeContent copies the use and wildcard pointers. The
    // schema itself is not touched, so compileSchema may delete it while the compiler still
    // exists.
    ~Compiler() {
        for (auto *g : groupDefs_) core::deleteObject(g);
        for (auto *g : attrGroupDefs_) core::deleteObject(g);
    }
    bool run();
    int errors() const { return errors_; }
    void error(DocCtx *d, xmlNodePtr n, int code, const String &msg);

private:
    const CompileInput &in_;
    xmlSchemaPtr s_;
    // Decides the result of run. errorImpl raises it, but several checks in finish call
    // sendDiagnostic directly, having no node to name, and raise it themselves; a new check of
    // that kind has to do the same or the schema would be accepted.
    int errors_ = 0;
    // One counter for nested documents, global types, global elements and model groups together,
    // raised around the nested call. Since the kinds share it, a mixture of them is bounded as
    // well.
    int depth_ = 0;
    // Holds refused documents too, so that a second reference finds them by their URL and is not
    // reported again. The entries are held by pointer, because other structures keep DocCtx
    // pointers while this vector grows.
    Vector<Unique<DocCtx>> docs_;
    Vector<Unique<Global>> redefined_;
    // One table per symbol space; simple and complex types share gTypes_. Pointers to entries are
    // kept across later insertions (groupRestrictions_, attrGroupRestrictions_), so the table type
    // must not move its entries when it grows.
    Table<Global> gElems_, gAttrs_, gTypes_, gGroups_, gAttrGroups_, gNotations_;
    Vector<GroupDef *> groupDefs_;
    Vector<AttrGroupDef *> attrGroupDefs_;
    // Collects complex types as they are begun, local ones included, so that finish can compile
    // their content models once everything they refer to is complete.
    Vector<Type *> complexTypes_;
    // Complex restrictions with the derivation element and its document for the message. They wait
    // because comparing two content models needs the element types on both sides, which may still
    // be unread at that time.
    Vector<std::pair<Type *, std::pair<xmlNodePtr, DocCtx *>>> restrictions_;
    // A keyref may come before the key it names, so the link is made in finish, when the
    // constraints of all elements are known.
    Vector<std::pair<IdentityConstraint *, DocCtx *>> keyrefs_;
    Vector<std::pair<ElementDecl *, std::pair<xmlNodePtr, DocCtx *>>> heads_;
    // Local elements whose type is still to be read, with the node to read it from: the element
    // itself when it has a 'type' attribute, or else its complexType child.
    Vector<std::pair<ElementDecl *, std::pair<xmlNodePtr, DocCtx *>>> deferred_;
    void buildDeferred() {
        // Reading a type may defer more; each is read once.
        for (size_t i = 0; i < deferred_.size(); ++i) {
            // Takes a copy, not a reference: typeRef and buildComplexType can append to deferred_,
            // and a growing vector would leave a reference dangling. For the same reason the loop
            // counts by index and asks for the size each time.
            auto [e, at] = deferred_[i];
            e->type = isXsd(at.first, "element") ? typeRef(at.second, at.first, "type", false, true)
                                                 : buildComplexType(at.second, at.first, nullptr);
        }
        deferred_.clear();
    }

    void errorImpl(DocCtx *d, xmlNodePtr n, int code, const String &msg) {
        ++errors_;
        // Without a document (the main one could not be read at all) the message falls back to the
        // name the caller gave for the input.
        const char *file = d != nullptr ? d->url.c_str() : in_.url;
        int line = n != nullptr ? static_cast<int>(xmlGetLineNo(n)) : 0;
        String text;
        if (n != nullptr && n->type == XML_ELEMENT_NODE) {
            text = "Element '{";
            text += kXsdNs;
            text += "}";
            text += cc(n->name);
            text += "': ";
        }
        text += msg;
        sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, code, false, file,
                       line, n, n != nullptr ? cc(n->name) : nullptr, text);
    }

    bool loadDocument(const String &url, const char *buffer, int size, DocCtx *from,
                      xmlNodePtr at, const String *chameleonNs, const String *expectNs,
                      bool isRedefine, DocCtx **out);
    void registerGlobals(DocCtx *d, bool redefining);
    // Does nothing once a document for the XML namespace is in hand, so several imports of it do
    // not register its attributes twice, and a copy supplied by the user is not mixed with this
    // one.
    void builtinXmlSchema() {
        for (auto &dd : docs_)
            if (dd->targetNs == kXmlNs) return;
        DocCtx *sub = nullptr;
        String ns = kXmlNs;
        // The size leaves out the terminating zero of the array. The URL is empty, so the search
        // for documents already read passes this one by, and the label below is set after the
        // reading, for use in messages.
        if (loadDocument(String(), kXmlSchemaText, static_cast<int>(sizeof kXmlSchemaText - 1), nullptr,
                         nullptr, nullptr, &ns, false, &sub) &&
            sub != nullptr) {
            sub->url = "(built-in schema of the XML namespace)";
            registerGlobals(sub, false);
        }
    }
    void registerOne(Table<Global> &t, DocCtx *d, xmlNodePtr n, bool redefining, const char *what);
    int checkRedefinition(DocCtx *d, xmlNodePtr n, const String &name, const char *what);
    // Redefinitions without a self-reference, which must restrict what they replace.
    Vector<std::pair<Global *, Global *>> groupRestrictions_, attrGroupRestrictions_;
    bool resolveQName(DocCtx *d, xmlNodePtr n, std::string_view qn, String &ns, String &local);
    Global *lookup(Table<Global> &t, DocCtx *d, xmlNodePtr n, const char *attrName, Key &key,
                   const char *what);

    // lenient: an absent type is a missing component (see missingType), not an error.
    Type *typeRef(DocCtx *d, xmlNodePtr n, const char *attrName, bool asBase, bool lenient = false);
    // A reference to a type no schema document defines, where the schema
    // stays usable without it: a warning now, and a stand-in whose use in
    // validation is reported then.
    Type *missingType(DocCtx *d, xmlNodePtr n, const char *attrName, const String &ns,
                      const String &local) {
        missingRefs_.push_back({d, n, attrName, makeKey(ns, local)});
        Type *t = s_->arena.make(s_->arena.types);
        t->simple = true;
        t->dt = st::builtin("anySimpleType");
        t->base = s_->anySimpleType;
        t->missing = true;
        t->missingName = makeKey(ns, local);
        return t;
    }
    struct MissingRef {
        DocCtx *doc;
        xmlNodePtr at;
        const char *attrName;
        Key name;
    };
    Vector<MissingRef> missingRefs_;
    // Enumeration values of types based on NOTATION. Notations are turned into components near the
    // end of finish, so whether these values name declared ones can be asked just after that.
    Vector<std::pair<DocCtx *, xmlNodePtr>> notationValues_;
    void reportMissing();
    // A simple type that cannot be built for want of a component: any value
    // passes here, since its users report the absence instead.
    Type *standIn(Type *t) {
        // Leaves t->missing alone, which is what tells the derivation checks to pass the type
        // over. The datatype is a built-in that the schema does not own, so it must not be handed
        // to own.
        t->dt = st::builtin("anySimpleType");
        t->base = s_->anySimpleType;
        return t;
    }
    // The stand-in's absence carries over to what is derived from it.
    static void inheritMissing(Type *t, const Type *from) {
        // The first absent name is kept: a union lacking two member types is reported under the
        // first when it is used, while missingRefs_ still lists both. A null from is accepted, for
        // bases that failed to build.
        if (from == nullptr || !from->missing || t->missing) return;
        t->missing = true;
        t->missingName = from->missingName;
    }
    Type *buildGlobalType(Global &g, bool asBase, xmlNodePtr from);
    Type *buildSimpleType(DocCtx *d, xmlNodePtr n, Type *shell);
    Type *buildComplexType(DocCtx *d, xmlNodePtr n, Type *shell);
    // A reference needs only the declaration's identity: its type is read
    // once every global is known, so a group may contain an element whose
    // type uses that very group.
    ElementDecl *elementShell(Global &g);
    ElementDecl *globalElement(Global &g);
    ElementDecl *localElement(DocCtx *d, xmlNodePtr n, Particle *p);
    void fillElement(DocCtx *d, xmlNodePtr n, ElementDecl *e);
    AttrDecl *globalAttr(Global &g);
    bool attributeContent(DocCtx *d, xmlNodePtr owner, const Vector<xmlNodePtr> &items,
                          Vector<AttrUse *> &uses, Wildcard *&wc);
    AttrGroupDef *attrGroup(Global &g);
    GroupDef *group(Global &g);
    Particle *particle(DocCtx *d, xmlNodePtr n, bool topLevel);
    Particle *groupParticle(DocCtx *d, xmlNodePtr n);
    bool occurs(DocCtx *d, xmlNodePtr n, Particle *p);
    Wildcard *wildcard(DocCtx *d, xmlNodePtr n);
    void identityConstraints(DocCtx *d, xmlNodePtr n, ElementDecl *e);
    int derivationSet(DocCtx *d, xmlNodePtr n, const char *name, int dflt, int allowed);
    bool valueConstraint(DocCtx *d, xmlNodePtr n, ValueConstraint &vc);
    void finish();
    // Hands a derived simple type to the schema, which releases it.
    void own(st::Type *t) {
        // push_back may throw while growing the vector. The type has no other owner at that
        // moment, so it is released here before the exception goes on; after a successful push the
        // Arena destructor releases it.
        try {
            s_->arena.dts.push_back(t);
        } catch (...) {
            st::release(t);
            throw;
        }
    }
    void checkType(Type *t);
    void checkConsistent(Type *t);
    void anyType();
};

void Compiler::error(DocCtx *d, xmlNodePtr n, int code, const String &msg) {
    errorImpl(d, n, code, msg);
}

// True with *out null means there is nothing for the caller to register: the document was read
// before, or was not found and a warning was sent. False means an error has been reported. from is
// null for the main document and the built-in one. chameleonNs carries the includer's target
// namespace, expectNs the one an import names; a call gives at most one of them.
bool Compiler::loadDocument(const String &url, const char *buffer, int size, DocCtx *from,
                            xmlNodePtr at, const String *chameleonNs, const String *expectNs,
                            bool isRedefine, DocCtx **out) {
    *out = nullptr;
    // Each document (each chameleon namespace) is read once; what includes
    // or redefines it again gets the one already read.
    for (auto &d : docs_)
        if (!url.empty() && d->url == url &&
            (chameleonNs == nullptr || !d->chameleon || d->targetNs == *chameleonNs)) {
            // A redefinition needs the earlier document back, as it changes components that
            // document gave. A plain include gets no document, because the first reader registers
            // the globals. Circular includes end here as well.
            if (d->doc != nullptr && isRedefine) *out = d.get();
            return true;
        }
    // NONET keeps the parser from fetching over the network. NOENT replaces entity references by
    // their text, so attribute values arrive as plain text nodes.
    int opts = XML_PARSE_NONET | XML_PARSE_NOENT;
    // A location that does not resolve is not an error for include, import
    // or redefine: the parser's own complaint would read as one.
    if (from != nullptr) opts |= XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    // The tests after the parse look at the last error to recognise a lack of memory. Without the
    // reset, an error left by an earlier parse could be taken for this one's.
    xmlResetLastError();
    xmlDocPtr doc = buffer != nullptr ? xmlReadMemory(buffer, size, url.empty() ? nullptr : url.c_str(), nullptr, opts)
                                      : xmlReadFile(url.c_str(), nullptr, opts);
    // Running out of memory has been reported as that; the document is not at fault.
    // Text in memory that fails to parse without a word could not get the
    // memory to say why (a file may fail silently for being absent).
    if (doc == nullptr && ((buffer != nullptr && xmlGetLastError() == nullptr) ||
                           (xmlGetLastError() != nullptr && xmlGetLastError()->code == XML_ERR_NO_MEMORY)))
        throw std::bad_alloc();
    // Three outcomes: the main document is an error; a document that is there but cannot be parsed
    // is an error at the element naming it; one that is not there gives a warning and counts as
    // success, so the rest of the schema is still read.
    if (doc == nullptr) {
        if (from == nullptr) {
            error(nullptr, nullptr, XML_SCHEMAP_LOAD,
                  "Failed to parse the XML resource '" + url + "'.");
        } else if (resourceExists(url)) {
            // A redefinition needs its document; a resource that is there
            // but not a well-formed document is an error for all three.
            error(from, at, XML_SCHEMAP_LOAD,
                  "The document '" + url + "' could not be read as XML (src-include.1, src-redefine.1).");
            return false;
        } else {
            // Only a warning: the components it would give are then missing,
            // and references to them fail on their own.
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_LOAD, true,
                           from->url.c_str(), static_cast<int>(xmlGetLineNo(at)), at, cc(at->name),
                           "Element '{" + String(kXsdNs) + "}" + cc(at->name) + "': Failed to load the document '" +
                               url + "' for inclusion, import or redefinition; it is skipped.");
            return true;
        }
        return false;
    }
    // Allocating the context may throw while nothing owns the parsed tree yet, so the handler
    // frees the tree by hand. Once d->doc is set, the context's destructor does it.
    Unique<DocCtx> ctx;
    try {
        ctx.reset(core::newObject<DocCtx>());
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    DocCtx *d = ctx.get();
    d->doc = doc;
    d->url = url;
    // Entered before the root is checked and before its includes are followed. A document that
    // includes itself, directly or through others, then finds its own entry and stops, and a
    // refused document keeps the tree its diagnostics point to.
    docs_.push_back(std::move(ctx));
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!isXsd(root, "schema")) {
        error(d, root, XML_SCHEMAP_PARSE,
              "The document '" + url + "' is not a schema document: its root is not {" +
                  String(kXsdNs) + "}schema.");
        return false;
    }
    bool hasTns = false;
    d->targetNs = attrValue(root, "targetNamespace", &hasTns);
    if (hasTns && d->targetNs.empty()) {
        error(d, root, XML_SCHEMAP_PARSE,
              "The attribute 'targetNamespace' may not be empty: leave it out for no namespace "
              "(src-schema).");
    }
    // For an includer with target urn:a: a document without targetNamespace takes urn:a and
    // becomes a chameleon, one declaring urn:a is accepted as it is, one declaring urn:b is
    // refused. When the includer has no namespace either, there is nothing to take over and
    // chameleon stays false.
    if (chameleonNs != nullptr) {
        if (!hasTns) {
            d->targetNs = *chameleonNs;
            d->chameleon = !chameleonNs->empty();
        } else if (d->targetNs != *chameleonNs) {
            error(from, at, XML_SCHEMAP_RESOLVE,
                  "The target namespace '" + d->targetNs + "' of the included or redefined schema '" +
                      url + "' differs from '" + *chameleonNs + "' of the including schema (src-include.2).");
            return false;
        }
    }
    // An import without 'namespace' expects the empty string, which matches a document without
    // target namespace, so both forms of import go through this one comparison.
    if (expectNs != nullptr && d->targetNs != *expectNs) {
        error(from, at, XML_SCHEMAP_RESOLVE,
              "The target namespace '" + d->targetNs + "' of the imported schema '" + url +
                  "' differs from the namespace '" + *expectNs + "' named by the import (src-import.3.1).");
        return false;
    }

    d->qualifiedElements = attrValue(root, "elementFormDefault") == "qualified";
    d->qualifiedAttributes = attrValue(root, "attributeFormDefault") == "qualified";
    d->blockDefault = derivationSet(d, root, "blockDefault", 0,
                                    kExtension | kRestriction | kSubstitution);
    d->finalDefault = derivationSet(d, root, "finalDefault", 0,
                                    kExtension | kRestriction | kList | kUnion);
    *out = d;
    // Comes before the structural check, so that constructs meant for a later version of the
    // language are gone instead of being reported. It also comes before nodes of this document are
    // stored elsewhere, since it frees the ones it removes.
    dropExcludedByVersion(root);
    {
        struct Sink {
            Compiler *c;
            DocCtx *d;
        } sink{this, d};
        S4sReport rep;
        rep.data = &sink;
        // Turns each finding of the structural check into a counted error of this document.
        // Reading goes on afterwards, so one run can report further problems; run fails at the end
        // through errors_.
        rep.fn = [](void *data, xmlNodePtr at, const String &msg) {
            auto *k = static_cast<Sink *>(data);
            k->c->error(k->d, at, XML_SCHEMAP_PARSE, msg);
        };
        checkSchemaForSchemas(doc, rep);
    }
    // Includes, imports and redefines first, so redefinitions can replace what they bring.
    if (++depth_ > kMaxNesting) {
        error(d, root, XML_SCHEMAP_LOAD, "Schema documents include each other too deeply.");
        return false;
    }
    // A pass for the imports alone. Redefinitions handled in the next pass already resolve names
    // through d->imports, and the import they depend on may be written after them.
    for (xmlNodePtr c : kids(root)) {
        if (!isXsd(c, "import")) continue;
        bool hasNs = false;
        String ns = attrValue(c, "namespace", &hasNs);
        if (hasNs && ns.empty())
            error(d, c, XML_SCHEMAP_PARSE, "The attribute 'namespace' may not be empty: leave it out for no namespace (src-import.1.1).");
        else if (ns == d->targetNs)
            error(d, c, XML_SCHEMAP_RESOLVE,
                  "An import may not name the importing schema's own target namespace (src-import.1.1).");
        // Recorded even when it was refused above, so that references into the namespace do not
        // fail a second time. An import without 'namespace' stores an empty string, and that entry
        // is what later makes names without namespace visible to resolveQName.
        d->imports.push_back(ns);
    }
    for (xmlNodePtr c : kids(root)) {
        bool inc = isXsd(c, "include"), imp = isXsd(c, "import"), red = isXsd(c, "redefine");
        if (!inc && !imp && !red) continue;
        bool hasLoc = false;
        String loc = attrValue(c, "schemaLocation", &hasLoc);
        if (!hasLoc && imp) {
            // An import without location: catalogs that map namespace names
            // to schema documents (as Debian's schema packages ship) say
            // where it is, unless that namespace is already in hand.
            String ns = attrValue(c, "namespace");
            bool known = false, mapped = false;
            // An import without location adds nothing when a document of that namespace has been
            // read; then no catalog is asked, and the entry in d->imports is enough to make its
            // components visible.
            for (auto &dd : docs_) known |= dd->targetNs == ns && dd->doc != nullptr;
            if (!known && !ns.empty()) loc = documentLocation(ns, &mapped);
            // Not mapped, or not asked: the import just makes the namespace visible, and its
            // components have to come from another document. The XML namespace is the exception,
            // for which the built-in text stands ready.
            if (!mapped) {
                if (ns == kXmlNs) builtinXmlSchema();
                continue;
            }
        } else if (!hasLoc) {
            error(d, c, XML_SCHEMAP_PARSE, "The attribute 'schemaLocation' is required.");
            continue;
        }
        // Resolved here so that a refusal throws: it is not a location that
        // fails to resolve (kept as written).
        String absUrl;
        if (!io::buildUri(loc, d->url.c_str(), absUrl)) absUrl = loc;
        // Normalised before use because documents are recognised by comparing this string with
        // DocCtx::url; two spellings of one place would otherwise read the document twice and
        // report its components as duplicates.
        absUrl = documentLocation(absUrl);
        DocCtx *sub = nullptr;
        if (imp) {
            bool hasNs = false;
            String ns = attrValue(c, "namespace", &hasNs);
            // With neither a 'namespace' nor a target namespace of its own, the document would be
            // importing the very namespace it defines.
            if (!hasNs && d->targetNs.empty()) {
                error(d, c, XML_SCHEMAP_RESOLVE,
                      "A schema without target namespace may import only a namespace (src-import.1.2).");
                continue;
            }
            DocCtx *loaded = nullptr;
            // An import of a document in hand registers nothing, as its first reader sees to that.
            // What remains is to check that the namespace named here is the one the document has.
            for (auto &dd : docs_)
                if (dd->url == absUrl) loaded = dd.get();
            if (loaded != nullptr) {
                // Read before for another import: its namespace must still be this one's.
                if (loaded->doc != nullptr && loaded->targetNs != ns)
                    error(d, c, XML_SCHEMAP_RESOLVE,
                          "The target namespace '" + loaded->targetNs +
                              "' of the imported schema '" + absUrl +
                              "' differs from the namespace '" + ns +
                              "' named by the import (src-import.3.1).");
                continue;
            }
            // The XML namespace's attributes are built in: its W3C location,
            // which schemas name, is not fetched (nor complained about).
            io::LocalName ln;
            io::classifyName(absUrl, ln);
            if (ns == kXmlNs && ln.kind == io::NameKind::kRemote) {
                builtinXmlSchema();
                continue;
            }
            // A missing imported document only leaves its components unknown.
            loadDocument(absUrl, nullptr, 0, d, c, nullptr, &ns, false, &sub);
            // sub alone decides here, not the returned value: whatever went wrong has been
            // reported and counted inside. Without a document, an import of the XML namespace
            // still gets the built-in attributes.
            if (sub != nullptr)
                registerGlobals(sub, false);
            else if (ns == kXmlNs)
                builtinXmlSchema();
        } else {
            // Asked before loadDocument adds an entry of its own, so that the refusal below
            // applies to a redefined document that was not in hand already and could not be read
            // now.
            bool before = false;
            for (auto &dd : docs_) before |= dd->url == absUrl;
            if (!loadDocument(absUrl, nullptr, 0, d, c, &d->targetNs, nullptr, red, &sub)) continue;
            if (sub == nullptr) {
                // Redefinitions of components a missing document never gave cannot stand.
                if (red && !before && !kids(c).empty())
                    error(d, c, XML_SCHEMAP_RESOLVE,
                          "The redefined document '" + absUrl +
                              "' could not be read, so what this redefines does not exist (src-redefine.2).");
                continue;
            }
            // The globals of the redefined document must be in the tables before its redefinitions
            // are handled, since registerOne replaces an entry that exists. If they were
            // registered earlier, registerOne recognises the nodes and leaves the entries as they
            // are.
            registerGlobals(sub, false);
            if (red) {
                for (xmlNodePtr r : kids(c)) {
                    const char *what = isXsd(r, "simpleType") || isXsd(r, "complexType") ? "type"
                                       : isXsd(r, "group")                                ? "group"
                                       : isXsd(r, "attributeGroup")                       ? "attributeGroup"
                                                                                          : nullptr;
                    if (what == nullptr) {
                        error(d, r, XML_SCHEMAP_PARSE, "This element is not allowed in a redefine.");
                        continue;
                    }
                    // Simple and complex types go to one table because they share a symbol space:
                    // a type name may be used once, whichever kind it is.
                    Table<Global> &t = std::strcmp(what, "type") == 0    ? gTypes_
                                       : std::strcmp(what, "group") == 0 ? gGroups_
                                                                         : gAttrGroups_;
                    // Registered under d, the redefining document, so the new definition resolves
                    // its prefixes and defaults there. The key still matches, because loadDocument
                    // has made sure that both documents have the same target namespace.
                    registerOne(t, d, r, true, what);
                }
            }
        }
    }
    --depth_;
    return true;
}

// Enters one global name. An ordinary definition makes a new entry; a redefinition replaces the
// content of an existing one and keeps the old content reachable through original. Nothing is
// built here, so definitions may refer to names that come later.
void Compiler::registerOne(Table<Global> &t, DocCtx *d, xmlNodePtr n, bool redefining,
                           const char *what) {
    bool has = false;
    String name = collapseSpace(attrValue(n, "name", &has));
    if (!has || xmlValidateNCName(xc(name.c_str()), 0) != 0) {
        error(d, n, XML_SCHEMAP_PARSE,
              "A global " + String(what) + " needs a 'name' that is an NCName (s4s-att-must-appear).");
        return;
    }
    Key k = makeKey(d->targetNs, name);
    auto it = t.find(k);
    if (redefining) {
        if (it == t.end()) {
            error(d, n, XML_SCHEMAP_RESOLVE,
                  "The redefined " + String(what) + " '" + name +
                      "' does not exist in the redefined schema (src-redefine.1).");
            return;
        }
        // The same document redefining a name for the second time is an error, whereas
        // redefinitions in different documents may follow one another and form a chain.
        if (it->second.original != nullptr && it->second.doc == d) {
            error(d, n, XML_SCHEMAP_COMPONENT,
                  "The " + String(what) + " '" + name +
                      "' is redefined twice (sch-props-correct.2).");
            return;
        }
        int selfRefs = checkRedefinition(d, n, name, what);
        // The old entry is copied to the heap and the table entry is overwritten in place. If
        // b.xsd defines T and a.xsd redefines it, the key now leads to a.xsd's T with original
        // pointing at b.xsd's, so references elsewhere get the new type without further work.
        redefined_.push_back(Unique<Global>(core::newObject<Global>(it->second)));
        it->second = Global{};
        it->second.node = n;
        it->second.doc = d;
        it->second.original = redefined_.back().get();
        // A group that does not mention its old self must be a restriction of it. Both are still
        // unbuilt, so the pair is put aside and finish compares them.
        if (selfRefs == 0 && std::strcmp(what, "group") == 0)
            groupRestrictions_.push_back({&it->second, it->second.original});
        if (selfRefs == 0 && std::strcmp(what, "attributeGroup") == 0)
            attrGroupRestrictions_.push_back({&it->second, it->second.original});
        return;
    }
    if (it != t.end()) {
        // Registered before (and perhaps redefined since): a document reached twice.
        for (const Global *g = &it->second; g != nullptr; g = g->original)
            if (g->node == n) return;
        error(d, n, XML_SCHEMAP_COMPONENT,
              "A global " + String(what) + " '" + name +
                  "' is already declared in this namespace (sch-props-correct.2).");
        return;
    }
    Global g;
    g.node = n;
    g.doc = d;
    t.emplace(std::move(k), g);
}

// A redefined type derives from its old self; a redefined group refers to
// its old self at most once, and then exactly once.
int Compiler::checkRedefinition(DocCtx *d, xmlNodePtr n, const String &name, const char *what) {
    // A simple type has its restriction as a direct child, a complex type has the derivation one
    // level down inside simpleContent or complexContent, hence the two places to look. Types
    // return 1 so that no pair is queued for the later comparison, which is for groups.
    if (std::strcmp(what, "type") == 0) {
        xmlNodePtr der = nullptr;
        for (xmlNodePtr c : kids(n)) {
            if (isXsd(c, "restriction") || isXsd(c, "extension")) der = c;
            if (isXsd(c, "simpleContent") || isXsd(c, "complexContent"))
                for (xmlNodePtr k : kids(c))
                    if (isXsd(k, "restriction") || isXsd(k, "extension")) der = k;
        }
        String ns, local;
        // Compares the resolved base name, not its spelling, so a prefix of any name will do as
        // long as it leads to this target namespace and the same local name.
        if (der == nullptr || attr(der, "base") == nullptr ||
            !resolveQName(d, der, attrValue(der, "base"), ns, local) || local != name || ns != d->targetNs)
            error(d, n, XML_SCHEMAP_COMPONENT,
                  "A redefined type must derive from the type it redefines, '" + name + "' (src-redefine.5).");
        return 1;
    }
    const char *refKind = std::strcmp(what, "group") == 0 ? "group" : "attributeGroup";
    int selfRefs = 0;
    bool badOccurs = false;
    // A stack of nodes still to visit, so references nested at any depth inside the definition are
    // counted. The order of the visit does not matter for a count.
    Vector<xmlNodePtr> todo{n};
    while (!todo.empty()) {
        xmlNodePtr x = todo.back();
        todo.pop_back();
        for (xmlNodePtr c = x->children; c != nullptr; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            if (isXsd(c, refKind) && attr(c, "ref") != nullptr) {
                String ns, local;
                if (resolveQName(d, c, attrValue(c, "ref"), ns, local) && local == name && ns == d->targetNs) {
                    ++selfRefs;
                    if ((attr(c, "minOccurs") != nullptr && collapseSpace(attrValue(c, "minOccurs")) != "1") ||
                        (attr(c, "maxOccurs") != nullptr && collapseSpace(attrValue(c, "maxOccurs")) != "1"))
                        badOccurs = true;
                }
            }
            todo.push_back(c);
        }
    }
    if (selfRefs > 1 || badOccurs)
        error(d, n, XML_SCHEMAP_COMPONENT,
              "A redefinition may refer to what it redefines once only, occurring exactly once (src-redefine.6.1, src-redefine.7.1).");
    // 0 tells registerOne that the definition replaces its old self entirely and must restrict it;
    // 1 means that it builds on the old one.
    return selfRefs;
}

void Compiler::registerGlobals(DocCtx *d, bool redefining) {
    // Enters names and leaves the building to finish. include, import and redefine are passed over
    // because loadDocument has dealt with them, and whatever else is found at the top level is
    // refused.
    xmlNodePtr root = xmlDocGetRootElement(d->doc);
    for (xmlNodePtr c : kids(root)) {
        if (isXsd(c, "element"))
            registerOne(gElems_, d, c, redefining, "element");
        else if (isXsd(c, "attribute"))
            registerOne(gAttrs_, d, c, redefining, "attribute");
        else if (isXsd(c, "simpleType") || isXsd(c, "complexType"))
            registerOne(gTypes_, d, c, redefining, "type");
        else if (isXsd(c, "group"))
            registerOne(gGroups_, d, c, redefining, "group");
        else if (isXsd(c, "attributeGroup"))
            registerOne(gAttrGroups_, d, c, redefining, "attributeGroup");
        else if (isXsd(c, "notation"))
            registerOne(gNotations_, d, c, redefining, "notation");
        else if (!isXsd(c, "include") && !isXsd(c, "import") && !isXsd(c, "redefine"))
            error(d, c, XML_SCHEMAP_PARSE,
                  "This element is not allowed at the top level of a schema (s4s-elt-invalid-content.1).");
    }
}

// Splits a QName into namespace and local name, using the bindings in force at n. It returns false
// after reporting a problem; true says that the name is well formed and its namespace visible, not
// that such a component exists, which lookup finds out.
bool Compiler::resolveQName(DocCtx *d, xmlNodePtr n, std::string_view qn, String &ns,
                            String &local) {
    String v = collapseSpace(qn);
    if (xmlValidateQName(xc(v.c_str()), 0) != 0) {
        error(d, n, XML_SCHEMAP_PARSE, "The value '" + v + "' is not a valid QName (s4s-att-invalid-value).");
        return false;
    }
    size_t colon = v.find(':');
    String prefix = colon == String::npos ? String() : v.substr(0, colon);
    local = colon == String::npos ? v : v.substr(colon + 1);
    // A name without prefix takes the default namespace at n, as a null prefix asks for the
    // default binding. When there is none, the name has no namespace and that is no error.
    xmlNsPtr b = xmlSearchNs(d->doc, n, prefix.empty() ? nullptr : xc(prefix.c_str()));
    if (b == nullptr && !prefix.empty()) {
        if (prefix == "xml") {
            ns = "http://www.w3.org/XML/1998/namespace";
            return true;
        }
        error(d, n, XML_SCHEMAP_RESOLVE,
              "The QName value '" + v + "' has no namespace bound to its prefix '" + prefix +
                  "' (src-resolve.4.1).");
        return false;
    }
    ns = b != nullptr && b->href != nullptr ? String(cc(b->href)) : String();
    // In a namespaceless document included into urn:a, type="T" means {urn:a}T, since the
    // components of that document were registered under urn:a as well.
    if (ns.empty() && d->chameleon) ns = d->targetNs;
    // Components of another namespace are visible only through an import in this very document.
    if (ns != d->targetNs && ns != kXsdNs &&
        std::find(d->imports.begin(), d->imports.end(), ns) == d->imports.end() && !d->chameleon) {
        error(d, n, XML_SCHEMAP_RESOLVE,
              "The QName value '" + v + "' names the namespace '" + ns +
                  "', which this schema document does not import (src-resolve.4.2).");
        return false;
    }
    return true;
}

// Resolves a reference to an entry of one table, or reports and returns null. The caller still has
// to build the entry. The key it writes is the one looked up, even where the entry returned is an
// older one from a redefinition chain.
Global *Compiler::lookup(Table<Global> &t, DocCtx *d, xmlNodePtr n, const char *attrName,
                         Key &key, const char *what) {
    String ns, local;
    if (!resolveQName(d, n, attrValue(n, attrName), ns, local)) return nullptr;
    key = makeKey(ns, local);
    auto it = t.find(key);
    if (it == t.end()) {
        error(d, n, XML_SCHEMAP_RESOLVE,
              "The QName value '{" + ns + "}" + local + "' of the attribute '" + attrName +
                  "' does not resolve to a(n) " + what + " definition (src-resolve).");
        return nullptr;
    }
    // Inside a redefinition, the component's own name means what it redefines.
    // Redefinitions chain: the one being read refers to the one it replaces.
    Global *g = &it->second;
    // If T is redefined as an extension of T, the table leads to the new T. The reference in its
    // 'base' lies inside the new node, so the older T is returned; taken literally it would make
    // the type derive from itself. A reference from elsewhere matches no node in the chain and
    // gets the newest definition.
    for (Global *c = g; c != nullptr && c->original != nullptr; c = c->original)
        for (xmlNodePtr p = n; p != nullptr; p = p->parent)
            if (p == c->node) return c->original;
    return g;
}

// Reads block, final and their defaults into a bit set. "extension restriction" gives both bits
// and "#all" gives allowed. An empty attribute has no tokens and gives 0, which differs from an
// absent one: block="" switches the schema's blockDefault off for that component.
int Compiler::derivationSet(DocCtx *d, xmlNodePtr n, const char *name, int dflt, int allowed) {
    bool has = false;
    String v = attrValue(n, name, &has);
    if (!has) return dflt;
    int bits = 0;
    for (auto &t : tokens(v)) {
        int b = t == "#all"         ? allowed
                : t == "extension"  ? kExtension
                : t == "restriction" ? kRestriction
                : t == "substitution" ? kSubstitution
                : t == "list"        ? kList
                : t == "union"       ? kUnion
                                     : 0;
        // Refuses a word outside the allowed set and "#all" standing next to other words. The
        // default is returned then, so that building can go on after the message.
        if ((b & allowed) == 0 || (t == "#all" && v != "#all" && collapseSpace(v) != "#all")) {
            error(d, n, XML_SCHEMAP_PARSE,
                  "The attribute '" + String(name) + "' has the value '" + v +
                      "', which is not an allowed derivation set (s4s-att-invalid-value).");
            return dflt;
        }
        bits |= b;
    }
    return bits;
}

// Reads default or fixed as written, without collapsing, because which spaces matter depends on
// the type. Whether the value suits the type is checked at the end of finish, when types are
// complete. False comes from having both, and leaves vc as it was.
bool Compiler::valueConstraint(DocCtx *d, xmlNodePtr n, ValueConstraint &vc) {
    bool hasDefault = false, hasFixed = false;
    String dv = attrValue(n, "default", &hasDefault);
    String fv = attrValue(n, "fixed", &hasFixed);
    if (hasDefault && hasFixed) {
        error(d, n, XML_SCHEMAP_COMPONENT,
              "The attributes 'default' and 'fixed' may not both be present (src-element.1, src-attribute.1).");
        return false;
    }
    vc.present = hasDefault || hasFixed;
    vc.fixed = hasFixed;
    vc.value = hasFixed ? fv : dv;
    return true;
}

// Overwrites min and max only where an attribute is given; otherwise the particle keeps the counts
// it starts with. Unbounded is stored as -1, and code comparing max has to allow for that.
bool Compiler::occurs(DocCtx *d, xmlNodePtr n, Particle *p) {
    bool hasMin = false, hasMax = false;
    String mn = collapseSpace(attrValue(n, "minOccurs", &hasMin));
    String mx = collapseSpace(attrValue(n, "maxOccurs", &hasMax));
    // Caps the number at each digit rather than at the end: v stays at or below 0x7fffffff before
    // the next multiplication, so no length of digits can overflow it. "99999999999" ends as
    // 0x7fffffff. Signs and other characters are refused before that.
    auto num = [&](const String &s, int &out) {
        if (s.empty() || s.find_first_not_of("0123456789") != String::npos) return false;
        long long v = 0;
        for (char c : s) {
            v = v * 10 + (c - '0');
            if (v > 0x7fffffff) v = 0x7fffffff;  // beyond any count an instance can reach
        }
        out = static_cast<int>(v);
        return true;
    };
    if (hasMin && !num(mn, p->min)) {
        error(d, n, XML_SCHEMAP_PARSE, "The value '" + mn + "' of 'minOccurs' is not a non-negative integer.");
        return false;
    }
    if (hasMax) {
        if (mx == "unbounded") {
            p->max = -1;
        } else if (!num(mx, p->max)) {
            error(d, n, XML_SCHEMAP_PARSE,
                  "The value '" + mx + "' of 'maxOccurs' is neither a non-negative integer nor 'unbounded'.");
            return false;
        }
    }
    // The test for max >= 0 leaves out unbounded, whose -1 would be smaller than any minimum.
    // minOccurs 3 with maxOccurs 2 is refused, minOccurs 3 with unbounded is not.
    if (p->max >= 0 && p->min > p->max) {
        error(d, n, XML_SCHEMAP_COMPONENT,
              "The value of 'maxOccurs' is less than the value of 'minOccurs' (p-props-correct.2.1).");
        return false;
    }
    return true;
}

// Builds the constraint for any and anyAttribute. Errors in it are reported and counted, but a
// wildcard is returned all the same, so callers need no test for null.
Wildcard *Compiler::wildcard(DocCtx *d, xmlNodePtr n) {
    Wildcard *w = s_->arena.make(s_->arena.wildcards);
    bool has = false;
    String nsv = collapseSpace(attrValue(n, "namespace", &has));
    if (!has || nsv == "##any") {
        w->kind = Wildcard::Kind::Any;
    } else if (nsv == "##other") {
        w->kind = Wildcard::Kind::Not;
        // Empty when the schema has no target namespace; ##other then means names in some
        // namespace.
        w->notNs = d->targetNs;
    } else {
        w->kind = Wildcard::Kind::Set;
        for (auto &t : tokens(nsv)) {
            // In a schema without target namespace this stores an empty string, the same entry
            // ##local gives, so both words then admit unqualified names.
            if (t == "##targetNamespace")
                w->set.push_back(d->targetNs);
            else if (t == "##local")
                w->set.push_back(String());
            else if (t.rfind("##", 0) == 0) {
                error(d, n, XML_SCHEMAP_PARSE, "The namespace constraint '" + t + "' is not allowed here.");
            } else {
                w->set.push_back(t);
            }
        }
    }
    String pc = collapseSpace(attrValue(n, "processContents", &has));
    w->process = !has || pc == "strict" ? Process::Strict : pc == "lax" ? Process::Lax : Process::Skip;
    if (has && pc != "strict" && pc != "lax" && pc != "skip")
        error(d, n, XML_SCHEMAP_PARSE, "The value '" + pc + "' of 'processContents' is not allowed.");
    return w;
}

// Resolves an attribute naming a type to a component and builds it if need be. Names of the schema
// language come first, as no document has to define them. asBase tells buildGlobalType that the
// reference is a derivation, where meeting an unfinished type is a cycle. Null means that an error
// has been reported, here or when the type first failed.
Type *Compiler::typeRef(DocCtx *d, xmlNodePtr n, const char *attrName, bool asBase, bool lenient) {
    String ns, local;
    if (!resolveQName(d, n, attrValue(n, attrName), ns, local)) return nullptr;
    if (ns == kXsdNs) {
        if (local == "anyType") return s_->anyType;
        if (local == "anySimpleType") return s_->anySimpleType;
        if (Type *t = builtinSimpleType(s_, local)) return t;
    }
    // Nothing may be defined in the schema namespace: an unknown name there is plainly wrong.
    if (lenient && ns != kXsdNs && gTypes_.find(makeKey(ns, local)) == gTypes_.end())
        return missingType(d, n, attrName, ns, local);
    Key key;
    Global *g = lookup(gTypes_, d, n, attrName, key, "type");
    if (g == nullptr) return nullptr;
    return buildGlobalType(*g, asBase, n);
}

// Builds a global type once, on first use. The shell is made and published in g before its content
// is read, so that references met inside the content can point to it.
Type *Compiler::buildGlobalType(Global &g, bool asBase, xmlNodePtr from) {
    if (g.state == 2) return static_cast<Type *>(g.comp);
    // The type is being read further up the stack. A derivation from it would need content that is
    // not there yet and is a true cycle; any other use needs just the pointer and gets the
    // unfinished shell.
    if (g.state == 1) {
        if (asBase) {
            error(g.doc, from, XML_SCHEMAP_COMPONENT,
                  "The type definition '" + attrValue(g.node, "name") +
                      "' derives from itself (ct-props-correct.3, st-props-correct.2).");
            return nullptr;
        }
        return static_cast<Type *>(g.comp);
    }
    if (depth_ > kMaxNesting) {
        error(g.doc, from, XML_SCHEMAP_COMPONENT, "Type derivations nest too deeply.");
        return nullptr;
    }
    Type *t = s_->arena.make(s_->arena.types);
    // Name and namespace are set before building because the messages of the builders and the name
    // of the derived datatype are taken from them.
    t->name = collapseSpace(attrValue(g.node, "name"));
    t->ns = g.doc->targetNs;
    g.comp = t;
    g.state = 1;
    ++depth_;
    Type *r = isXsd(g.node, "simpleType") ? buildSimpleType(g.doc, g.node, t)
                                          : buildComplexType(g.doc, g.node, t);
    --depth_;
    g.state = 2;
    // Forgets the shell of a type that failed. With state 2 and a null component, later references
    // return null at once and the error is not repeated.
    if (r == nullptr) g.comp = nullptr;
    return r;
}

// Reads a simple type into t, or into a new component for a local type, where the caller passes
// null. Exactly one child says how the type is derived. The datatype in t->dt is handed to the
// schema at the very end, so the returns before that have nothing to release.
Type *Compiler::buildSimpleType(DocCtx *d, xmlNodePtr n, Type *t) {
    if (t == nullptr) t = s_->arena.make(s_->arena.types);
    t->simple = true;
    t->line = static_cast<int>(xmlGetLineNo(n));
    bool global = n->parent != nullptr && isXsd(n->parent, "schema");
    // A name is fine on a child of schema and of redefine, which both give global types; anywhere
    // else the type is local. This reports the name and goes on.
    if (!global && attr(n, "name") != nullptr && !isXsd(n->parent, "redefine")) {
        error(d, n, XML_SCHEMAP_PARSE, "A local simple type may not have a 'name' (s4s-att-not-allowed).");
    }
    t->final = derivationSet(d, n, "final", d->finalDefault & (kRestriction | kList | kUnion),
                             kRestriction | kList | kUnion);
    auto items = kids(n);
    if (items.size() != 1) {
        error(d, n, XML_SCHEMAP_PARSE,
              "A simple type needs exactly one of restriction, list or union (s4s-elt-must-match).");
        return nullptr;
    }
    xmlNodePtr c = items[0];
    const char *nm = t->name.empty() ? nullptr : t->name.c_str();
    String msg;
    // Finds the base of a restriction or the item type of a list: an attribute or an inline simple
    // type, but not both and not neither. The derivation method is passed as the bit that the
    // base's 'final' set is tested against.
    auto baseOf = [&](xmlNodePtr r, const char *attrName, int method) -> Type * {
        Type *base = nullptr;
        Vector<xmlNodePtr> inner;
        for (xmlNodePtr k : kids(r))
            if (isXsd(k, "simpleType")) inner.push_back(k);
        if (attr(r, attrName) != nullptr) {
            if (!inner.empty()) {
                error(d, r, XML_SCHEMAP_PARSE,
                      "Both the attribute '" + String(attrName) + "' and a local simple type are given (src-simple-type.2).");
                return nullptr;
            }
            base = typeRef(d, r, attrName, true, method == kList);
        } else if (inner.size() == 1) {
            base = buildSimpleType(d, inner[0], nullptr);
        } else {
            error(d, r, XML_SCHEMAP_PARSE,
                  "Either the attribute '" + String(attrName) + "' or a local simple type is needed (src-simple-type.2).");
            return nullptr;
        }
        if (base == nullptr) return nullptr;
        if (!base->simple) {
            error(d, r, XML_SCHEMAP_COMPONENT,
                  "The type '" + base->name + "' is not a simple type (st-props-correct.4, cos-st-restricts).");
            return nullptr;
        }
        if (base == s_->anySimpleType && method == kRestriction) {
            error(d, r, XML_SCHEMAP_COMPONENT,
                  "A simple type may not restrict xs:anySimpleType directly (st-props-correct.1).");
            return nullptr;
        }
        if (base->final & method) {
            error(d, r, XML_SCHEMAP_COMPONENT,
                  "The type '" + base->name + "' is final for this derivation (st-props-correct.3).");
            return nullptr;
        }
        return base;
    };
    if (isXsd(c, "restriction")) {
        Type *base = baseOf(c, "base", kRestriction);
        if (base == nullptr) return nullptr;
        inheritMissing(t, base);
        if (t->missing) return standIn(t);
        Vector<st::Facet> facets;
        for (xmlNodePtr f : kids(c)) {
            if (isXsd(f, "simpleType")) continue;
            // Elements of other namespaces are passed over here and not taken for facets.
            if (f->ns == nullptr || view(f->ns->href) != kXsdNs) continue;
            st::Facet fc;
            fc.name = cc(f->name);
            bool hasValue = false;
            fc.value = attrValue(f, "value", &hasValue);
            fc.fixed = attrValue(f, "fixed") == "true" || attrValue(f, "fixed") == "1";
            if (!hasValue) {
                error(d, f, XML_SCHEMAP_PARSE, "The facet needs a 'value' (s4s-att-must-appear).");
                return nullptr;
            }
            facets.push_back(std::move(fc));
        }
        bool hasLength = false, hasMinMax = false;
        for (const st::Facet &fc : facets) {
            hasLength |= fc.name == "length";
            // Restating what the base already has (IDREFS' minLength 1) adds nothing.
            const char *inherited = st::facetValue(base->dt, fc.name.c_str());
            String bn = st::builtinName(base->dt);
            bool builtinList = bn == "NMTOKENS" || bn == "IDREFS" || bn == "ENTITIES";
            bool restated = (inherited != nullptr && collapseSpace(fc.value) == inherited) ||
                            (builtinList && fc.name == "minLength" && collapseSpace(fc.value) == "1");
            // A length of 3 together with minLength 1 is accepted on top of IDREFS, as the 1
            // restates what IDREFS has. With minLength 2 it would count as a new bound next to
            // length and be refused.
            hasMinMax |= (fc.name == "minLength" || fc.name == "maxLength") && !restated;
        }
        if (hasLength && hasMinMax) {
            error(d, c, XML_SCHEMAP_COMPONENT,
                  "The facet 'length' may not be given with 'minLength' or 'maxLength' in one derivation step (length-minLength-maxLength).");
            return nullptr;
        }
        // Facet values may be QNames, whose prefixes are bound in the schema document. They are
        // looked up at the restriction element; the structure lives on the stack and has to last
        // as long as the lookups made in this branch.
        struct NsData {
            DocCtx *d;
            xmlNodePtr n;
        } nd{d, c};
        st::NsLookup lk;
        lk.data = &nd;
        lk.resolve = [](void *data, const xmlChar *prefix) -> const xmlChar * {
            auto *x = static_cast<NsData *>(data);
            xmlNsPtr b = xmlSearchNs(x->d->doc, x->n, prefix);
            return b != nullptr ? b->href : (prefix == nullptr ? xc("") : nullptr);
        };
        t->dt = st::restrictType(base->dt, nm, facets, lk, msg);
        // Lengths of QName and NOTATION values are not defined: such facets
        // must be consistent, but every value satisfies them.
        String prim = st::primitiveName(base->dt);
        if (t->dt != nullptr && (prim == "QName" || prim == "NOTATION")) {
            Vector<st::Facet> kept;
            for (const st::Facet &fc : facets)
                if (fc.name != "length" && fc.name != "minLength" && fc.name != "maxLength") kept.push_back(fc);
            if (kept.size() != facets.size()) {
                // The first call has checked the length facets for consistency and is then
                // replaced by a type without them. The first result belongs to nobody yet, as own
                // is called at the end, so it must be released here.
                st::release(t->dt);
                t->dt = st::restrictType(base->dt, nm, kept, lk, msg);
            }
        }
        t->base = base;
        t->derivation = kRestriction;
        // Enumerated notations must be declared ones: checked once every notation is known.
        if (t->dt != nullptr && prim == "NOTATION")
            for (xmlNodePtr f : kids(c))
                if (isXsd(f, "enumeration")) notationValues_.push_back({d, f});
    } else if (isXsd(c, "list")) {
        Type *item = baseOf(c, "itemType", kList);
        if (item == nullptr) return nullptr;
        inheritMissing(t, item);
        if (t->missing) return standIn(t);
        // A list type has anySimpleType as its base, not its item type: the item type takes part
        // in the values but is not what the list derives from.
        t->dt = st::listOf(item->dt, nm, msg);
        t->base = s_->anySimpleType;
        t->derivation = kList;
    } else if (isXsd(c, "union")) {
        // Collects the datatypes of the members. Member names are resolved one by one instead of
        // through lookup, which reads a whole attribute as a single QName.
        Vector<st::Type *> members;
        for (auto &m : tokens(attrValue(c, "memberTypes"))) {
            String ns, local;
            if (!resolveQName(d, c, m, ns, local)) return nullptr;
            Type *mt = nullptr;
            if (ns == kXsdNs && st::builtin(local.c_str()) != nullptr) {
                mt = nullptr;
                members.push_back(st::builtin(local.c_str()));
                continue;
            }
            auto it = gTypes_.find(makeKey(ns, local));
            if (it == gTypes_.end() && ns != kXsdNs) {
                inheritMissing(t, missingType(d, c, "memberTypes", ns, local));
                continue;
            }
            if (it == gTypes_.end()) {
                error(d, c, XML_SCHEMAP_RESOLVE,
                      "The member type '{" + ns + "}" + local + "' does not resolve to a type definition (src-resolve).");
                return nullptr;
            }
            // Passed as a derivation, so a union that has itself among its members, directly or
            // through another type, is refused as a cycle and not built from an unfinished type.
            mt = buildGlobalType(it->second, true, c);
            if (mt == nullptr) return nullptr;
            inheritMissing(t, mt);
            if (!mt->simple || (mt->final & kUnion)) {
                error(d, c, XML_SCHEMAP_COMPONENT,
                      "The member type '" + local + "' is not a simple type open to union (cos-st-restricts.3).");
                return nullptr;
            }
            members.push_back(mt->dt);
        }
        // Inline members follow those from memberTypes. The order matters, since XML Schema tries
        // the members of a union in turn and takes the first that accepts the value.
        for (xmlNodePtr k : kids(c)) {
            if (!isXsd(k, "simpleType")) continue;
            Type *mt = buildSimpleType(d, k, nullptr);
            if (mt == nullptr) return nullptr;
            inheritMissing(t, mt);
            members.push_back(mt->dt);
        }
        if (t->missing) return standIn(t);
        if (members.empty()) {
            error(d, c, XML_SCHEMAP_PARSE, "A union needs at least one member type (src-union-memberTypes-or-simpleTypes).");
            return nullptr;
        }
        t->dt = st::unionOf(members, nm, msg);
        t->base = s_->anySimpleType;
        t->derivation = kUnion;
    } else {
        error(d, c, XML_SCHEMAP_PARSE, "This element is not allowed in a simple type (s4s-elt-must-match).");
        return nullptr;
    }
    // The three branches leave the reason in msg when the datatype library refuses the derivation,
    // so one report serves them all.
    if (t->dt == nullptr) {
        error(d, c, XML_SCHEMAP_COMPONENT, msg + " (cos-applicable-facets, st-props-correct).");
        return nullptr;
    }
    // Reached with a datatype made in this call. The built-in one that standIn sets has left the
    // function earlier and must not be released with the schema.
    own(t->dt);
    return t;
}


// Reads the attribute part of a type or attribute group: appends to uses and narrows wc. It goes
// on after most errors to report more of them, and says in the result whether all was well.
// buildComplexType gives the type up on false, while attrGroup keeps what was collected, the error
// being counted already.
bool Compiler::attributeContent(DocCtx *d, xmlNodePtr owner, const Vector<xmlNodePtr> &items,
                                Vector<AttrUse *> &uses, Wildcard *&wc) {
    bool ok = true;
    // Adds a use unless one of the same name and namespace is there. Uses brought by attribute
    // groups pass through here too, so a clash between a group and a local attribute is found as
    // well.
    auto addUse = [&](AttrUse *u, xmlNodePtr at) {
        for (AttrUse *o : uses)
            if (o->decl->name == u->decl->name && o->decl->ns == u->decl->ns) {
                error(d, at, XML_SCHEMAP_COMPONENT,
                      "The attribute '" + u->decl->name +
                          "' is used twice in one type or attribute group (ct-props-correct.4, ag-props-correct.2).");
                ok = false;
                return;
            }
        uses.push_back(u);
    };
    bool sawWildcard = false;
    for (xmlNodePtr a : items) {
        if (sawWildcard) {
            error(d, a, XML_SCHEMAP_PARSE,
                  "Nothing may follow anyAttribute among the attributes (s4s-elt-must-match).");
            ok = false;
            break;
        }
        if (isXsd(a, "anyAttribute")) sawWildcard = true;
        if (isXsd(a, "attribute")) {
            String use = collapseSpace(attrValue(a, "use"));
            if (!use.empty() && use != "optional" && use != "required" && use != "prohibited") {
                error(d, a, XML_SCHEMAP_PARSE, "The value '" + use + "' of 'use' is not allowed.");
                ok = false;
                continue;
            }
            AttrUse *u = s_->arena.make(s_->arena.uses);
            u->node = a;
            // Set for "required" alone; an absent 'use' means optional.
            u->required = use == "required";
            if (!valueConstraint(d, a, u->vc)) {
                ok = false;
                continue;
            }
            // A default fills in for a missing attribute, which makes no sense when the attribute
            // must be present or must be absent. A fixed value may go with 'required'.
            if (u->vc.present && !u->vc.fixed && use != "" && use != "optional") {
                error(d, a, XML_SCHEMAP_COMPONENT,
                      "An attribute with a default value must have use 'optional' (src-attribute.2).");
                ok = false;
                continue;
            }
            if (attr(a, "ref") != nullptr) {
                if (attr(a, "name") != nullptr || attr(a, "type") != nullptr || attr(a, "form") != nullptr ||
                    !kids(a).empty()) {
                    error(d, a, XML_SCHEMAP_PARSE,
                          "An attribute reference may not also have 'name', 'type', 'form' or a local type (src-attribute.3.2).");
                    ok = false;
                    continue;
                }
                Key k;
                Global *g = lookup(gAttrs_, d, a, "ref", k, "attribute declaration");
                if (g == nullptr) {
                    ok = false;
                    continue;
                }
                u->decl = globalAttr(*g);
                if (u->decl == nullptr) {
                    ok = false;
                    continue;
                }
                // When the declaration fixes a value, the use may repeat it as fixed but not
                // loosen it to a default or change it. The comparison is by value in the
                // attribute's type, not by spelling.
                if (u->decl->vc.fixed && u->vc.present &&
                    (!u->vc.fixed || !sameValue(u->decl->type, u->vc.value, u->decl->vc.value))) {
                    error(d, a, XML_SCHEMAP_COMPONENT,
                          "The value constraint of the use differs from the declaration's fixed value (au-props-correct.2).");
                    ok = false;
                }
            } else {
                AttrDecl *ad = s_->arena.make(s_->arena.attrs);
                ad->name = collapseSpace(attrValue(a, "name"));
                if (xmlValidateNCName(xc(ad->name.c_str()), 0) != 0) {
                    error(d, a, XML_SCHEMAP_PARSE, "A local attribute needs a 'name' that is an NCName.");
                    ok = false;
                    continue;
                }
                bool hasForm = false;
                String form = attrValue(a, "form", &hasForm);
                // The attribute's own 'form' wins over the schema's attributeFormDefault. An
                // unqualified attribute keeps an empty namespace even though the schema has a
                // target.
                bool qual = hasForm ? form == "qualified" : d->qualifiedAttributes;
                if (qual) ad->ns = d->targetNs;
                Vector<xmlNodePtr> inner = kids(a);
                if (inner.size() > 1 || (!inner.empty() && !isXsd(inner[0], "simpleType"))) {
                    error(d, a, XML_SCHEMAP_PARSE,
                          "An attribute declaration holds at most one local simple type "
                          "(s4s-elt-must-match).");
                    ok = false;
                    continue;
                }
                if (attr(a, "type") != nullptr && !inner.empty()) {
                    error(d, a, XML_SCHEMAP_PARSE, "Both 'type' and a local simple type are given (src-attribute.4).");
                    ok = false;
                    continue;
                }
                // Not lenient, unlike the type of an element: an attribute naming an unknown type
                // is an error at once. Without a type the attribute takes anySimpleType.
                ad->type = attr(a, "type") != nullptr ? typeRef(d, a, "type", false)
                           : !inner.empty()            ? buildSimpleType(d, inner[0], nullptr)
                                                       : s_->anySimpleType;
                if (ad->type == nullptr || !ad->type->simple) {
                    if (ad->type != nullptr)
                        error(d, a, XML_SCHEMAP_COMPONENT, "The type of an attribute must be simple (a-props-correct).");
                    ok = false;
                    continue;
                }
                u->decl = ad;
            }
            if (u->decl->name == "xmlns" && u->decl->ns.empty()) {
                error(d, a, XML_SCHEMAP_COMPONENT, "An attribute may not be named 'xmlns' (no-xmlns).");
                ok = false;
                continue;
            }
            if (u->decl->ns == kXsiNs) {
                error(d, a, XML_SCHEMAP_COMPONENT, "An attribute may not be declared in the XML Schema instance namespace (no-xsi).");
                ok = false;
                continue;
            }
            // A use without a value of its own takes the declaration's, so code looking at uses
            // need not go back to the declaration. finish recognises the repeated value and checks
            // it once, at the declaration.
            if (!u->vc.present) u->vc = u->decl->vc;
            if (use == "prohibited") continue;  // only removes what a base type gives
            addUse(u, a);
        } else if (isXsd(a, "attributeGroup")) {
            Key k;
            Global *g = lookup(gAttrGroups_, d, a, "ref", k, "attribute group");
            AttrGroupDef *ag = g != nullptr ? attrGroup(*g) : nullptr;
            if (ag == nullptr) {
                ok = false;
                continue;
            }
            // The uses are shared with the group, not copied, so changing one of them for a type
            // would change it for every user of the group.
            for (AttrUse *u : ag->uses) addUse(u, a);
            if (ag->wildcard != nullptr) {
                if (wc == nullptr) {
                    wc = ag->wildcard;
                } else {
                    // A new wildcard holds the intersection because wc may be the very object an
                    // attribute group owns; writing into it would narrow that group for its other
                    // users. The process value of the wildcard met first is kept.
                    Wildcard *keep = s_->arena.make(s_->arena.wildcards);
                    *keep = intersectWildcards(*wc, *ag->wildcard);
                    keep->process = wc->process;
                    wc = keep;
                }
            }
        } else if (isXsd(a, "anyAttribute")) {
            Wildcard *own = wildcard(d, a);
            if (wc != nullptr) {
                // The complete wildcard: what every part allows, processed as the local one says.
                Wildcard *keep = s_->arena.make(s_->arena.wildcards);
                *keep = intersectWildcards(*own, *wc);
                keep->process = own->process;
                own = keep;
            }
            wc = own;
        } else {
            error(d, a, XML_SCHEMAP_PARSE,
                  "This element is not allowed among the attributes of '" + String(cc(owner->name)) +
                      "' (s4s-elt-invalid-content).");
            ok = false;
        }
    }
    // At most one ID attribute.
    int ids = 0;
    for (AttrUse *u : uses)
        if (u->decl->type != nullptr && st::idKind(u->decl->type->dt) == st::IdId) ++ids;
    // An element can be identified by one ID, hence one attribute of such a type. The count runs
    // over the collected uses, those from groups included, and leaves out prohibited ones, which
    // were not added.
    if (ids > 1) {
        error(d, owner, XML_SCHEMAP_COMPONENT,
              "More than one attribute of type ID is declared (ct-props-correct.5, ag-props-correct.3).");
        ok = false;
    }
    return ok;
}

// Builds a global attribute once. Problems are counted but the declaration is returned
// nonetheless, so a caller can go on and check its own part; its type may be null then. A
// declaration still being built is returned as it stands.
AttrDecl *Compiler::globalAttr(Global &g) {
    if (g.state == 2 || g.state == 1) return static_cast<AttrDecl *>(g.comp);
    g.state = 1;
    DocCtx *d = g.doc;
    xmlNodePtr n = g.node;
    AttrDecl *ad = s_->arena.make(s_->arena.attrs);
    ad->node = n;
    g.comp = ad;
    ad->global = true;
    ad->name = collapseSpace(attrValue(n, "name"));
    ad->ns = d->targetNs;
    valueConstraint(d, n, ad->vc);
    if (attr(n, "ref") != nullptr || attr(n, "use") != nullptr || attr(n, "form") != nullptr)
        error(d, n, XML_SCHEMAP_PARSE,
              "A global attribute may not have 'ref', 'use' or 'form' (s4s-att-not-allowed).");
    Vector<xmlNodePtr> inner = kids(n);
    if (inner.size() > 1 || (!inner.empty() && !isXsd(inner[0], "simpleType"))) {
        error(d, n, XML_SCHEMAP_PARSE,
              "An attribute declaration holds at most one local simple type (s4s-elt-must-match).");
        // Drops the unusable children, so that the choice of type below does not try to build from
        // them and falls back to the attribute or to anySimpleType.
        inner.resize(0);
    }
    if (attr(n, "type") != nullptr && !inner.empty())
        error(d, n, XML_SCHEMAP_PARSE, "Both 'type' and a local simple type are given (src-attribute.4).");
    ad->type = attr(n, "type") != nullptr ? typeRef(d, n, "type", false)
               : !inner.empty()            ? buildSimpleType(d, inner[0], nullptr)
                                           : s_->anySimpleType;
    if (ad->type != nullptr && !ad->type->simple) {
        error(d, n, XML_SCHEMAP_COMPONENT, "The type of an attribute must be simple (a-props-correct).");
        ad->type = nullptr;
    }
    if (ad->name == "xmlns") error(d, n, XML_SCHEMAP_COMPONENT, "An attribute may not be named 'xmlns' (no-xmlns).");
    if (d->targetNs == kXsiNs)
        error(d, n, XML_SCHEMAP_COMPONENT, "An attribute may not be declared in the XML Schema instance namespace (no-xsi).");
    g.state = 2;
    s_->attrs[makeKey(ad->ns, ad->name)] = ad;
    return ad;
}

// Expands an attribute group once and hands the result to each reference. Meeting it in state 1
// means that the group reaches itself through its references, which is refused.
AttrGroupDef *Compiler::attrGroup(Global &g) {
    if (g.state == 2) return static_cast<AttrGroupDef *>(g.comp);
    if (g.state == 1) {
        error(g.doc, g.node, XML_SCHEMAP_COMPONENT,
              "The attribute group '" + attrValue(g.node, "name") + "' refers to itself (src-attribute_group.3).");
        return nullptr;
    }
    g.state = 1;
    // Makes room before allocating, so that push_back cannot throw between the creation of the
    // object and its entry in the list that frees it.
    attrGroupDefs_.reserve(attrGroupDefs_.size() + 1);
    AttrGroupDef *ag = core::newObject<AttrGroupDef>();
    attrGroupDefs_.push_back(ag);
    g.comp = ag;
    attributeContent(g.doc, g.node, kids(g.node), ag->uses, ag->wildcard);
    g.state = 2;
    return ag;
}

// Reads a model group definition once; references share its particle. Being called for a group in
// state 1 means it contains itself. An element inside it whose type uses the group does not lead
// here, since the types of local elements wait in deferred_.
GroupDef *Compiler::group(Global &g) {
    if (g.state == 2) return static_cast<GroupDef *>(g.comp);
    if (g.state == 1) {
        error(g.doc, g.node, XML_SCHEMAP_COMPONENT,
              "The model group '" + attrValue(g.node, "name") + "' contains itself (mg-props-correct.2).");
        return nullptr;
    }
    g.state = 1;
    groupDefs_.reserve(groupDefs_.size() + 1);
    GroupDef *gd = core::newObject<GroupDef>();
    groupDefs_.push_back(gd);
    g.comp = gd;
    Vector<xmlNodePtr> items = kids(g.node);
    if (items.size() != 1 || !(isXsd(items[0], "sequence") || isXsd(items[0], "choice") || isXsd(items[0], "all"))) {
        error(g.doc, g.node, XML_SCHEMAP_PARSE,
              "A model group definition needs exactly one of sequence, choice or all (s4s-elt-must-match).");
    } else if (attr(items[0], "minOccurs") != nullptr || attr(items[0], "maxOccurs") != nullptr) {
        error(g.doc, items[0], XML_SCHEMAP_PARSE,
              "The group of a model group definition may not have 'minOccurs' or 'maxOccurs' (s4s-att-not-allowed).");
    } else {
        ++depth_;
        // The definition's own particle has no occurrence attributes, as they were refused above;
        // how often the group occurs is said at each reference and stored there.
        gd->particle = groupParticle(g.doc, items[0]);
        --depth_;
    }
    g.state = 2;
    return gd;
}

// Reads unique, key and keyref of an element and compiles their paths. A constraint with an error
// is reported and skipped, and is not attached to the element; the others are still read.
void Compiler::identityConstraints(DocCtx *d, xmlNodePtr n, ElementDecl *e) {
    for (xmlNodePtr c : kids(n)) {
        bool u = isXsd(c, "unique"), k = isXsd(c, "key"), r = isXsd(c, "keyref");
        if (!u && !k && !r) continue;
        IdentityConstraint *ic = s_->arena.make(s_->arena.idcs);
        ic->kind = u ? IdentityConstraint::Kind::Unique
                   : k ? IdentityConstraint::Kind::Key
                       : IdentityConstraint::Kind::KeyRef;
        ic->name = collapseSpace(attrValue(c, "name"));
        ic->ns = d->targetNs;
        // Copies the namespace bindings in force here as strings, because the paths use prefixes
        // and the tree is freed along with the compiler.
        core::Owned<xmlNsPtr> list(xmlGetNsList(d->doc, c));
        for (xmlNsPtr *p = list.get(); p != nullptr && *p != nullptr; ++p)
            ic->nsMap.emplace((*p)->prefix != nullptr ? String(cc((*p)->prefix)) : String(),
                              String(cc((*p)->href)));
        xmlNodePtr sel = nullptr;
        for (xmlNodePtr x : kids(c)) {
            if (isXsd(x, "selector")) {
                if (sel != nullptr || !ic->fields.empty())
                    error(d, x, XML_SCHEMAP_PARSE, "An identity constraint has one selector, first (s4s-elt-must-match).");
                sel = x;
                ic->selector = attrValue(x, "xpath");
            } else if (isXsd(x, "field")) {
                ic->fields.push_back(attrValue(x, "xpath"));
            }
        }
        if (sel == nullptr || ic->fields.empty()) {
            error(d, c, XML_SCHEMAP_PARSE,
                  "An identity constraint needs a selector and at least one field (s4s-elt-must-match).");
            continue;
        }
        String msg;
        // Room for the selector and all fields is made before compiling: with two fields, three
        // places. The push_back calls that follow then cannot throw and lose a compiled path that
        // nobody owns yet.
        s_->arena.paths.reserve(s_->arena.paths.size() + 1 + ic->fields.size());
        ic->fieldPaths.reserve(ic->fields.size());
        ic->selPaths = compilePaths(ic->selector, false, *ic, msg);
        if (ic->selPaths == nullptr) {
            error(d, sel, XML_SCHEMAP_COMPONENT,
                  "The selector '" + ic->selector + "' is not in the allowed XPath subset: " + msg + " (c-selector-xpath).");
            continue;
        }
        s_->arena.paths.push_back(ic->selPaths);
        bool fieldsOk = true;
        for (auto &f : ic->fields) {
            CompiledPaths *fp = compilePaths(f, true, *ic, msg);
            if (fp == nullptr) {
                error(d, c, XML_SCHEMAP_COMPONENT,
                      "The field '" + f + "' is not in the allowed XPath subset: " + msg + " (c-fields-xpaths).");
                fieldsOk = false;
                break;
            }
            s_->arena.paths.push_back(fp);
            ic->fieldPaths.push_back(fp);
        }
        if (!fieldsOk) continue;
        Key key = makeKey(ic->ns, ic->name);
        // One symbol space for unique, key and keyref in the namespace, across all elements. A
        // second constraint of the same name is left out and the first one keeps its place.
        if (!s_->idcs.emplace(key, ic).second) {
            error(d, c, XML_SCHEMAP_COMPONENT,
                  "An identity constraint '" + ic->name + "' already exists in this namespace (sch-props-correct.2).");
            continue;
        }
        if (r) {
            // Stored as written first and replaced by the resolved key when that succeeds, while
            // this element's bindings are at hand. finish looks the key up; a name that did not
            // resolve matches nothing there.
            ic->referName = attrValue(c, "refer");
            keyrefs_.push_back({ic, d});
            // The referred name is resolved against this element's namespace bindings later.
            String ns, local;
            if (resolveQName(d, c, ic->referName, ns, local)) ic->referName = makeKey(ns, local);
        }
        e->idcs.push_back(ic);
    }
}

// The part common to global and local elements: flags, value constraint, type and identity
// constraints. Errors are counted without giving the element up. e->type may still be null on
// return, for a type put off, refused or not given; the callers and finish fill that in.
void Compiler::fillElement(DocCtx *d, xmlNodePtr n, ElementDecl *e) {
    e->line = static_cast<int>(xmlGetLineNo(n));
    e->node = n;
    valueConstraint(d, n, e->vc);
    String nl = collapseSpace(attrValue(n, "nillable"));
    e->nillable = nl == "true" || nl == "1";
    String ab = collapseSpace(attrValue(n, "abstract"));
    e->abstract = ab == "true" || ab == "1";
    e->block = derivationSet(d, n, "block", d->blockDefault, kExtension | kRestriction | kSubstitution);
    // The schema's finalDefault may name list and union, which mean nothing for an element, so
    // they are masked out of the default. blockDefault needs no mask, because its three words all
    // apply here.
    e->final = derivationSet(d, n, "final", d->finalDefault & (kExtension | kRestriction),
                             kExtension | kRestriction);
    Vector<xmlNodePtr> typeKids;
    bool sawConstraint = false;
    for (xmlNodePtr c : kids(n)) {
        bool isType = isXsd(c, "simpleType") || isXsd(c, "complexType");
        if (isType) typeKids.push_back(c);
        if (isType && sawConstraint)
            error(d, c, XML_SCHEMAP_PARSE,
                  "The local type of an element comes before its identity constraints "
                  "(s4s-elt-must-match).");
        sawConstraint |= isXsd(c, "unique") || isXsd(c, "key") || isXsd(c, "keyref");
    }
    if (attr(n, "type") != nullptr && !typeKids.empty()) {
        error(d, n, XML_SCHEMAP_PARSE,
              "Both the attribute 'type' and a local type definition are given (src-element.3).");
    }
    if (typeKids.size() > 1) error(d, n, XML_SCHEMAP_PARSE, "An element has at most one local type (s4s-elt-must-match).");
    if (attr(n, "type") != nullptr) {
        // A local element's type may be the very type (or use the very
        // group) being read around it: it is resolved once that is complete.
        if (!e->global)
            deferred_.push_back({e, {n, d}});
        else
            e->type = typeRef(d, n, "type", false, true);
    } else if (!typeKids.empty()) {
        // A simple type holds no elements and cannot lead back to the type around this element, so
        // it is built at once, for local elements too.
        if (isXsd(typeKids[0], "simpleType")) {
            e->type = buildSimpleType(d, typeKids[0], nullptr);
        } else if (!e->global) {
            // Likewise its own complex type, which may derive from the type around it.
            deferred_.push_back({e, {typeKids[0], d}});
        } else {
            e->type = buildComplexType(d, typeKids[0], nullptr);
        }
    }
    identityConstraints(d, n, e);
}

// Gives the element its identity and makes it visible in the schema, without reading its content.
// It tests comp and leaves state at 0, which is how globalElement knows that the content is still
// to be filled in.
ElementDecl *Compiler::elementShell(Global &g) {
    if (g.comp != nullptr) return static_cast<ElementDecl *>(g.comp);
    ElementDecl *e = s_->arena.make(s_->arena.elements);
    g.comp = e;
    e->global = true;
    e->name = collapseSpace(attrValue(g.node, "name"));
    e->ns = g.doc->targetNs;
    s_->elements[makeKey(e->ns, e->name)] = e;
    return e;
}

ElementDecl *Compiler::globalElement(Global &g) {
    ElementDecl *e = elementShell(g);
    // Returns the element also while it is being filled, so that a reference met during its own
    // reading ends here instead of recursing.
    if (g.state != 0) return e;
    g.state = 1;
    for (const char *bad : {"ref", "minOccurs", "maxOccurs", "form"})
        if (attr(g.node, bad) != nullptr)
            error(g.doc, g.node, XML_SCHEMAP_PARSE,
                  "A global element may not have the attribute '" + String(bad) + "' (s4s-att-not-allowed).");
    ++depth_;
    fillElement(g.doc, g.node, e);
    --depth_;
    // Written down and resolved in finish, because the head may be declared later or in another
    // document.
    if (attr(g.node, "substitutionGroup") != nullptr) heads_.push_back({e, {g.node, g.doc}});
    g.state = 2;
    return e;
}

ElementDecl *Compiler::localElement(DocCtx *d, xmlNodePtr n, Particle *) {
    ElementDecl *e = s_->arena.make(s_->arena.elements);
    e->name = collapseSpace(attrValue(n, "name"));
    if (xmlValidateNCName(xc(e->name.c_str()), 0) != 0) {
        error(d, n, XML_SCHEMAP_PARSE, "A local element needs a 'name' that is an NCName (src-element.2.1).");
        return nullptr;
    }
    bool hasForm = false;
    String form = collapseSpace(attrValue(n, "form", &hasForm));
    // The element's own 'form' wins over elementFormDefault; otherwise the element has no
    // namespace, whatever the target.
    if (hasForm ? form == "qualified" : d->qualifiedElements) e->ns = d->targetNs;
    for (const char *bad : {"substitutionGroup", "final", "abstract"})
        if (attr(n, bad) != nullptr)
            error(d, n, XML_SCHEMAP_PARSE,
                  "A local element may not have the attribute '" + String(bad) + "' (s4s-att-not-allowed).");
    fillElement(d, n, e);
    // No type given means anyType. An element with a local complex type also comes through here,
    // as that type has been put off: anyType is its placeholder until buildDeferred sets the real
    // one. With a 'type' attribute the type stays null until then.
    if (e->type == nullptr && attr(n, "type") == nullptr) e->type = s_->anyType;
    return e;
}

// Turns one item of a content model into a particle. Null means that the item cannot be used and
// the reason has been reported; the enclosing group gives up as well, since a model with a gap
// would accept or refuse the wrong documents.
Particle *Compiler::particle(DocCtx *d, xmlNodePtr n, bool) {
    if (depth_ > kMaxNesting) {
        error(d, n, XML_SCHEMAP_PARSE, "Model groups nest too deeply.");
        return nullptr;
    }
    if (isXsd(n, "element")) {
        Particle *p = s_->arena.make(s_->arena.particles);
        p->kind = Particle::Kind::Element;
        if (!occurs(d, n, p)) return nullptr;
        if (attr(n, "ref") != nullptr) {
            for (const char *bad : {"name", "type", "nillable", "default", "fixed", "form", "block"})
                if (attr(n, bad) != nullptr) {
                    error(d, n, XML_SCHEMAP_PARSE,
                          "An element reference may not have the attribute '" + String(bad) + "' (src-element.2.2).");
                    return nullptr;
                }
            // Leaves at the first child found, so this loop is a test for having children at all.
            for (xmlNodePtr c : kids(n)) {
                (void)c;
                error(d, n, XML_SCHEMAP_PARSE, "An element reference may not have content (src-element.2.2).");
                return nullptr;
            }
            Key k;
            Global *g = lookup(gElems_, d, n, "ref", k, "element declaration");
            if (g == nullptr) return nullptr;
            // Takes the shell alone. Reading the referenced element here could lead back to the
            // group or type under construction.
            p->elem = elementShell(*g);
        } else {
            p->elem = localElement(d, n, p);
        }
        if (p->elem == nullptr) return nullptr;
        return p;
    }
    if (isXsd(n, "any")) {
        Particle *p = s_->arena.make(s_->arena.particles);
        p->kind = Particle::Kind::Wildcard;
        if (!occurs(d, n, p)) return nullptr;
        p->wc = wildcard(d, n);
        return p;
    }
    if (isXsd(n, "group")) {
        Particle *p = s_->arena.make(s_->arena.particles);
        if (!occurs(d, n, p)) return nullptr;
        Key k;
        Global *g = lookup(gGroups_, d, n, "ref", k, "model group");
        GroupDef *gd = g != nullptr ? group(*g) : nullptr;
        if (gd == nullptr || gd->particle == nullptr) return nullptr;
        // A reference is a particle of its own with its own counts, holding a copy of the
        // definition's kind and its list of child pointers. Two references to one group can
        // therefore occur differently, while the children themselves are shared and must not be
        // changed.
        p->kind = gd->particle->kind;
        p->children = gd->particle->children;
        if (p->kind == Particle::Kind::All && (p->min > 1 || p->max != 1)) {
            error(d, n, XML_SCHEMAP_COMPONENT,
                  "A reference to an all group must have maxOccurs 1 and minOccurs 0 or 1 (cos-all-limited.1.2).");
            return nullptr;
        }
        return p;
    }
    if (isXsd(n, "sequence") || isXsd(n, "choice") || isXsd(n, "all")) {
        ++depth_;
        Particle *p = groupParticle(d, n);
        --depth_;
        return p;
    }
    error(d, n, XML_SCHEMAP_PARSE, "This element is not allowed in a content model (s4s-elt-invalid-content).");
    return nullptr;
}

// Reads sequence, choice or all with its children. The first child that fails makes the whole
// group fail, so one refusal is reported and not a chain of follow-up errors.
Particle *Compiler::groupParticle(DocCtx *d, xmlNodePtr n) {
    Particle *p = s_->arena.make(s_->arena.particles);
    p->kind = isXsd(n, "sequence") ? Particle::Kind::Sequence
              : isXsd(n, "choice") ? Particle::Kind::Choice
                                   : Particle::Kind::All;
    if (!occurs(d, n, p)) return nullptr;
    if (p->kind == Particle::Kind::All && (p->min > 1 || p->max != 1)) {
        error(d, n, XML_SCHEMAP_COMPONENT,
              "An all group must have maxOccurs 1 and minOccurs 0 or 1 (cos-all-limited).");
        return nullptr;
    }
    for (xmlNodePtr c : kids(n)) {
        if (p->kind == Particle::Kind::All && !isXsd(c, "element")) {
            error(d, c, XML_SCHEMAP_COMPONENT, "An all group may contain only elements (cos-all-limited.2).");
            return nullptr;
        }
        if (isXsd(c, "all")) {
            error(d, c, XML_SCHEMAP_COMPONENT,
                  "An all group may appear only as the whole content of a type (cos-all-limited.1).");
            return nullptr;
        }
        Particle *k = particle(d, c, false);
        if (k == nullptr) return nullptr;
        // max is -1 for unbounded, so both tests are needed: the first catches unbounded, the
        // second a count above 1.
        if (p->kind == Particle::Kind::All && (k->max < 0 || k->max > 1)) {
            error(d, c, XML_SCHEMAP_COMPONENT,
                  "An element in an all group may occur at most once (cos-all-limited.2).");
            return nullptr;
        }
        // The check before looked at the element name; this one catches a reference to a group
        // that turned out to be an all group, known after the reference was resolved.
        if (k->kind == Particle::Kind::All) {
            error(d, c, XML_SCHEMAP_COMPONENT,
                  "An all group may appear only as the whole content of a type (cos-all-limited.1.2).");
            return nullptr;
        }
        if (k->max == 0) continue;  // matches nothing, so it takes no part in the model
        p->children.push_back(k);
    }
    return p;
}

// A particle that can match nothing at all, treated as no content.
bool emptyParticle(const Particle *p) {
    if (p == nullptr) return true;
    if (p->max == 0) return true;
    if (p->kind == Particle::Kind::Element || p->kind == Particle::Kind::Wildcard) return false;
    // A sequence or all without children matches the empty content and counts as empty. A choice
    // without children offers no alternative to match, not even the empty one, so it is no empty
    // content and has to stay in the model.
    if (p->kind != Particle::Kind::Choice && p->children.empty()) return true;
    for (auto *c : p->children)
        if (!emptyParticle(c)) return false;
    // Reached when all the children are empty: true for a sequence, an all, and a choice with at
    // least one child; false for a choice without children.
    return p->kind != Particle::Kind::Choice || !p->children.empty();
}

// Reads a complex type into t, or into a new component when t is null. There are three forms:
// simpleContent, complexContent, and the shorthand, which restricts anyType. For the first two,
// the content is settled first, then the attributes are merged with the base's, then the
// wildcards. Null means refused and reported.
Type *Compiler::buildComplexType(DocCtx *d, xmlNodePtr n, Type *t) {
    if (t == nullptr) t = s_->arena.make(s_->arena.types);
    t->simple = false;
    t->line = static_cast<int>(xmlGetLineNo(n));
    // Entered before anything can fail. An abandoned type does no harm in the list, as checkType
    // passes over a type without a particle, and the error count already makes the schema fail.
    complexTypes_.push_back(t);
    String ab = collapseSpace(attrValue(n, "abstract"));
    t->abstract = ab == "true" || ab == "1";
    t->final = derivationSet(d, n, "final", d->finalDefault & (kExtension | kRestriction),
                             kExtension | kRestriction);
    t->block = derivationSet(d, n, "block", d->blockDefault & (kExtension | kRestriction),
                             kExtension | kRestriction);
    String mx = collapseSpace(attrValue(n, "mixed"));
    bool mixed = mx == "true" || mx == "1";
    Vector<xmlNodePtr> items = kids(n);
    if (!items.empty() && (isXsd(items[0], "simpleContent") || isXsd(items[0], "complexContent"))) {
        xmlNodePtr cc0 = items[0];
        if (items.size() > 1) {
            error(d, items[1], XML_SCHEMAP_PARSE,
                  "Nothing may follow simpleContent or complexContent (s4s-elt-must-match).");
            return nullptr;
        }
        bool simpleContent = isXsd(cc0, "simpleContent");
        String cm = collapseSpace(attrValue(cc0, "mixed"));
        // 'mixed' on complexContent overrides the one on complexType: mixed="false" inside a type
        // marked mixed="true" gives element-only content.
        if (!cm.empty()) mixed = cm == "true" || cm == "1";
        Vector<xmlNodePtr> der = kids(cc0);
        if (der.size() != 1 || !(isXsd(der[0], "extension") || isXsd(der[0], "restriction"))) {
            error(d, cc0, XML_SCHEMAP_PARSE, "Exactly one extension or restriction is needed (s4s-elt-must-match).");
            return nullptr;
        }
        xmlNodePtr dn = der[0];
        bool ext = isXsd(dn, "extension");
        // The base must be known and complete: its content, attributes and wildcard are all read
        // below. An unknown base is thus an error and a base still being built is a circular
        // derivation.
        Type *base = typeRef(d, dn, "base", true);
        if (base == nullptr) return nullptr;
        inheritMissing(t, base);
        t->base = base;
        t->derivation = ext ? kExtension : kRestriction;
        if (base->final & t->derivation) {
            error(d, dn, XML_SCHEMAP_COMPONENT,
                  "The base type '" + base->name + "' is final for " + (ext ? "extension" : "restriction") +
                      " (cos-ct-extends.1.1, derivation-ok-restriction.1).");
            return nullptr;
        }
        Vector<xmlNodePtr> rest = kids(dn);
        size_t i = 0;
        if (simpleContent) {
            t->content = Type::Content::Simple;
            if (ext) {
                if (base->simple) {
                    t->dt = base->dt;
                } else if (base->content == Type::Content::Simple) {
                    t->dt = base->dt;
                } else {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The base of a simple content extension must be a simple type or a complex type with simple content (src-ct.2.1).");
                    return nullptr;
                }
            } else {
                if (base->simple || base == s_->anyType) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The base of a simple content restriction must be a complex type with simple content (src-ct.2.1, derivation-ok-restriction.5.1).");
                    return nullptr;
                }
                if (base->content != Type::Content::Simple && base->content != Type::Content::Mixed) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The base type does not have simple content (src-ct.2.2).");
                    return nullptr;
                }
                // A mixed base has no datatype of its own, so the values start from anySimpleType
                // and are narrowed by the inline simple type or the facets.
                st::Type *baseDt = base->dt != nullptr ? base->dt : st::builtin("anySimpleType");
                if (i < rest.size() && isXsd(rest[i], "simpleType")) {
                    Type *inner = buildSimpleType(d, rest[i], nullptr);
                    if (inner == nullptr) return nullptr;
                    // The new content type narrows the base's, it does not replace it.
                    if (base->dt != nullptr && !inner->missing &&
                        !simpleDerivedOk(inner->dt, base->dt) &&
                        std::strcmp(st::name(base->dt) != nullptr ? st::name(base->dt) : "",
                                    "anySimpleType") != 0) {
                        error(
                            d, rest[i], XML_SCHEMAP_COMPONENT,
                            "The simple type is not derived from the content type of the base type "
                            "(derivation-ok-restriction.5.1.1).");
                        return nullptr;
                    }
                    baseDt = inner->dt;
                    ++i;
                }
                Vector<st::Facet> facets;
                for (; i < rest.size(); ++i) {
                    xmlNodePtr f = rest[i];
                    // Facets end where the attributes begin. The index stays on that element, and
                    // the attribute part further down starts from it.
                    if (isXsd(f, "attribute") || isXsd(f, "attributeGroup") || isXsd(f, "anyAttribute")) break;
                    st::Facet fc;
                    fc.name = cc(f->name);
                    fc.value = attrValue(f, "value");
                    fc.fixed = attrValue(f, "fixed") == "true";
                    facets.push_back(std::move(fc));
                }
                // Nothing was narrowed, so the base's datatype is shared. It must not go to own,
                // because it has its owner already and would be released twice.
                if (facets.empty() && baseDt == base->dt) {
                    t->dt = baseDt;
                } else {
                    String msg;
                    st::NsLookup lk;
                    t->dt = st::restrictType(baseDt, t->name.empty() ? nullptr : t->name.c_str(), facets, lk, msg);
                    if (t->dt == nullptr) {
                        error(d, dn, XML_SCHEMAP_COMPONENT, msg + " (cos-applicable-facets).");
                        return nullptr;
                    }
                    own(t->dt);
                }
            }
        } else {
            if (base->simple) {
                error(d, dn, XML_SCHEMAP_COMPONENT,
                      "The base of complex content must be a complex type (src-ct.1).");
                return nullptr;
            }
            Particle *own = nullptr;
            if (i < rest.size() && !(isXsd(rest[i], "attribute") || isXsd(rest[i], "attributeGroup") ||
                                     isXsd(rest[i], "anyAttribute"))) {
                own = particle(d, rest[i], true);
                if (own == nullptr) return nullptr;
                ++i;
            }
            // An empty sequence is treated as no content at all, so <xs:sequence/> and leaving the
            // model out lead to the same Empty or Mixed content below.
            if (emptyParticle(own)) own = nullptr;
            if (ext) {
                // Extension appends the new particle after the base's.
                if (base->content == Type::Content::Simple) {
                    if (own != nullptr) {
                        error(d, dn, XML_SCHEMAP_COMPONENT,
                              "A type with simple content cannot be extended with elements (cos-ct-extends.1.4).");
                        return nullptr;
                    }
                    t->content = Type::Content::Simple;
                    t->dt = base->dt;
                } else if (own == nullptr) {
                    // An extension that adds no elements takes over the base's content, so it
                    // cannot turn element-only content into mixed. An empty base has no such
                    // content to keep and may become mixed.
                    if (mixed && base->content == Type::Content::Elements) {
                        error(d, dn, XML_SCHEMAP_COMPONENT,
                              "An extension must keep the base type's element-only content (cos-ct-extends.1.4.3.2.2.1).");
                        return nullptr;
                    }
                    // Shares the base's particle instead of copying it; particles must therefore
                    // stay unchanged once a type holds them.
                    t->particle = base->particle;
                    t->content = base->content;
                    if (mixed && base->content == Type::Content::Empty) t->content = Type::Content::Mixed;
                } else if (base->particle == nullptr) {
                    t->particle = own;
                    t->content = mixed ? Type::Content::Mixed : Type::Content::Elements;
                } else {
                    if (base->particle->kind == Particle::Kind::All || own->kind == Particle::Kind::All) {
                        error(d, dn, XML_SCHEMAP_COMPONENT,
                              "An all group cannot be extended, nor extend another group (cos-all-limited.1.2).");
                        return nullptr;
                    }
                    // A base of (a, b) extended by (c) becomes a sequence of two: the base's
                    // particle, then the new one. Nesting keeps the occurrence counts of both
                    // parts, which joining the children into one list would lose.
                    Particle *seq = s_->arena.make(s_->arena.particles);
                    seq->kind = Particle::Kind::Sequence;
                    seq->children.push_back(base->particle);
                    seq->children.push_back(own);
                    t->particle = seq;
                    t->content = base->content == Type::Content::Mixed ? Type::Content::Mixed : Type::Content::Elements;
                }
                // Mixed and element-only content cannot be combined, whichever of the two is the
                // base's. An extension without elements of its own has been judged above.
                if (base->particle != nullptr && own != nullptr &&
                    (base->content == Type::Content::Mixed) != mixed) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "An extension must keep the base type's mixed or element-only content (cos-ct-extends.1.4.3.2.2.1).");
                    return nullptr;
                }
            } else {
                // A restriction states its whole content anew, so nothing is taken from the base's
                // model. An absent model means empty content, not the base's.
                t->particle = own;
                t->content = own == nullptr ? (mixed ? Type::Content::Mixed : Type::Content::Empty)
                                            : (mixed ? Type::Content::Mixed : Type::Content::Elements);
                if (mixed && base->content != Type::Content::Mixed && base != s_->anyType) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "A restriction of element-only content may not be mixed (derivation-ok-restriction.5.4.1.2).");
                    return nullptr;
                }
                if (own != nullptr && base->particle == nullptr) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "A restriction of empty content may not have elements (derivation-ok-restriction.5.3).");
                    return nullptr;
                }
                if (base != s_->anyType && base->content == Type::Content::Simple) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "A type with simple content cannot be restricted to complex content (derivation-ok-restriction.5).");
                    return nullptr;
                }
                // Compared once every component is complete.
                if (base != s_->anyType) restrictions_.push_back({t, {dn, d}});
            }
        }
        // What is left after the content: just attributes, attribute groups and anyAttribute can
        // stand here, and attributeContent refuses anything else.
        Vector<xmlNodePtr> attrs(rest.begin() + static_cast<long>(i), rest.end());
        if (!attributeContent(d, n, attrs, t->attrUses, t->attrWildcard)) return nullptr;
        // Uses inherited from the base, unless redeclared (or prohibited) here.
        Vector<AttrUse *> own = t->attrUses;
        // The list is put together again, with the base's uses first and this type's own after
        // them. A base with a and b, restricted by redeclaring b and prohibiting a, ends with the
        // new b alone.
        t->attrUses.clear();
        for (AttrUse *u : base->attrUses) {
            bool replaced = false;
            for (AttrUse *o : own) replaced |= o->decl->name == u->decl->name && o->decl->ns == u->decl->ns;
            // attributeContent leaves prohibited uses out of its result, so the nodes are read
            // once more to find which inherited attributes they remove. An extension cannot remove
            // any, hence the test.
            if (!ext && !replaced) {
                for (xmlNodePtr a : attrs)
                    if (isXsd(a, "attribute") && collapseSpace(attrValue(a, "use")) == "prohibited") {
                        String nm = collapseSpace(attrValue(a, "name"));
                        if (nm.empty()) {
                            String ns, local;
                            if (resolveQName(d, a, attrValue(a, "ref"), ns, local) && local == u->decl->name && ns == u->decl->ns)
                                replaced = true;
                        } else if (nm == u->decl->name) {
                            replaced = true;
                        }
                    }
            }
            if (ext && replaced) {
                error(d, dn, XML_SCHEMAP_COMPONENT,
                      "The attribute '" + u->decl->name + "' is already declared in the base type (ct-props-correct.4).");
                return nullptr;
            }
            if (!replaced) t->attrUses.push_back(u);
        }
        for (AttrUse *o : own) {
            if (!ext) {
                // The use of the same attribute in the base, if there is one. The checks that
                // follow compare the two, because whatever the restriction accepts, the base must
                // accept as well.
                AttrUse *bu = nullptr;
                for (AttrUse *u : base->attrUses)
                    if (o->decl->name == u->decl->name && o->decl->ns == u->decl->ns) bu = u;
                // An attribute new to the restriction is acceptable when the base would have let
                // it through its wildcard, or when the base is anyType.
                if (bu == nullptr && base != s_->anyType &&
                    (base->attrWildcard == nullptr || !base->attrWildcard->allows(o->decl->ns))) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The attribute '" + o->decl->name +
                              "' is neither in the base type nor allowed by its wildcard (derivation-ok-restriction.2.2).");
                    return nullptr;
                }
                if (bu != nullptr && bu->vc.present && bu->vc.fixed &&
                    (!o->vc.present || !o->vc.fixed ||
                     !sameValue(bu->decl->type, o->vc.value, bu->vc.value))) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The attribute '" + o->decl->name + "' must keep the base type's fixed value (derivation-ok-restriction.2.1.3).");
                    return nullptr;
                }
                // Passes over cases that prove nothing: the same type on both sides, a base type
                // that allows everything, and types standing in for missing ones, whose absence is
                // reported elsewhere.
                if (bu != nullptr && bu->decl->type != nullptr && o->decl->type != nullptr &&
                    bu->decl->type != o->decl->type && bu->decl->type != s_->anySimpleType &&
                    bu->decl->type->dt != nullptr && o->decl->type->dt != nullptr &&
                    !o->decl->type->missing && !bu->decl->type->missing &&
                    !simpleDerivedOk(o->decl->type->dt, bu->decl->type->dt)) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The type of the attribute '" + o->decl->name +
                              "' is not derived from its type in the base type "
                              "(derivation-ok-restriction.2.1.1).");
                    return nullptr;
                }
                // An optional attribute may become required, but not the other way round: an
                // instance without it would be valid here and invalid for the base.
                if (bu != nullptr && bu->required && !o->required) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The attribute '" + o->decl->name + "' is required in the base type (derivation-ok-restriction.3).");
                    return nullptr;
                }
            }
            t->attrUses.push_back(o);
        }
        // Inherited uses are kept by default and redeclared ones were compared above, so what this
        // catches is a required attribute that was prohibited.
        if (!ext) {
            for (AttrUse *u : base->attrUses) {
                if (!u->required) continue;
                bool kept = false;
                for (AttrUse *x : t->attrUses) kept |= x->decl->name == u->decl->name && x->decl->ns == u->decl->ns;
                if (!kept) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The required attribute '" + u->decl->name + "' of the base type is missing (derivation-ok-restriction.3).");
                    return nullptr;
                }
            }
        }
        // An extension passes the base's wildcard on. A restriction does not: without an
        // anyAttribute of its own it admits no attributes beyond those it lists.
        if (ext && base->attrWildcard != nullptr) {
            if (t->attrWildcard == nullptr) {
                t->attrWildcard = base->attrWildcard;
            } else {
                // Extension allows what either allows; the new wildcard's processing wins.
                Wildcard *u = s_->arena.make(s_->arena.wildcards);
                bool expressible = true;
                *u = unionWildcards(*t->attrWildcard, *base->attrWildcard, &expressible);
                if (!expressible) {
                    error(d, dn, XML_SCHEMAP_COMPONENT,
                          "The attribute wildcards of the type and of its base have no expressible "
                          "union "
                          "(cos-aw-union, cos-ct-extends.1.3).");
                    return nullptr;
                }
                u->process = t->attrWildcard->process;
                t->attrWildcard = u;
            }
        }
        if (!ext && t->attrWildcard != nullptr && base != s_->anyType && base->attrWildcard != nullptr) {
            // The new wildcard must admit no more than the base's: {urn:a} fits within not urn:b,
            // and a negation fits within the same negation. A negation within a set does not,
            // since it admits endlessly many names.
            const Wildcard &r = *t->attrWildcard, &b = *base->attrWildcard;
            bool subset = b.kind == Wildcard::Kind::Any ||
                          (r.kind == Wildcard::Kind::Set &&
                           std::all_of(r.set.begin(), r.set.end(), [&](const String &x) { return b.allows(x); })) ||
                          (r.kind == Wildcard::Kind::Not && b.kind == Wildcard::Kind::Not && r.notNs == b.notNs);
            // Orders the ways of checking from skip (0) through lax (1) to strict (2). A
            // restriction may check more closely than its base but not less: strict over lax
            // passes, skip over lax is refused.
            auto strength = [](Process p) { return p == Process::Strict ? 2 : p == Process::Lax ? 1 : 0; };
            if (!subset || strength(r.process) < strength(b.process)) {
                error(d, dn, XML_SCHEMAP_COMPONENT,
                      "The attribute wildcard is not a subset of the base type's, or is processed more loosely (derivation-ok-restriction.4.2, 4.3).");
                return nullptr;
            }
        }
        if (!ext && t->attrWildcard != nullptr && base != s_->anyType &&
            base->attrWildcard == nullptr) {
            error(d, dn, XML_SCHEMAP_COMPONENT,
                  "A restriction may not add an attribute wildcard its base lacks (derivation-ok-restriction.4.1).");
            return nullptr;
        }
        return t;
    }
    // The shorthand: a restriction of anyType.
    t->base = s_->anyType;
    t->derivation = kRestriction;
    size_t i = 0;
    Particle *own = nullptr;
    if (i < items.size() && !(isXsd(items[i], "attribute") || isXsd(items[i], "attributeGroup") ||
                              isXsd(items[i], "anyAttribute"))) {
        own = particle(d, items[i], true);
        if (own == nullptr) return nullptr;
        ++i;
    }
    if (emptyParticle(own)) own = nullptr;
    t->particle = own;
    t->content = own == nullptr ? (mixed ? Type::Content::Mixed : Type::Content::Empty)
                                : (mixed ? Type::Content::Mixed : Type::Content::Elements);
    Vector<xmlNodePtr> attrs(items.begin() + static_cast<long>(i), items.end());
    // Just what is written here counts. anyType has a lax attribute wildcard, but this form does
    // not inherit it, so a type without anyAttribute admits the listed attributes alone.
    if (!attributeContent(d, n, attrs, t->attrUses, t->attrWildcard)) return nullptr;
    return t;
}

// Builds the two roots of the type hierarchy. It must run before a document is read, as
// references, defaults and base pointers all lead to s_->anyType and s_->anySimpleType.
void Compiler::anyType() {
    Type *any = s_->arena.make(s_->arena.types);
    any->simple = false;
    any->builtinComplex = true;
    any->name = "anyType";
    any->ns = kXsdNs;
    any->content = Type::Content::Mixed;
    Wildcard *w = s_->arena.make(s_->arena.wildcards);
    w->process = Process::Lax;
    Particle *wp = s_->arena.make(s_->arena.particles);
    wp->kind = Particle::Kind::Wildcard;
    wp->wc = w;
    // Any elements in any number with text between them, checked where a declaration is found. The
    // same wildcard object serves for elements and attributes.
    wp->min = 0;
    wp->max = -1;
    Particle *seq = s_->arena.make(s_->arena.particles);
    seq->kind = Particle::Kind::Sequence;
    seq->children.push_back(wp);
    any->particle = seq;
    any->attrWildcard = w;
    s_->anyType = any;
    s_->types[makeKey(kXsdNs, "anyType")] = any;
    Type *ast = s_->arena.make(s_->arena.types);
    ast->simple = true;
    ast->name = "anySimpleType";
    ast->ns = kXsdNs;
    ast->dt = st::builtin("anySimpleType");
    // Makes anyType the end of every simple type's chain of bases as well, so the walk in finish
    // finds it from either kind of type.
    ast->base = any;
    s_->anySimpleType = ast;
    s_->types[makeKey(kXsdNs, "anySimpleType")] = ast;
}

// Element Declarations Consistent: one name, one type, within a content model.
void Compiler::checkConsistent(Type *t) {
    // Visits the whole model with a stack and remembers the type first seen for each element name.
    // The order of the visit decides at most which of two clashing elements is named.
    if (t->particle == nullptr) return;
    Table<Type *> seen;
    Vector<const Particle *> todo{t->particle};
    while (!todo.empty()) {
        const Particle *p = todo.back();
        todo.pop_back();
        if (p->kind == Particle::Kind::Element) {
            // Types are compared by pointer. Two uses of xs:int pass, because builtinSimpleType
            // gives out one component per name, while two local types written out alike are
            // different types and are refused. One clash is reported per type.
            auto [it, fresh] = seen.emplace(makeKey(p->elem->ns, p->elem->name), p->elem->type);
            if (!fresh && it->second != p->elem->type) {
                ++errors_;
                String msg = "In the content model of the type '" + (t->name.empty() ? String("(local)") : t->name) +
                             "', the element '" + p->elem->name +
                             "' is declared with different types (cos-element-consistent).";
                sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT,
                               false, in_.url, t->line, nullptr, nullptr, msg);
                return;
            }
        }
        for (auto *c : p->children) todo.push_back(c);
    }
}

void Compiler::checkType(Type *t) {
    // A type whose model exists has been checked. Simple types and types without particles have no
    // model to compile.
    if (t->simple || t->particle == nullptr || t->model != nullptr) return;
    String upa;
    // Room is made first, so that the compiled model gets its owner without a chance of push_back
    // throwing in between.
    s_->arena.models.reserve(s_->arena.models.size() + 1);
    t->model = compileModel(t->particle, upa);
    s_->arena.models.push_back(t->model);
    // compileModel gives its text when two particles could match the same element without looking
    // ahead. The model is kept by the arena even so, and the error makes run fail.
    if (!upa.empty()) {
        ++errors_;
        String msg = "The content model of the type '" + (t->name.empty() ? String("(local)") : t->name) +
                     "': " + upa + " (cos-nonambig).";
        sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_UPA, false,
                       in_.url, t->line, nullptr, nullptr, msg);
    }
    checkConsistent(t);
}

// The order of the steps matters. Components are built first: elements, substitution groups,
// attributes, types, groups, and last the types put off for local elements. After that come the
// checks comparing finished components: notations, keyrefs, redefinitions, content models,
// restrictions and value constraints.
void Compiler::finish() {
    // Substitution groups: every global element, then heads, then every
    // member known to each head up the chain.
    for (auto &[k, g] : gElems_) globalElement(g);
    for (auto &[e, at] : heads_) {
        // A head no schema document declares leaves the member a plain global element.
        String hns, hlocal;
        if (!resolveQName(at.second, at.first, attrValue(at.first, "substitutionGroup"), hns,
                          hlocal))
            continue;
        // Asked before lookup, which would make it an error. An unknown head is just a warning,
        // since the element can be used under its own name.
        if (gElems_.find(makeKey(hns, hlocal)) == gElems_.end()) {
            sendDiagnostic(
                in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_RESOLVE, true,
                at.second->url.c_str(), static_cast<int>(xmlGetLineNo(at.first)), at.first,
                cc(at.first->name),
                "Element '{" + String(kXsdNs) + "}element': The QName value '{" + hns + "}" +
                    hlocal +
                    "' of the attribute 'substitutionGroup' does not resolve to an element "
                    "declaration; the element has no substitution group (src-resolve).");
            continue;
        }
        Key k;
        Global *g = lookup(gElems_, at.second, at.first, "substitutionGroup", k, "element declaration");
        if (g == nullptr) continue;
        // All global elements were filled in the loop above, so this returns at once and does not
        // append to heads_ while it is being iterated.
        e->substHead = globalElement(*g);
        // An element without a type takes its head's. If c substitutes b and b substitutes a, and
        // c comes first, b has no type yet and c stays without one; the second pass over heads_
        // below then gives it b's.
        if (e->type == nullptr && attr(at.first, "type") == nullptr) e->type = e->substHead->type;
    }
    for (auto &[k, g] : gElems_) {
        ElementDecl *e = globalElement(g);
        // Just for elements without a head. The members of a substitution group wait for the next
        // loop, because anyType set here would hide the type of their head.
        if (e->type == nullptr && e->substHead == nullptr) e->type = s_->anyType;
    }
    for (auto &[e, at] : heads_) {
        if (e->type == nullptr && e->substHead != nullptr) e->type = e->substHead->type;
        if (e->type == nullptr) e->type = s_->anyType;
    }
    for (auto &[e, at] : heads_) {
        int guard = 0;
        // Walks from the direct head to the heads above it, because a member may stand in for each
        // of them. The guard ends the walk when the chain runs into a circle that does not contain
        // e itself, which the test for h == e would not see.
        for (ElementDecl *h = e->substHead; h != nullptr && guard < kMaxNesting; h = h->substHead, ++guard) {
            if (h == e) {
                error(at.second, at.first, XML_SCHEMAP_COMPONENT,
                      "The substitution group of '" + e->name + "' is circular (e-props-correct.6).");
                break;
            }
            // The member's type must derive from the head's, and not by a blocked or final method.
            int method = 0;
            bool derives = false;
            for (Type *x = e->type; x != nullptr; x = x->base) {
                if (x == h->type) {
                    derives = true;
                    break;
                }
                // Gathers the methods used on the way from the member's type up to the head's. For
                // a type D extending the head's type B, D adds kExtension and the next step finds
                // B, so method holds that one bit when it is compared with final and block.
                method |= x->derivation;
                if (x == s_->anyType) break;
            }
            // The chain of bases is too coarse for built-in types, which all point straight to
            // anySimpleType, so xs:int under a head of xs:integer is found through the datatypes.
            // When the head's type is a union, deriving from one of its members is enough.
            if (!derives && e->type != nullptr && h->type != nullptr && e->type->simple && h->type->simple &&
                e->type->dt != nullptr && h->type->dt != nullptr) {
                derives = st::derivesFrom(e->type->dt, h->type->dt);
                for (int i = 0; !derives && i < st::memberCount(h->type->dt); ++i)
                    derives = st::derivesFrom(e->type->dt, st::memberAt(h->type->dt, i));
            }
            // An error for the direct head alone. Further up, a mismatch just ends the walk, so
            // the member is not entered there and the fault is not reported once for each level.
            if (!derives && h->type != s_->anyType) {
                if (h == e->substHead)
                    error(at.second, at.first, XML_SCHEMAP_COMPONENT,
                          "The type of '" + e->name + "' does not derive from the type of its substitution group head '" +
                              h->name + "' (e-props-correct.4).");
                break;
            }
            if (h == e->substHead && (method & h->final)) {
                error(at.second, at.first, XML_SCHEMAP_COMPONENT,
                      "The head '" + h->name + "' is final for the derivation of the type of '" + e->name +
                          "' (e-props-correct.4).");
                break;
            }
            // Substitution can be barred by the head itself, by the head for the methods used, or
            // by the head's type for them. A barred or abstract member is left out of this head's
            // list, but the walk goes on, as heads higher up have settings of their own.
            bool blocked = (h->block & kSubstitution) || (h->block & method) ||
                           (h->type != nullptr && (h->type->block & method));
            if (!blocked && !e->abstract) h->substMembers.push_back(e);
        }
    }
    for (auto &[k, g] : gAttrs_) globalAttr(g);
    for (auto &[k, g] : gTypes_) {
        // Types nobody referred to are built here, so that their errors are found as well. Types
        // built earlier return from their state and are merely entered in the schema; those that
        // failed are left out.
        Type *t = buildGlobalType(g, false, g.node);
        if (t != nullptr) s_->types[makeKey(t->ns, t->name)] = t;
    }
    for (auto &[k, g] : gGroups_) group(g);
    for (auto &[k, g] : gAttrGroups_) attrGroup(g);
    // Has to come after the globals, whose building fills the list, and before the checks: reading
    // these types can still add complex types, restrictions, keyrefs and notation values to the
    // lists examined below.
    buildDeferred();
    for (auto &[k, g] : gNotations_) {
        Notation *no = s_->arena.make(s_->arena.notations);
        no->name = collapseSpace(attrValue(g.node, "name"));
        no->ns = g.doc->targetNs;
        bool hp = false, hs = false;
        no->pub = attrValue(g.node, "public", &hp);
        no->sys = attrValue(g.node, "system", &hs);
        if (!hp && !hs)
            error(g.doc, g.node, XML_SCHEMAP_COMPONENT, "A notation needs 'public' or 'system' (n-props-correct).");
        s_->notations[k] = no;
    }
    for (auto &[d, f] : notationValues_) {
        String ns, local;
        if (!resolveQName(d, f, attrValue(f, "value"), ns, local)) continue;
        if (s_->notations.find(makeKey(ns, local)) == s_->notations.end())
            error(d, f, XML_SCHEMAP_RESOLVE,
                  "The enumeration value '" + collapseSpace(attrValue(f, "value")) +
                      "' names no declared notation (enumeration-valid-restriction).");
    }
    for (auto &[ic, d] : keyrefs_) {
        auto it = s_->idcs.find(ic->referName);
        // A keyref must refer to a key or unique constraint. One that names another keyref is
        // treated like a name that does not exist.
        if (it == s_->idcs.end() || it->second->kind == IdentityConstraint::Kind::KeyRef) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_RESOLVE, false,
                           d->url.c_str(), 0, nullptr, nullptr,
                           "The keyref '" + ic->name + "' refers to '" + ic->referName +
                               "', which is not a key or unique constraint (src-resolve, c-props-correct.1).");
            continue;
        }
        ic->refer = it->second;
        // Fields are matched by position, so a keyref with two fields cannot refer to a key with
        // three.
        if (ic->refer->fields.size() != ic->fields.size()) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           d->url.c_str(), 0, nullptr, nullptr,
                           "The keyref '" + ic->name + "' has not as many fields as the key it refers to (c-props-correct.2).");
        }
    }
    for (auto &[now, before] : groupRestrictions_) {
        // The replaced group is not in the table any more, so it may not have been built until
        // now; group builds it when needed and returns the finished one otherwise. A side that
        // failed is skipped, having been reported.
        GroupDef *a = group(*now), *b = group(*before);
        String why;
        if (a != nullptr && b != nullptr && a->particle != nullptr && b->particle != nullptr &&
            !particleRestricts(a->particle, b->particle, s_->anyType, why))
            error(now->doc, now->node, XML_SCHEMAP_COMPONENT,
                  "The redefined group is not a restriction of the group it replaces: " + why + " (src-redefine.6.2.2).");
    }
    // The same rules as for attributes in a restricted complex type, applied to a redefined group:
    // a fixed value stays, types derive from the old ones, attributes new to the group need the
    // old wildcard's consent, and required ones stay required. One message covers the whole group.
    for (auto &[now, before] : attrGroupRestrictions_) {
        AttrGroupDef *a = attrGroup(*now), *b = attrGroup(*before);
        if (a == nullptr || b == nullptr) continue;
        bool ok = true;
        for (AttrUse *u : a->uses) {
            bool found = false;
            for (AttrUse *o : b->uses) {
                if (o->decl->name != u->decl->name || o->decl->ns != u->decl->ns) continue;
                found = true;
                const Type *ot = o->decl->type, *ut = u->decl->type;
                if (ot != nullptr && ut != nullptr && ot != ut && ot != s_->anySimpleType &&
                    ot->dt != nullptr && ut->dt != nullptr && !ot->missing && !ut->missing &&
                    !simpleDerivedOk(ut->dt, ot->dt))
                    ok = false;
                if (o->vc.present && o->vc.fixed &&
                    (!u->vc.present || !u->vc.fixed || !sameValue(ot, u->vc.value, o->vc.value)))
                    ok = false;
            }
            if (!found && (b->wildcard == nullptr || !b->wildcard->allows(u->decl->ns))) ok = false;
        }
        for (AttrUse *o : b->uses) {
            if (!o->required) continue;
            bool kept = false;
            for (AttrUse *u : a->uses) kept |= o->decl->name == u->decl->name && o->decl->ns == u->decl->ns && u->required;
            if (!kept) ok = false;
        }
        if (a->wildcard != nullptr && b->wildcard == nullptr) ok = false;
        if (!ok)
            error(now->doc, now->node, XML_SCHEMAP_COMPONENT,
                  "The redefined attribute group is not a restriction of the one it replaces (src-redefine.7.2.2).");
    }
    checkType(s_->anyType);
    // Compiles the models once the deferred types are in. checkConsistent, called for each,
    // compares the element types and would find placeholders if this came earlier.
    for (size_t i = 0; i < complexTypes_.size(); ++i) checkType(complexTypes_[i]);
    for (auto &[t, at] : restrictions_) {
        Type *base = t->base;
        String why;
        // Removing all content is a valid restriction when the base could be empty anyway.
        // Otherwise the two models are compared, and why receives the reason; it stays empty in
        // the first case, which is how the message below knows which text to use.
        bool ok = t->particle == nullptr ? particleEmptiable(base->particle)
                                         : base->particle != nullptr &&
                                               particleRestricts(t->particle, base->particle, s_->anyType, why);
        if (!ok)
            error(at.second, at.first, XML_SCHEMAP_COMPONENT,
                  "The content model is not a valid restriction of the base type's: " +
                      (why.empty() ? String("the base requires content (derivation-ok-restriction.5)") : why) + ".");
    }
    // Values given by declarations must be valid for their types.
    for (auto &e : s_->arena.elements) {
        // Runs over the arena, so local elements are covered along with global ones. Elements
        // without a type were refused or left aside earlier.
        if (!e->vc.present || e->type == nullptr) continue;
        st::Type *dt = e->type->simple ? e->type->dt
                       : e->type->content == Type::Content::Simple ? e->type->dt
                                                                   : nullptr;
        if (dt == nullptr) {
            // Mixed content may carry a default, its text being free of any datatype, so there is
            // nothing to validate. Element-only and empty content have no place for a value and
            // are refused.
            bool emptiableMixed = e->type->content == Type::Content::Mixed;
            if (!e->type->simple && !emptiableMixed) {
                ++errors_;
                sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT,
                               false, in_.url, e->line, nullptr, nullptr,
                               "The element '" + e->name +
                                   "' has a value constraint but its type has neither simple nor mixed content (cos-valid-default.2.1).");
            }
            continue;
        }
        String msg;
        // The value may be a QName whose prefix is bound in the schema document, so it is
        // validated with the bindings at the element. The node pointers are still set here; run
        // clears them afterwards.
        st::NsLookup lk = nodeLookup(e->node);
        if (st::idKind(dt) != st::IdNone) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           in_.url, e->line, nullptr, nullptr,
                           "The element '" + e->name + "' of an ID type may not have a value constraint (e-props-correct.4).");
            continue;
        }
        if (st::validate(dt, xc(e->vc.value.c_str()), lk, msg, nullptr) != 0) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           in_.url, e->line, nullptr, nullptr,
                           "The value constraint of the element '" + e->name + "' is not valid: " + msg +
                               " (e-props-correct.2).");
        }
    }
    for (auto &u : s_->arena.uses) {
        // A use's own value constraint (a local attribute's lives on its use).
        if (!u->vc.present || u->decl == nullptr || u->decl->type == nullptr || u->decl->type->dt == nullptr ||
            (u->decl->vc.present && u->vc.value == u->decl->vc.value))
            continue;
        String msg;
        st::NsLookup lk = nodeLookup(u->node);
        // An ID has to be unique in a document, so a value supplied by the schema is refused
        // before its form is looked at; msg is then empty, and the report uses its own text in
        // place of a reason.
        if (st::idKind(u->decl->type->dt) == st::IdId ||
            st::validate(u->decl->type->dt, xc(u->vc.value.c_str()), lk, msg, nullptr) != 0) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           in_.url, 0, nullptr, nullptr,
                           "The value constraint of the attribute '" + u->decl->name + "' is not valid" +
                               (msg.empty() ? String(" for an ID") : ": " + msg) + " (a-props-correct.2, au-props-correct).");
        }
    }
    for (auto &a : s_->arena.attrs) {
        // Concerns global attributes: the value of a local attribute is stored on its use and was
        // checked in the loop above.
        if (!a->vc.present || a->type == nullptr || a->type->dt == nullptr) continue;
        String msg;
        st::NsLookup lk = nodeLookup(a->node);
        if (st::idKind(a->type->dt) == st::IdId) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           in_.url, 0, nullptr, nullptr,
                           "The attribute '" + a->name + "' of type ID may not have a value constraint (a-props-correct.3).");
            continue;
        }
        if (st::validate(a->type->dt, xc(a->vc.value.c_str()), lk, msg, nullptr) != 0) {
            ++errors_;
            sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_COMPONENT, false,
                           in_.url, 0, nullptr, nullptr,
                           "The value constraint of the attribute '" + a->name + "' is not valid: " + msg +
                               " (a-props-correct.2).");
        }
    }
}

// A missing type is an error where a content model holds an element of that
// type: the schema's own components could not be assembled. Elsewhere (a
// global declaration nothing refers to, a simple type only such declarations
// use) it is reported as a warning, and only an instance that needs it fails.
void Compiler::reportMissing() {
    // A table used as a set of names: the missing types that some element in a content model has.
    // It is filled from all element particles in the arena, so it must run after the deferred
    // types have been read.
    Table<char> needed;
    for (auto &p : s_->arena.particles)
        if (p->kind == Particle::Kind::Element && p->elem != nullptr && p->elem->type != nullptr &&
            p->elem->type->missing)
            needed.emplace(p->elem->type->missingName, 1);
    for (const MissingRef &m : missingRefs_) {
        String text = "The QName value '" + m.name + "' of the attribute '" + m.attrName +
                      "' does not resolve to a(n) type definition";
        // Judged by name, not by place: once a content model needs the type, each reference to it
        // is an error, also one that would have been a warning by itself.
        if (needed.count(m.name) != 0) {
            error(m.doc, m.at, XML_SCHEMAP_RESOLVE, text + " (src-resolve).");
            continue;
        }
        sendDiagnostic(in_.error, in_.warning, in_.data, XML_FROM_SCHEMASP, XML_SCHEMAP_RESOLVE,
                       true, m.doc->url.c_str(), static_cast<int>(xmlGetLineNo(m.at)), m.at,
                       cc(m.at->name),
                       "Element '{" + String(kXsdNs) + "}" + cc(m.at->name) + "': " + text +
                           "; what uses it cannot be validated (src-resolve).");
    }
}

// Runs the phases and says whether the schema may be used. False leaves a half-built schema
// behind, which compileSchema deletes.
bool Compiler::run() {
    anyType();
    DocCtx *root = nullptr;
    String url = in_.url != nullptr ? String(in_.url) : String();
    if (!loadDocument(url, in_.buffer, in_.size, nullptr, nullptr, nullptr, nullptr, false, &root) ||
        root == nullptr)
        return false;
    // The main document registers its globals last: the documents it includes, imports or
    // redefines did so while it was being read, so a name defined twice is reported at the later
    // place, in the main document.
    registerGlobals(root, false);
    // Registration follows the include order; redefinitions were registered as they were read.
    finish();
    reportMissing();
    // The schema documents go with the compiler; nothing may point into them.
    for (auto &e : s_->arena.elements) e->node = nullptr;
    // Global attributes got their node for the checks in finish. Cleared like the others, because
    // the trees are freed with the compiler while the schema lives on.
    for (auto &a : s_->arena.attrs) a->node = nullptr;
    for (auto &u : s_->arena.uses) u->node = nullptr;
    return errors_ == 0;
}

}  // namespace

// Compiled models, compiled paths and derived datatypes each need their own release function and
// are not freed by dropping the pointers. dts holds just what own handed over, so built-in
// datatypes are not released here.
Arena::~Arena() {
    for (auto *m : models) freeModel(m);
    for (auto *p : paths) freePaths(p);
    for (auto *t : dts) st::release(t);
}

// Returns a finished schema that the caller owns, or null after the reason has been reported. A
// schema with a counted error is not returned, however small the error.
xmlSchemaPtr compileSchema(const CompileInput &in) {
    xmlSchemaPtr s = nullptr;
    try {
        s = core::newObject<_xmlSchema>();
        Compiler c(in, s);
        // The schema is deleted while the compiler still exists. That works because the compiler's
        // destructor frees its own definitions and documents and does not look into the schema.
        if (!c.run()) {
            core::deleteObject(s);
            return nullptr;
        }
        return s;
    } catch (const std::bad_alloc &) {
        // When memory runs out, unwinding has destroyed the compiler before this point. The
        // half-built schema is still held by s, declared outside the try block so that it can be
        // deleted here. loadDocument throws the same exception when the parser fails for lack of
        // memory.
        core::deleteObject(s);
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_SCHEMASP, "compiling a schema");
        return nullptr;
    }
}

}  // namespace tessel::schemas
