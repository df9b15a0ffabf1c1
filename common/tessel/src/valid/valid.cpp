// DTD validation of a document tree: declarations, root, element content,
// attribute values, IDs and references, and the standalone constraint.
#include <tessel/valid.h>

#include <tessel/dict.h>
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/alloc.h"
#include "core/string_set.h"
#include "core/error_internal.h"
#include "core/limits.h"
#include "core/utf8.h"
#include "parser/internal.h"
#include "valid/content_model.h"

namespace tessel::valid {
namespace {

using core::String;
using core::Vector;

std::string_view sv(const xmlChar *s) {
    return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}
const char *cs(const xmlChar *s) {
    return s ? reinterpret_cast<const char *>(s) : "";
}

// Qualified name of an element or attribute node.
String qname(const xmlChar *name, const xmlNs *ns) {
    String s;
    if (ns && ns->prefix) {
        s.append(cs(ns->prefix));
        s.push_back(':');
    }
    s.append(cs(name));
    return s;
}

bool isBlank(const xmlChar *s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

// Where a validity message goes: the context's functions when set, else the
// process-wide receivers (structured handler, then the generic channel).
// The parser's receivers place a message themselves and get it alone; any
// other function gets the default text form, as the generic channel shows
// it. Every message passes through core's reporting, so it is also the last
// error and seen by whoever observes records.
class Delivery {
  public:
    Delivery(xmlValidCtxtPtr ctxt, bool warning, const xmlChar *element) : element_(element) {
        sink_.ctxt = ctxt;
        details_.elementName = element;
        xmlValidityErrorFunc fn = !ctxt ? nullptr : warning ? ctxt->warning : ctxt->error;
        if (fn == nullptr) return;
        if (fn == xmlParserValidityError || fn == xmlParserValidityWarning) {
            (warning ? sink_.warning : sink_.error) = fn;
            sink_.data = ctxt->userData;
            return;
        }
        fn_ = fn;
        data_ = ctxt->userData;
        sink_.structured = toFunction;
        sink_.structuredData = this;
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;
    const core::ErrorSink &sink() const { return sink_; }
    const core::ErrorDetails &details() const { return details_; }

  private:
    static void toFunction(void *data, xmlErrorPtr err) {
        auto *d = static_cast<Delivery *>(data);
        try {
            String text;
            core::appendErrorText(text, *err, nullptr, d->element_);
            d->fn_(d->data_, "%s", text.c_str());
        } catch (const std::bad_alloc &) {
            d->fn_(d->data_, "%s\n", err->message ? err->message : "");
        }
    }
    core::ErrorSink sink_;
    core::ErrorDetails details_;
    xmlValidityErrorFunc fn_ = nullptr;
    void *data_ = nullptr;
    const xmlChar *element_;
};

// Delivers one validity message about node (may be null) and marks the
// context invalid unless it is a warning. A tree has no source text at
// hand, so the place is the file, the node's line and the element.
void report(xmlValidCtxtPtr ctxt, xmlNodePtr node, int code, bool warning, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
void report(xmlValidCtxtPtr ctxt, xmlNodePtr node, int code, bool warning, const char *fmt, ...) {
    if (ctxt && !warning) ctxt->valid = 0;
    String name;
    try {
        if (node && node->type == XML_ELEMENT_NODE && node->name)
            name = qname(node->name, node->ns);
    } catch (const std::bad_alloc &) {
        name.clear();  // the message goes out without the element's name
    }
    Delivery to(ctxt, warning,
                name.empty() ? nullptr : reinterpret_cast<const xmlChar *>(name.c_str()));
    const char *file = node && node->doc && node->doc->URL
                           ? reinterpret_cast<const char *>(node->doc->URL)
                           : nullptr;
    const int line = node && node->type == XML_ELEMENT_NODE ? node->line : 0;
    va_list ap;
    va_start(ap, fmt);
    core::reportErrorV(to.sink(), XML_FROM_VALID, code, warning ? XML_ERR_WARNING : XML_ERR_ERROR,
                       file, line, 0, node, to.details(), fmt, ap);
    va_end(ap);
}

// A refused allocation ends the check: it is reported as out of memory, never
// as a fault of the document, and the context is no longer valid.
void outOfMemory(xmlValidCtxtPtr ctxt) {
    if (ctxt) ctxt->valid = 0;
    Delivery to(ctxt, false, nullptr);
    core::reportOutOfMemory(to.sink(), XML_FROM_VALID);
}

// The declarations in force: the internal subset first, then the external.
struct Subsets {
    xmlDtdPtr first = nullptr;
    xmlDtdPtr second = nullptr;

    xmlElementPtr element(const xmlChar *name, const xmlChar *prefix,
                          xmlDtdPtr *where = nullptr) const {
        for (xmlDtdPtr d : {first, second}) {
            if (!d) continue;
            xmlElementPtr e =
                prefix ? xmlGetDtdQElementDesc(d, name, prefix) : xmlGetDtdElementDesc(d, name);
            if (e && e->etype != XML_ELEMENT_TYPE_UNDEFINED) {
                if (where) *where = d;
                return e;
            }
        }
        return nullptr;
    }
    xmlAttributePtr attribute(const xmlChar *elem, const xmlChar *name, const xmlChar *prefix,
                              xmlDtdPtr *where = nullptr) const {
        for (xmlDtdPtr d : {first, second}) {
            if (!d) continue;
            xmlAttributePtr a = prefix ? xmlGetDtdQAttrDesc(d, elem, name, prefix)
                                       : xmlGetDtdAttrDesc(d, elem, name);
            if (a) {
                if (where) *where = d;
                return a;
            }
        }
        return nullptr;
    }
    xmlNotationPtr notation(const xmlChar *name) const {
        for (xmlDtdPtr d : {first, second})
            if (d)
                if (xmlNotationPtr n = xmlGetDtdNotationDesc(d, name)) return n;
        return nullptr;
    }
};

struct StringHash {
    size_t operator()(const String &s) const {
        return std::hash<std::string_view>{}(std::string_view(s.data(), s.size()));
    }
};

using NameSet =
    std::unordered_set<std::string_view, std::hash<std::string_view>,
                       std::equal_to<std::string_view>, core::Allocator<std::string_view>>;

// The element names a mixed content model allows, looked up by name.
struct MixedNames {
    Vector<String> names;  // in the model's order; `set` views them
    NameSet set;
    bool duplicates = false;
    Vector<String> duplicateNames;
};

struct PendingRef {
    String value;
    xmlNodePtr elem;
    const xmlChar *attr;
    bool single;  // IDREF (true) or one token of IDREFS
};

// One validation run over a document.
class Validator {
  public:
    Validator(xmlValidCtxtPtr ctxt, xmlDocPtr doc, Subsets subsets)
        : ctxt_(ctxt), doc_(doc), dtd_(subsets) {}

    bool declarations();
    bool root();
    bool tree(xmlNodePtr top);
    bool references();
    bool ok() const { return ok_; }
    unsigned long errors() const { return errors_; }

    bool oneElement(xmlNodePtr elem);
    // Checks attr of elem alone, with value (null: the attribute's own).
    bool oneAttribute(xmlNodePtr elem, xmlAttrPtr attr, const xmlChar *value);

    // Element by element (see xmlValidatePushElement). Messages go through
    // the parser, at its position, when the validator runs inside a parse.
    void setParser(xmlParserCtxtPtr parser) {
        parser_ = parser;
        stableNames_ = true;  // the parser's names are its dictionary's
    }
    void pushElement(xmlNodePtr elem, const xmlChar *qname);
    void pushText(bool blank, bool cdata);
    void popElement(xmlNodePtr elem, const xmlChar *qname);
    void pushReference(xmlEntityPtr ent);
    void entityContent(bool begin);
    bool firstDone() const { return started_; }
    // For a parse that asked for no warnings.
    void dropWarnings() { warnings_ = false; }
    ~Validator() {
        if (names) xmlDictFree(names);
    }

  private:
    // One open element while validating element by element.
    struct Frame {
        xmlNodePtr elem = nullptr;
        const xmlChar *qname = nullptr;
        xmlElementPtr decl = nullptr;
        xmlDtdPtr where = nullptr;
        const ContentModel *model = nullptr;
        PositionSet state;
        bool atStart = true;
        bool failed = false;       // the children no longer fit the model
        bool content = false;      // anything at all inside
        bool transparent = false;  // an entity's content parsed for its children
        size_t names = 0;          // its children's names start here in names_
    };
    void child(Frame &parent, const xmlChar *qname, xmlNodePtr elem);
    const xmlChar *stableName(xmlNodePtr node);
    xmlDictPtr names = nullptr;  // names of a tree without a dictionary
    // What the DTD says about one element type, gathered once: its
    // declaration and the attribute declarations in force for it.
    struct AttrEntry {
        const xmlChar *name;
        const xmlChar *prefix;
        xmlAttributePtr decl;
        xmlDtdPtr where;
    };
    struct ElementType {
        xmlElementPtr decl = nullptr;
        xmlDtdPtr where = nullptr;
        Vector<AttrEntry> attrs;
    };
    const ElementType &elementType(std::string_view qname);
    // The same by a name that lives as long as the validation (the parser's
    // and the tree walk's are): a small cache by address in front.
    const ElementType &elementType(const xmlChar *stable) {
        if (!stableNames_) return elementType(sv(stable));
        auto &slot = typeCache_[(reinterpret_cast<uintptr_t>(stable) >> 3) % kTypeCache];
        if (slot.name != stable) slot = {stable, &elementType(sv(stable))};
        return *slot.type;
    }
    static constexpr size_t kTypeCache = 64;
    struct TypeSlot {
        const xmlChar *name;
        const ElementType *type;
    };
    TypeSlot typeCache_[kTypeCache] = {};
    bool stableNames_ = false;
    void attributes(xmlNodePtr elem, const ElementType &type, const char *elemName);
    void attribute(xmlNodePtr elem, const String &elemName, xmlAttrPtr a, xmlAttributePtr decl,
                   xmlDtdPtr where, const xmlChar *value);
    const MixedNames *mixedNames(xmlElementPtr decl);

    void error(xmlNodePtr node, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void warning(xmlNodePtr node, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void content(xmlNodePtr elem, xmlElementPtr decl, xmlDtdPtr where);
    void attributes(xmlNodePtr elem);
    void attributeValue(xmlNodePtr elem, const String &elemName, const String &attrName,
                        xmlAttributePtr decl, xmlDtdPtr where, const xmlChar *value);
    const ContentModel *model(xmlElementPtr decl);
    bool standalone() const { return doc_ && doc_->standalone == 1; }
    // A general entity from either subset. Unlike document lookups this does
    // not hide the external subset of a standalone document: naming an
    // unparsed entity in an attribute is not a reference to it.
    xmlEntityPtr anyEntity(const xmlChar *name) const {
        for (xmlDtdPtr d : {dtd_.first, dtd_.second})
            if (d && d->entities)
                if (void *e = xmlHashLookup(static_cast<xmlHashTablePtr>(d->entities), name))
                    return static_cast<xmlEntityPtr>(e);
        return nullptr;
    }

    xmlValidCtxtPtr ctxt_;
    xmlDocPtr doc_;
    Subsets dtd_;
    bool ok_ = true;
    unsigned long errors_ = 0;
    xmlParserCtxtPtr parser_ = nullptr;
    xmlAttrPtr current_ = nullptr;  // the attribute attributeValue is checking
    bool started_ = false;
    bool noDtd_ = false;
    bool warnings_ = true;
    Vector<Frame> frames_;
    size_t depth_ = 0;
    // Names of the children of the open elements, for the content-model
    // message: a frame's own run starts at Frame::names.
    Vector<const xmlChar *> names_;
    std::unordered_map<String, ElementType, StringHash, std::equal_to<String>,
                       core::Allocator<std::pair<const String, ElementType>>>
        types_;
    std::unordered_map<xmlElementPtr, MixedNames, std::hash<xmlElementPtr>,
                       std::equal_to<xmlElementPtr>,
                       core::Allocator<std::pair<const xmlElementPtr, MixedNames>>>
        mixed_;
    core::StringSet ids_;  // every ID seen, kept packed (a stream has millions)
    Vector<PendingRef> refs_;
    std::unordered_map<xmlElementPtr, ContentModel, std::hash<xmlElementPtr>,
                       std::equal_to<xmlElementPtr>,
                       core::Allocator<std::pair<const xmlElementPtr, ContentModel>>>
        models_;
    std::unordered_set<xmlElementPtr, std::hash<xmlElementPtr>, std::equal_to<xmlElementPtr>,
                       core::Allocator<xmlElementPtr>>
        badModels_;
};

void Validator::error(xmlNodePtr node, int code, const char *fmt, ...) {
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    ok_ = false;
    ++errors_;
    if (parser_) {
        if (ctxt_) ctxt_->valid = 0;
        parser::reportValidity(parser_, code, XML_ERR_ERROR, msg);
        return;
    }
    report(ctxt_, node, code, false, "%s", msg);
}

void Validator::warning(xmlNodePtr node, int code, const char *fmt, ...) {
    if (!warnings_) return;
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (parser_) {
        parser::reportValidity(parser_, code, XML_ERR_WARNING, msg);
        return;
    }
    report(ctxt_, node, code, true, "%s", msg);
}

const ContentModel *Validator::model(xmlElementPtr decl) {
    auto it = models_.find(decl);
    if (it != models_.end()) return &it->second;
    if (badModels_.count(decl)) return nullptr;
    ContentModel m;
    if (!m.compile(decl->content)) {
        badModels_.insert(decl);
        if (m.tooComplex())
            error(
                nullptr, XML_DTD_CONTENT_MODEL,
                "Content model of %s is too complex to validate: too many optional items in a row",
                cs(decl->name));
        return nullptr;
    }
    return &models_.emplace(decl, std::move(m)).first->second;
}

// Tokens of a white-space separated list.
template <typename F>
void forEachToken(std::string_view v, F &&f) {
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == ' ') ++i;
        size_t j = i;
        while (j < v.size() && v[j] != ' ') ++j;
        if (j > i) f(v.substr(i, j - i));
        i = j;
    }
}

// Normalisation for tokenized types: the parser already turned literal white
// space into spaces, so only spaces are trimmed and collapsed; tabs and line
// ends that remain came from character references and stay (they make
// token lists invalid, as XML requires).
// True when normalising would change the value: a space at either end or
// two in a row.
bool needsNormalising(std::string_view v) {
    if (v.empty()) return false;
    if (v.front() == ' ' || v.back() == ' ') return true;
    return v.find("  ") != std::string_view::npos;
}

String normalized(const xmlChar *value) {
    String out;
    bool space = false;
    for (char c : sv(value)) {
        if (c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Names in ID, IDREF, ENTITY and NOTATION values: a namespace-aware
// processor requires them to be NCNames (no colon).
// Most names are ASCII: those are checked here, the rest by the library.
bool asciiName(std::string_view s, bool nmtoken, bool *decided) {
    *decided = true;
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            *decided = false;
            return false;
        }
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!letter && !(other && (nmtoken || i > 0))) {
            // ':' and anything else: the library decides (and refuses ':'
            // in a name, as namespaces require).
            *decided = false;
            return false;
        }
    }
    return true;
}

bool validName(std::string_view s) {
    bool decided = false;
    bool ok = asciiName(s, false, &decided);
    if (decided) return ok;
    String z(s);
    return xmlValidateNCName(reinterpret_cast<const xmlChar *>(z.c_str()), 0) == 0;
}
bool validNmtoken(std::string_view s) {
    bool decided = false;
    bool ok = asciiName(s, true, &decided);
    if (decided) return ok;
    String z(s);
    return xmlValidateNMToken(reinterpret_cast<const xmlChar *>(z.c_str()), 0) == 0;
}

bool lexicallyValid(xmlAttributeType type, std::string_view v) {
    switch (type) {
        case XML_ATTRIBUTE_CDATA:
            return true;
        case XML_ATTRIBUTE_ID:
        case XML_ATTRIBUTE_IDREF:
        case XML_ATTRIBUTE_ENTITY:
        case XML_ATTRIBUTE_NOTATION:
            return validName(v);
        case XML_ATTRIBUTE_IDREFS:
        case XML_ATTRIBUTE_ENTITIES: {
            bool ok = !v.empty();
            forEachToken(v, [&](std::string_view t) { ok = ok && validName(t); });
            return ok;
        }
        case XML_ATTRIBUTE_NMTOKEN:
        case XML_ATTRIBUTE_ENUMERATION:
            return validNmtoken(v);
        case XML_ATTRIBUTE_NMTOKENS: {
            bool ok = !v.empty();
            forEachToken(v, [&](std::string_view t) { ok = ok && validNmtoken(t); });
            return ok;
        }
    }
    return false;
}

bool inEnumeration(const xmlEnumeration *e, std::string_view v) {
    for (; e; e = e->next)
        if (sv(e->name) == v) return true;
    return false;
}

// Calls f for every attribute declaration of every subset.
template <typename F>
void forEachAttributeDecl(const Subsets &s, F &&f) {
    for (xmlDtdPtr d : {s.first, s.second}) {
        if (!d || !d->attributes) continue;
        struct Ctx {
            F *f;
            xmlDtdPtr d;
        } c{&f, d};
        xmlHashScan(
            static_cast<xmlHashTablePtr>(d->attributes),
            [](void *payload, void *data, const xmlChar *) {
                auto *cx = static_cast<Ctx *>(data);
                (*cx->f)(static_cast<xmlAttributePtr>(payload), cx->d);
            },
            &c);
    }
}

template <typename F>
void forEachElementDecl(const Subsets &s, F &&f) {
    for (xmlDtdPtr d : {s.first, s.second}) {
        if (!d || !d->elements) continue;
        struct Ctx {
            F *f;
            xmlDtdPtr d;
        } c{&f, d};
        xmlHashScan(
            static_cast<xmlHashTablePtr>(d->elements),
            [](void *payload, void *data, const xmlChar *) {
                auto *cx = static_cast<Ctx *>(data);
                (*cx->f)(static_cast<xmlElementPtr>(payload), cx->d);
            },
            &c);
    }
}

// Appends the replacement text of an entity as it stands in an attribute
// value: entity references inside it are expanded in turn (bounded depth).
void appendEntityText(xmlDocPtr doc, xmlEntityPtr ent, String &out, int depth);

// Literal white space in replacement text is normalised to spaces, as
// attribute-value normalisation does for the value itself.
void appendNormalisedSpace(std::string_view text, String &out) {
    for (char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

void appendRefs(xmlDocPtr doc, std::string_view text, String &out, int depth) {
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            appendNormalisedSpace(text.substr(i), out);
            return;
        }
        appendNormalisedSpace(text.substr(i, amp - i), out);
        size_t semi = text.find(';', amp);
        if (semi == std::string_view::npos) {
            out.append(text.substr(amp));
            return;
        }
        String name(text.substr(amp + 1, semi - amp - 1));
        i = semi + 1;
        if (!name.empty() && name[0] == '#') {
            // A character reference stands for its character, unnormalised.
            const long cp = core::charRefValue(std::string_view(name).substr(1));
            xmlChar utf[8];
            int n = cp > 0 && cp <= 0x10FFFF ? xmlCopyCharMultiByte(utf, static_cast<int>(cp)) : 0;
            out.append(reinterpret_cast<const char *>(utf), static_cast<size_t>(n > 0 ? n : 0));
            continue;
        }
        const xmlChar *n = reinterpret_cast<const xmlChar *>(name.c_str());
        xmlEntityPtr ent = xmlGetDocEntity(doc, n);
        if (!ent) ent = xmlGetPredefinedEntity(n);
        if (ent) appendEntityText(doc, ent, out, depth + 1);
    }
}

void appendEntityText(xmlDocPtr doc, xmlEntityPtr ent, String &out, int depth) {
    if (depth > limits::kMaxEntityDepthHuge || !ent->content) return;
    if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        out.append(cs(ent->content));
        return;
    }
    appendRefs(doc, sv(ent->content), out, depth);
}

// The value of an attribute as validation sees it: text with entity
// references replaced by their (recursively expanded) replacement text.
String expandedValue(xmlDocPtr doc, xmlNodePtr children) {
    String out;
    for (xmlNodePtr c = children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            out.append(cs(c->content));
        } else if (c->type == XML_ENTITY_REF_NODE) {
            xmlEntityPtr ent = reinterpret_cast<xmlEntityPtr>(c->children);
            if (!ent) ent = xmlGetDocEntity(doc, c->name);
            if (ent) appendEntityText(doc, ent, out, 0);
        }
    }
    return out;
}

bool Validator::declarations() {
    // Attribute declarations: ID defaults, default value syntax, enumerations,
    // notations, one ID and one NOTATION attribute per element type.
    std::unordered_map<String, int, StringHash, std::equal_to<String>,
                       core::Allocator<std::pair<const String, int>>>
        idCount, notationCount;
    std::unordered_map<String, xmlDtdPtr, StringHash, std::equal_to<String>,
                       core::Allocator<std::pair<const String, xmlDtdPtr>>>
        firstId;
    forEachAttributeDecl(dtd_, [&](xmlAttributePtr a, xmlDtdPtr where) {
        String elem = cs(a->elem);
        String name = a->prefix ? String(cs(a->prefix)) + ":" + cs(a->name) : String(cs(a->name));
        if (a->atype == XML_ATTRIBUTE_ID) {
            if (a->def != XML_ATTRIBUTE_IMPLIED && a->def != XML_ATTRIBUTE_REQUIRED)
                error(nullptr, XML_DTD_ID_FIXED,
                      "ID attribute %s of %s is not valid must be #IMPLIED or #REQUIRED",
                      name.c_str(), elem.c_str());
            // A validating parse reported two in one subset as it read the
            // declarations; across the subsets only this check sees them.
            xmlDtdPtr first = firstId.emplace(elem, where).first->second;
            if (++idCount[elem] == 2 && (!parser_ || first != where))
                error(nullptr, XML_DTD_MULTIPLE_ID,
                      "Element %s has too many ID attributes defined : %s", elem.c_str(),
                      name.c_str());
        }
        if (a->atype == XML_ATTRIBUTE_NOTATION) {
            if (++notationCount[elem] == 2)
                error(nullptr, XML_DTD_MULTIPLE_ID,
                      "Element %s has too many NOTATION attributes defined : %s", elem.c_str(),
                      name.c_str());
            for (const xmlEnumeration *e = a->tree; e; e = e->next)
                if (!dtd_.notation(e->name))
                    error(nullptr, XML_DTD_UNKNOWN_NOTATION,
                          "Notation %s referenced by attribute %s of %s is not declared",
                          cs(e->name), name.c_str(), elem.c_str());
            const xmlChar *ln = nullptr;
            int plen = 0;
            ln = xmlSplitQName3(a->elem, &plen);
            String prefix = ln ? String(cs(a->elem), static_cast<size_t>(plen)) : String();
            xmlElementPtr ed =
                ln ? dtd_.element(ln, reinterpret_cast<const xmlChar *>(prefix.c_str()))
                   : dtd_.element(a->elem, nullptr);
            if (ed && ed->etype == XML_ELEMENT_TYPE_EMPTY)
                error(nullptr, XML_DTD_EMPTY_NOTATION,
                      "Element %s is declared EMPTY and has a NOTATION attribute %s", elem.c_str(),
                      name.c_str());
        }
        // A validating parse reported repeated values as it read them.
        if (!parser_ &&
            (a->atype == XML_ATTRIBUTE_ENUMERATION || a->atype == XML_ATTRIBUTE_NOTATION)) {
            NameSet seen;
            for (const xmlEnumeration *e = a->tree; e; e = e->next)
                if (!seen.insert(sv(e->name)).second)
                    error(nullptr, XML_DTD_DUP_TOKEN,
                          "Value \"%s\" appears twice in the declaration of attribute %s of %s",
                          cs(e->name), name.c_str(), elem.c_str());
        }
        if (a->defaultValue) {
            String v = a->atype == XML_ATTRIBUTE_CDATA ? String(cs(a->defaultValue))
                                                       : normalized(a->defaultValue);
            if (!lexicallyValid(a->atype, v))
                error(nullptr, XML_DTD_ATTRIBUTE_DEFAULT,
                      "Syntax of default value for attribute %s of %s is not valid", name.c_str(),
                      elem.c_str());
            else if ((a->atype == XML_ATTRIBUTE_ENUMERATION ||
                      a->atype == XML_ATTRIBUTE_NOTATION) &&
                     !inEnumeration(a->tree, v))
                error(nullptr, XML_DTD_ATTRIBUTE_DEFAULT,
                      "Default value \"%s\" for attribute %s of %s is not among the enumerated set",
                      v.c_str(), name.c_str(), elem.c_str());
        }
    });

    // Element declarations: mixed content without duplicates, deterministic
    // children models (reported as a warning: XML makes it an error only for
    // compatibility).
    forEachElementDecl(dtd_, [&](xmlElementPtr e, xmlDtdPtr) {
        String name = e->prefix ? String(cs(e->prefix)) + ":" + cs(e->name) : String(cs(e->name));
        if (e->etype == XML_ELEMENT_TYPE_MIXED) {
            // The names were gathered once, in order; a repeat shows as a
            // name already in the set.
            const MixedNames *m = mixedNames(e);
            if (m->duplicates && !parser_)  // a validating parse reported them as it read them
                for (const String &n : m->duplicateNames)
                    error(nullptr, XML_DTD_CONTENT_ERROR,
                          "Definition of %s has duplicate references of %s", name.c_str(),
                          n.c_str());
        } else if (e->etype == XML_ELEMENT_TYPE_ELEMENT) {
            const ContentModel *m = model(e);
            if (m && !m->ambiguousName().empty())
                warning(nullptr, XML_DTD_CONTENT_NOT_DETERMINIST,
                        "Content model of %s is not deterministic: more than one way to match %s",
                        name.c_str(), m->ambiguousName().c_str());
        }
    });

    // Unparsed entities name declared notations.
    for (xmlDtdPtr d : {dtd_.first, dtd_.second}) {
        if (!d || !d->entities) continue;
        struct Ctx {
            Validator *v;
        } c{this};
        xmlHashScan(
            static_cast<xmlHashTablePtr>(d->entities),
            [](void *payload, void *data, const xmlChar *) {
                auto *v = static_cast<Ctx *>(data)->v;
                auto *ent = static_cast<xmlEntityPtr>(payload);
                if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY && ent->content &&
                    !v->dtd_.notation(ent->content))
                    v->error(nullptr, XML_DTD_UNKNOWN_NOTATION,
                             "NOTATION %s for unparsed entity %s is not declared", cs(ent->content),
                             cs(ent->name));
            },
            &c);
    }
    return ok_;
}

bool Validator::root() {
    xmlNodePtr r = xmlDocGetRootElement(doc_);
    if (!r) {
        error(nullptr, XML_DTD_NO_ROOT, "no root element");
        return false;
    }
    // Only a document type declaration names the root; a DTD given on its own does not.
    const xmlChar *dtdName = dtd_.first ? dtd_.first->name : nullptr;
    if (dtdName) {
        String q = qname(r->name, r->ns);
        if (sv(dtdName) != std::string_view(q)) {
            error(r, XML_DTD_ROOT_NAME, "Not valid: root and DTD name do not match '%s' and '%s'",
                  q.c_str(), cs(dtdName));
            return false;
        }
    }
    return true;
}

void Validator::content(xmlNodePtr elem, xmlElementPtr decl, xmlDtdPtr where) {
    String name = qname(elem->name, elem->ns);
    switch (decl->etype) {
        case XML_ELEMENT_TYPE_EMPTY:
            if (elem->children)
                error(elem, XML_DTD_NOT_EMPTY, "Element %s was declared EMPTY this one has content",
                      name.c_str());
            return;
        case XML_ELEMENT_TYPE_ANY:
        case XML_ELEMENT_TYPE_UNDEFINED:
            return;
        default:
            break;
    }

    // The children as the model sees them: entity references are looked through.
    Vector<xmlNodePtr> kids;
    {
        Vector<xmlNodePtr> stack;
        for (xmlNodePtr c = elem->last; c; c = c->prev) stack.push_back(c);
        size_t guard = 0;
        while (!stack.empty() && guard++ < 10000000) {
            xmlNodePtr c = stack.back();
            stack.pop_back();
            if (c->type == XML_ENTITY_REF_NODE) {
                auto *ent = reinterpret_cast<xmlEntityPtr>(c->children);
                if (ent)
                    for (xmlNodePtr k = ent->last; k; k = k->prev) stack.push_back(k);
                continue;
            }
            kids.push_back(c);
        }
    }

    if (decl->etype == XML_ELEMENT_TYPE_MIXED) {
        const MixedNames *allowed = mixedNames(decl);
        for (xmlNodePtr k : kids) {
            if (k->type != XML_ELEMENT_NODE) continue;
            String kn = qname(k->name, k->ns);
            bool found = allowed->set.count(std::string_view(kn)) != 0;
            if (!found)
                error(elem, XML_DTD_INVALID_CHILD,
                      "Element %s is not declared in %s list of possible children", kn.c_str(),
                      name.c_str());
        }
        return;
    }

    // Children content: only elements, comments, PIs and white space.
    Vector<String> names;
    bool bad = false;
    bool blanks = false;
    for (xmlNodePtr k : kids) {
        switch (k->type) {
            case XML_ELEMENT_NODE:
                names.push_back(qname(k->name, k->ns));
                break;
            case XML_TEXT_NODE:
                if (isBlank(k->content)) {
                    blanks = blanks || (k->content && *k->content);
                } else {
                    names.push_back("#PCDATA");
                    bad = true;
                }
                break;
            case XML_CDATA_SECTION_NODE:
                names.push_back("#CDATA");
                bad = true;
                break;
            default:
                break;
        }
    }
    const ContentModel *m = model(decl);
    bool matches = false;
    if (!bad && m) {
        Vector<std::string_view> seq;
        for (const String &n : names) seq.push_back(std::string_view(n.data(), n.size()));
        matches = m->matches(seq);
    }
    if (!matches) {
        char expected[5000];
        expected[0] = 0;
        xmlSnprintfElementContent(expected, sizeof expected, decl->content, 1);
        String got = "(";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) got.push_back(' ');
            got += names[i];
        }
        got.push_back(')');
        error(elem, XML_DTD_CONTENT_MODEL,
              "Element %s content does not follow the DTD, expecting %s, got %s", name.c_str(),
              expected, got.c_str());
    }
    if (blanks && standalone() && where == dtd_.second && where != dtd_.first)
        error(elem, XML_DTD_STANDALONE_WHITE_SPACE,
              "standalone: %s declared in the external subset contains white spaces nodes",
              name.c_str());
}

