// tessel relaxng: turning the schema-element tree into interned patterns: grammars, combine,
// references, name classes, datatypes, then the restrictions on where patterns may occur.
#include <tessel/tree.h>

#include <cstring>

#include "schema_tree.h"

namespace tessel::relaxng {

namespace {

// Compiles a loaded schema tree into interned patterns held by a Schema, then checks where those
// patterns may occur. Grammars are first collected into scopes of named defines, which are built
// on first reference. Element content is queued instead of built in place, so recursion through
// elements ends and the stack stays shallow. Faults are reported and replaced by a harmless
// pattern so that later ones still show. The restriction checks need finished element content, so
// they run last and only if no error was reported.
struct Scope;

// One name in a scope, with the bodies found for it. The bodies are merged and built once, and
// later references reuse pat, which is meaningful only once state is 2.
struct Define {
    String name;
    Vector<SNode *> bodies;
    // References inside the bodies are looked up here, in the defining grammar, not in the grammar
    // of whoever refers to the define.
    Scope *scope = nullptr;
    int state = 0;  // 0 not built, 1 being built, 2 built
    PatId pat = kNotAllowed;
};

// The names of one grammar element, including those brought in through div and include. The Define
// pointers are borrowed: Builder owns them through defines_.
struct Scope {
    Scope *parent = nullptr;
    SNode *grammar = nullptr;
    Map<String, Define *> defines;
    Vector<SNode *> starts;
    // Defines in the order they were first met, so that combine errors don't come out in hash map
    // order.
    Vector<Define *> order;
};

// Bits describing what encloses a pattern, gathered by walk on its way down and reset at each
// element's content. Together they reach at most 63, and walk packs them into the low 8 bits of a
// key, so there is room for two more bits before that shift must change.
constexpr int kInAttribute = 1, kInList = 2, kInExcept = 4, kInStart = 8, kInOneOrMore = 16,
              kInRepeatedGroup = 32;

// Works in two phases: build and its helpers make patterns, then checkStart and walk inspect them.
// It owns the scopes and defines, while patterns, name classes, datatypes and values go into the
// Schema and outlive it.
class Builder {
  public:
    Builder(Compiler &c, Schema &s) : c_(c), s_(s) {}
    ~Builder() {
        for (Define *d : defines_) core::deleteObject(d);
        for (Scope *sc : scopes_) core::deleteObject(sc);
    }

    // The order matters. The first drain finishes what the start reaches while reference loops are
    // still errors; only then is unreachable_ set and the remaining defines built.
    void run(SNode *root) {
        s_.start = build(root, nullptr, 0);
        drainElements();
        // Defines nothing reaches are compiled too, so their faults show,
        // except a reference loop: unreachable definitions are dropped
        // before loops are looked for.
        unreachable_ = true;
        // Indexed on purpose: building a define that contains a nested grammar appends to
        // defines_, which would invalidate iterators.
        for (std::size_t i = 0; i < defines_.size(); ++i)
            if (defines_[i]->state == 0) buildDefine(defines_[i], nullptr, 0);
        drainElements();
        // After an error some patterns are kNotAllowed substitutes, so checking them could report
        // faults the schema doesn't have.
        if (c_.errors() != 0) return;
        checkStart();
    }

  private:
    struct PendingElement {
        PatId pat;
        SNode *node;
        Scope *scope;
    };

    Compiler &c_;
    Schema &s_;
    Vector<Define *> defines_;
    Vector<Scope *> scopes_;
    // Makes a second visit to the same element node return the same pattern, since newElement
    // would otherwise create a distinct one.
    Map<const SNode *, PatId> elementOf_;
    // Leads from a pattern back to its schema node, so the later checks can report a position.
    Map<PatId, const SNode *> nodeOf_;
    Vector<PendingElement> pending_;
    bool unreachable_ = false;
    bool tooDeepReported_ = false;
    // Restriction bookkeeping.
    Map<std::uint64_t, bool> visited_;
    Map<PatId, bool> checkedPair_;
    Map<PatId, int> contentType_;
    Map<PatId, bool> elementChecked_;

