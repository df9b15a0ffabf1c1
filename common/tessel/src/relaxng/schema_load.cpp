// tessel relaxng: reading schema documents into the schema-element tree: foreign markup dropped,
// syntax checked, ns and datatypeLibrary inherited, includes and external references loaded.
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/uri.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "io/internal.h"
#include "regexp/internal.h"
#include "schema_tree.h"

namespace tessel::relaxng {

namespace {

// Nested includes and external references deeper than this are refused.
constexpr std::size_t kMaxDocumentNesting = 64;

// Throws when a library call gave null because memory ran out (its last
// error says so), so that it is never reported as a fault of the schema.
// The caller clears the last error before the call.
void throwIfOutOfMemory(const void *result) {
    // A null result with any other error code passes through, so the caller can report it as an
    // ordinary failure to read or resolve. A stale out-of-memory error would be taken for this
    // call's, hence the reset beforehand.
    const xmlError *err = xmlGetLastError();
    if (result == nullptr && err != nullptr && err->code == XML_ERR_NO_MEMORY)
        throw std::bad_alloc();
}

// Only the four XML white space characters count, whatever the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// White space inside the string stays: " a b " becomes "a b". For an all-blank string the first
// loop runs b up to e, so the second stops at once and the result is empty.
String trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return String(s.substr(b, e - b));
}

// An empty string counts as blank, so elements without text need no special case.
bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), isSpace);
}

// Binary search over the half-open span [lo, hi) of the range table, which must be sorted by code
// point and free of overlaps. A code point falling between ranges ends the loop and is reported as
// Cn, unassigned.
regexp::Category categoryOf(std::uint32_t cp) {
    std::size_t lo = 0, hi = regexp::kCategoryRangeCount;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        const auto &r = regexp::kCategoryRanges[mid];
        if (cp < r.lo) {
            hi = mid;
        } else if (cp > r.hi) {
            lo = mid + 1;
        } else {
            return r.cat;
        }
    }
    return regexp::Category::Cn;
}

// Schema names follow the older, category-based definition of XML names
// (letters start a name; marks and digits only continue one), which refuses
// names the current edition lets through.
bool classicNCName(std::string_view s) {
    using C = regexp::Category;
    // The loop below would accept an empty string, so it is refused here.
    if (s.empty()) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        int n = core::decodeUtf8(reinterpret_cast<const unsigned char *>(s.data() + i),
                                 s.size() - i, cp);
        // Refusing a count of zero or less rejects malformed UTF-8 and also guarantees that i
        // advances on each turn.
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
        C c = categoryOf(cp);
        bool letter = c == C::Lu || c == C::Ll || c == C::Lt || c == C::Lo || c == C::Nl;
        bool start = letter || cp == '_';
        bool more = start || c == C::Mn || c == C::Mc || c == C::Me || c == C::Lm || c == C::Nd ||
                    cp == '.' || cp == '-' || cp == 0xB7;
        // The first character needs the stricter test. In "a-1", 'a' is Ll and may start, while
        // '-' and '1' (Nd) may follow; "1a" fails on its first character.
        if (first ? !start : !more) return false;
        first = false;
    }
    return true;
}

// With qname set, a prefix is optional and the split is at the first colon. "a:b" checks "a" and
// "b"; "a:b:c" leaves "b:c", which fails because a colon is no name character; ":a" fails on its
// empty prefix. Whether the prefix is bound is not looked at here.
bool classicName(std::string_view s, bool qname) {
    if (!qname) return classicNCName(s);
    auto colon = s.find(':');
    if (colon == std::string_view::npos) return classicNCName(s);
    return classicNCName(s.substr(0, colon)) && classicNCName(s.substr(colon + 1));
}

// The namespace URI decides, so any prefix or a default declaration will do. An element in no
// namespace is not RELAX NG.
bool isRng(const xmlNs *ns) {
    return ns != nullptr && core::view(ns->href) == kRngNs;
}

// Slots of attrs left out of an initializer are null, so readers must skip null entries rather
// than stop at a count.
struct Rule {
    const char *name;
    const char *attrs[4];  // allowed unqualified attributes besides ns and datatypeLibrary
};