void Validator::attributeValue(xmlNodePtr elem, const String &elemName, const String &attrName,
                               xmlAttributePtr decl, xmlDtdPtr where, const xmlChar *value) {
    const bool tokenized = decl->atype != XML_ATTRIBUTE_CDATA;
    // Most values need no normalising and are read where they stand.
    String storage;
    std::string_view v = sv(value);
    if (tokenized && needsNormalising(v)) {
        storage = normalized(value);
        v = storage;
    }
    if (tokenized && standalone() && where == dtd_.second && where != dtd_.first &&
        v != std::string_view(cs(value)))
        error(
            elem, XML_DTD_NOT_STANDALONE,
            "standalone: %s on %s value had to be normalized based on external subset declaration",
            attrName.c_str(), elemName.c_str());
    if (!lexicallyValid(decl->atype, v)) {
        error(elem, XML_DTD_ATTRIBUTE_VALUE, "Syntax of value for attribute %s of %s is not valid",
              attrName.c_str(), elemName.c_str());
        return;
    }
    switch (decl->atype) {
        case XML_ATTRIBUTE_ID: {
            // The tree's own table knows the IDs it registered while it was
            // built: the first use of a value is the attribute it names.
            String z(v);
            xmlAttrPtr owner = doc_ && current_
                                   ? xmlGetID(doc_, reinterpret_cast<const xmlChar *>(z.c_str()))
                                   : nullptr;
            // The validator keeps its own record all the same: a streaming
            // reader frees the nodes (and their IDs) behind it before the
            // references are resolved at the end.
            bool inserted = owner == current_;
            if (!owner)
                inserted = ids_.insert(z);
            else if (inserted)
                ids_.insert(z);
            if (!inserted) error(elem, XML_DTD_ID_REDEFINED, "ID %s already defined", z.c_str());
            break;
        }
        case XML_ATTRIBUTE_IDREF:
            refs_.push_back({String(v), elem, decl->name, true});
            break;
        case XML_ATTRIBUTE_IDREFS:
            forEachToken(v, [&](std::string_view t) {
                refs_.push_back({String(t), elem, decl->name, false});
            });
            break;
        case XML_ATTRIBUTE_ENTITY:
        case XML_ATTRIBUTE_ENTITIES:
            forEachToken(v, [&](std::string_view t) {
                String z(t);
                xmlEntityPtr ent = anyEntity(reinterpret_cast<const xmlChar *>(z.c_str()));
                if (!ent)
                    error(elem, XML_DTD_UNKNOWN_ENTITY,
                          "ENTITY attribute %s reference an unknown entity \"%s\"",
                          attrName.c_str(), z.c_str());
                else if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)
                    error(elem, XML_DTD_ENTITY_TYPE,
                          "ENTITY attribute %s reference an entity \"%s\" of wrong type",
                          attrName.c_str(), z.c_str());
            });
            break;
        case XML_ATTRIBUTE_NOTATION:
            if (!inEnumeration(decl->tree, v))
                error(elem, XML_DTD_NOTATION_VALUE,
                      "Value \"%s\" for attribute %s of %s is not among the enumerated notations",
                      String(v).c_str(), attrName.c_str(), elemName.c_str());
            else if (!dtd_.notation(reinterpret_cast<const xmlChar *>(String(v).c_str())))
                error(elem, XML_DTD_UNKNOWN_NOTATION,
                      "Value \"%s\" for attribute %s of %s is not a declared Notation",
                      String(v).c_str(), attrName.c_str(), elemName.c_str());
            break;
        case XML_ATTRIBUTE_ENUMERATION:
            if (!inEnumeration(decl->tree, v))
                error(elem, XML_DTD_ATTRIBUTE_VALUE,
                      "Value \"%s\" for attribute %s of %s is not among the enumerated set",
                      String(v).c_str(), attrName.c_str(), elemName.c_str());
            break;
        default:
            break;
    }
    if (decl->def == XML_ATTRIBUTE_FIXED && decl->defaultValue) {
        String d = tokenized ? normalized(decl->defaultValue) : String(cs(decl->defaultValue));
        if (d != v)
            error(elem, XML_DTD_ATTRIBUTE_DEFAULT,
                  "Value for attribute %s of %s is different from default \"%s\"", attrName.c_str(),
                  elemName.c_str(), cs(decl->defaultValue));
    }
}