    // Halves the range to keep the tree balanced: 8 children nest 3 deep instead of 7, which
    // matters against the depth limits. Operand order is kept, as group is ordered. The range must
    // not be empty, or the recursion would not end; both callers test for that first.
    PatId groupOf(const Vector<PatId> &v, std::size_t lo, std::size_t hi, bool inter) {
        if (hi - lo == 1) return v[lo];
        std::size_t mid = lo + (hi - lo) / 2;
        PatId x = groupOf(v, lo, mid, inter), y = groupOf(v, mid, hi, inter);
        return inter ? s_.store.interleave(x, y) : s_.store.group(x, y);
    }

    // Several children stand for an implicit group, or an interleave when inter is set. from skips
    // a leading name class child, and no children at all gives kEmpty.
    PatId kidsAsGroup(SNode *n, std::size_t from, Scope *sc, int depth, bool inter = false) {
        Vector<PatId> v;
        for (std::size_t i = from; i < n->kids.size(); ++i)
            v.push_back(build(n->kids[i], sc, depth + 1));
        if (v.empty()) return kEmpty;
        return groupOf(v, 0, v.size(), inter);
    }

    PatId kidsAsChoice(SNode *n, Scope *sc, int depth) {
        Vector<PatId> parts;
        for (SNode *k : n->kids) parts.push_back(build(k, sc, depth + 1));
        return s_.store.choiceOf(parts);
    }

    // ---- name classes ----

    std::int32_t addNc(NameClass nc) {
        // Room is made before the object is allocated, so the push_back can't throw and leak it.
        // The returned index is what patterns store as their name class.
        s_.nameClasses.reserve(s_.nameClasses.size() + 1);
        s_.nameClasses.push_back(core::newObject<NameClass>(std::move(nc)));
        return static_cast<std::int32_t>(s_.nameClasses.size() - 1);
    }

    // Splits "p:title" into the URI bound to p and "title"; a name without a colon takes
    // defaultNs. On an unbound prefix it reports, returns false and leaves ns untouched, but local
    // is already set.
    bool splitQName(SNode *at, const String &qname, const String &defaultNs, String &ns,
                    String &local) {
        auto colon = qname.find(':');
        if (colon == String::npos) {
            ns = defaultNs;
            local = qname;
            return true;
        }
        String prefix = qname.substr(0, colon);
        local = qname.substr(colon + 1);
        // The xml prefix is bound by definition in XML, so it needs no declaration in the schema.
        if (prefix == "xml") {
            ns = core::cc(XML_XML_NAMESPACE);
            return true;
        }
        const String *uri = at->bindings != nullptr ? at->bindings->lookup(prefix) : nullptr;
        if (uri == nullptr || (uri->empty())) {
            c_.error(at, "prefix '%s' of name '%s' is not bound", prefix.c_str(), qname.c_str());
            return false;
        }
        ns = *uri;
        return true;
    }

    const NameClass *nc(std::int32_t i) const {
        return s_.nameClasses[static_cast<std::size_t>(i)];
    }

    // Returns an index even after an error, so callers can go on. Name classes with several
    // members become left-nested pairs: a, b, c turns into Choice(Choice(a, b), c).
    std::int32_t buildNc(SNode *n, bool forAttribute, int depth, int exceptOf) {
        // exceptOf: 0 none, 1 inside anyName's except, 2 inside nsName's except.
        if (n->is("name")) {
            NameClass r{NcKind::Name, {}, {}};
            if (!splitQName(n, n->text, n->ns, r.ns, r.local)) return addNc(r);
            if (forAttribute) checkAttributeName(n, r);
            return addNc(std::move(r));
        }
        if (n->is("choice")) {
            std::int32_t r = -1;
            for (SNode *k : n->kids) {
                // exceptOf is handed on unchanged, so wrapping anyName in a choice doesn't escape
                // the ban inside an except.
                std::int32_t x = buildNc(k, forAttribute, depth + 1, exceptOf);
                r = r < 0 ? x : addNc(NameClass{NcKind::Choice, {}, {}, nc(r), nc(x)});
            }
            // An empty choice must match nothing: U+0001 can't appear in an XML name, so this
            // class never equals a real one.
            return r < 0 ? addNc(NameClass{NcKind::Name, {}, "\x01"}) : r;
        }
        bool any = n->is("anyName");
        if (any && exceptOf != 0)
            c_.error(n, "anyName is not allowed inside the except of %s",
                     exceptOf == 1 ? "anyName" : "nsName");
        if (!any && exceptOf == 2) c_.error(n, "nsName is not allowed inside the except of nsName");
        NameClass r{any ? NcKind::AnyName : NcKind::NsName, any ? String() : n->ns, {}};
        if (forAttribute && !any && r.ns == "http://www.w3.org/2000/xmlns")
            c_.error(n, "attribute names cannot be in the xmlns namespace");
        if (!n->kids.empty()) {
            SNode *ex = n->kids[0];
            std::int32_t e = -1;
            for (SNode *k : ex->kids) {
                // The value describes the nearest enclosing except. Inside anyName's except an
                // nsName is still allowed, but that nsName's own except allows neither wildcard.
                std::int32_t x = buildNc(k, forAttribute, depth + 2, any ? 1 : 2);
                e = e < 0 ? x : addNc(NameClass{NcKind::Choice, {}, {}, nc(e), nc(x)});
            }
            if (e >= 0) r.a = nc(e);
        }
        return addNc(std::move(r));
    }

