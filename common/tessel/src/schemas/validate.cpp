// tessel schemas: assessment of elements and attributes as events arrive: declarations, xsi:type and
// xsi:nil, content models, simple values and facets, fixed and default values, IDs and identity constraints.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "schemas/compile.h"
#include "core/string_set.h"
#include "schemas/paths.h"
#include "schemas/restriction.h"
#include "schemas/s4s.h"
#include "schemas/validate.h"

namespace tessel::schemas {

using core::cc;
using core::view;
using core::xc;

namespace {

// Beyond this depth a stream is refused rather than followed.
constexpr size_t kMaxDepth = 100000;

struct FieldSink;

// A node a selector picked, waiting for its fields' values.
struct Target {
    // Not owned: it points at the declaration's constraint, and closeTargets compares this pointer
    // to find the matching table in the scope frame.
    IdentityConstraint *ic = nullptr;
    size_t depth = 0;  // the selected element's frame index
    size_t scope = 0;  // the frame index of the constraint's element
    // One slot per field of the constraint, in field order; a slot holds a keyOf result and means
    // something only when the same index in have is nonzero.
    Vector<String> values;
    Vector<char> have;
    // Set when a second node turns up for a field that already has a value. closeTargets then
    // reports the target and records no key sequence for it.
    bool multiple = false;
};

// The state of one identity constraint. In Frame::tables it belongs to the element that declares
// the constraint; in Frame::bubbled it carries keys merged from closed descendants. Only the
// presence of a sequence in keys matters, the char mapped to it is a filler.
struct KeyTable {
    IdentityConstraint *ic = nullptr;
    Table<char> keys;
    Vector<String> refs;  // keyref sequences, checked when the scope closes
    // Runs parallel to refs, so that a keyref failing when the scope closes is still reported at
    // the line of the element that held it.
    Vector<int> refLines;
};

// An attribute kept for field paths to read. Despite its name, canonical holds the whole keyOf
// result, with the primitive's tag in front, so it can go into a key sequence unchanged.
struct AttrSeen {
    String ns, local, canonical;
};

// Lets unique_ptr hand a content-model run back through freeRun rather than delete.
struct RunDeleter {
    void operator()(ModelRun *r) const noexcept { freeRun(r); }
};

// Everything remembered about one open element. start() fills it, text() adds to it, end() draws
// the verdicts. A frame is pushed even for elements that are not assessed, so that start and end
// events stay paired and depths match the document.
struct Frame {
    String ns, local;
    int line = 0;
    // Null when no declaration applies, as under lax assessment or when xsi:type alone supplies
    // the type. Code reading fixed values, nillable or constraints has to test it first.
    ElementDecl *decl = nullptr;
    Type *type = nullptr;
    bool skip = false;     // no assessment below here
    bool lax = false;      // unknown elements below are not errors
    bool nil = false;
    bool hadElement = false;
    // Limits content complaints to one per element: a refused child of simple or empty content
    // sets it as well as bad text does. end() also reads it and then leaves the simple value
    // unchecked.
    bool textError = false;
    bool childError = false;  // a child was refused: the end need not say so again
    // text() throws character data away unless this is set. It is set for simple content, for
    // declarations with a default or fixed value, and for elements whose value fills an
    // identity-constraint field.
    bool collect = false;  // the character content is needed
    const ElementDecl *passed =
        nullptr;  // what recovering from the last refused child assumed omitted
    String text;
    std::unique_ptr<ModelRun, RunDeleter> run;
    // A run this frame held before, kept so that the next element here
    // starts its content model without allocating.
    std::unique_ptr<ModelRun, RunDeleter> spare;
    // The size of bindings_ before this element's own declarations were added; end() cuts the list
    // back to it.
    size_t nsMark = 0;  // namespace bindings in force before this element
    Vector<AttrSeen> attrs;
    Vector<KeyTable> tables;      // constraints whose scope is this element
    Vector<KeyTable> bubbled;     // key tables handed up by closed descendants
    // Indices rather than pointers, because targets_ may reallocate while this element is open.
    // They stay valid since targets_ shrinks only from its end, and a field's target is never
    // deeper than the element filling it.
    Vector<std::pair<size_t, size_t>> fieldOf;  // (target index, field) this element's value fills

    // Parks the current run in spare. Without a current run the spare is left as it was, so
    // calling this twice loses nothing.
    void retireRun() {
        if (run) spare = std::move(run);
    }
    // Begins matching children against m, restarting the parked run if there is one. Moving out of
    // spare leaves it null, so a run is never owned from two places.
    void startModel(const ContentModel *m) {
        if (spare) {
            restartRun(spare.get(), m);
            run = std::move(spare);
        } else {
            run.reset(startRun(m));
        }
    }
    // Back to a fresh frame, keeping the storage already grown.
    void reset() {
        ns.clear();
        local.clear();
        text.clear();
        line = 0;
        decl = nullptr;
        type = nullptr;
        skip = lax = nil = hadElement = textError = childError = collect = false;
        passed = nullptr;
        retireRun();
        nsMark = 0;
        attrs.clear();
        tables.clear();
        bubbled.clear();
        fieldOf.clear();
    }
};

// The open elements. Frames are reused as elements open and close, so a
// document of any length costs allocations only for its greatest depth.
class FrameStack {
public:
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    Frame &back() { return v_[n_ - 1]; }
    Frame &operator[](size_t i) { return v_[i]; }
    const Frame &operator[](size_t i) const { return v_[i]; }
    // Growing v_ may move every frame, so a Frame reference taken before a push must not be used
    // after it. The frame handed out has been reset but keeps its grown buffers.
    Frame &push() {
        if (n_ == v_.size()) v_.emplace_back();
        Frame &f = v_[n_++];
        f.reset();
        return f;
    }
    // Only the count drops; the Frame object stays in v_ for the next element at this depth.
    // References to it still point at storage, but its contents are wiped by the next push.
    void pop() {
        Frame &f = v_[--n_];
        f.retireRun();
        // Large buffers a long text grew are not kept for every later element.
        if (f.text.capacity() > 4096) String().swap(f.text);
    }
    Frame *begin() { return v_.data(); }
    Frame *end() { return v_.data() + n_; }

private:
    Vector<Frame> v_;
    size_t n_ = 0;
};

// Names for messages: namespace urn:a with local name b gives {urn:a}b, and an element without a
// namespace gives just b.
String qname(std::string_view ns, std::string_view local) {
    if (ns.empty()) return String(local);
    String s = "{";
    s += ns;
    s += "}";
    s += local;
    return s;
}

// True for empty input too. The four characters are the ones XML counts as white space, so a
// no-break space is content.
bool allSpace(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

}  // namespace

// Assesses one document from events in document order: start, any number of text calls, end, and a
// single finish. Child elements are judged against the parent's content model as they open;
// values, missing children, keys and keyrefs are judged as elements close; IDREFs wait for finish.
class Validator {
public:
    explicit Validator(xmlSchemaValidCtxtPtr c) : c_(c), s_(c->schema) {}
    ~Validator() = default;
    void start(const xmlChar *local, const xmlChar *ns, int line, const xmlChar *const *nss,
               int nbNs, const AttrIn *attrs, int nbAttrs);
    void text(const xmlChar *t, int len);
    void end();
    // Returns the number of errors, 0 for a valid document, or -1 when no verdict can be given.
    int finish();
    int errors = 0;
    // Set when a document nests too deeply or the caller notes a failure. The free functions below
    // then stop forwarding events, and finish() answers -1.
    bool internal = false;
    // Memory ran out: the frames no longer follow the document, so nothing
    // after is assessed (it would blame the document for what is missing).
    bool stopped = false;

private:
    xmlSchemaValidCtxtPtr c_;
    xmlSchemaPtr s_;
    FrameStack frames_;
    // A stack with the innermost declarations last. Each start() appends its element's pairs, and
    // end() removes them by way of nsMark.
    Vector<std::pair<String, String>> bindings_;  // prefix, URI
    // Every ID of the document is kept to find duplicates; IDREFs are kept
    // in the same pages until the end resolves them.
    core::StringSet ids_;
    Vector<std::pair<std::uint64_t, int>> idrefs_;
    // Ordered by depth, because a target is added only while its own element is the top frame.
    // closeTargets relies on this: the targets of a closing element are all at the back.
    Vector<Target> targets_;
    bool rootSeen_ = false;
    // Counts constraints, not elements: an element declaring two adds two. While it is above zero,
    // canonical values are computed and attributes are kept, so it must fall by exactly what
    // openConstraints added.
    size_t openTables_ = 0;  // identity-constraint scopes open