const Validator::ElementType &Validator::elementType(std::string_view name) {
    String key(name);
    auto it = types_.find(key);
    if (it != types_.end()) return it->second;
    ElementType t;
    // The declaration is found by the qualified name, as written.
    size_t colon = name.find(':');
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < name.size()) {
        String prefix(name.substr(0, colon));
        String local(name.substr(colon + 1));
        t.decl = dtd_.element(reinterpret_cast<const xmlChar *>(local.c_str()),
                              reinterpret_cast<const xmlChar *>(prefix.c_str()), &t.where);
    } else {
        t.decl = dtd_.element(reinterpret_cast<const xmlChar *>(key.c_str()), nullptr, &t.where);
    }
    // The internal subset's declarations come first and bind.
    const xmlChar *en = reinterpret_cast<const xmlChar *>(key.c_str());
    for (xmlDtdPtr d : {dtd_.first, dtd_.second}) {
        if (!d) continue;
        xmlElementPtr ed = xmlGetDtdElementDesc(d, en);
        if (!ed) continue;
        for (xmlAttributePtr ad = ed->attributes; ad; ad = ad->nexth) {
            if (d == dtd_.second && dtd_.first && dtd_.attribute(en, ad->name, ad->prefix) != ad)
                continue;  // overridden by the internal subset
            t.attrs.push_back({ad->name, ad->prefix, ad, d});
        }
    }
    return types_.emplace(std::move(key), std::move(t)).first->second;
}