    void checkAttributeName(SNode *at, const NameClass &r) {
        if (r.ns.empty() && r.local == "xmlns") c_.error(at, "an attribute cannot be named xmlns");
        if (r.ns == "http://www.w3.org/2000/xmlns")
            c_.error(at, "attribute names cannot be in the xmlns namespace");
    }

    // Sets first to the index of the first content child: 0 when the name is an attribute, 1 when
    // child 0 is the name class. Without a name attribute, that child must exist.
    std::int32_t nameOf(SNode *n, bool forAttribute, int depth, std::size_t &first) {
        if (const String *name = n->attr("name")) {
            first = 0;
            NameClass r{NcKind::Name, {}, {}};
            String defaultNs = n->ns;
            if (forAttribute) {
                // An unprefixed attribute name ignores the inherited namespace and takes one only
                // from an ns written on the same element, much as unprefixed attributes in XML
                // have no namespace.
                const String *own = n->attr("ns");
                defaultNs = own != nullptr ? *own : String();
            }
            if (splitQName(n, *name, defaultNs, r.ns, r.local) && forAttribute)
                checkAttributeName(n, r);
            return addNc(std::move(r));
        }
        first = 1;
        return buildNc(n->kids[0], forAttribute, depth + 1, 0);
    }

    // ---- datatypes ----

    std::int32_t addDatatype(Datatype *dt) {
        // Takes ownership of dt: if the list can't grow, dt is freed here before the exception
        // goes on.
        try {
            s_.datatypes.push_back(dt);
        } catch (...) {
            datatypeFree(dt);
            throw;
        }
        return static_cast<std::int32_t>(s_.datatypes.size() - 1);
    }

    // Without a type attribute the value is a token and the inherited datatype library is ignored.
    // The datatype stays in the schema's list even if the value then fails to parse.
    PatId buildValue(SNode *n) {
        const String *type = n->attr("type");
        String lib = type != nullptr ? n->dtLib : String();
        String tname = type != nullptr ? *type : String("token");
        NsBindings ctx;
        // Works on a copy, because the default binding is changed below and the node's own
        // bindings must stay as they are.
        if (n->bindings != nullptr) ctx.pairs = n->bindings->pairs;
        bool replaced = false;
        for (auto &[p, u] : ctx.pairs)
            if (p.empty()) {
                // The empty prefix is bound to the ns in force at this node, so an unprefixed
                // QName-like value resolves against ns, not against the schema document's own
                // default namespace.
                u = n->ns;
                replaced = true;
            }
        if (!replaced) ctx.pairs.emplace_back(String(), n->ns);
        String why;
        Datatype *dt = datatypeMake(lib, tname, {}, ctx, why);
        if (dt == nullptr) {
            c_.error(n, "value: %s", why.c_str());
            return kNotAllowed;
        }
        std::int32_t di = addDatatype(dt);
        DatatypeValue *v = datatypeParseValue(dt, n->text, ctx, why);
        if (v == nullptr) {
            c_.error(n, "value '%s' is not a valid %s: %s", n->text.c_str(), tname.c_str(),
                     why.c_str());
            return kNotAllowed;
        }
        // Until the entry is stored nothing else owns v, so a failed push must free it.
        try {
            s_.values.push_back(ValueEntry{dt, v, n->text});
        } catch (...) {
            datatypeFreeValue(v);
            throw;
        }
        (void)di;
        return s_.store.value(static_cast<std::int32_t>(s_.values.size() - 1));
    }