// This table is also the list of known element names: convert reports an element that has no
// entry. The choice entry serves both the pattern and the name class.
constexpr Rule kRules[] = {
    {"element", {"name"}},
    {"attribute", {"name"}},
    {"group", {}},
    {"interleave", {}},
    {"choice", {}},
    {"optional", {}},
    {"zeroOrMore", {}},
    {"oneOrMore", {}},
    {"list", {}},
    {"mixed", {}},
    {"ref", {"name"}},
    {"parentRef", {"name"}},
    {"empty", {}},
    {"text", {}},
    {"value", {"type"}},
    {"data", {"type"}},
    {"notAllowed", {}},
    {"externalRef", {"href"}},
    {"grammar", {}},
    {"param", {"name"}},
    {"except", {}},
    {"start", {"combine"}},
    {"define", {"name", "combine"}},
    {"div", {}},
    {"include", {"href"}},
    {"name", {}},
    {"anyName", {}},
    {"nsName", {}},
};

// The result points into the static table and stays valid. Null means an unknown element, which
// convert has already reported; the name class and pattern checkers use that to avoid a second
// message.
const Rule *ruleFor(std::string_view name) {
    for (const Rule &r : kRules)
        if (name == r.name) return &r;
    return nullptr;
}

// Elements that are legal only in particular places, such as param, except, define or nsName, are
// left out, so checkPattern refuses them where a pattern belongs.
bool isPatternName(std::string_view n) {
    static constexpr const char *kPatterns[] = {
        "element",  "attribute",  "group",       "interleave", "choice",
        "optional", "zeroOrMore", "oneOrMore",   "list",       "mixed",
        "ref",      "parentRef",  "empty",       "text",       "value",
        "data",     "notAllowed", "externalRef", "grammar"};
    for (const char *p : kPatterns)
        if (n == p) return true;
    return false;
}

// choice is in the pattern list too; the checker that reaches it decides which meaning applies.
bool isNameClassName(std::string_view n) {
    return n == "name" || n == "anyName" || n == "nsName" || n == "choice";
}

}  // namespace

// nodes_ owns the nodes in one flat list, while kids and resolved are plain links. Nodes that an
// include override has cut out of the tree are therefore still freed here, without recursion.
Compiler::~Compiler() {
    for (SNode *n : nodes_) core::deleteObject(n);
}

SNode *Compiler::newNode() {
    // Room is made before the node exists, so push_back cannot throw and leak it.
    nodes_.reserve(nodes_.size() + 1);
    SNode *n = core::newObject<SNode>();
    nodes_.push_back(n);
    return n;
}

void Compiler::error(const SNode *at, const char *fmt, ...) {
    ++errors_;
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    const char *file = at != nullptr ? fileName(at->file) : nullptr;
    // The finished message goes through "%s", so percent signs quoted from the schema are not read
    // as format directives.
    core::reportError(sink_, XML_FROM_RELAXNGP, XML_RNGP_SCHEMA_ERROR, XML_ERR_ERROR, file,
                      at != nullptr ? at->line : 0, 0, nullptr, "%s", msg);
}