void Validator::attributes(xmlNodePtr elem) {
    String elemName = qname(elem->name, elem->ns);
    attributes(elem, elementType(elemName), elemName.c_str());
}

void Validator::attributes(xmlNodePtr elem, const ElementType &type, const char *elemNameText) {
    const String elemName(elemNameText);
    const xmlChar *en = reinterpret_cast<const xmlChar *>(elemNameText);
    auto declared = [&](const xmlChar *name, const xmlChar *prefix, xmlDtdPtr *where) {
        for (const AttrEntry &e : type.attrs)
            if (xmlStrEqual(e.name, name) && xmlStrEqual(e.prefix, prefix)) {
                *where = e.where;
                return e.decl;
            }
        // Not in the element's list: the tables have the last word.
        return dtd_.attribute(en, name, prefix, where);
    };
    const bool wideList = type.attrs.size() > 32;
    for (xmlAttrPtr a = elem->properties; a; a = a->next) {
        const xmlChar *prefix = a->ns ? a->ns->prefix : nullptr;
        xmlDtdPtr where = nullptr;
        xmlAttributePtr decl = wideList ? dtd_.attribute(en, a->name, prefix, &where)
                                        : declared(a->name, prefix, &where);
        if (!decl && a->ns && !a->ns->prefix) decl = dtd_.attribute(en, a->name, nullptr, &where);
        attribute(elem, elemName, a, decl, where, nullptr);
    }
    // Namespace declarations are attributes for the DTD.
    for (xmlNsPtr ns = elem->nsDef; ns; ns = ns->next) {
        xmlDtdPtr where = nullptr;
        xmlAttributePtr decl = ns->prefix ? dtd_.attribute(en, ns->prefix, BAD_CAST "xmlns", &where)
                                          : dtd_.attribute(en, BAD_CAST "xmlns", nullptr, &where);
        String attrName = ns->prefix ? String("xmlns:") + cs(ns->prefix) : String("xmlns");
        if (!decl) {
            error(elem, XML_DTD_UNKNOWN_ATTRIBUTE, "No declaration for attribute %s of element %s",
                  attrName.c_str(), elemName.c_str());
            continue;
        }
        attributeValue(elem, elemName, attrName, decl, where, ns->href ? ns->href : BAD_CAST "");
    }
    // Required attributes, and defaults a standalone document must not rely
    // on. A wide element's attributes are found through a set of their
    // qualified names; a short list is searched.
    size_t count = 0;
    for (xmlAttrPtr a = elem->properties; a && count <= 32; a = a->next) ++count;
    NameSet present;
    Vector<String> presentNames;
    if (count > 32) {
        for (xmlAttrPtr a = elem->properties; a; a = a->next)
            presentNames.push_back(qname(a->name, a->ns));
        present.reserve(presentNames.size());
        for (const String &n : presentNames) present.insert(std::string_view(n));
    }
    for (const AttrEntry &e : type.attrs) {
        xmlAttributePtr ad = e.decl;
        xmlDtdPtr d = e.where;
        // Only what is required or defaulted can be missing to some effect.
        if (ad->def != XML_ATTRIBUTE_REQUIRED && !(ad->defaultValue && standalone())) continue;
        bool found = false;
        if (ad->prefix && xmlStrEqual(ad->prefix, BAD_CAST "xmlns")) {
            for (xmlNsPtr ns = elem->nsDef; ns && !found; ns = ns->next)
                found = xmlStrEqual(ns->prefix, ad->name);
        } else if (!ad->prefix && xmlStrEqual(ad->name, BAD_CAST "xmlns")) {
            for (xmlNsPtr ns = elem->nsDef; ns && !found; ns = ns->next)
                found = ns->prefix == nullptr;
        } else if (count > 32) {
            String an =
                ad->prefix ? String(cs(ad->prefix)) + ":" + cs(ad->name) : String(cs(ad->name));
            found = present.count(std::string_view(an)) != 0;
        } else {
            for (xmlAttrPtr a = elem->properties; a && !found; a = a->next) {
                const xmlChar *p = a->ns ? a->ns->prefix : nullptr;
                found = xmlStrEqual(a->name, ad->name) && xmlStrEqual(p, ad->prefix);
            }
        }
        if (found) continue;
        String an = ad->prefix ? String(cs(ad->prefix)) + ":" + cs(ad->name) : String(cs(ad->name));
        if (ad->def == XML_ATTRIBUTE_REQUIRED)
            error(elem, XML_DTD_MISSING_ATTRIBUTE, "Element %s does not carry attribute %s",
                  elemName.c_str(), an.c_str());
        else if (ad->defaultValue && standalone() && d == dtd_.second && d != dtd_.first)
            error(elem, XML_DTD_STANDALONE_DEFAULTED,
                  "standalone: attribute %s on %s defaulted from external subset", an.c_str(),
                  elemName.c_str());
    }
}