    // Counts the error and then sends it. A negative line means the frame's own line; keyrefs pass
    // another because they are reported long after their element. With a null frame the element
    // name is left empty and the line is 0.
    void report(int code, const Frame *f, const String *attrName, const String &msg, int line = -1) {
        ++errors;
        String text = "Element '";
        if (f != nullptr) text += qname(f->ns, f->local);
        text += "'";
        if (attrName != nullptr) text += ", attribute '" + *attrName + "'";
        text += ": ";
        text += msg;
        const char *file = c_->filename.empty() ? nullptr : c_->filename.c_str();
        sendDiagnostic(c_->error, c_->warning, c_->data, XML_FROM_SCHEMASV, code, false, file,
                       line >= 0 ? line : (f != nullptr ? f->line : 0), nullptr,
                       f != nullptr ? f->local.c_str() : nullptr, text);
    }
    // Null means the prefix is not bound; an empty string means no namespace, which is what an
    // absent prefix gives without a default declaration. A result taken from bindings_ points into
    // its strings, so it is good only until the bindings change.
    const xmlChar *resolvePrefix(const xmlChar *prefix) const {
        std::string_view p = view(prefix);
        // Searched from the back so that an inner redeclaration of a prefix hides the outer one.
        for (size_t i = bindings_.size(); i-- > 0;)
            if (bindings_[i].first == p) return xc(bindings_[i].second.c_str());
        // The xml prefix is bound by the XML namespaces standard and needs no declaration in the
        // document.
        if (p == "xml") return xc("http://www.w3.org/XML/1998/namespace");
        return p.empty() ? xc("") : nullptr;
    }
    // Gives the datatypes a callback for QName prefixes. The answers follow the bindings of the
    // moment, so values have to be checked while their element is still open. The const_cast only
    // gets the pointer through a void*, as resolvePrefix itself is const.
    st::NsLookup lookup() const {
        st::NsLookup lk;
        lk.data = const_cast<Validator *>(this);
        lk.resolve = [](void *d, const xmlChar *prefix) {
            return static_cast<Validator *>(d)->resolvePrefix(prefix);
        };
        return lk;
    }
    // Validates a simple value; reports and returns false when it is not valid.
    // canonical is filled only when something will compare the value: IDs,
    // fixed values, identity constraints (computing it costs an allocation).
    bool checkValue(st::Type *dt, const xmlChar *value, const Frame &f, const String *attrName,
                    String &canonical, bool fixedToo = false) {
        String msg;
        st::IdKind kind = st::idKind(dt);
        // A valid ID's or IDREF's value is its text with white space
        // collapsed, which is cheaper to take than the datatypes' value.
        bool need = fixedToo || openTables_ > 0;
        int r = st::validate(dt, value, lookup(), msg, need ? &canonical : nullptr);
        if (r < 0) throw std::bad_alloc();  // the only way the datatypes fail on a valid type
        if (r > 0) {
            report(XML_SCHEMAV_VALUE, &f, attrName, msg);
            return false;
        }
        if (kind != st::IdNone) {
            // When the canonical form was not asked for, canonical is still empty here. Collapsing
            // also leaves single spaces between the names of an IDREFS value, which the split in
            // trackIds expects.
            if (!need) canonical = collapseSpace(view(value));
            trackIds(kind, canonical, f, attrName);
        }
        return true;
    }
    // IDs are entered at once, so a duplicate is reported at its second occurrence. References are
    // only noted with their line, because an IDREF may come before the ID it names.
    void trackIds(st::IdKind kind, const String &canonical, const Frame &f, const String *attrName) {
        switch (kind) {
            case st::IdId:
                if (!ids_.insert(canonical))
                    report(XML_SCHEMAV_ID, &f, attrName,
                           "'" + canonical + "' is not a valid value of the atomic type 'xs:ID'.");
                break;
            case st::IdIdref:
                idrefs_.push_back({ids_.keep(canonical), f.line});
                break;
            case st::IdIdrefs: {
                size_t i = 0;
                // Splits on single spaces. For "a b", i=0 finds the space at 1 and keeps "a"; i=2
                // finds none, so j becomes 3 and "b" is kept; i=4 then ends the loop.
                while (i < canonical.size()) {
                    size_t j = canonical.find(' ', i);
                    if (j == String::npos) j = canonical.size();
                        idrefs_.push_back({ids_.keep(std::string_view(canonical).substr(i, j - i)), f.line});
                    i = j + 1;
                }
                break;
            }
            default:
                break;
        }
    }
    // A value as identity constraints compare it: values of different
    // primitives never match, and a QName is its namespace and local name.
    String keyOf(st::Type *dt, const String &canonical) const {
        // The key starts with the primitive's name and a 0x1e separator, so a string 1 and a
        // decimal 1 differ. A null type gives an empty name, and such untyped values match only
        // one another.
        String k = dt != nullptr ? st::primitiveName(dt) : "";
        k.push_back('\x1e');
        // The separator is already in k, hence its place in the comparison. With p bound to urn:x,
        // p:a becomes {urn:x}a after the tag, so two documents' prefixes for one namespace compare
        // equal. This must run before end() drops the element's bindings.
        if (dt != nullptr && (k == "QName\x1e" || k == "NOTATION\x1e")) {
            size_t colon = canonical.find(':');
            String prefix = colon == String::npos ? String() : canonical.substr(0, colon);
            const xmlChar *uri = resolvePrefix(prefix.empty() ? nullptr : xc(prefix.c_str()));
            k += "{" + String(cc(uri != nullptr ? uri : xc(""))) + "}";
            k += colon == String::npos ? canonical : canonical.substr(colon + 1);
            return k;
        }
        if (k == "decimal\x1e") {
            // Integers and decimals are one value space: 1 and 1.0 are one value.
            String v = canonical;
            // Only a fraction loses its trailing zeros: 1.50 becomes 1.5 and 1.0 becomes 1, while
            // 100 has no point and is left alone.
            if (v.find('.') != String::npos) {
                while (!v.empty() && v.back() == '0') v.pop_back();
                if (!v.empty() && v.back() == '.') v.pop_back();
            }
            // Stripping turns -0.0 into -0, which is the same number as 0 and has to give the same
            // key.
            if (v == "-0") v = "0";
            k += v;
            return k;
        }
        k += canonical;
        return k;
    }
    // Returns true when there is no fixed value to meet. With a datatype, the fixed value is
    // validated too and the canonical forms are compared, so different spellings of one value
    // agree. Without one, as for mixed content, the text must match exactly. A mismatch is
    // reported here, so callers need not act on the result.
    bool checkFixed(const ValueConstraint &vc, st::Type *dt, const String &canonical,
                    const String &lexical, const Frame &f, const String *attrName) {
        if (!vc.present || !vc.fixed) return true;
        String fixedCanon, msg;
        int r =
            dt == nullptr ? 1 : st::validate(dt, xc(vc.value.c_str()), lookup(), msg, &fixedCanon);
        if (r < 0) throw std::bad_alloc();
        // A fixed value that its type does not accept has no canonical form, so it takes part as
        // written.
        if (r != 0) fixedCanon = vc.value;
        if (dt == nullptr ? lexical == vc.value : fixedCanon == canonical) return true;
        if (attrName != nullptr)
            report(XML_SCHEMAV_ATTRIBUTE, &f, attrName,
                   "The value '" + lexical + "' does not match the fixed value constraint '" + vc.value + "'.");
        else
            report(XML_SCHEMAV_VALUE, &f, nullptr,
                   "The element content '" + lexical + "' does not match the fixed value constraint '" +
                       vc.value + "'.");
        return false;
    }
    Type *xsiType(Frame &f, const xmlChar *value);
    void attributes(Frame &f, const AttrIn *attrs, int nbAttrs);
    void openConstraints(Frame &f);
    void selectorsAndFields(Frame &f, size_t depth, const AttrIn *attrs, int nbAttrs);
    void closeTargets(size_t depth, const String *value);
    void closeConstraints(Frame &f, size_t depth);
    bool pathMatches(const Path &p, size_t from, size_t to) const;
};

// Tells whether the element at frame to is reached by p from the context element at frame from.
// The subtraction is unsigned, so to must not be less than from.
bool Validator::pathMatches(const Path &p, size_t from, size_t to) const {
    // Frames from+1..to are the steps below the context element.
    size_t n = to - from;
    // A plain path needs exactly as many levels as steps; a descendant path may have extra levels
    // above its steps. A path with no steps therefore matches the context element itself.
    if (p.descendant ? n < p.steps.size() : n != p.steps.size()) return false;
    // Steps are aligned with the deepest frames. With from=2, to=5 and a two-step descendant path,
    // n is 3, base is 4, and frames 4 and 5 are compared with the steps.
    size_t base = to + 1 - p.steps.size();
    for (size_t k = 0; k < p.steps.size(); ++k) {
        const Frame &fr = frames_[base + k];
        if (!stepMatches(p.steps[k], fr.ns, fr.local)) return false;
    }
    return true;
}

// Finds the type an xsi:type names and checks that it may replace the one in f.type, which must
// still be the declared type. Returns null after reporting a problem; the caller then keeps the
// declared type.
Type *Validator::xsiType(Frame &f, const xmlChar *value) {
    String v(cc(value));
    while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    size_t st0 = v.find_first_not_of(" \t\n\r");
    v = st0 == String::npos ? String() : v.substr(st0);
    size_t colon = v.find(':');
    String prefix = colon == String::npos ? String() : v.substr(0, colon);
    String local = colon == String::npos ? v : v.substr(colon + 1);
    const xmlChar *uri = resolvePrefix(prefix.empty() ? nullptr : xc(prefix.c_str()));
    String an = "{" + String(kXsiNs) + "}type";
    // xmlValidateQName returns 0 for a well-formed name. A null uri means the prefix is not bound,
    // whereas an unprefixed name without a default namespace has an empty uri and goes on to the
    // lookup.
    if (xmlValidateQName(xc(v.c_str()), 0) != 0 || uri == nullptr) {
        report(XML_SCHEMAV_XSI, &f, &an, "The QName value '" + v + "' of the xsi:type attribute does not resolve to a type definition.");
        return nullptr;
    }
    auto it = s_->types.find(makeKey(view(uri), local));
    Type *t = it != s_->types.end() ? it->second : nullptr;
    // Built-in types are asked for only after the schema's own table has no entry for the name.
    if (t == nullptr && view(uri) == kXsdNs) t = builtinSimpleType(s_, local);
    if (t == nullptr) {
        report(XML_SCHEMAV_XSI, &f, &an, "The QName value '" + v + "' of the xsi:type attribute does not resolve to a type definition.");
        return nullptr;
    }
    if (f.type != nullptr && t != f.type) {
        // The type must derive from the declared one by methods neither the declaration nor the types block.
        int method = 0;
        bool derives = false;
        // Climbs the base chain and gathers the derivation methods used on the way. If C restricts
        // B and B extends A, going from C to a declared A collects restriction and extension. The
        // match is tested before the method is added, so how A itself was derived does not count.
        for (Type *x = t; x != nullptr; x = x->base) {
            if (x == f.type) {
                derives = true;
                break;
            }
            method |= x->derivation;
            // anyType is the root of the hierarchy, so its own base is not followed.
            if (x == s_->anyType) break;
        }
        // Simple types may derive in ways the base chain does not show, so the datatypes are asked
        // as well before the type is refused.
        if (!derives && t->simple && f.type->simple && f.type->dt != nullptr) {
            derives = st::derivesFrom(t->dt, f.type->dt) || f.type == s_->anySimpleType;
            // A member of a declared union is accepted as a derivation; the
            // union must be one without facets of its own.
            if (!derives) derives = simpleDerivedOk(t->dt, f.type->dt);
        }
        if (f.type == s_->anyType) derives = true;
        // Blocks come from the element declaration and from its declared type. A single blocked
        // method anywhere in the chain refuses the type: with extension blocked, C above fails
        // although its last step is a restriction.
        int blocked = (f.decl != nullptr ? f.decl->block : 0) | f.type->block;
        if (!derives) {
            report(XML_SCHEMAV_XSI, &f, nullptr,
                   "The type definition '" + qname(t->ns, t->name) +
                       "', specified by xsi:type, is not validly derived from the type definition of the element declaration.");
            return nullptr;
        }
        if (method & blocked & (kExtension | kRestriction)) {
            report(XML_SCHEMAV_XSI, &f, nullptr,
                   "The type definition '" + qname(t->ns, t->name) +
                       "', specified by xsi:type, is blocked or not validly derived from the type definition of the element declaration.");
            return nullptr;
        }
    }
    return t;
}

// Works in two passes: the attributes present are matched to the type's uses or its wildcard, then
// the uses not seen are examined for required attributes and defaults. f.type must be settled
// first, since xsi:type can change which attributes are allowed.
void Validator::attributes(Frame &f, const AttrIn *attrs, int nbAttrs) {
    Type *t = f.type;
    // Which uses were seen: a word for the usual few, a vector beyond.
    size_t nUses = t != nullptr ? t->attrUses.size() : 0;
    std::uint64_t usedBits = 0;
    Vector<char> usedMore(nUses > 64 ? nUses : 0, 0);
    // The word is used only for up to 64 uses, so k is at most 63 and the shift stays within its
    // width.
    auto markUsed = [&](size_t k) {
        if (nUses > 64)
            usedMore[k] = 1;
        else
            usedBits |= std::uint64_t{1} << k;
    };
    auto wasUsed = [&](size_t k) { return nUses > 64 ? usedMore[k] != 0 : ((usedBits >> k) & 1) != 0; };
    // Attribute values are kept only for identity constraints to read.
    bool keep = openTables_ > 0;
    // A wildcard may not bring in an ID beside another one (the type itself has at most one).
    int wildcardIds = 0;
    // Whether the type declares an ID attribute, asked only when a wildcard brings one.
    auto declaredId = [&]() {
        // Dereferences t, so it may be called only past the check below that turns away null and
        // simple types.
        for (AttrUse *u : t->attrUses)
            if (u->decl->type != nullptr && u->decl->type->dt != nullptr &&
                st::idKind(u->decl->type->dt) == st::IdId)
                return true;
        return false;
    };
    for (int i = 0; i < nbAttrs; ++i) {
        const AttrIn &a = attrs[i];
        String ns = a.ns != nullptr ? String(cc(a.ns)) : String();
        String local(cc(a.local));
        // The attribute's name as messages show it, built only for a message.
        String an;
        auto name = [&]() {
            if (an.empty()) an = qname(ns, local);
            return static_cast<const String *>(&an);
        };
        if (ns == kXsiNs && (local == "type" || local == "nil" || local == "schemaLocation" ||
                             local == "noNamespaceSchemaLocation")) {
            // Assessed apart, but still attributes a field's @* may select.
            if (keep) f.attrs.push_back({ns, local, keyOf(nullptr, String(cc(a.value)))});
            continue;
        }
        // A simple type allows no attributes besides the four xsi ones handled above.
        if (t == nullptr || t->simple) {
            if (t != nullptr) report(XML_SCHEMAV_ATTRIBUTE, &f, name(), "The attribute '" + *name() + "' is not allowed.");
            continue;
        }
        AttrUse *use = nullptr;
        for (size_t k = 0; k < t->attrUses.size(); ++k)
            if (t->attrUses[k]->decl->name == local && t->attrUses[k]->decl->ns == ns) {
                use = t->attrUses[k];
                markUsed(k);
                break;
            }
        AttrDecl *decl = use != nullptr ? use->decl : nullptr;
        if (decl == nullptr) {
            // Without a declared use the wildcard decides. Skip accepts the attribute unexamined;
            // lax assesses it if a global declaration exists and otherwise passes it by; strict
            // reports the lack of one.
            Wildcard *w = t->attrWildcard;
            if (w == nullptr || !w->allows(ns)) {
                report(XML_SCHEMAV_ATTRIBUTE, &f, name(), "The attribute '" + *name() + "' is not allowed.");
                continue;
            }
            if (w->process == Process::Skip) continue;
            auto it = s_->attrs.find(makeKey(ns, local));
            if (it == s_->attrs.end()) {
                if (w->process == Process::Strict)
                    report(XML_SCHEMAV_ATTRIBUTE, &f, name(),
                           "No matching global attribute declaration available, but demanded by the strict wildcard.");
                continue;
            }
            decl = it->second;
            // The counter goes up first, so a second wildcard ID is refused without scanning the
            // uses. The first one is refused if the type declares an ID attribute, even when this
            // element does not carry it.
            if (decl->type != nullptr && decl->type->dt != nullptr && st::idKind(decl->type->dt) == st::IdId &&
                (++wildcardIds > 1 || declaredId())) {
                report(XML_SCHEMAV_ATTRIBUTE, &f, name(),
                       "The attribute '" + *name() + "', matched by a wildcard, is a second attribute of type ID.");
                continue;
            }
        }
        String canonical;
        // A type left incomplete by an unresolved reference cannot judge a value, so that is
        // reported in place of a value error.
        if (decl->type != nullptr && decl->type->missing) {
            report(XML_SCHEMAV_ATTRIBUTE, &f, name(),
                   "The attribute's type cannot be used: the schema has no definition of '" +
                       decl->type->missingName + "', which it needs.");
            continue;
        }
        if (decl->type != nullptr && decl->type->dt != nullptr) {
            // A declared use supplies its own value constraint; an attribute admitted by the
            // wildcard falls back on the global declaration's.
            const ValueConstraint &vc = use != nullptr ? use->vc : decl->vc;
            // Passing vc.fixed forces the canonical value to be computed, which checkFixed needs.
            // An invalid value ends here and is not kept for identity constraints.
            if (!checkValue(decl->type->dt, a.value, f, name(), canonical, vc.fixed)) continue;
            if (vc.present && vc.fixed) checkFixed(vc, decl->type->dt, canonical, String(cc(a.value)), f, name());
        } else if (keep) {
            canonical = cc(a.value);
        }
        if (keep) f.attrs.push_back({ns, local, keyOf(decl->type != nullptr ? decl->type->dt : nullptr, canonical)});
    }
    if (t == nullptr || t->simple) return;
    // Absent attributes matter in two cases: a required one is an error, and a default may add a
    // key value or an ID or IDREF. Other defaults change nothing in the assessment and are not
    // evaluated.
    for (size_t k = 0; k < t->attrUses.size(); ++k) {
        if (wasUsed(k)) continue;
        AttrUse *u = t->attrUses[k];
        if (u->required) {
            report(XML_SCHEMAV_ATTRIBUTE, &f, nullptr,
                   "The attribute '" + qname(u->decl->ns, u->decl->name) + "' is required but missing.");
        } else if (u->vc.present && u->decl->type != nullptr && u->decl->type->dt != nullptr &&
                   (keep || st::idKind(u->decl->type->dt) != st::IdNone)) {
            // A default takes part in identity constraints and in IDREF
            // resolution as if it had been written.
            String canonical, msg;
            int r =
                st::validate(u->decl->type->dt, xc(u->vc.value.c_str()), lookup(), msg, &canonical);
            if (r < 0) throw std::bad_alloc();
            if (r == 0 && keep)
                f.attrs.push_back({u->decl->ns, u->decl->name, keyOf(u->decl->type->dt, canonical)});
            if (r == 0) trackIds(st::idKind(u->decl->type->dt), canonical, f, nullptr);
        }
    }
}

// Opens an empty table for each constraint declared on the element. This has to happen before
// selectorsAndFields, so that the element's own scope is among those searched, and end() takes the
// same number off openTables_.
void Validator::openConstraints(Frame &f) {
    if (f.decl == nullptr) return;
    for (IdentityConstraint *ic : f.decl->idcs) {
        ++openTables_;
        KeyTable kt;
        kt.ic = ic;
        f.tables.push_back(std::move(kt));
    }
}

// Selectors of open scopes that pick the element at `depth`, and fields of open targets it fills.
void Validator::selectorsAndFields(Frame &f, size_t depth, const AttrIn *, int) {
    // Every open scope from the root down to this element is tried, because a constraint on a
    // distant ancestor can select here.
    for (size_t s = 0; s <= depth; ++s) {
        Frame &scope = frames_[s];
        for (auto &kt : scope.tables) {
            for (const Path &p : kt.ic->selPaths->alts) {
                if (!pathMatches(p, s, depth)) continue;
                Target t;
                t.ic = kt.ic;
                t.depth = depth;
                t.scope = s;
                // Slots are made for all fields at once, marked as not filled, so that
                // closeTargets can tell a missing field from an empty value.
                t.values.resize(kt.ic->fields.size());
                t.have.assign(kt.ic->fields.size(), 0);
                targets_.push_back(std::move(t));
                // One matching alternative is enough: with a selector a|b/a, an element that fits
                // more than one must still give a single target.
                break;
            }
        }
    }
    // Includes the targets just added, so a field that reads an attribute of the selected element,
    // or the element itself, is handled in this same pass.
    for (size_t ti = 0; ti < targets_.size(); ++ti) {
        Target &t = targets_[ti];
        // pathMatches needs the target to be at or above this element, as its level count would
        // wrap otherwise.
        if (t.depth > depth) continue;
        for (size_t fi = 0; fi < t.ic->fieldPaths.size(); ++fi) {
            // A node that several alternatives select is still one node.
            bool element = false;
            // Marks attributes before any is counted. A field @a|@* on an element with only a
            // marks one entry twice and yields one value; with a and b present, two entries are
            // marked and the target becomes multiple.
            Vector<char> hit(f.attrs.size(), 0);
            for (const Path &p : t.ic->fieldPaths[fi]->alts) {
                if (!pathMatches(p, t.depth, depth)) continue;
                if (!p.attribute) {
                    element = true;
                    continue;
                }
                for (size_t k = 0; k < f.attrs.size(); ++k)
                    if (stepMatches(p.attrStep, f.attrs[k].ns, f.attrs[k].local)) hit[k] = 1;
            }
            for (size_t k = 0; k < f.attrs.size(); ++k) {
                if (!hit[k]) continue;
                if (t.have[fi]) t.multiple = true;
                t.values[fi] = f.attrs[k].canonical;
                t.have[fi] = 1;
            }
            if (element) {
                // An element's value is not known until it closes, so the slot is noted here and
                // closeTargets fills it. Turning on collect makes text() keep the characters
                // meanwhile.
                f.fieldOf.push_back({ti, fi});
                f.collect = true;
            }
        }
    }
}

// Runs as the element at depth closes. A null value means it has no simple value to offer. Fields
// are filled first and the targets selected at this depth finished afterwards, because a field may
// select the target element itself.
void Validator::closeTargets(size_t depth, const String *value) {
    Frame &f = frames_[depth];
    for (auto &[ti, fi] : f.fieldOf) {
        Target &t = targets_[ti];
        if (value == nullptr) {
            report(XML_SCHEMAV_IDC, &f, nullptr,
                   "The XPath '" + t.ic->fields[fi] + "' of a field of the identity constraint '" + t.ic->name +
                       "' evaluates to an element without a simple type.");
            continue;
        }
        // The slot may already have been filled by an attribute or by an earlier element, which
        // makes the field ambiguous.
        if (t.have[fi]) t.multiple = true;
        t.values[fi] = *value;
        t.have[fi] = 1;
    }
    // Targets selected at this depth are complete.
    while (!targets_.empty() && targets_.back().depth == depth) {
        Target t = std::move(targets_.back());
        targets_.pop_back();
        const char *kind = t.ic->kind == IdentityConstraint::Kind::Key      ? "key"
                           : t.ic->kind == IdentityConstraint::Kind::Unique ? "unique"
                                                                            : "keyref";
        if (t.multiple) {
            report(XML_SCHEMAV_IDC, &f, nullptr,
                   "A field of the " + String(kind) + " identity-constraint '" + t.ic->name +
                       "' evaluates to more than one node.");
            continue;
        }
        bool complete = true;
        String seq;
        String shown;
        // Joins the tagged values with 0x1f into seq, which is compared, and builds shown without
        // tags for messages. Two decimals 1 and 2 appear in a message as ['1', '2'], while seq
        // keeps the word decimal before each.
        for (size_t k = 0; k < t.values.size(); ++k) {
            complete &= t.have[k] != 0;
            if (k) {
                seq.push_back('\x1f');
                shown += "', '";
            }
            seq += t.values[k];
            size_t tag = t.values[k].find('\x1e');
            shown += tag == String::npos ? t.values[k] : t.values[k].substr(tag + 1);
        }
        // A key requires every field, so a gap is an error. A unique or keyref with a missing
        // field simply does not apply to this element.
        if (!complete) {
            if (t.ic->kind == IdentityConstraint::Kind::Key)
                report(XML_SCHEMAV_IDC, &f, nullptr,
                       "Not all fields of key identity-constraint '" + t.ic->name + "' evaluate to a node.");
            continue;
        }
        // The scope element is this one or an ancestor, so its frame is still open and its table
        // is still there to receive the sequence.
        Frame &scope = frames_[t.scope];
        for (auto &kt : scope.tables) {
            if (kt.ic != t.ic) continue;
            if (t.ic->kind == IdentityConstraint::Kind::KeyRef) {
                // A reference cannot be judged yet, as the key it names may come later within the
                // scope. Keys and uniques are judged at once: a failed insertion means the
                // sequence was already there.
                kt.refs.push_back(seq);
                kt.refLines.push_back(f.line);
            } else if (!kt.keys.emplace(seq, 1).second) {
                report(XML_SCHEMAV_IDC, &f, nullptr,
                       "Duplicate key-sequence ['" + shown + "'] in " + kind + " identity-constraint '" +
                           t.ic->name + "'.");
            }
        }
    }
}

// Settles the element's keyrefs, then hands its key tables to the parent. It must follow
// closeTargets for the same element, which may still add a sequence, and the handing over must
// come last because it moves the tables' contents away.
void Validator::closeConstraints(Frame &f, size_t depth) {
    for (auto &kt : f.tables) {
        if (kt.ic->kind != IdentityConstraint::Kind::KeyRef) continue;
        // The referred key may be declared on this same element; otherwise only tables handed up
        // by descendants can satisfy the reference. Keys of an ancestor are not consulted.
        const KeyTable *own = nullptr;
        for (auto &o : f.tables)
            if (o.ic == kt.ic->refer) own = &o;
        for (size_t r = 0; r < kt.refs.size(); ++r) {
            bool found = own != nullptr && own->keys.count(kt.refs[r]) != 0;
            for (auto &b : f.bubbled)
                if (!found && b.ic == kt.ic->refer) found = b.keys.count(kt.refs[r]) != 0;
            if (!found) {
                // Undoes the joining for the message: characters up to each 0x1e are type tags and
                // are dropped, and each 0x1f becomes the quoted comma between two values.
                String shown;
                bool inTag = true;
                for (char ch : kt.refs[r]) {
                    if (ch == '\x1e') {
                        inTag = false;
                    } else if (ch == '\x1f') {
                        shown += "', '";
                        inTag = true;
                    } else if (!inTag) {
                        shown.push_back(ch);
                    }
                }
                report(XML_SCHEMAV_IDC, &f, nullptr,
                       "No match found for key-sequence ['" + shown + "'] of keyref '" + kt.ic->name + "'.",
                       kt.refLines[r]);
            }
        }
    }
    // The root has no parent to hand anything to.
    if (depth == 0) return;
    // Key tables travel up so an ancestor's keyref can see them.
    Frame &parent = frames_[depth - 1];
    auto give = [&](KeyTable &kt) {
        if (kt.ic->kind == IdentityConstraint::Kind::KeyRef) return;
        for (auto &b : parent.bubbled)
            if (b.ic == kt.ic) {
                // A sequence already there is left alone. The same key in two separate scopes is
                // no duplicate, since uniqueness is checked within each scope only.
                for (auto &[k, v] : kt.keys) b.keys.emplace(k, v);
                return;
            }
        KeyTable nb;
        nb.ic = kt.ic;
        nb.keys = std::move(kt.keys);
        parent.bubbled.push_back(std::move(nb));
    };
    for (auto &kt : f.tables) give(kt);
    for (auto &kt : f.bubbled) give(kt);
}

void Validator::start(const xmlChar *local, const xmlChar *ns, int line, const xmlChar *const *nss,
                      int nbNs, const AttrIn *attrs, int nbAttrs) {
    if (stopped) return;
    // No frame is pushed here, which would unbalance later end events; setting internal keeps them
    // from being forwarded, and finish() gives no verdict.
    if (frames_.size() >= kMaxDepth) {
        if (!internal) report(XML_SCHEMAV_INTERNAL, nullptr, nullptr, "The document nests elements too deeply to validate.");
        internal = true;
        return;
    }
    Frame &f = frames_.push();
    // Taken after the push, since growing the stack may have moved the parent's frame.
    Frame *parent = frames_.size() > 1 ? &frames_[frames_.size() - 2] : nullptr;
    f.local = cc(local);
    if (ns != nullptr) f.ns = cc(ns);
    f.line = line;
    f.nsMark = bindings_.size();
    // nss holds nbNs pairs of prefix and URI, so pair i sits at 2*i and 2*i+1. A null prefix is
    // the default namespace and is stored as an empty string.
    for (int i = 0; i < nbNs; ++i)
        bindings_.push_back({nss[2 * i] != nullptr ? String(cc(nss[2 * i])) : String(),
                             nss[2 * i + 1] != nullptr ? String(cc(nss[2 * i + 1])) : String()});
    bool assess = true;
    if (parent == nullptr) {
        if (rootSeen_) {
            report(XML_SCHEMAV_CONTENT, &f, nullptr, "A second validation root is not expected.");
        }
        rootSeen_ = true;
        auto it = s_->elements.find(makeKey(f.ns, f.local));
        if (it != s_->elements.end()) {
            f.decl = it->second;
        } else {
            bool hasType = false;
            // A root unknown to the schema can still be assessed if xsi:type names its type.
            // Without one the whole tree below is skipped after a single error.
            for (int i = 0; i < nbAttrs; ++i)
                hasType |= view(attrs[i].ns) == kXsiNs && view(attrs[i].local) == "type";
            if (!hasType) {
                report(XML_SCHEMAV_NO_DECL, &f, nullptr, "No matching global declaration available for the validation root.");
                f.skip = true;
                assess = false;
            }
        }
    } else if (parent->skip) {
        // Skipping is passed from parent to child, so everything beneath a refused or skipped
        // element goes without assessment.
        f.skip = true;
        assess = false;
    } else {
        // end() reads this to refuse children in mixed content that has a fixed value.
        parent->hadElement = true;
        Type *pt = parent->type;
        if (parent->nil) {
            report(XML_SCHEMAV_CONTENT, parent, nullptr, "Neither character nor element content is allowed, because the element was 'nilled'.");
            f.skip = true;
            assess = false;
        } else if (pt == nullptr) {
            // Under a lax element without declaration: known elements are assessed.
            auto it = s_->elements.find(makeKey(f.ns, f.local));
            if (it != s_->elements.end())
                f.decl = it->second;
            else
                f.lax = true;
        } else if (pt->simple || pt->content == Type::Content::Simple) {
            if (!parent->textError)
                report(XML_SCHEMAV_CONTENT, parent, nullptr,
                       "Element content is not allowed, because the content type is a simple type definition.");
            parent->textError = true;
            f.skip = true;
            assess = false;
        } else if (pt->content == Type::Content::Empty || !parent->run) {
            if (!parent->textError)
                report(XML_SCHEMAV_CONTENT, parent, nullptr,
                       "Element content is not allowed, because the content type is empty.");
            parent->textError = true;
            f.skip = true;
            assess = false;
        } else {
            // Moves the parent's content model on by this child. The result is the particle that
            // accepted it, an element or a wildcard, or null when the child does not fit.
            Particle *p = runPush(parent->run.get(), f.ns, f.local);
            // Cleared at each child, so the remembered omission excuses only the very next one.
            // With a model a, b, c and children a, c, b, the c is reported and b remembered as
            // passed over; the b that follows is then skipped without a second error.
            const ElementDecl *passed = parent->passed;
            parent->passed = nullptr;
            if (p == nullptr && passed != nullptr && passed->name == f.local &&
                passed->ns == f.ns) {
                // The element the last recovery passed over, come late: two
                // siblings in the wrong order are one fault, already reported.
            } else if (p == nullptr) {
                String exp = runExpected(parent->run.get());
                String msg = "This element is not expected.";
                if (exp != "(  )") msg += " Expected is " + exp + ".";
                report(XML_SCHEMAV_CONTENT, &f, nullptr, msg);
                // Recovered by passing over an omitted element, it is still assessed.
                const Particle *omitted = nullptr;
                p = runRecover(parent->run.get(), f.ns, f.local, &omitted);
                // Once a child has been refused, end() does not complain of missing children,
                // which would often be the same fault again.
                parent->childError = true;
                // Recovery is followed only to a declared element; a wildcard reached this way is
                // treated as no match, and the child is skipped.
                if (p != nullptr && p->kind != Particle::Kind::Element) p = nullptr;
                if (p != nullptr) parent->passed = omitted->elem;
            }
            if (p == nullptr) {
                f.skip = true;
                assess = false;
            } else if (p->kind == Particle::Kind::Element) {
                f.decl = p->elem;
                // A different name means the child stands in for the particle's element through
                // its substitution group, so the member's own declaration, with its own type, is
                // the one to assess against.
                if (p->elem->name != f.local || p->elem->ns != f.ns)
                    for (ElementDecl *m : p->elem->substMembers)
                        if (m->name == f.local && m->ns == f.ns) f.decl = m;
            } else if (p->wc->process == Process::Skip) {
                f.skip = true;
                assess = false;
            } else {
                auto it = s_->elements.find(makeKey(f.ns, f.local));
                if (it != s_->elements.end()) {
                    f.decl = it->second;
                } else if (p->wc->process == Process::Strict) {
                    // A strict wildcard needs a global declaration, but an xsi:type on the element
                    // serves in its place.
                    bool hasType = false;
                    for (int i = 0; i < nbAttrs; ++i)
                        hasType |= view(attrs[i].ns) == kXsiNs && view(attrs[i].local) == "type";
                    if (!hasType) {
                        report(XML_SCHEMAV_NO_DECL, &f, nullptr,
                               "No matching global element declaration available, but demanded by the strict wildcard.");
                        f.skip = true;
                        assess = false;
                    }
                } else {
                    f.lax = true;
                }
            }
        }
    }
    if (assess) {
        const xmlChar *xsiTypeValue = nullptr, *xsiNilValue = nullptr;
        for (int i = 0; i < nbAttrs; ++i) {
            if (view(attrs[i].ns) != kXsiNs) continue;
            if (view(attrs[i].local) == "type") xsiTypeValue = attrs[i].value;
            if (view(attrs[i].local) == "nil") xsiNilValue = attrs[i].value;
        }
        f.type = f.decl != nullptr ? f.decl->type : nullptr;
        // Reported, yet assessment goes on with the declared type, so faults further down are
        // still found.
        if (f.decl != nullptr && f.decl->abstract) {
            report(XML_SCHEMAV_CONTENT, &f, nullptr, "The element declaration is abstract.");
        }
        if (xsiTypeValue != nullptr) {
            // On failure the declared type stays in force. On success the element has a known
            // type, so its lax mark is lifted.
            Type *t = xsiType(f, xsiTypeValue);
            if (t != nullptr) {
                f.type = t;
                f.lax = false;
            }
        }
        if (f.type != nullptr && f.type->missing) {
            report(XML_SCHEMAV_NO_DECL, &f, nullptr,
                   "The type definition cannot be used: the schema has no definition of '" +
                       f.type->missingName + "', which it needs.");
            f.type = nullptr;
            f.skip = true;
        }
        if (f.type != nullptr && !f.type->simple && f.type->abstract)
            report(XML_SCHEMAV_CONTENT, &f, nullptr, "The type definition is abstract.");
        if (xsiNilValue != nullptr && f.type != nullptr) {
            String nv = cc(xsiNilValue);
            String an = "{" + String(kXsiNs) + "}nil";
            bool nilTrue = nv == "true" || nv == "1";
            if (nv != "true" && nv != "1" && nv != "false" && nv != "0") {
                report(XML_SCHEMAV_XSI, &f, &an, "'" + nv + "' is not a valid value of the atomic type 'xs:boolean'.");
            } else if (f.decl == nullptr || !f.decl->nillable) {
                // Even xsi:nil with the value false is refused when the declaration does not allow
                // nil.
                report(XML_SCHEMAV_XSI, &f, nullptr, "The element is not 'nillable'.");
            } else if (nilTrue) {
                // Set even if the fixed-value error follows, so that the content is still held to
                // the rules of a nilled element.
                f.nil = true;
                if (f.decl->vc.present && f.decl->vc.fixed)
                    report(XML_SCHEMAV_XSI, &f, nullptr,
                           "The element cannot be 'nilled' because there is a fixed value constraint defined for it.");
            }
        }
        // Reached when xsi:type was the only source of a type and gave none. anyType lets the
        // content be assessed without demanding a particular structure.
        if (f.type == nullptr && !f.lax && f.decl == nullptr) f.type = s_->anyType;
        if (f.type != nullptr) {
            attributes(f, attrs, nbAttrs);
            // A nilled element gets no model run, and so end() asks it for no children.
            if (!f.type->simple && f.type->model != nullptr && !f.nil) f.startModel(f.type->model);
            // This assigns rather than adds, so selectorsAndFields, which may turn collect on for
            // a field, has to come later.
            f.collect = f.type->simple || f.type->content == Type::Content::Simple ||
                        (f.decl != nullptr && f.decl->vc.present);
        } else if (f.lax) {
            // Attributes under lax assessment are checked only where declared globally.
            for (int i = 0; i < nbAttrs; ++i) {
                auto it = s_->attrs.find(makeKey(view(attrs[i].ns), view(attrs[i].local)));
                if (it == s_->attrs.end() || it->second->type == nullptr || it->second->type->dt == nullptr) continue;
                String an = qname(view(attrs[i].ns), view(attrs[i].local)), canonical;
                checkValue(it->second->type->dt, attrs[i].value, f, &an, canonical);
            }
        }
        openConstraints(f);
    }
    // Skipped elements take part too, since a selector or field path may still reach them. With no
    // scope or target open, the search is avoided.
    if (!targets_.empty() || openTables_ > 0) selectorsAndFields(f, frames_.size() - 1, attrs, nbAttrs);
}

// May be called several times for one element, as a parser can split its text. Checks here
// therefore cover only what a single piece can show; simple values wait for end(), when the whole
// text is known.
void Validator::text(const xmlChar *t, int len) {
    if (stopped || frames_.empty() || len <= 0) return;
    Frame &f = frames_.back();
    if (f.skip) return;
    std::string_view sv(cc(t), static_cast<size_t>(len));
    if (f.nil) {
        if (!allSpace(sv) && !f.textError) {
            report(XML_SCHEMAV_CONTENT, &f, nullptr,
                   "Neither character nor element content is allowed, because the element was 'nilled'.");
            f.textError = true;
        }
        return;
    }
    if (f.collect) f.text.append(sv);
    if (f.type == nullptr || f.type->simple || f.textError) return;
    // White space between child elements is layout and passes. Anything else is reported once,
    // after which textError silences the remaining pieces.
    if (f.type->content == Type::Content::Elements && !allSpace(sv)) {
        report(XML_SCHEMAV_CONTENT, &f, nullptr,
               "Character content other than whitespace is not allowed because the content type is 'element-only'.");
        f.textError = true;
    } else if (f.type->content == Type::Content::Empty && !allSpace(sv)) {
        report(XML_SCHEMAV_CONTENT, &f, nullptr,
               "Character content is not allowed, because the content type is empty.");
        f.textError = true;
    }
}

// Order matters here: the content and value are judged first, their result feeds the targets,
// finished targets feed the tables, and only then are constraints resolved and the bindings and
// frame released.
void Validator::end() {
    if (stopped || frames_.empty()) return;
    size_t depth = frames_.size() - 1;
    Frame &f = frames_.back();
    String canonical;
    bool haveValue = false;
    if (!f.skip && f.type != nullptr && !f.nil) {
        Type *t = f.type;
        if (f.run && !f.childError && !runCanEnd(f.run.get())) {
            String exp = runExpected(f.run.get());
            bool many = exp.find(',') != String::npos;
            report(XML_SCHEMAV_CONTENT, &f, nullptr,
                   "Missing child element(s). Expected is " + String(many ? "one of " : "") + exp + ".");
        }
        st::Type *dt = t->simple ? t->dt : (t->content == Type::Content::Simple ? t->dt : nullptr);
        if (dt != nullptr && !f.textError) {
            // Empty content takes the declaration's default or fixed value, so an empty element
            // with default 5 is checked, and enters keys, as 5.
            const String &value =
                f.text.empty() && f.decl != nullptr && f.decl->vc.present ? f.decl->vc.value : f.text;
            // The canonical value is requested when a fixed value must be compared or when an open
            // target reads this element as a field.
            if (checkValue(dt, xc(value.c_str()), f, nullptr, canonical,
                           (f.decl != nullptr && f.decl->vc.fixed) || !f.fieldOf.empty())) {
                haveValue = true;
                if (f.decl != nullptr) checkFixed(f.decl->vc, dt, canonical, value, f, nullptr);
            }
        } else if (f.decl != nullptr && f.decl->vc.present && f.decl->vc.fixed &&
                   t->content == Type::Content::Mixed) {
            // Mixed content with a fixed value has no datatype: children are refused, and the raw
            // text must equal the fixed string. Empty content is accepted, as it takes the fixed
            // value.
            if (f.hadElement)
                report(XML_SCHEMAV_VALUE, &f, nullptr,
                       "The element cannot have element children, because it has a fixed value constraint.");
            else if (!f.text.empty())
                checkFixed(f.decl->vc, nullptr, f.text, f.text, f, nullptr);
        }
    }
    if (!f.fieldOf.empty() || (!targets_.empty() && targets_.back().depth == depth)) {
        if (haveValue) {
            String k = keyOf(f.type->simple ? f.type->dt : f.type->dt, canonical);
            closeTargets(depth, &k);
        } else if (f.nil || f.skip || f.type == nullptr) {
            String k = keyOf(nullptr, f.text);
            closeTargets(depth, f.type == nullptr && !f.nil ? &k : nullptr);
        }
        else
            closeTargets(depth, nullptr);
    }
    // Fields whose element never closed cannot be filled any more.
    if (!f.tables.empty() || !f.bubbled.empty()) closeConstraints(f, depth);
    // The tables' keys may have been moved to the parent, but the entries themselves remain, so
    // the size still equals what openConstraints added.
    openTables_ -= f.tables.size();
    f.retireRun();
    // The bindings can go only now, because the value checks and keyOf above resolve prefixes
    // through them.
    bindings_.resize(f.nsMark);
    frames_.pop();
}

int Validator::finish() {
    // Besides withholding a verdict, this keeps the loop below from spinning: end() pops nothing
    // once stopped is set.
    if (internal || stopped) return -1;
    while (!frames_.empty()) end();
    for (auto &[handle, line] : idrefs_) {
        std::string_view ref = ids_.at(handle);
        // Checked only here because ids_ is complete only when the whole document has been read.
        if (!ids_.contains(ref)) {
            // Counted by hand because report() would begin the message with an element name, and
            // the element that held the reference has long been closed.
            ++errors;
            String msg = "IDREF attribute or element value '";
            msg += ref;
            msg += "' references an unknown ID.";
            sendDiagnostic(c_->error, c_->warning, c_->data, XML_FROM_SCHEMASV, XML_SCHEMAV_ID, false,
                           c_->filename.empty() ? nullptr : c_->filename.c_str(), line, nullptr, nullptr, msg);
        }
    }
    if (internal || stopped) return -1;
    return errors;
}

// The caller owns the result and gives it back through freeValidator, so that it is released by
// the counterpart of newObject.
Validator *newValidator(xmlSchemaValidCtxtPtr ctxt) {
    return core::newObject<Validator>(ctxt);
}
void freeValidator(Validator *v) {
    core::deleteObject(v);
}
// After an internal error (memory ran out part way through an event) the
// state is no longer the document's: later events are not judged, so no
// verdict is drawn from a half-recorded element.
void startElement(Validator *v, const xmlChar *local, const xmlChar *ns, int line,
                  const xmlChar *const *namespaces, int nbNs, const AttrIn *attrs, int nbAttrs) {
    if (!v->internal) v->start(local, ns, line, namespaces, nbNs, attrs, nbAttrs);
}
void characters(Validator *v, const xmlChar *text, int len) {
    if (!v->internal) v->text(text, len);
}
void endElement(Validator *v) {
    if (!v->internal) v->end();
}
int finish(Validator *v) {
    return v->finish();
}
// Leaves stopped alone, but is enough to end the forwarding of events and to make finish() return
// -1.
void noteInternalError(Validator *v) {
    v->internal = true;
}
// Sets stopped as well, which makes the Validator's own start, text and end return at once,
// whichever way they are called.
void noteOutOfMemory(Validator *v) {
    v->internal = true;
    v->stopped = true;
}

}  // namespace tessel::schemas