// Runs the whole load: parse, convert to nodes, check syntax, then load the referenced documents.
// With a buffer, url only names the document and acts as its base; without one it is the file to
// read.
SNode *Compiler::loadRoot(const char *url, const char *buf, int size) {
    xmlDocPtr doc;
    String name(url != nullptr ? url : "");
    xmlResetLastError();
    if (buf != nullptr) {
        // XML_PARSE_NOENT substitutes entities, so their content shows up as ordinary text and
        // elements; convert would pass over entity reference nodes. XML_PARSE_NONET forbids
        // fetching over the network.
        doc = xmlReadMemory(buf, size, url, nullptr, XML_PARSE_NOENT | XML_PARSE_NONET);
    } else {
        doc = xmlReadFile(url, nullptr, XML_PARSE_NOENT | XML_PARSE_NONET);
    }
    throwIfOutOfMemory(doc);
    if (doc == nullptr) {
        // No node exists yet to carry a file and line, so this counts and reports directly instead
        // of through error().
        ++errors_;
        core::reportError(sink_, XML_FROM_RELAXNGP, XML_RNGP_SCHEMA_ERROR, XML_ERR_ERROR, url, 0, 0,
                          nullptr, "could not read the schema document %s",
                          url != nullptr ? url : "(memory)");
        return nullptr;
    }
    SNode *root = nullptr;
    try {
        // The root document must get index 0 in files_, since 0 is passed to convert as its file
        // number. loading_ is the chain of documents now open, which loadDocument searches for
        // loops.
        files_.push_back(name);
        loading_.push_back(name);
        root = convert(doc, xmlDocGetRootElement(doc), 0, String());
        if (root != nullptr) {
            // The syntax is checked before references are expanded, so each document is checked as
            // it was written, before overrides remove any components.
            checkPattern(root, 0);
            expandReferences();
        }
        loading_.pop_back();
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    // Names, text and attributes were copied into the nodes, but their dom pointers lead into doc
    // and must not be followed from here on.
    xmlFreeDoc(doc);
    // One error anywhere, in an included document too, discards the result. The nodes stay owned
    // by the compiler either way.
    return errors_ == 0 ? root : nullptr;
}

// Builds the nodes in a first pass and queues hrefs in pending_ in a second. inheritedNs reaches
// only the document element and what inherits from it; datatypeLibrary starts empty, so it does
// not carry over from a referring document.
SNode *Compiler::convert(xmlDocPtr doc, xmlNodePtr root, int file, const String &inheritedNs) {
    if (root == nullptr || !isRng(root->ns)) {
        ++errors_;
        core::reportError(sink_, XML_FROM_RELAXNGP, XML_RNGP_SCHEMA_ERROR, XML_ERR_ERROR,
                          fileName(file), root != nullptr ? root->line : 0, 0, nullptr,
                          "the document element %s is not a RELAX NG pattern in namespace %s",
                          root != nullptr ? core::cc(root->name) : "(none)", kRngNs);
        return nullptr;
    }
    // An explicit stack of (DOM element, its schema node), so deep schemas
    // cost no native stack.
    struct Frame {
        xmlNodePtr dom;
        SNode *node;
        int depth;
    };
    Vector<Frame> stack;
    auto make = [&](xmlNodePtr el, const SNode *parent) -> SNode * {
        SNode *n = newNode();
        n->name = core::cc(el->name);
        n->dom = el;
        n->line = el->line;
        n->file = file;
        // Inherited values are set first so that the attribute loop below can replace them.
        // Children are made only after their parent is finished, so they see its final values.
        n->ns = parent != nullptr ? parent->ns : inheritedNs;
        n->dtLib = parent != nullptr ? parent->dtLib : String();
        n->bindings = parent != nullptr ? parent->bindings : nullptr;
        // An element that declares no namespaces shares its parent's table. Otherwise the table is
        // copied first, so the parent's stays untouched: {a: u1} with a=u2 and b=u3 declared gives
        // {a: u2, b: u3} for this element. The top element gets a table even if it declares
        // nothing, so bindings is never null afterwards.
        if (el->nsDef != nullptr || n->bindings == nullptr) {
            auto b = core::Unique<NsBindings>(core::newObject<NsBindings>());
            if (n->bindings != nullptr) b->pairs = n->bindings->pairs;
            for (xmlNs *d = el->nsDef; d != nullptr; d = d->next) {
                // The default namespace is stored under the empty prefix.
                String prefix(d->prefix != nullptr ? core::cc(d->prefix) : "");
                String uri(core::cc(d->href));
                bool replaced = false;
                for (auto &[p, u] : b->pairs)
                    if (p == prefix) {
                        u = uri;
                        replaced = true;
                    }
                if (!replaced) b->pairs.emplace_back(prefix, uri);
            }
            // The raw pointer is taken before ownership moves into bindings_; the table itself
            // stays where it is on the heap.
            n->bindings = b.get();
            bindings_.push_back(std::move(b));
        }
        const Rule *rule = ruleFor(n->name);
        if (rule == nullptr) error(n, "element %s is not a RELAX NG element", n->name.c_str());
        for (xmlAttr *a = el->properties; a != nullptr; a = a->next) {
            core::Owned<xmlChar> v(xmlNodeGetContent(reinterpret_cast<xmlNode *>(a)));
            // An attribute with no children is simply empty, but null for one that has content can
            // only be a failed allocation.
            if (v == nullptr && a->children != nullptr) throw std::bad_alloc();
            String value(v != nullptr ? core::cc(v.get()) : "");
            std::string_view an = core::view(a->name);
            // Attributes from other namespaces are annotations and are skipped silently.
            if (a->ns != nullptr) {
                if (isRng(a->ns))
                    error(n, "attribute %s in the RELAX NG namespace is not allowed on %s",
                          core::cc(a->name), n->name.c_str());
                continue;
            }
            if (an == "ns") {
                n->ns = value;
                // Also kept in attrs, so that attr() tells a value given on the element from an
                // inherited one.
                n->attrs.emplace_back(String(an), value);
                continue;
            }
            if (an == "datatypeLibrary") {
                n->dtLib = value;
                // checkCommon looks the value up in attrs, so a bad library URI is reported at the
                // element that gives it and not again at each descendant.
                n->attrs.emplace_back(String(an), value);
                continue;
            }
            bool allowed = false;
            if (rule != nullptr)
                for (const char *ok : rule->attrs)
                    if (ok != nullptr && an == ok) allowed = true;
            if (!allowed) {
                error(n, "attribute %s is not allowed on element %s", core::cc(a->name),
                      n->name.c_str());
                continue;
            }
            // Only these values lose surrounding white space; an href is kept as written.
            if (an == "name" || an == "type" || an == "combine") value = trimmed(value);
            n->attrs.emplace_back(String(an), value);
        }
        return n;
    };
    SNode *top = make(root, nullptr);
    stack.push_back({root, top, 0});
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        // Giving up here leaves a partial tree and queues no hrefs. The counted error keeps that
        // tree from being returned by loadRoot.
        if (f.depth > kMaxPatternDepth) {
            error(f.node, "the schema nests more than %d elements deep", kMaxPatternDepth);
            return top;
        }
        String text;
        bool textual = f.node->is("value") || f.node->is("param") || f.node->is("name");
        Vector<Frame> kids;
        for (xmlNodePtr c = f.dom->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) {
                // This test comes before the namespace test, so even foreign elements are refused
                // inside value, param and name.
                if (textual) {
                    error(f.node, "element %s is not allowed inside %s, which holds only text",
                          core::cc(c->name), f.node->name.c_str());
                    continue;
                }
                // A foreign element is never pushed, so its whole subtree disappears, RELAX NG
                // elements within it included.
                if (!isRng(c->ns)) continue;
                SNode *k = make(c, f.node);
                f.node->kids.push_back(k);
                kids.push_back({c, k, f.depth + 1});
            } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                // Pieces split by comments or CDATA sections are joined: a, a comment, then b
                // reads as "ab".
                text += core::view(c->content);
            }
        }
        if (textual) {
            // value and param keep their white space, which can matter to the datatype.
            f.node->text = f.node->is("name") ? trimmed(text) : text;
        } else if (!blank(text)) {
            error(f.node, "text '%.40s' is not allowed in element %s", trimmed(text).c_str(),
                  f.node->name.c_str());
        }
        // Children are handled in document order by pushing them reversed.
        for (std::size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
    // Hrefs are resolved against the base of their element in this document.
    Vector<SNode *> all{top};
    // This walk needs doc still open, because resolving reads the base from the DOM. Later
    // siblings come off the stack first, so pending_ is not in document order.
    while (!all.empty()) {
        SNode *n = all.back();
        all.pop_back();
        if (n->is("include") || n->is("externalRef")) {
            String url;
            if (resolveHref(n, doc, n->dom, url)) pending_.push_back({n, url});
        }
        for (SNode *k : n->kids) all.push_back(k);
    }
    return top;
}