void Validator::attribute(xmlNodePtr elem, const String &elemName, xmlAttrPtr a,
                          xmlAttributePtr decl, xmlDtdPtr where, const xmlChar *value) {
    String attrName = qname(a->name, a->ns);
    if (!decl) {
        error(elem, XML_DTD_UNKNOWN_ATTRIBUTE, "No declaration for attribute %s of element %s",
              attrName.c_str(), elemName.c_str());
        return;
    }
    struct Current {
        xmlAttrPtr &slot;
        ~Current() { slot = nullptr; }
    } current{current_};
    current_ = a;
    if (value) {
        attributeValue(elem, elemName, attrName, decl, where, value);
        return;
    }
    xmlNodePtr only = a->children;
    if (only && !only->next && only->type == XML_TEXT_NODE && only->content) {
        // The usual value: one text node, taken as it is.
        attributeValue(elem, elemName, attrName, decl, where, only->content);
        return;
    }
    String expanded = expandedValue(doc_, a->children);
    attributeValue(elem, elemName, attrName, decl, where,
                   reinterpret_cast<const xmlChar *>(expanded.c_str()));
}

bool Validator::oneAttribute(xmlNodePtr elem, xmlAttrPtr attr, const xmlChar *value) {
    const bool before = ok_;
    ok_ = true;
    const String elemName = qname(elem->name, elem->ns);
    const xmlChar *en = reinterpret_cast<const xmlChar *>(elemName.c_str());
    const xmlChar *prefix = attr->ns ? attr->ns->prefix : nullptr;
    xmlDtdPtr where = nullptr;
    xmlAttributePtr decl = dtd_.attribute(en, attr->name, prefix, &where);
    // An attribute in the default namespace has no prefix to be declared with.
    if (!decl && attr->ns && !attr->ns->prefix)
        decl = dtd_.attribute(en, attr->name, nullptr, &where);
    attribute(elem, elemName, attr, decl, where, value);
    const bool mine = ok_;
    ok_ = before && mine;
    return mine;
}