    // A child that isn't a param is taken to be the except, whose children form a choice of
    // excluded values. Unlike buildValue, the bindings are passed on without replacing the default
    // namespace.
    PatId buildData(SNode *n, Scope *sc, int depth) {
        Vector<DatatypeParam> params;
        SNode *except = nullptr;
        for (SNode *k : n->kids) {
            if (k->is("param")) {
                const String *pn = k->attr("name");
                params.push_back(DatatypeParam{pn != nullptr ? *pn : String(), k->text});
            } else {
                except = k;
            }
        }
        NsBindings ctx;
        if (n->bindings != nullptr) ctx.pairs = n->bindings->pairs;
        String why;
        const String *type = n->attr("type");
        Datatype *dt = datatypeMake(n->dtLib, type != nullptr ? *type : String(), params, ctx, why);
        if (dt == nullptr) {
            c_.error(n, "data: %s", why.c_str());
            return kNotAllowed;
        }
        std::int32_t di = addDatatype(dt);
        if (except == nullptr) return s_.store.data(di);
        return s_.store.dataExcept(di, kidsAsChoice(except, sc, depth + 1));
    }

    // ---- grammars ----

    Scope *collect(SNode *grammar, Scope *parent) {
        Scope *sc = core::newObject<Scope>();
        try {
            scopes_.push_back(sc);
        } catch (...) {
            core::deleteObject(sc);
            throw;
        }
        sc->parent = parent;
        sc->grammar = grammar;
        Vector<SNode *> work{grammar};
        while (!work.empty()) {
            SNode *c = work.back();
            work.pop_back();
            for (SNode *k : c->kids) {
                if (k->is("div")) {
                    work.push_back(k);
                } else if (k->is("include")) {
                    work.push_back(k);
                    // The included grammar's components land in this same scope, next to those
                    // written inside the include itself.
                    if (k->resolved != nullptr) work.push_back(k->resolved);
                } else if (k->is("start")) {
                    sc->starts.push_back(k);
                } else if (k->is("define")) {
                    const String *nm = k->attr("name");
                    if (nm == nullptr) continue;
                    auto it = sc->defines.find(*nm);
                    Define *d;
                    if (it == sc->defines.end()) {
                        d = core::newObject<Define>();
                        // defines_ becomes the owner before the map and the order list see the
                        // pointer, so a later exception there can't leak it.
                        try {
                            defines_.push_back(d);
                        } catch (...) {
                            core::deleteObject(d);
                            throw;
                        }
                        d->name = *nm;
                        d->scope = sc;
                        sc->defines.emplace(*nm, d);
                        sc->order.push_back(d);
                    } else {
                        d = it->second;
                    }
                    d->bodies.push_back(k);
                }
            }
        }
        // Checked only after the whole walk, since parts of one name may be spread over divs and
        // included documents.
        checkCombine(sc->starts, "start");
        for (Define *d : sc->order) checkCombine(d->bodies, d->name.c_str());
        if (sc->starts.empty()) c_.error(grammar, "grammar has no start");
        return sc;
    }

    // Returns the combine method of a set of same-named components (or of
    // starts): at most one without combine, and one method throughout.
    const String *checkCombine(const Vector<SNode *> &parts, const char *what) {
        const String *method = nullptr;
        int bare = 0;
        for (SNode *p : parts) {
            const String *c = p->attr("combine");
            if (c == nullptr) {
                // One part may omit combine: none, choice, choice passes, while none, none, choice
                // is reported at the second part.
                if (++bare > 1) c_.error(p, "%s is defined more than once without combine", what);
                continue;
            }
            if (method != nullptr && *method != *c)
                c_.error(p, "%s is combined both by choice and by interleave", what);
            method = c;
        }
        return method;
    }