// Returns false only after reporting the reason, so the caller just leaves the reference out of
// the queue.
bool Compiler::resolveHref(SNode *n, xmlDocPtr doc, xmlNodePtr node, String &out) {
    const String *href = n->attr("href");
    if (href == nullptr) {
        error(n, "element %s has no href attribute", n->name.c_str());
        return false;
    }
    core::Owned<xmlURI> uri(io::parseUriOrThrow(href->c_str()));
    if (uri == nullptr) {
        error(n, "href '%s' of element %s is not a URI reference", href->c_str(), n->name.c_str());
        return false;
    }
    if (uri->fragment != nullptr) {
        error(n, "href '%s' of element %s has a fragment identifier", href->c_str(),
              n->name.c_str());
        // xmlFreeURI frees the component strings as well as the struct, so the owner gives the
        // pointer up first to prevent a second free.
        xmlFreeURI(uri.release());
        return false;
    }
    // The parsed form served only as a check; the absolute address is built from the href text.
    xmlFreeURI(uri.release());
    xmlResetLastError();
    // The base takes xml:base attributes on the element and its ancestors into account, so two
    // equal hrefs in one document can lead to different addresses.
    core::Owned<xmlChar> base(xmlNodeGetBase(doc, node));
    throwIfOutOfMemory(base.get());
    core::Owned<xmlChar> full(xmlBuildURI(core::xc(href->c_str()), base.get()));
    throwIfOutOfMemory(full.get());
    if (full == nullptr) {
        error(n, "href '%s' of element %s cannot be resolved", href->c_str(), n->name.c_str());
        return false;
    }
    out = core::cc(full.get());
    return true;
}