bool Validator::oneElement(xmlNodePtr elem) {
    if (!elem || elem->type != XML_ELEMENT_NODE) return true;
    const bool before = ok_;
    ok_ = true;
    const xmlChar *prefix = elem->ns ? elem->ns->prefix : nullptr;
    xmlDtdPtr where = nullptr;
    xmlElementPtr decl = dtd_.element(elem->name, prefix, &where);
    if (!decl) {
        String q = qname(elem->name, elem->ns);
        error(elem, XML_DTD_UNKNOWN_ELEM, "No declaration for element %s", q.c_str());
    } else {
        content(elem, decl, where);
    }
    attributes(elem);
    const bool mine = ok_;
    ok_ = before && mine;
    return mine;
}

// The qualified name of an element node as a string that lives as long as
// the validation: the document's dictionary, or the validator's own.
const xmlChar *Validator::stableName(xmlNodePtr node) {
    String q = qname(node->name, node->ns);
    xmlDictPtr dict = doc_ ? doc_->dict : nullptr;
    if (!dict) {
        if (!names) names = xmlDictCreate();
        dict = names;
        if (!dict) throw std::bad_alloc();
    }
    const xmlChar *n = xmlDictLookup(dict, reinterpret_cast<const xmlChar *>(q.c_str()), -1);
    if (!n) throw std::bad_alloc();
    return n;
}

bool Validator::tree(xmlNodePtr top) {
    // The tree is walked the way a parse meets it, element by element, so
    // both take one path. Explicit stack: documents may be deeper than the C
    // stack allows. Content reached through an entity reference counts in
    // the element that holds the reference and is validated where it is
    // used, as a parse that expands it would.
    if (!top || top->type != XML_ELEMENT_NODE) return ok_;
    started_ = true;  // the declarations and the root are the caller's
    const bool wasStable = stableNames_;
    stableNames_ = true;  // every name comes from stableName
    enum class Step { Open, Close, EntityEnd };
    struct Item {
        xmlNodePtr node;
        Step step;
    };
    Vector<Item> stack;
    stack.push_back({top, Step::Open});
    int entityDepth = 0;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        xmlNodePtr cur = it.node;
        if (it.step == Step::Close) {
            popElement(cur, nullptr);
            continue;
        }
        if (it.step == Step::EntityEnd) {
            entityContent(false);
            --entityDepth;
            continue;
        }
        switch (cur->type) {
            case XML_ELEMENT_NODE:
                pushElement(cur, stableName(cur));
                stack.push_back({cur, Step::Close});
                for (xmlNodePtr c = cur->last; c; c = c->prev) stack.push_back({c, Step::Open});
                break;
            case XML_TEXT_NODE:
                pushText(isBlank(cur->content), false);
                break;
            case XML_CDATA_SECTION_NODE:
                pushText(false, true);
                break;
            case XML_ENTITY_REF_NODE: {
                auto *ent = reinterpret_cast<xmlEntityPtr>(cur->children);
                // The parser refuses deeper nesting; a tree built by hand
                // may loop.
                if (!ent || entityDepth >= limits::kMaxEntityDepthHuge) break;
                pushReference(ent);
                entityContent(true);
                ++entityDepth;
                stack.push_back({cur, Step::EntityEnd});
                for (xmlNodePtr c = ent->last; c; c = c->prev) stack.push_back({c, Step::Open});
                break;
            }
            default:
                break;
        }
    }
    stableNames_ = wasStable;
    return ok_;
}

const MixedNames *Validator::mixedNames(xmlElementPtr decl) {
    auto it = mixed_.find(decl);
    if (it != mixed_.end()) return &it->second;
    MixedNames &m = mixed_[decl];
    Vector<const xmlElementContent *> stack;
    if (decl->content) stack.push_back(decl->content);
    while (!stack.empty()) {
        const xmlElementContent *c = stack.back();
        stack.pop_back();
        if (c->type == XML_ELEMENT_CONTENT_ELEMENT) m.names.push_back(leafName(c));
        if (c->c2) stack.push_back(c->c2);
        if (c->c1) stack.push_back(c->c1);
    }
    // The set views the strings, which stay where they are from here on.
    m.set.reserve(m.names.size());
    for (const String &n : m.names)
        if (!m.set.insert(std::string_view(n)).second) {
            m.duplicates = true;
            m.duplicateNames.push_back(n);
        }
    return &m;
}

// The element qname (node elem, may be null) starts inside parent.
void Validator::child(Frame &parent, const xmlChar *qname, xmlNodePtr elem) {
    parent.content = true;
    if (parent.transparent || !parent.decl) return;
    switch (parent.decl->etype) {
        case XML_ELEMENT_TYPE_MIXED: {
            if (!mixedNames(parent.decl)->set.count(sv(qname)))
                error(elem, XML_DTD_INVALID_CHILD,
                      "Element %s is not declared in %s list of possible children", cs(qname),
                      cs(parent.qname));
            return;
        }
        case XML_ELEMENT_TYPE_ELEMENT:
            names_.push_back(qname);
            if (!parent.failed &&
                (!parent.model || !parent.model->advance(parent.state, parent.atStart, sv(qname))))
                parent.failed = true;
            return;
        default:
            return;
    }
}

void Validator::pushElement(xmlNodePtr elem, const xmlChar *qname) {
    if (!started_) {
        started_ = true;
        if (!dtd_.first && !dtd_.second) {
            noDtd_ = true;
            error(elem, XML_DTD_NO_DTD, "no DTD found!");
        } else {
            declarations();
            const xmlChar *dtdName = dtd_.first ? dtd_.first->name : nullptr;
            if (dtdName && !xmlStrEqual(dtdName, qname))
                error(elem, XML_DTD_ROOT_NAME,
                      "Not valid: root and DTD name do not match '%s' and '%s'", cs(qname),
                      cs(dtdName));
        }
    }
    if (depth_ > 0) child(frames_[depth_ - 1], qname, elem);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame &f = frames_[depth_++];
    f.elem = elem;
    f.qname = qname;
    f.decl = nullptr;
    f.where = nullptr;
    f.model = nullptr;
    f.atStart = true;
    f.failed = false;
    f.content = false;
    f.transparent = false;
    f.names = names_.size();
    if (noDtd_) return;
    const ElementType &type = elementType(qname);
    xmlElementPtr decl = type.decl;
    f.decl = decl;
    f.where = type.where;
    if (!decl) {
        error(elem, XML_DTD_UNKNOWN_ELEM, "No declaration for element %s", cs(qname));
    } else if (decl->etype == XML_ELEMENT_TYPE_ELEMENT) {
        f.model = model(decl);
        if (f.model) f.model->reset(f.state);
    }
    if (elem) attributes(elem, type, cs(qname));
}

void Validator::pushText(bool blank, bool cdata) {
    if (depth_ == 0) return;
    Frame &f = frames_[depth_ - 1];
    f.content = true;
    if (f.transparent || !f.decl || f.decl->etype != XML_ELEMENT_TYPE_ELEMENT) return;
    if (blank && !cdata) return;
    // One entry per run of text, as one text node of the tree would give.
    static const xmlChar kCData[] = "#CDATA";
    static const xmlChar kPCData[] = "#PCDATA";
    const xmlChar *mark = cdata ? kCData : kPCData;
    if (names_.size() == f.names || names_.back() != mark) names_.push_back(mark);
    f.failed = true;
}

void Validator::popElement(xmlNodePtr elem, const xmlChar *qname) {
    if (depth_ == 0) return;
    Frame &f = frames_[depth_ - 1];
    if (!elem) elem = f.elem;
    if (!qname) qname = f.qname;
    if (f.decl && !f.transparent) {
        if (f.decl->etype == XML_ELEMENT_TYPE_EMPTY) {
            // Comments and processing instructions count too; the tree shows them.
            if (f.content || (elem && elem->children))
                error(elem, XML_DTD_NOT_EMPTY, "Element %s was declared EMPTY this one has content",
                      cs(qname));
        } else if (f.decl->etype == XML_ELEMENT_TYPE_ELEMENT &&
                   (f.failed || !f.model || !f.model->accepts(f.state, f.atStart))) {
            char expected[5000];
            expected[0] = 0;
            xmlSnprintfElementContent(expected, sizeof expected, f.decl->content, 1);
            String got = "(";
            for (size_t i = f.names; i < names_.size(); ++i) {
                if (i > f.names) got.push_back(' ');
                got += cs(names_[i]);
            }
            got.push_back(')');
            error(elem, XML_DTD_CONTENT_MODEL,
                  "Element %s content does not follow the DTD, expecting %s, got %s", cs(qname),
                  expected, got.c_str());
        }
    }
    names_.resize(f.names);
    --depth_;
}