    // Each body's children are grouped first, then the bodies are joined. Without any combine the
    // choice path is taken, which suits the ordinary single body. No bodies gives kNotAllowed.
    PatId combined(const Vector<SNode *> &parts, Scope *sc, int depth) {
        const String *method = nullptr;
        for (SNode *p : parts)
            if (const String *c = p->attr("combine")) method = c;
        bool inter = method != nullptr && *method == "interleave";
        Vector<PatId> built;
        for (SNode *p : parts) built.push_back(kidsAsGroup(p, 0, sc, depth));
        if (built.empty()) return kNotAllowed;
        return inter ? groupOf(built, 0, built.size(), true) : s_.store.choiceOf(built);
    }

    // Meeting state 1 means the define was reached again while its own bodies were being built.
    // Elements queue their content, so a define a holding an element that refers to a is already
    // in state 2 when that content is built, and such recursion is accepted.
    PatId buildDefine(Define *d, SNode *from, int depth) {
        if (d->state == 2) return d->pat;
        if (d->state == 1) {
            // Among defines the start doesn't reach, a loop is tolerated and cut off quietly.
            if (unreachable_) return kNotAllowed;
            c_.error(from != nullptr ? from : d->bodies[0],
                     "define '%s' refers to itself without an element in between", d->name.c_str());
            return kNotAllowed;
        }
        d->state = 1;
        d->pat = combined(d->bodies, d->scope, depth);
        d->state = 2;
        return d->pat;
    }

    // A parentRef is looked up one scope further out. The target is null when there is no such
    // grammar, for example when the schema's root is a bare element.
    PatId ref(SNode *n, Scope *sc, int depth, bool parent) {
        const String *nm = n->attr("name");
        Scope *target = sc;
        if (parent) target = sc != nullptr ? sc->parent : nullptr;
        if (target == nullptr) {
            c_.error(n, "%s '%s' is outside of any %sgrammar", n->name.c_str(),
                     nm != nullptr ? nm->c_str() : "", parent ? "nested " : "");
            return kNotAllowed;
        }
        auto it = target->defines.find(nm != nullptr ? *nm : String());
        if (it == target->defines.end()) {
            c_.error(n, "%s '%s' names no define of its grammar", n->name.c_str(),
                     nm != nullptr ? nm->c_str() : "");
            return kNotAllowed;
        }
        return buildDefine(it->second, n, depth + 1);
    }

    // Turns one node into a pattern id, recursing through everything except element content. The
    // limit of 2 * 1500 = 3000 levels guards the stack; depth counts nodes and references, and
    // starts again at 0 for each element's content.
    PatId build(SNode *n, Scope *sc, int depth) {
        if (depth > 2 * kMaxPatternDepth) {
            c_.error(n, "patterns and references nest more than %d deep", 2 * kMaxPatternDepth);
            return kNotAllowed;
        }
        auto &st = s_.store;
        const std::string_view k = n->name;
        if (k == "element") {
            auto it = elementOf_.find(n);
            if (it != elementOf_.end()) return it->second;
            std::size_t first = 0;
            std::int32_t ncx = nameOf(n, false, depth, first);
            PatId el = st.newElement(ncx, n->line);
            // Registered before the content exists, so that content may refer back to this
            // element.
            elementOf_.emplace(n, el);
            nodeOf_.emplace(el, n);
            pending_.push_back({el, n, sc});
            return el;
        }
        if (k == "attribute") {
            std::size_t first = 0;
            std::int32_t ncx = nameOf(n, true, depth, first);
            // An attribute with no content pattern means text. With a name class child and nothing
            // more, first is 1 and kids.size() is 1, so kText is used.
            PatId content = n->kids.size() > first ? build(n->kids[first], sc, depth + 1) : kText;
            PatId a = st.attribute(ncx, content, n->line);
            nodeOf_.emplace(a, n);
            return a;
        }
        if (k == "group") return kidsAsGroup(n, 0, sc, depth);
        if (k == "interleave") return kidsAsGroup(n, 0, sc, depth, true);
        if (k == "choice") return kidsAsChoice(n, sc, depth);
        // The shorthand forms are expanded into basic ones: optional p is p or empty, zeroOrMore p
        // is oneOrMore p or empty, and mixed p interleaves p with text.
        if (k == "optional") return st.choice(kidsAsGroup(n, 0, sc, depth), kEmpty);
        if (k == "zeroOrMore") return st.choice(st.oneOrMore(kidsAsGroup(n, 0, sc, depth)), kEmpty);
        if (k == "oneOrMore") return st.oneOrMore(kidsAsGroup(n, 0, sc, depth));
        if (k == "list") return st.list(kidsAsGroup(n, 0, sc, depth));
        if (k == "mixed") return st.interleave(kidsAsGroup(n, 0, sc, depth), kText);
        if (k == "ref") return ref(n, sc, depth, false);
        if (k == "parentRef") return ref(n, sc, depth, true);
        if (k == "empty") return kEmpty;
        if (k == "text") return kText;
        if (k == "notAllowed") return kNotAllowed;
        if (k == "value") return buildValue(n);
        if (k == "data") return buildData(n, sc, depth);
        // The caller's scope is passed along, so a grammar in the referenced document gets it as
        // parent and its parentRef can reach it.
        if (k == "externalRef")
            return n->resolved != nullptr ? build(n->resolved, sc, depth + 1) : kNotAllowed;
        if (k == "grammar") {
            // collect has already reported a missing start. Only the starts are built here; the
            // defines follow when something refers to them.
            Scope *inner = collect(n, sc);
            if (inner->starts.empty()) return kNotAllowed;
            return combined(inner->starts, inner, depth + 1);
        }
        c_.error(n, "element %s found where a pattern was expected", n->name.c_str());
        return kNotAllowed;
    }