void Compiler::expandReferences() {
    Vector<Pending> mine;
    // The list is taken over whole, because loading a document fills and expands pending_ again
    // while this loop runs.
    mine.swap(pending_);
    for (Pending &p : mine) {
        SNode *n = p.node;
        const String *own = n->attr("ns");
        bool ext = n->is("externalRef");
        String inherited = own != nullptr ? *own : n->ns;
        // The namespace in force at the reference goes along and applies unless the loaded root
        // has its own ns. Only an include demands a grammar.
        SNode *loaded = loadDocument(n, p.url, inherited, !ext);
        if (loaded == nullptr) continue;
        n->resolved = loaded;
        // By now loadDocument has expanded the included grammar's own includes, so overrides can
        // reach components at any level below.
        if (!ext) overrideInclude(n, loaded);
    }
}

SNode *Compiler::loadDocument(const SNode *from, const String &url, const String &inheritedNs,
                              bool wantGrammar) {
    // Only the chain of open documents is searched, by exact comparison of addresses. A document
    // referenced twice side by side is legal and is loaded anew each time, which matters because
    // overrides remove components from the loaded tree in place.
    for (const String &l : loading_)
        if (l == url) {
            error(from, "%s of '%s' loops back to a document being loaded", from->name.c_str(),
                  url.c_str());
            return nullptr;
        }
    // The root document counts too: with 64 in the chain the next one is refused, leaving at most
    // 63 levels below the root.
    if (loading_.size() >= kMaxDocumentNesting) {
        error(from, "includes and external references nest more than %zu documents deep",
              kMaxDocumentNesting);
        return nullptr;
    }
    xmlResetLastError();
    xmlDocPtr doc = xmlReadFile(url.c_str(), nullptr, XML_PARSE_NOENT | XML_PARSE_NONET);
    throwIfOutOfMemory(doc);
    if (doc == nullptr) {
        error(from, "could not read the document '%s' named by %s", url.c_str(),
              from->name.c_str());
        return nullptr;
    }
    SNode *root = nullptr;
    try {
        // Read before the push, the size is the index this document is about to get.
        auto file = static_cast<int>(files_.size());
        files_.push_back(url);
        loading_.push_back(url);
        Vector<Pending> outer;
        // The outer document's references are set aside, so the expansion below sees only those of
        // this document.
        outer.swap(pending_);
        root = convert(doc, xmlDocGetRootElement(doc), file, inheritedNs);
        if (root != nullptr) {
            if (wantGrammar && !root->is("grammar")) {
                error(root, "the document '%s' named by include is not a grammar", url.c_str());
            } else {
                checkPattern(root, 0);
                expandReferences();
            }
        }
        // References left over when the root is of the wrong kind move into outer and are dropped
        // with it.
        pending_.swap(outer);
        loading_.pop_back();
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc);
    // The tree is returned even if errors were reported in it; the error count decides about the
    // schema as a whole.
    return root;
}