// The content of ent stands in the open element, as its reference node
// shows it: its top level is looked through, nested references included.
void Validator::pushReference(xmlEntityPtr ent) {
    if (depth_ == 0 || !ent) return;
    Vector<xmlNodePtr> stack;
    for (xmlNodePtr k = ent->last; k; k = k->prev) stack.push_back(k);
    size_t guard = 0;
    while (!stack.empty() && guard++ < 10000000) {
        xmlNodePtr c = stack.back();
        stack.pop_back();
        Frame &f = frames_[depth_ - 1];
        switch (c->type) {
            case XML_ENTITY_REF_NODE: {
                auto *inner = reinterpret_cast<xmlEntityPtr>(c->children);
                if (inner)
                    for (xmlNodePtr k = inner->last; k; k = k->prev) stack.push_back(k);
                break;
            }
            case XML_ELEMENT_NODE: {
                // The element itself was validated when its content was parsed.
                child(f, stableName(c), c);
                break;
            }
            case XML_TEXT_NODE:
                pushText(isBlank(c->content), false);
                break;
            case XML_CDATA_SECTION_NODE:
                pushText(false, true);
                break;
            default:
                f.content = true;
                break;
        }
    }
}

void Validator::entityContent(bool begin) {
    if (!begin) {
        if (depth_ > 0 && frames_[depth_ - 1].transparent) {
            names_.resize(frames_[depth_ - 1].names);
            --depth_;
        }
        return;
    }
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame &f = frames_[depth_++];
    f = Frame{};
    f.transparent = true;
    f.names = names_.size();
}

bool Validator::references() {
    for (const PendingRef &r : refs_) {
        if (!ids_.contains(r.value) &&
            !(doc_ && xmlGetID(doc_, reinterpret_cast<const xmlChar *>(r.value.c_str())))) {
            if (r.single)
                error(r.elem, XML_DTD_UNKNOWN_ID,
                      "IDREF attribute %s references an unknown ID \"%s\"", cs(r.attr),
                      r.value.c_str());
            else
                error(r.elem, XML_DTD_UNKNOWN_ID,
                      "IDREFS attribute %s references an unknown ID \"%s\"", cs(r.attr),
                      r.value.c_str());
        }
    }
    return ok_;
}

// Loads the external subset the document names, if not loaded yet; false
// when memory ran out on the way (reported), so nothing is checked against
// a subset that is only missing for want of memory.
bool loadExternalSubset(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    xmlDtdPtr in = doc->intSubset;
    if (doc->extSubset || !in || (!in->ExternalID && !in->SystemID)) return true;
    // The loaders report a refusal as out of memory; that record tells it
    // from a subset that is not there.
    xmlResetLastError();
    auto refused = [] {
        const xmlError *e = xmlGetLastError();
        return e && e->code == XML_ERR_NO_MEMORY;
    };
    xmlChar *sys = nullptr;
    if (in->SystemID) {
        sys = xmlBuildURI(in->SystemID, doc->URL);
        if (!sys && refused()) {
            outOfMemory(ctxt);
            return false;
        }
    }
    xmlDtdPtr ext = xmlParseDTD(in->ExternalID, sys ? sys : in->SystemID);
    xmlFree(sys);
    if (ext) {
        ext->doc = doc;
        ext->parent = doc;
        doc->extSubset = ext;
        return true;
    }
    if (refused()) {
        outOfMemory(ctxt);
        return false;
    }
    report(ctxt, nullptr, XML_DTD_LOAD_ERROR, false, "Could not load the external subset \"%s\"",
           cs(in->SystemID ? in->SystemID : in->ExternalID));
    return true;
}

// Runs one check; running out of memory makes it fail as out of memory,
// reported on the parse when the check is part of one.
template <typename F>
int guarded(xmlValidCtxtPtr ctxt, F &&f, xmlParserCtxtPtr parser = nullptr) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        if (parser) {
            ctxt->valid = 0;
            parser::reportOutOfMemory(parser);
        } else {
            outOfMemory(ctxt);
        }
        return 0;
    }
}

}  // namespace
}  // namespace tessel::valid

using tessel::valid::Subsets;
using tessel::valid::Validator;

xmlValidCtxtPtr xmlNewValidCtxt(void) {
    auto *c = static_cast<xmlValidCtxtPtr>(xmlMalloc(sizeof(xmlValidCtxt)));
    if (!c) return nullptr;
    memset(c, 0, sizeof *c);
    c->valid = 1;
    return c;
}

void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt) {
    if (!ctxt) return;
    if (ctxt->impl) tessel::core::deleteObject(static_cast<Validator *>(ctxt->impl));
    xmlFree(ctxt->nodeTab);
    xmlFree(ctxt);
}

int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (!doc) return 0;
    return tessel::valid::guarded(ctxt, [&] {
        Validator v(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
        return v.declarations() ? 1 : 0;
    });
}

int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (!doc) return 0;
    return tessel::valid::guarded(ctxt, [&] {
        Validator v(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
        return v.root() ? 1 : 0;
    });
}

int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    if (!doc || !elem) return 0;
    return tessel::valid::guarded(ctxt, [&] {
        Validator v(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
        return v.tree(elem) ? 1 : 0;
    });
}

int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    if (!doc || !elem) return 0;
    return tessel::valid::guarded(ctxt, [&] {
        Validator v(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
        return v.oneElement(elem) ? 1 : 0;
    });
}

static int validateWith(xmlValidCtxtPtr ctxt, xmlDocPtr doc, Subsets subsets,
                        xmlParserCtxtPtr parser = nullptr) {
    return tessel::valid::guarded(
        ctxt,
        [&] {
            if (!subsets.first && !subsets.second) {
                tessel::valid::report(ctxt, nullptr, XML_DTD_NO_DTD, false, "no DTD found!");
                return 0;
            }
            Validator v(ctxt, doc, subsets);
            // The parse's null warning function means no warnings, not the
            // generic channel.
            if (parser && (parser->options & XML_PARSE_NOWARNING)) v.dropWarnings();
            v.declarations();
            if (v.root()) {
                v.tree(xmlDocGetRootElement(doc));
                v.references();
            }
            return v.ok() ? 1 : 0;
        },
        parser);
}

namespace tessel::valid {
// The parser loaded (or failed to load and reported) the external subset
// already, so only the tree is checked here.
int validateParsedTree(xmlParserCtxtPtr ctxt, xmlDocPtr doc) {
    if (!ctxt || !doc) return 0;
    // The parser's own receivers locate a message at the current input
    // position, which is the end of the document by now; without them the
    // message carries the line of the node it is about.
    xmlValidCtxt &v = ctxt->vctxt;
    xmlValidityErrorFunc savedError = v.error;
    xmlValidityWarningFunc savedWarning = v.warning;
    if (v.error == xmlParserValidityError) v.error = nullptr;
    if (v.warning == xmlParserValidityWarning) v.warning = nullptr;
    int ok = validateWith(&v, doc, Subsets{doc->intSubset, doc->extSubset}, ctxt);
    v.error = savedError;
    v.warning = savedWarning;
    return ok;
}
}  // namespace tessel::valid

int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (!doc) return 0;
    if (!doc->intSubset && !doc->extSubset) {
        tessel::valid::report(ctxt, nullptr, XML_DTD_NO_DTD, false, "no DTD found!");
        return 0;
    }
    if (!tessel::valid::loadExternalSubset(ctxt, doc)) return 0;
    return validateWith(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
}

int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd) {
    if (!doc || !dtd) return 0;
    return validateWith(ctxt, doc, Subsets{nullptr, dtd});
}

int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr,
                            const xmlChar *value) {
    if (!doc || !elem || !attr || elem->type != XML_ELEMENT_NODE) return 0;
    return tessel::valid::guarded(ctxt, [&] {
        Validator v(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
        return v.oneAttribute(elem, attr, value) ? 1 : 0;
    });
}

int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value) {
    if (!value) return 0;
    return tessel::valid::lexicallyValid(type, tessel::valid::sv(value)) ? 1 : 0;
}

int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *notationName) {
    if (!doc || !notationName) return 0;
    Subsets s{doc->intSubset, doc->extSubset};
    if (s.notation(notationName)) return 1;
    tessel::valid::report(ctxt, nullptr, XML_DTD_UNKNOWN_NOTATION, false,
                          "NOTATION %s is not declared", tessel::valid::cs(notationName));
    return 0;
}

int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name) {
    if (!doc || !name) return -1;
    Subsets s{doc->intSubset, doc->extSubset};
    xmlElementPtr e = s.element(name, nullptr);
    if (!e) return -1;
    return (e->etype == XML_ELEMENT_TYPE_MIXED || e->etype == XML_ELEMENT_TYPE_ANY) ? 1 : 0;
}