    // Building content can queue more elements, so the entry is copied and popped first: a
    // reference into pending_ could dangle once the vector grows.
    void drainElements() {
        while (!pending_.empty()) {
            PendingElement e = pending_.back();
            pending_.pop_back();
            // Must agree with the way nameOf sets first, or a name class would be built as
            // content.
            std::size_t first = e.node->attr("name") != nullptr ? 0 : 1;
            s_.store.setContent(e.pat, kidsAsGroup(e.node, first, e.scope, 0));
        }
    }

    // ---- restrictions ----

    const SNode *where(PatId p, const SNode *fallback) const {
        auto it = nodeOf_.find(p);
        return it != nodeOf_.end() ? it->second : fallback;
    }

    // When several flags apply, the first match names the context in the message.
    const char *contextName(int flags) const {
        if (flags & kInStart) return "start";
        if (flags & kInExcept) return "the except of data";
        if (flags & kInList) return "list";
        if (flags & kInAttribute) return "attribute";
        return "oneOrMore";
    }

    // Visits each reachable element once. The list grows while it is read, because walk appends
    // the elements it finds, hence the index loop.
    void checkStart() {
        Vector<PatId> elements;
        walk(s_.start, kInStart, nullptr, elements, 0);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            PatId el = elements[i];
            const Pat &p = s_.store.at(el);
            s_.elements.push_back(el);
            const SNode *at = where(el, nullptr);
            if (contentTypeOf(p.a, 0) < 0)
                c_.error(at,
                         "the content of this element mixes data with elements or text "
                         "where they cannot be grouped");
            // Flags start at 0 because an element's content is a fresh context: what encloses the
            // element doesn't restrict what is inside it.
            walk(p.a, 0, at, elements, 0);
        }
    }

    // Content types: 0 empty, 1 complex, 2 simple, -1 none.
    void tooDeep(const SNode *at) {
        if (!tooDeepReported_)
            c_.error(at, "patterns nest more than %d deep once references are expanded",
                     4 * kMaxPatternDepth);
        tooDeepReported_ = true;
    }