namespace {

// Calls fn on every start and define of a grammar's content, through divs and
// the grammars of includes; fn returns false to drop the component.
template <class Fn>
void filterComponents(SNode *container, Fn &&fn) {
    // Only divs and includes are followed, so a grammar used as a pattern inside a define keeps
    // its own components. The list is rebuilt and swapped in, which keeps the order of the
    // survivors.
    Vector<SNode *> work{container};
    while (!work.empty()) {
        SNode *c = work.back();
        work.pop_back();
        auto &kids = c->kids;
        Vector<SNode *> kept;
        for (SNode *k : kids) {
            if (k->is("div")) {
                work.push_back(k);
                kept.push_back(k);
            } else if (k->is("include")) {
                // The include's own content is visited as well as its loaded grammar, since an
                // earlier override may itself be overridden from further out.
                if (k->resolved != nullptr) work.push_back(k->resolved);
                work.push_back(k);
                kept.push_back(k);
            } else if ((k->is("start") || k->is("define")) && !fn(k)) {
                // A dropped node only leaves the tree; nodes_ still owns it.
                continue;
            } else {
                kept.push_back(k);
            }
        }
        kids.swap(kept);
    }
}

}  // namespace

// Removes from the loaded grammar what the include redefines. The replacements stay among the
// include's kids, so after this they stand in place of the removed components.
void Compiler::overrideInclude(SNode *include, SNode *grammar) {
    bool overridesStart = false;
    // These point at attribute values of the include's own nodes, which filtering the loaded
    // grammar leaves alone.
    Vector<const String *> names;
    // The include's own content (through its divs, but not through the
    // included grammar, which is not among its kids) lists the overrides.
    Vector<SNode *> work{include};
    while (!work.empty()) {
        SNode *c = work.back();
        work.pop_back();
        for (SNode *k : c->kids) {
            if (k->is("div")) work.push_back(k);
            if (k->is("start")) overridesStart = true;
            if (k->is("define") && k->attr("name") != nullptr) names.push_back(k->attr("name"));
        }
    }
    // An include with nothing to override leaves the loaded grammar as it is.
    if (!overridesStart && names.empty()) return;
    bool sawStart = false;
    Vector<bool> seen(names.size(), false);
    // If the include defines "a" and the grammar has "a" and "b", only "b" is kept. An overridden
    // start removes every start found, including those in nested includes.
    filterComponents(grammar, [&](SNode *k) {
        if (k->is("start")) {
            sawStart = true;
            return !overridesStart;
        }
        const String *nm = k->attr("name");
        for (std::size_t i = 0; i < names.size(); ++i)
            if (nm != nullptr && *names[i] == *nm) {
                seen[i] = true;
                return false;
            }
        return true;
    });
    if (overridesStart && !sawStart)
        error(include, "include overrides start, but the included grammar has no start");
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!seen[i])
            error(include, "include overrides define '%s', which the included grammar lacks",
                  names[i]->c_str());
}

// ---- syntax -------------------------------------------------------------------

void Compiler::checkCommon(SNode *n) {
    // An empty value is legal and skips the test.
    if (const String *lib = n->attr("datatypeLibrary"); lib != nullptr && !lib->empty()) {
        core::Owned<xmlURI> uri(io::parseUriOrThrow(lib->c_str()));
        // An absolute URI has something after its scheme.
        auto colon = lib->find(':');
        // A relative reference fails for lack of a scheme. In "urn:" the colon is at 3 and 4 < 4
        // is false, so it is refused, while "urn:x" passes.
        bool ok = uri != nullptr && uri->scheme != nullptr && uri->fragment == nullptr &&
                  colon != String::npos && colon + 1 < lib->size();
        if (uri != nullptr) xmlFreeURI(uri.release());
        if (!ok)
            error(n, "datatypeLibrary '%s' is not an absolute URI without fragment", lib->c_str());
    }
}