int xmlValidGetValidElements(xmlNodePtr prev, xmlNodePtr next, const xmlChar **elements, int max) {
    using namespace tessel::valid;
    if ((!prev && !next) || !elements || max <= 0) return -1;
    xmlNodePtr ref = prev ? prev : next;
    xmlNodePtr parent = ref->parent;
    if (!parent || parent->type != XML_ELEMENT_NODE || !ref->doc) return -1;
    xmlDocPtr doc = ref->doc;
    try {
        Subsets s{doc->intSubset, doc->extSubset};
        xmlElementPtr pdecl = s.element(parent->name, parent->ns ? parent->ns->prefix : nullptr);
        if (!pdecl) return -1;

        // Names before and after the insertion point.
        Vector<String> before, after;
        xmlNodePtr stop = prev ? prev->next : next;
        for (xmlNodePtr c = parent->children; c && c != stop; c = c->next)
            if (c->type == XML_ELEMENT_NODE) before.push_back(qname(c->name, c->ns));
        for (xmlNodePtr c = stop; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) after.push_back(qname(c->name, c->ns));

        // Candidates: every declared element type, each name once.
        Vector<const xmlChar *> candidates;
        Vector<String> candidateNames;
        forEachElementDecl(s, [&](xmlElementPtr e, xmlDtdPtr) {
            if (e->etype == XML_ELEMENT_TYPE_UNDEFINED) return;
            String n = e->prefix ? String(cs(e->prefix)) + ":" + cs(e->name) : String(cs(e->name));
            for (const String &c : candidateNames)
                if (c == n) return;
            candidateNames.push_back(n);
            candidates.push_back(e->name);
        });

        int nb = 0;
        if (pdecl->etype == XML_ELEMENT_TYPE_EMPTY) return 0;
        ContentModel m;
        bool children = pdecl->etype == XML_ELEMENT_TYPE_ELEMENT && m.compile(pdecl->content);
        Vector<String> allowed;
        if (pdecl->etype == XML_ELEMENT_TYPE_MIXED) {
            Vector<const xmlElementContent *> st;
            if (pdecl->content) st.push_back(pdecl->content);
            while (!st.empty()) {
                const xmlElementContent *c = st.back();
                st.pop_back();
                if (c->type == XML_ELEMENT_CONTENT_ELEMENT) allowed.push_back(leafName(c));
                if (c->c2) st.push_back(c->c2);
                if (c->c1) st.push_back(c->c1);
            }
        }
        for (size_t i = 0; i < candidates.size() && nb < max; ++i) {
            bool ok = false;
            if (pdecl->etype == XML_ELEMENT_TYPE_ANY) {
                ok = true;
            } else if (pdecl->etype == XML_ELEMENT_TYPE_MIXED) {
                for (const String &a : allowed) ok = ok || a == candidateNames[i];
            } else if (children) {
                Vector<std::string_view> seq;
                for (const String &b : before) seq.push_back(b);
                seq.push_back(candidateNames[i]);
                for (const String &a : after) seq.push_back(a);
                // Inserting at the end of an incomplete element is fine as
                // long as the sequence can still be completed.
                ok = after.empty() ? m.acceptsPrefix(seq) : m.matches(seq);
            }
            if (ok) elements[nb++] = candidates[i];
        }
        return nb;
    } catch (const std::bad_alloc &) {
        outOfMemory(nullptr);
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Element by element.

namespace tessel::valid {
namespace {

Validator *streamOf(xmlValidCtxtPtr ctxt) {
    return static_cast<Validator *>(ctxt->impl);
}

// The state of ctxt, made on the first push of a document.
Validator *streamFor(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (Validator *v = streamOf(ctxt)) return v;
    Validator *v = core::newObject<Validator>(ctxt, doc, Subsets{doc->intSubset, doc->extSubset});
    ctxt->impl = v;
    return v;
}

void releaseStream(xmlValidCtxtPtr ctxt) {
    if (!ctxt || !ctxt->impl) return;
    core::deleteObject(streamOf(ctxt));
    ctxt->impl = nullptr;
}

// Set in a context's flags when memory ran out in the middle of an
// element-by-element validation: its state is gone, so the steps that
// follow fail without messages of their own until the final call.
constexpr unsigned kStreamBroken = 1u;

// Runs one public element-by-element step.
template <typename F>
int streamStep(xmlValidCtxtPtr ctxt, F &&f) {
    if (ctxt->flags & kStreamBroken) return 0;
    try {
        return f();
    } catch (const std::bad_alloc &) {
        releaseStream(ctxt);
        ctxt->flags |= kStreamBroken;
        outOfMemory(ctxt);
        return 0;
    }
}

// Runs one step of a parse's validation; running out of memory stops the parse.
template <typename F>
void inParse(xmlParserCtxtPtr ctxt, F &&f) {
    try {
        f();
    } catch (const std::bad_alloc &) {
        parser::reportOutOfMemory(ctxt);
    }
}

}  // namespace

void parseStart(xmlParserCtxtPtr ctxt, xmlNodePtr elem, const xmlChar *qname) {
    inParse(ctxt, [&] {
        bool fresh = ctxt->vctxt.impl == nullptr;
        Validator *v = streamFor(&ctxt->vctxt, ctxt->myDoc);
        if (fresh) v->setParser(ctxt);
        v->pushElement(elem, qname);
    });
}

void parseText(xmlParserCtxtPtr ctxt, parser::TextKind kind) {
    if (Validator *v = streamOf(&ctxt->vctxt))
        inParse(ctxt, [&] {
            v->pushText(kind == parser::TextKind::Blank, kind == parser::TextKind::CData);
        });
}

void parseEnd(xmlParserCtxtPtr ctxt, const xmlChar *qname) {
    if (Validator *v = streamOf(&ctxt->vctxt))
        inParse(ctxt, [&] { v->popElement(nullptr, qname); });
}

void parseReference(xmlParserCtxtPtr ctxt, xmlEntityPtr ent) {
    if (Validator *v = streamOf(&ctxt->vctxt)) inParse(ctxt, [&] { v->pushReference(ent); });
}

void parseEntityContent(xmlParserCtxtPtr ctxt, bool begin) {
    if (Validator *v = streamOf(&ctxt->vctxt)) inParse(ctxt, [&] { v->entityContent(begin); });
}

void releaseValidation(xmlValidCtxtPtr vctxt) {
    releaseStream(vctxt);
}

// The end of a validating parse: the document-level checks when the
// elements were validated as they were parsed, else the whole tree.
int validateParsed(xmlParserCtxtPtr ctxt, xmlDocPtr doc, bool elementsDone) {
    if (!ctxt || !doc) return 0;
    Validator *v = streamOf(&ctxt->vctxt);
    if (elementsDone && v) {
        int ok = guarded(
            &ctxt->vctxt,
            [&] {
                v->references();
                return v->ok() ? 1 : 0;
            },
            ctxt);
        releaseStream(&ctxt->vctxt);
        return ok;
    }
    releaseStream(&ctxt->vctxt);
    return validateParsedTree(ctxt, doc);
}

}  // namespace tessel::valid

int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                           const xmlChar *qname) {
    using namespace tessel::valid;
    if (!ctxt || !doc || !qname) return 0;
    return streamStep(ctxt, [&] {
        Validator *v = streamFor(ctxt, doc);
        unsigned long before = v->errors();
        v->pushElement(elem, qname);
        return v->errors() == before ? 1 : 0;
    });
}

int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar *data, int len) {
    using namespace tessel::valid;
    if (!ctxt || len < 0 || (!data && len > 0)) return 0;
    if (ctxt->flags & kStreamBroken) return 0;
    Validator *v = streamOf(ctxt);
    if (!v) return 1;
    bool blank = true;
    for (int i = 0; i < len && blank; ++i)
        blank = data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r';
    if (len == 0) return 1;
    return streamStep(ctxt, [&] {
        unsigned long before = v->errors();
        v->pushText(blank, false);
        return v->errors() == before ? 1 : 0;
    });
}

int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                          const xmlChar *qname) {
    using namespace tessel::valid;
    (void)doc;
    if (!ctxt) return 0;
    Validator *v = streamOf(ctxt);
    if (!v) return 0;
    return streamStep(ctxt, [&] {
        unsigned long before = v->errors();
        v->popElement(elem, qname);
        return v->errors() == before ? 1 : 0;
    });
}

int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
    using namespace tessel::valid;
    (void)doc;
    if (!ctxt) return 0;
    if (ctxt->flags & kStreamBroken) {
        ctxt->flags &= ~kStreamBroken;  // reported when it happened
        return 0;
    }
    Validator *v = streamOf(ctxt);
    if (!v) return ctxt->valid ? 1 : 0;
    int ok = guarded(ctxt, [&] {
        v->references();
        return v->ok() ? 1 : 0;
    });
    releaseStream(ctxt);
    return ok;
}