    // Returns the type, memoised by id because shared patterns recur. It ends on recursive schemas
    // since an Element counts as 1 without its content being entered. The limit, 4 * 1500 = 6000,
    // is above the one in build because a finished define is reused there without counting its
    // inner depth.
    int contentTypeOf(PatId id, int depth) {
        if (depth > 4 * kMaxPatternDepth) {
            tooDeep(nullptr);
            return -1;
        }
        auto it = contentType_.find(id);
        if (it != contentType_.end()) return it->second;
        const Pat &p = s_.store.at(id);
        auto groupable = [](int x, int y) { return x == 0 || y == 0 || (x == 1 && y == 1); };
        int r = 0;
        switch (p.kind) {
            case PKind::Value:
            case PKind::Data:
            case PKind::DataExcept:
            case PKind::List:
                r = 2;
                break;
            case PKind::Text:
            case PKind::Element:
                r = 1;
                break;
            case PKind::Attribute:
                r = contentTypeOf(p.a, depth + 1) < 0 ? -1 : 0;
                break;
            case PKind::Group:
            case PKind::Interleave: {
                int x = contentTypeOf(p.a, depth + 1), y = contentTypeOf(p.b, depth + 1);
                // Empty goes with anything and complex with complex: an attribute (0) beside data
                // (2) gives 2, but an element (1) beside data (2) gives -1.
                r = (x < 0 || y < 0 || !groupable(x, y)) ? -1 : std::max(x, y);
                break;
            }
            case PKind::Choice: {
                // Choices are long right spines: walked in a loop.
                PatId c = id;
                for (; s_.store.at(c).kind == PKind::Choice && r >= 0; c = s_.store.at(c).b) {
                    int x = contentTypeOf(s_.store.at(c).a, depth + 1);
                    r = x < 0 ? -1 : std::max(r, x);
                }
                if (r >= 0) {
                    int y = contentTypeOf(c, depth + 1);
                    r = y < 0 ? -1 : std::max(r, y);
                }
                break;
            }
            case PKind::OneOrMore: {
                int x = contentTypeOf(p.a, depth + 1);
                // Repetition groups a pattern with itself, so data (2) under oneOrMore fails while
                // text (1) and empty (0) pass.
                r = (x < 0 || !groupable(x, x)) ? -1 : x;
                break;
            }
            default:
                r = 0;
        }
        contentType_.emplace(id, r);
        return r;
    }

    // Collects attribute (attrs) or element name classes and whether text
    // occurs, not entering element content.
    void topLevel(PatId id, Vector<std::int32_t> &attrs, Vector<std::int32_t> &elems, bool &text) {
        Vector<PatId> work{id};
        Map<PatId, bool> seen;
        while (!work.empty()) {
            PatId x = work.back();
            work.pop_back();
            // Operands can be shared, so without this a group of a pattern with itself, nested n
            // deep, would cost 2 to the power n visits.
            if (!seen.emplace(x, true).second) continue;
            const Pat &p = s_.store.at(x);
            switch (p.kind) {
                case PKind::Attribute:
                    attrs.push_back(p.extra);
                    break;
                case PKind::Element:
                    elems.push_back(p.extra);
                    break;
                case PKind::Text:
                    text = true;
                    break;
                case PKind::Choice:
                case PKind::Group:
                case PKind::Interleave:
                    work.push_back(p.a);
                    work.push_back(p.b);
                    break;
                case PKind::OneOrMore:
                case PKind::List:
                    work.push_back(p.a);
                    break;
                default:
                    break;
            }
        }
    }

    // Compares what the two operands can contribute to one element. Attributes must not overlap in
    // either kind of pair; elements and text matter only for interleave, where nothing else would
    // tell which operand they belong to. Each pair is checked once and stops at its first name
    // clash.
    void checkPair(PatId id, const SNode *at) {
        if (!checkedPair_.emplace(id, true).second) return;
        const Pat &p = s_.store.at(id);
        Vector<std::int32_t> a1, e1, a2, e2;
        bool t1 = false, t2 = false;
        topLevel(p.a, a1, e1, t1);
        topLevel(p.b, a2, e2, t2);
        for (std::int32_t x : a1)
            for (std::int32_t y : a2)
                if (ncOverlap(nc(x), nc(y))) {
                    String d;
                    ncDescribe(nc(x), "", d);
                    c_.error(at, "attribute %s may occur twice on one element", d.c_str());
                    return;
                }
        if (p.kind != PKind::Interleave) return;
        for (std::int32_t x : e1)
            for (std::int32_t y : e2)
                if (ncOverlap(nc(x), nc(y))) {
                    String d;
                    ncDescribe(nc(x), "", d);
                    c_.error(at, "element %s may occur in both operands of interleave", d.c_str());
                    return;
                }
        if (t1 && t2) c_.error(at, "text occurs in both operands of interleave");
    }