// Recurses on the native stack, so the depth test must come before any descent. The caller passes
// its own depth on, which makes the limit cover patterns and name classes together.
void Compiler::checkNameClass(SNode *n, int depth) {
    checkCommon(n);
    if (depth > kMaxPatternDepth) {
        error(n, "name classes nest more than %d deep", kMaxPatternDepth);
        return;
    }
    if (!isNameClassName(n->name)) {
        if (ruleFor(n->name) != nullptr)
            error(n, "element %s found where a name class was expected", n->name.c_str());
        return;
    }
    if (n->is("name")) {
        if (!n->kids.empty()) error(n, "element name contains elements");
        // The text was trimmed by convert, so padding around a name is accepted.
        if (!classicName(n->text, true)) error(n, "name '%s' is not a QName", n->text.c_str());
        return;
    }
    if (n->is("choice")) {
        if (n->kids.empty()) error(n, "choice of names is empty");
        for (SNode *k : n->kids) checkNameClass(k, depth + 1);
        return;
    }
    // anyName, nsName: an optional except holding name classes.
    if (n->kids.size() > 1) error(n, "%s has more than one except", n->name.c_str());
    for (SNode *k : n->kids) {
        if (!k->is("except")) {
            error(k, "element %s is not allowed in %s", k->name.c_str(), n->name.c_str());
            continue;
        }
        checkCommon(k);
        if (k->kids.empty()) error(k, "except is empty");
        // The depth rises by two because the except element is a level of its own.
        for (SNode *e : k->kids) checkNameClass(e, depth + 2);
    }
}

// inInclude marks content written inside an include, where a further include is refused. A div
// passes the flag on, so wrapping the include in a div does not get past the rule.
void Compiler::checkGrammarContent(SNode *n, int depth, bool inInclude) {
    checkCommon(n);
    if (depth > kMaxPatternDepth) {
        error(n, "grammar content nests more than %d deep", kMaxPatternDepth);
        return;
    }
    if (n->is("start")) {
        if (n->kids.size() != 1) error(n, "start must hold exactly one pattern");
        for (SNode *k : n->kids) checkPattern(k, depth + 1);
    } else if (n->is("define")) {
        const String *nm = n->attr("name");
        if (nm == nullptr || !classicName(*nm, false))
            error(n, "define needs a name attribute that is an NCName");
        if (n->kids.empty()) error(n, "define '%s' is empty", nm != nullptr ? nm->c_str() : "");
        // A define may hold several patterns, unlike start.
        for (SNode *k : n->kids) checkPattern(k, depth + 1);
    } else if (n->is("div")) {
        for (SNode *k : n->kids) checkGrammarContent(k, depth + 1, inInclude);
    } else if (n->is("include") && !inInclude) {
        if (n->attr("href") == nullptr) error(n, "include has no href attribute");
        for (SNode *k : n->kids) {
            if (k->is("include")) error(k, "include is not allowed inside include");
            checkGrammarContent(k, depth + 1, true);
        }
    } else {
        error(n, "element %s is not allowed in a grammar", n->name.c_str());
        return;
    }
    // convert keeps combine only on start and define, so for div and include the lookup finds
    // nothing.
    if (const String *c = n->attr("combine"); c != nullptr && *c != "choice" && *c != "interleave")
        error(n, "combine '%s' must be choice or interleave", c->c_str());
}

// Checks one pattern and everything below it, handing over to checkNameClass and
// checkGrammarContent where the content changes kind. It reports and goes on, so one pass can find
// many faults.
void Compiler::checkPattern(SNode *n, int depth) {
    checkCommon(n);
    if (depth > kMaxPatternDepth) {
        error(n, "patterns nest more than %d deep", kMaxPatternDepth);
        return;
    }
    if (!isPatternName(n->name)) {
        if (ruleFor(n->name) != nullptr)
            error(n, "element %s found where a pattern was expected", n->name.c_str());
        return;
    }
    const std::string_view nm = n->name;
    // The result says whether the attribute is there, not whether it is valid. After a malformed
    // name the caller must not treat the first child as a name class and report it again.
    auto needName = [&](bool qname) {
        const String *v = n->attr("name");
        if (v == nullptr) return false;
        bool ok = classicName(*v, qname);
        if (!ok)
            error(n, "name '%s' of %s is not a%s", v->c_str(), n->name.c_str(),
                  qname ? " QName" : "n NCName");
        return true;
    };
    if (nm == "element" || nm == "attribute") {
        // first is the index of the first content pattern. With a name attribute it is 0; without
        // one, kids [name, text] give first = 1 and patterns = 2 - 1 = 1.
        std::size_t first = 0;
        if (!needName(true)) {
            if (n->kids.empty()) {
                error(n, "%s has neither a name attribute nor a name class", n->name.c_str());
                return;
            }
            checkNameClass(n->kids[0], depth + 1);
            first = 1;
        }
        std::size_t patterns = n->kids.size() - first;
        if (nm == "element" && patterns == 0) error(n, "element has no content pattern");
        // An attribute without a pattern is allowed, whereas an element must have one.
        if (nm == "attribute" && patterns > 1) error(n, "attribute has more than one pattern");
        for (std::size_t i = first; i < n->kids.size(); ++i) checkPattern(n->kids[i], depth + 1);
    } else if (nm == "ref" || nm == "parentRef") {
        if (!needName(false)) error(n, "%s has no name attribute", n->name.c_str());
        if (!n->kids.empty()) error(n, "%s must be empty", n->name.c_str());
    } else if (nm == "empty" || nm == "text" || nm == "notAllowed") {
        if (!n->kids.empty()) error(n, "%s must be empty", n->name.c_str());
    } else if (nm == "value") {
        if (!n->kids.empty()) error(n, "value holds elements");
        // The type is optional on value but required on data. xmlValidateNCName returns 0 for a
        // valid name, and its second argument of 0 accepts no surrounding space.
        if (const String *t = n->attr("type");
            t != nullptr && xmlValidateNCName(core::xc(t->c_str()), 0) != 0)
            error(n, "type '%s' is not an NCName", t->c_str());
    } else if (nm == "data") {
        const String *t = n->attr("type");
        if (t == nullptr || xmlValidateNCName(core::xc(t->c_str()), 0) != 0)
            error(n, "data needs a type attribute that is an NCName");
        // Set once the first except has been seen, so a later param or a second except is caught:
        // the parameters must all come first.
        bool sawExcept = false;
        for (SNode *k : n->kids) {
            checkCommon(k);
            if (k->is("param")) {
                if (sawExcept) error(k, "param after except in data");
                const String *pn = k->attr("name");
                if (pn == nullptr || xmlValidateNCName(core::xc(pn->c_str()), 0) != 0)
                    error(k, "param needs a name attribute that is an NCName");
                if (!k->kids.empty()) error(k, "param holds elements");
            } else if (k->is("except")) {
                if (sawExcept) error(k, "data has more than one except");
                sawExcept = true;
                if (k->kids.empty()) error(k, "except is empty");
                for (SNode *e : k->kids) checkPattern(e, depth + 2);
            } else {
                error(k, "element %s is not allowed in data", k->name.c_str());
            }
        }
    } else if (nm == "externalRef") {
        if (n->attr("href") == nullptr) error(n, "externalRef has no href attribute");
        if (!n->kids.empty()) error(n, "externalRef must be empty");
    } else if (nm == "grammar") {
        // A nested grammar starts afresh with includes allowed.
        for (SNode *k : n->kids) checkGrammarContent(k, depth + 1, false);
    } else {
        // What remains are group, interleave, choice, optional, zeroOrMore, oneOrMore, list and
        // mixed, each needing at least one pattern.
        if (n->kids.empty()) error(n, "%s holds no pattern", n->name.c_str());
        for (SNode *k : n->kids) checkPattern(k, depth + 1);
    }
}

}  // namespace tessel::relaxng