    // Carries the enclosing context down in flags and reports patterns that may not occur there.
    // Elements are only queued in elements, never entered, which keeps recursive schemas finite.
    void walk(PatId id, int flags, const SNode *at, Vector<PatId> &elements, int depth) {
        if (depth > 4 * kMaxPatternDepth) {
            tooDeep(at);
            return;
        }
        // The same pattern may be fine in one context and forbidden in another, so a visit counts
        // per pair: id 5 with flags 16 gives 5 * 256 + 16 = 1296.
        std::uint64_t key =
            (static_cast<std::uint64_t>(id) << 8) | static_cast<std::uint64_t>(flags);
        if (!visited_.emplace(key, true).second) return;
        const Pat &p = s_.store.at(id);
        auto bad = [&](const char *what, int forbidden) {
            if ((flags & forbidden) == 0) return false;
            c_.error(at, "%s is not allowed inside %s", what, contextName(flags & forbidden));
            return true;
        };
        switch (p.kind) {
            case PKind::Element:
                if (bad("element", kInAttribute | kInList | kInExcept)) return;
                // An element can be reached again under other flags, but its content needs
                // checking once.
                if (elementChecked_.emplace(id, true).second) elements.push_back(id);
                return;
            case PKind::Attribute: {
                const SNode *here = where(id, at);
                if ((flags & kInAttribute) != 0) {
                    c_.error(here, "attribute is not allowed inside attribute");
                    return;
                }
                if ((flags & kInRepeatedGroup) != 0) {
                    c_.error(here,
                             "attribute is not allowed inside a group or interleave "
                             "repeated by oneOrMore");
                    return;
                }
                if (bad("attribute", kInList | kInExcept | kInStart)) return;
                if (ncInfinite(nc(p.extra)) && (flags & kInOneOrMore) == 0)
                    c_.error(here,
                             "an attribute with anyName or nsName must be inside "
                             "oneOrMore or zeroOrMore");
                walk(p.a, flags | kInAttribute, here, elements, depth + 1);
                return;
            }
            case PKind::List:
                if (bad("list", kInList | kInExcept | kInStart)) return;
                walk(p.a, flags | kInList, at, elements, depth + 1);
                return;
            case PKind::Text:
                bad("text", kInList | kInExcept | kInStart);
                return;
            case PKind::Data:
            case PKind::Value:
                bad(p.kind == PKind::Data ? "data" : "value", kInStart);
                return;
            case PKind::DataExcept:
                if (bad("data", kInStart)) return;
                walk(p.a, flags | kInExcept, at, elements, depth + 1);
                return;
            case PKind::Group:
            case PKind::Interleave: {
                const char *what = p.kind == PKind::Group ? "group" : "interleave";
                // A group may occur inside list, an interleave may not.
                if (bad(what, kInExcept | kInStart | (p.kind == PKind::Interleave ? kInList : 0)))
                    return;
                checkPair(id, at);
                // Only a group below a oneOrMore sets the bit: in oneOrMore(group(attribute, x))
                // flags go from 16 to 48 and the attribute is refused, while in
                // group(oneOrMore(attribute), x) they stay at 16 and it passes.
                int f = flags | ((flags & kInOneOrMore) != 0 ? kInRepeatedGroup : 0);
                walk(p.a, f, at, elements, depth + 1);
                walk(p.b, f, at, elements, depth + 1);
                return;
            }
            case PKind::OneOrMore:
                if (bad("oneOrMore", kInExcept | kInStart)) return;
                walk(p.a, flags | kInOneOrMore, at, elements, depth + 1);
                return;
            case PKind::Choice:
                // Follows the right-hand spine in a loop, so a choice with thousands of branches
                // doesn't use up the depth limit.
                while (s_.store.at(id).kind == PKind::Choice) {
                    walk(s_.store.at(id).a, flags, at, elements, depth + 1);
                    id = s_.store.at(id).b;
                }
                walk(id, flags, at, elements, depth + 1);
                return;
            case PKind::Empty:
                bad("empty", kInExcept | kInStart);
                return;
            default:
                return;
        }
    }
};

}  // namespace

// The caller owns the returned schema. Until release the Unique holds it, so an error or an
// exception frees the partly built one.
Schema *compileSchema(const char *url, const char *buf, int size, const core::ErrorSink &sink) {
    Compiler c(sink);
    SNode *root = c.loadRoot(url, buf, size);
    if (root == nullptr) return nullptr;
    core::Unique<Schema> s(core::newObject<Schema>());
    {
        Builder b(c, *s);
        b.run(root);
    }
    if (c.errors() != 0) return nullptr;
    return s.release();
}

}  // namespace tessel::relaxng
