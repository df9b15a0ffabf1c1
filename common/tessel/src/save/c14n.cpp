// save: canonical XML 1.0, 1.1 and exclusive 1.0 over whole documents and subsets.
#include <tessel/c14n.h>
#include <tessel/entities.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "save/output.h"

namespace tessel::save {

namespace {

using core::String;
using core::Vector;

// Entity references nest at most this deep while their content is expanded;
// the parser refuses loops, this only bounds a hand-built tree.
constexpr int kMaxEntityDepth = 64;

// Callers pass null prefixes and hrefs through here and take an empty view to mean the default
// namespace or no namespace. The view owns nothing, so the tree must stay unchanged while a view
// is held.
std::string_view sv(const xmlChar *s) {
    return core::view(s);
}

// The null test comes first because a default namespace declaration has a null prefix.
bool isXmlPrefix(const xmlChar *prefix) {
    return prefix != nullptr && sv(prefix) == "xml";
}

// Either the namespace name or the prefix is enough, so an attribute bound to the prefix xml
// counts whatever href its xmlNs carries.
bool inXmlNamespace(const xmlAttr *a) {
    return a->ns != nullptr &&
           (sv(a->ns->href) == core::view(XML_XML_NAMESPACE) || isXmlPrefix(a->ns->prefix));
}

// RFC 3986: scheme ":" ... A namespace name without a scheme is relative.
bool isRelativeUri(const xmlChar *href) {
    std::string_view s = sv(href);
    // An empty name, as in xmlns="", is not relative and must pass, because it is a legal way to
    // undeclare the default namespace.
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return true;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return false;
        // A character that cannot be part of a scheme, met before any colon, settles it: "a/b:c"
        // stops at the slash and is relative, while "urn:x" reaches its colon first and is not.
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return true;
    }
    return true;
}

// Canonical escaping: text replaces & < > CR; attribute values & < " TAB LF CR.
enum : std::uint8_t { kPass = 0, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr };
// Indexed by the class codes above, so the two lists must keep the same order.
constexpr std::string_view kRepl[] = {"",       "&amp;", "&lt;",  "&gt;",
                                      "&quot;", "&#x9;", "&#xA;", "&#xD;"};

// The array starts zeroed, so each byte not named here is kPass. That includes the bytes above 127
// of multi-byte UTF-8 characters, which are copied through unchanged.
constexpr std::array<std::uint8_t, 256> makeTable(bool attr) {
    std::array<std::uint8_t, 256> t{};
    t['&'] = kAmp;
    t['<'] = kLt;
    t['\r'] = kCr;
    if (attr) {
        t['"'] = kQuot;
        t['\t'] = kTab;
        t['\n'] = kLf;
    } else {
        t['>'] = kGt;
    }
    return t;
}
constexpr auto kTextTable = makeTable(false);
constexpr auto kAttrTable = makeTable(true);

// Copies unescaped stretches in one piece; run is the start of the stretch not yet written. For
// "a<b" the loop stops at index 1, writes "a" and "&lt;" and sets run to 2, and the last line
// writes "b".
void escape(Out &out, std::string_view s, const std::array<std::uint8_t, 256> &table) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        std::uint8_t cls = table[static_cast<unsigned char>(s[i])];
        if (cls == kPass) continue;
        if (i > run) out.put(s.substr(run, i - run));
        out.put(kRepl[cls]);
        run = i + 1;
    }
    if (s.size() > run) out.put(s.substr(run));
}

// Membership test for a node-set. Namespace nodes are matched by the element
// they belong to (their `next`), prefix and name, since a node-set holds its
// own copies of them.
class NodeSetIndex {
  public:
    // Builds both sorted lists once, so that each visibility question is a binary search. The keys
    // are views into the set's own namespace nodes, so the set must outlive the index. A null set
    // gives an index that contains nothing.
    explicit NodeSetIndex(const xmlNodeSet *set) {
        if (set == nullptr || set->nodeTab == nullptr) return;
        for (int i = 0; i < set->nodeNr; ++i) {
            xmlNodePtr n = set->nodeTab[i];
            if (n == nullptr) continue;
            if (n->type == XML_NAMESPACE_DECL) {
                auto *ns = reinterpret_cast<xmlNs *>(n);
                nsNodes_.push_back(
                    NsKey{reinterpret_cast<const void *>(ns->next), sv(ns->prefix), sv(ns->href)});
            }
            // Namespace nodes go in here as well, so one that is asked for by its own address is
            // found even if its key does not match.
            nodes_.push_back(n);
        }
        std::sort(nodes_.begin(), nodes_.end());
        std::sort(nsNodes_.begin(), nsNodes_.end());
    }
    // For a namespace node, parent is the element whose scope is being asked about and must equal
    // the owner stored in the set. The same declaration can therefore be in the set for one
    // element and not for its child.
    bool contains(xmlNodePtr node, xmlNodePtr parent) const {
        if (node->type == XML_NAMESPACE_DECL) {
            auto *ns = reinterpret_cast<xmlNs *>(node);
            NsKey key{parent, sv(ns->prefix), sv(ns->href)};
            if (std::binary_search(nsNodes_.begin(), nsNodes_.end(), key)) return true;
        }
        return std::binary_search(nodes_.begin(), nodes_.end(), node);
    }

  private:
    struct NsKey {
        const void *owner;
        std::string_view prefix;
        std::string_view href;
        bool operator<(const NsKey &o) const {
            // The owners are unrelated objects; std::less orders such pointers consistently, which
            // the built-in < does not promise.
            if (owner != o.owner) return std::less<const void *>()(owner, o.owner);
            if (prefix != o.prefix) return prefix < o.prefix;
            return href < o.href;
        }
    };
    Vector<xmlNodePtr> nodes_;
    Vector<NsKey> nsNodes_;
};

// Fits NodeSetIndex to the C callback type; data must point to a live index.
int nodeSetVisible(void *data, xmlNodePtr node, xmlNodePtr parent) {
    return static_cast<const NodeSetIndex *>(data)->contains(node, parent) ? 1 : 0;
}

// Joins a relative xml:base value onto the base of an omitted ancestor, as
// RFC 3986 section 5.2 does, except that leading ".." segments of a relative
// result are kept (the base itself may be relative).
String joinBase(std::string_view base, std::string_view ref) {
    auto schemeEnd = [](std::string_view s) -> std::size_t {
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == ':') return i > 0 ? i : std::string_view::npos;
            if (c == '/' || c == '?' || c == '#') return std::string_view::npos;
        }
        return std::string_view::npos;
    };
    if (ref.empty()) return String(base);
    if (schemeEnd(ref) != std::string_view::npos) return String(ref);
    // Split base into prefix (scheme and authority) and path.
    std::size_t se = schemeEnd(base);
    std::size_t pathStart = se == std::string_view::npos ? 0 : se + 1;
    if (base.substr(pathStart, 2) == "//") {
        std::size_t slash = base.find_first_of("/?#", pathStart + 2);
        pathStart = slash == std::string_view::npos ? base.size() : slash;
    }
    std::string_view prefix = base.substr(0, pathStart);
    std::string_view bpath = base.substr(pathStart);
    std::size_t q = bpath.find_first_of("?#");
    // The base's own query and fragment take no part in the join.
    if (q != std::string_view::npos) bpath = bpath.substr(0, q);
    // A reference with its own authority keeps only the scheme of the base, if it has one.
    if (ref.substr(0, 2) == "//") {
        return String(base.substr(0, se == std::string_view::npos ? 0 : se + 1)) + String(ref);
    }
    String merged;
    if (ref[0] == '/') {
        merged = String(ref);
    } else if (ref[0] == '?' || ref[0] == '#') {
        return String(prefix) + String(bpath) + String(ref);
    } else {
        // A base path ending in a "." or ".." segment names a directory:
        // the reference goes below it, not beside it.
        String dir(bpath);
        // For the base path "a/.." the last segment is "..", so a slash is added and "b" joins as
        // "a/../b". Without it the ".." would be cut off as if it were a file name, giving "a/b".
        std::size_t cut = dir.rfind('/');
        String lastSeg = dir.substr(cut == String::npos ? 0 : cut + 1);
        if (lastSeg == "." || lastSeg == "..") dir += '/';
        std::size_t last = dir.rfind('/');
        if (last != String::npos)
            merged = dir.substr(0, last + 1);
        else if (!prefix.empty() && prefix.size() > 2)
            merged = "/";
        merged += String(ref);
    }
    // remove_dot_segments over the path part (query and fragment kept).
    std::size_t tail = merged.find_first_of("?#");
    String suffix = tail == String::npos ? String() : merged.substr(tail);
    String path = tail == String::npos ? merged : merged.substr(0, tail);
    bool absolute = !path.empty() && path[0] == '/';
    Vector<String> segs;
    std::size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The test is <= so that a path ending in a slash yields one last empty segment. "a/" becomes
    // the segments "a" and "", which join back to "a/".
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        String seg = path.substr(pos, next == String::npos ? String::npos : next - pos);
        trailingSlash = false;
        if (seg == ".") {
            trailingSlash = true;
        } else if (seg == "..") {
            // A ".." removes the segment before it, unless that is itself a kept "..". With
            // nothing to remove it is dropped from an absolute path and kept in a relative one:
            // "b/../../c" gives "../c", "/b/../../c" gives "/c".
            if (!segs.empty() && segs.back() != "..")
                segs.pop_back();
            else if (!absolute)
                segs.push_back(seg);
            trailingSlash = true;
        } else {
            segs.push_back(seg);
        }
        if (next == String::npos) break;
        pos = next + 1;
    }
    String out(prefix);
    if (absolute) out += '/';
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (i > 0) out += '/';
        out += segs[i];
    }
    // A path ending in "." or ".." names a directory, so "a/b/.." gives "a/". With no segments
    // left nothing is added: an absolute path already has its slash, and a relative one must not
    // become absolute.
    if (trailingSlash && !segs.empty()) out += '/';
    out += suffix;
    return out;
}

// Writes one document, or a subset of it, in canonical form. run() walks the tree and calls
// startElement or omittedElement at each element; these choose namespace declarations and
// attributes, sort them and write them. For each output element startElement opens a scope on ns_
// and utilized_, which run() cuts back at the end tag, so both describe just the output ancestors.
// The views held here point into the tree and the caller's prefix list, so neither may change
// meanwhile. pos_ and the scopes are not reset, so an object serves for one run.
class Canonicalizer {
  public:
    Canonicalizer(xmlDocPtr doc, xmlC14NIsVisibleCallback visible, void *data, int mode,
                  xmlChar **prefixes, bool comments, Out &out)
        : doc_(doc), visible_(visible), data_(data), mode_(mode), comments_(comments), out_(out) {
        // The prefix list ends with a null pointer and matters to the exclusive form only; the
        // other modes ignore it. "#default" or an empty string stands for the default namespace,
        // which is kept as a flag.
        if (mode_ == XML_C14N_EXCLUSIVE_1_0 && prefixes != nullptr) {
            for (xmlChar **p = prefixes; *p != nullptr; ++p) {
                std::string_view v = sv(*p);
                if (v == "#default" || v.empty())
                    inclusiveDefault_ = true;
                else
                    inclusive_.push_back(v);
            }
        }
    }

    // 0 on success, else an error code.
    int run();

  private:
    // An entry with both views empty is written as xmlns="", which cancels a default namespace
    // that an output ancestor declared.
    struct NsEntry {
        std::string_view prefix;  // empty for the default namespace
        std::string_view href;
    };
    // The names are views into the tree, but the value is a copy of its own, because it is put
    // together from child nodes or joined from several xml:base values.
    struct Attr {
        std::string_view uri;
        std::string_view local;
        std::string_view prefix;
        String value;
    };
    // Where the walk stands relative to the document element; it decides on which side of a
    // top-level comment or processing instruction the line break goes.
    enum class Pos { Before, Inside, After };

    // Without a callback the whole document is output. The casts are there only because the
    // callback type takes non-const pointers.
    bool isVisible(const xmlNode *node, const xmlNode *parent) const {
        if (visible_ == nullptr) return true;
        return visible_(data_, const_cast<xmlNodePtr>(node), const_cast<xmlNodePtr>(parent)) != 0;
    }
    // The namespace is handed over disguised as a node, with the element in question as its
    // parent. A callback has to look at the type field before it treats the pointer as a node.
    bool nsVisible(const xmlNs *ns, const xmlNode *elem) const {
        if (visible_ == nullptr) return true;
        return visible_(data_, reinterpret_cast<xmlNodePtr>(const_cast<xmlNs *>(ns)),
                        const_cast<xmlNodePtr>(elem)) != 0;
    }
    // The href bound to prefix by rendered declarations (top scope only when
    // topOnly), empty when none.
    std::string_view lookup(std::string_view prefix, bool topOnly) const {
        // With topOnly the search stops at the start of the innermost output element's scope, so
        // bindings recorded by its ancestors are not seen.
        std::size_t stop = topOnly && !scopes_.empty() ? scopes_.back() : 0;
        // Searching backwards makes the nearest declaration win over an outer one for the same
        // prefix.
        for (std::size_t i = ns_.size(); i > stop; --i)
            if (ns_[i - 1].prefix == prefix) return ns_[i - 1].href;
        return {};
    }
    // Looks at declarations in the tree, whether or not their elements are output; lookup()
    // answers for what was rendered. The result may be a declaration with an empty href, which
    // callers have to treat as no namespace.
    static const xmlNs *inScope(const xmlNode *elem, std::string_view prefix) {
        for (const xmlNode *e = elem; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent)
            for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next)
                if (sv(ns->prefix) == prefix) return ns;
        return nullptr;
    }

    int startElement(const xmlNode *elem, bool parentOutput);
    int omittedElement(const xmlNode *elem);
    void putNamespacesAndAttributes(const Vector<NsEntry> &render, const Vector<Attr> &attrs);
    static void sortAttributes(Vector<Attr> &attrs);
    void namespacesInclusive(const xmlNode *elem, Vector<NsEntry> &render);
    void namespacesExclusive(const xmlNode *elem, Vector<NsEntry> &render);
    void attributes(const xmlNode *elem, bool parentOutput, Vector<Attr> &attrs);
    void qname(const xmlNs *ns, const xmlChar *name) {
        if (ns != nullptr && ns->prefix != nullptr) {
            out_.put(ns->prefix);
            out_.put(':');
        }
        out_.put(name);
    }
    void piOrComment(const xmlNode *node, bool topLevel);

    xmlDocPtr doc_;
    xmlC14NIsVisibleCallback visible_;
    void *data_;
    int mode_;
    bool comments_;
    Out &out_;
    Vector<std::string_view> inclusive_;
    bool inclusiveDefault_ = false;
    Vector<NsEntry> ns_;          // declarations in effect along the output ancestors
    Vector<std::size_t> scopes_;  // where each output element's declarations start
    // Exclusive form: the prefixes each output element visibly utilizes,
    // with whether the subset holds the namespace node in scope for it.
    struct Utilized {
        std::string_view prefix;
        std::string_view href;
        bool inSubset;
    };
    Vector<Utilized> utilized_;
    std::size_t utilizedMark_ = 0;  // where the element being started records its own
    Vector<std::size_t> utilizedScopes_;
    Pos pos_ = Pos::Before;
};

// render receives what has to be written and ns_ what is in effect afterwards. This must run
// before startElement opens the new scope, because lookup() is meant to see the ancestors only.
void Canonicalizer::namespacesInclusive(const xmlNode *elem, Vector<NsEntry> &render) {
    if (visible_ == nullptr) {
        // Every ancestor is output: only this element's declarations can
        // change what is in effect.
        for (const xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next) {
            if (isXmlPrefix(ns->prefix)) continue;
            NsEntry e{sv(ns->prefix), sv(ns->href)};
            // Drops a declaration that repeats what is in effect. It also drops xmlns="" when no
            // default namespace is in effect, since lookup() then gives an empty view, equal to
            // the empty href.
            if (lookup(e.prefix, false) == e.href) continue;
            render.push_back(e);
        }
        for (const NsEntry &e : render) ns_.push_back(e);
        return;
    }
    // A subset: compare the element's namespace nodes (every binding in
    // scope that the subset holds) with those of its nearest output ancestor.
    Vector<NsEntry> snapshot;
    bool visibleDefault = false;
    for (const xmlNode *e = elem; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next) {
            if (isXmlPrefix(ns->prefix)) continue;
            if (ns->href == nullptr || ns->href[0] == 0) continue;  // xmlns="" makes no node
            std::string_view p = sv(ns->prefix);
            // Going up from the element, the nearest declaration of each prefix is the one
            // inScope() returns, so the snapshot holds a prefix once at most.
            if (inScope(elem, p) != ns) continue;  // shadowed by a nearer declaration
            if (!nsVisible(ns, elem)) continue;
            snapshot.push_back(NsEntry{p, sv(ns->href)});
            if (p.empty()) visibleDefault = true;
        }
    }
    // If the nearest output ancestor had a=urn:1 and b=urn:2 and this element has a=urn:1 and
    // b=urn:3, only b is written.
    for (const NsEntry &e : snapshot)
        if (lookup(e.prefix, true) != e.href) render.push_back(e);
    // The ancestor's default namespace would otherwise leak into an element that has none in the
    // subset.
    if (!visibleDefault && !lookup({}, true).empty()) render.push_back(NsEntry{{}, {}});
    // The whole snapshot is recorded, not just what was rendered. Descendants compare with the top
    // scope alone, so an inherited binding missing from it would be declared again on each of
    // them.
    for (const NsEntry &e : snapshot) ns_.push_back(e);
}

// Collects the prefixes the element and its visible attributes use, adds the listed ones, and
// decides for each whether it must be declared here. New entries reach ns_ and utilized_ only at
// the end, so each decision is made against the output ancestors.
void Canonicalizer::namespacesExclusive(const xmlNode *elem, Vector<NsEntry> &render) {
    Vector<std::string_view> used;
    auto addUsed = [&used](std::string_view p) {
        if (std::find(used.begin(), used.end(), p) == used.end()) used.push_back(p);
    };
    // An element without a namespace still uses the empty prefix, which is how a needed xmlns=""
    // is noticed.
    addUsed(elem->ns != nullptr ? sv(elem->ns->prefix) : std::string_view());
    for (const xmlAttr *a = elem->properties; a != nullptr; a = a->next) {
        // An attribute without a prefix is in no namespace, so it does not make the default
        // namespace used.
        if (a->ns == nullptr || a->ns->prefix == nullptr || isXmlPrefix(a->ns->prefix)) continue;
        if (!isVisible(reinterpret_cast<const xmlNode *>(a), elem)) continue;
        addUsed(sv(a->ns->prefix));
    }
    // Each prefix may appear once only: lookup() does not see render, so a repeated candidate
    // would be declared twice on the same tag.
    Vector<std::string_view> candidates = used;
    if (inclusiveDefault_ &&
        std::find(candidates.begin(), candidates.end(), std::string_view()) == candidates.end())
        candidates.push_back({});
    for (std::string_view p : inclusive_)
        if (std::find(candidates.begin(), candidates.end(), p) == candidates.end())
            candidates.push_back(p);
    Vector<Utilized> newlyUtilized;
    for (std::string_view p : candidates) {
        if (p == "xml") continue;
        const xmlNs *ns = inScope(elem, p);
        bool isUsed = std::find(used.begin(), used.end(), p) != used.end();
        // The element's own ns pointer decides for the empty prefix, not the declarations found by
        // walking up, so a tree where the two differ is written by what the element really belongs
        // to.
        if (p.empty() && elem->ns == nullptr && isUsed) ns = nullptr;
        if (p.empty() && isUsed && elem->ns != nullptr && elem->ns->prefix == nullptr)
            ns = elem->ns;
        // Nothing to declare, but a default namespace rendered further up has to be cancelled. A
        // prefix without a binding is just passed over.
        if (ns == nullptr || ns->href == nullptr || ns->href[0] == 0) {
            if (p.empty() && !lookup({}, false).empty()) render.push_back(NsEntry{{}, {}});
            continue;
        }
        bool inSubset = nsVisible(ns, elem);
        bool listed = p.empty()
                          ? inclusiveDefault_
                          : std::find(inclusive_.begin(), inclusive_.end(), p) != inclusive_.end();
        if (listed) {
            // Listed prefixes follow the inclusive rules.
            if (isUsed) newlyUtilized.push_back(Utilized{p, sv(ns->href), inSubset});
            // A namespace node outside the subset counts as absent, so for the default namespace
            // the ancestor's rendered one is cancelled.
            if (!inSubset) {
                if (p.empty() && !lookup({}, false).empty()) render.push_back(NsEntry{{}, {}});
                continue;
            }
            if (lookup(p, false) == sv(ns->href)) continue;
            render.push_back(NsEntry{p, sv(ns->href)});
            continue;
        }
        if (isUsed) {
            // Rendered unless the nearest output ancestor utilizing the
            // prefix holds the same namespace node in the subset.
            const Utilized *near = nullptr;
            // Backwards, so the nearest output ancestor that uses the prefix is found first.
            for (std::size_t i = utilized_.size(); i > 0; --i) {
                if (utilized_[i - 1].prefix == p) {
                    near = &utilized_[i - 1];
                    break;
                }
            }
            bool covered = near != nullptr && near->inSubset && near->href == sv(ns->href);
            // In a whole document there is no subset to compare, so the declaration already in
            // effect decides.
            if (visible_ == nullptr) covered = lookup(p, false) == sv(ns->href);
            // Recorded even when the node is outside the subset. A descendant that has it in the
            // subset then finds this entry, sees that it does not cover the prefix, and writes the
            // declaration itself.
            newlyUtilized.push_back(Utilized{p, sv(ns->href), inSubset});
            if (!inSubset || covered) continue;
            render.push_back(NsEntry{p, sv(ns->href)});
            continue;
        }
    }
    for (const NsEntry &e : render) ns_.push_back(e);
    for (const Utilized &u : newlyUtilized) utilized_.push_back(u);
}

// Gathers the visible attributes, then, for an element whose parent element was left out, the xml:
// attributes it would have inherited. parentOutput tells whether the parent's start tag was
// written.
void Canonicalizer::attributes(const xmlNode *elem, bool parentOutput, Vector<Attr> &attrs) {
    for (const xmlAttr *a = elem->properties; a != nullptr; a = a->next) {
        if (!isVisible(reinterpret_cast<const xmlNode *>(a), elem)) continue;
        Attr at;
        at.uri = a->ns != nullptr ? sv(a->ns->href) : std::string_view();
        at.local = sv(a->name);
        at.prefix = a->ns != nullptr ? sv(a->ns->prefix) : std::string_view();
        xmlChar *v = xmlNodeListGetString(doc_, a->children, 1);
        if (v != nullptr) {
            core::Owned<xmlChar> hold(v);
            // A null string is normal for an attribute without children and leaves the value
            // empty. With children present it is taken as a failed allocation, which
            // canonicalize() turns into an error code.
            at.value = String(core::cc(v));
        } else if (a->children != nullptr) {
            throw std::bad_alloc();
        }
        attrs.push_back(std::move(at));
    }
    const xmlNode *parent = elem->parent;
    // True only in a subset, for an output element whose parent is an element that was left out. A
    // document element never qualifies, as its parent is not an element.
    bool apex = visible_ != nullptr && !parentOutput && parent != nullptr &&
                parent->type == XML_ELEMENT_NODE;
    if (apex && mode_ != XML_C14N_EXCLUSIVE_1_0) {
        // Attributes in the xml namespace are inherited from omitted ancestors.
        auto hasOwn = [elem](std::string_view local) {
            for (const xmlAttr *a = elem->properties; a != nullptr; a = a->next)
                if (inXmlNamespace(a) && sv(a->name) == local) return true;
            return false;
        };
        auto taken = [&attrs](std::string_view local) {
            return std::any_of(attrs.begin(), attrs.end(), [local](const Attr &x) {
                return x.uri == core::view(XML_XML_NAMESPACE) && x.local == local;
            });
        };
        // Goes up to the root, nearest ancestor first, and taken() then refuses further copies.
        // With xml:lang "fr" on the parent and "en" above it, "fr" is the one inherited.
        for (const xmlNode *anc = parent; anc != nullptr && anc->type == XML_ELEMENT_NODE;
             anc = anc->parent) {
            for (const xmlAttr *a = anc->properties; a != nullptr; a = a->next) {
                if (!inXmlNamespace(a)) continue;
                std::string_view local = sv(a->name);
                // In 1.1 an xml:id belongs to its own element and is not passed down, and xml:base
                // is joined below instead of copied.
                if (mode_ == XML_C14N_1_1 && (local == "id" || local == "base")) continue;
                if (hasOwn(local) || taken(local)) continue;
                Attr at;
                at.uri = core::view(XML_XML_NAMESPACE);
                at.local = local;
                at.prefix = "xml";
                xmlChar *v = xmlNodeListGetString(doc_, a->children, 1);
                if (v == nullptr && a->children != nullptr) throw std::bad_alloc();
                core::Owned<xmlChar> hold(v);
                at.value = String(core::cc(v != nullptr ? v : core::xc("")));
                attrs.push_back(std::move(at));
            }
        }
        if (mode_ == XML_C14N_1_1) {
            // xml:base is joined across the omitted ancestors up to the nearest
            // output one, so the element keeps its effective base.
            Attr *own = nullptr;
            for (Attr &x : attrs)
                if (x.uri == core::view(XML_XML_NAMESPACE) && x.local == "base") own = &x;
            String value = own != nullptr ? own->value : String();
            bool found = own != nullptr;
            for (const xmlNode *anc = parent; anc != nullptr && anc->type == XML_ELEMENT_NODE;
                 anc = anc->parent) {
                // An output ancestor's base already applies to this element in the result, so
                // joining it again would count it twice.
                if (isVisible(anc, anc->parent)) break;
                for (const xmlAttr *a = anc->properties; a != nullptr; a = a->next) {
                    if (!inXmlNamespace(a) || sv(a->name) != "base") continue;
                    xmlChar *v = xmlNodeListGetString(doc_, a->children, 1);
                    if (v == nullptr && a->children != nullptr) throw std::bad_alloc();
                    core::Owned<xmlChar> hold(v);
                    value = joinBase(sv(v), value);
                    found = true;
                }
            }
            // found is kept apart from value because an xml:base may be there and still be empty.
            if (found) {
                if (own != nullptr) {
                    own->value = value;
                } else {
                    Attr at;
                    at.uri = core::view(XML_XML_NAMESPACE);
                    at.local = "base";
                    at.prefix = "xml";
                    at.value = value;
                    attrs.push_back(std::move(at));
                }
            }
        }
    }
    sortAttributes(attrs);
}

// Orders by namespace name first and local name second, never by prefix. Attributes without a
// namespace have an empty uri and come first. The views compare as unsigned bytes, which for UTF-8
// is code point order.
void Canonicalizer::sortAttributes(Vector<Attr> &attrs) {
    std::sort(attrs.begin(), attrs.end(), [](const Attr &x, const Attr &y) {
        if (x.uri != y.uri) return x.uri < y.uri;
        return x.local < y.local;
    });
}

// An element outside the subset still contributes the namespace and
// attribute nodes the subset holds, written where the element would stand;
// its descendants do not see them as rendered.
int Canonicalizer::omittedElement(const xmlNode *elem) {
    // Nothing is pushed onto ns_ or scopes_ here, so run() has nothing to undo when this element
    // ends.
    Vector<NsEntry> render;
    for (const xmlNode *e = elem; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next) {
            if (isXmlPrefix(ns->prefix)) continue;
            if (ns->href == nullptr || ns->href[0] == 0) continue;
            std::string_view p = sv(ns->prefix);
            if (inScope(elem, p) != ns) continue;
            if (mode_ == XML_C14N_EXCLUSIVE_1_0) {
                // Only the prefixes handled inclusively can appear here.
                bool listed = p.empty() ? inclusiveDefault_
                                        : std::find(inclusive_.begin(), inclusive_.end(), p) !=
                                              inclusive_.end();
                if (!listed) continue;
            }
            if (!nsVisible(ns, elem)) continue;
            // Only declarations about to be considered for output are checked here, whereas
            // startElement checks each one on its element.
            if (isRelativeUri(ns->href)) return XML_C14N_RELATIVE_NAMESPACE;
            // The inclusive forms compare with the nearest output ancestor alone, whose scope
            // holds its full snapshot. The exclusive form searches all scopes, since each holds
            // only what was rendered there.
            if (lookup(p, mode_ != XML_C14N_EXCLUSIVE_1_0) == sv(ns->href)) continue;
            render.push_back(NsEntry{p, sv(ns->href)});
        }
    }
    std::sort(render.begin(), render.end(),
              [](const NsEntry &a, const NsEntry &b) { return a.prefix < b.prefix; });
    Vector<Attr> attrs;
    for (const xmlAttr *a = elem->properties; a != nullptr; a = a->next) {
        if (!isVisible(reinterpret_cast<const xmlNode *>(a), elem)) continue;
        Attr at;
        at.uri = a->ns != nullptr ? sv(a->ns->href) : std::string_view();
        at.local = sv(a->name);
        at.prefix = a->ns != nullptr ? sv(a->ns->prefix) : std::string_view();
        xmlChar *v = xmlNodeListGetString(doc_, a->children, 1);
        if (v == nullptr && a->children != nullptr) throw std::bad_alloc();
        core::Owned<xmlChar> hold(v);
        at.value = String(core::cc(v != nullptr ? v : core::xc("")));
        attrs.push_back(std::move(at));
    }
    sortAttributes(attrs);
    putNamespacesAndAttributes(render, attrs);
    return 0;
}

// Namespaces come before attributes, and both lists must arrive sorted. The leading space of each
// item lets the same code serve inside a start tag and for an omitted element.
void Canonicalizer::putNamespacesAndAttributes(const Vector<NsEntry> &render,
                                               const Vector<Attr> &attrs) {
    for (const NsEntry &e : render) {
        if (e.prefix.empty()) {
            out_.put(" xmlns=\"");
        } else {
            out_.put(" xmlns:");
            out_.put(e.prefix);
            out_.put("=\"");
        }
        escape(out_, e.href, kAttrTable);
        out_.put('"');
    }
    for (const Attr &a : attrs) {
        out_.put(' ');
        if (!a.prefix.empty()) {
            out_.put(a.prefix);
            out_.put(':');
        }
        out_.put(a.local);
        out_.put("=\"");
        escape(out_, a.value, kAttrTable);
        out_.put('"');
    }
}

int Canonicalizer::startElement(const xmlNode *elem, bool parentOutput) {
    // Fails on any relative namespace name declared here, even one that would not be rendered, and
    // does so before the tag is begun.
    for (const xmlNs *ns = elem->nsDef; ns != nullptr; ns = ns->next)
        if (isRelativeUri(ns->href)) return XML_C14N_RELATIVE_NAMESPACE;
    Vector<NsEntry> render;
    // Lookups while choosing what to render see the ancestors' scopes only;
    // this element's scope starts at mark.
    std::size_t mark = ns_.size();
    utilizedMark_ = utilized_.size();
    if (mode_ == XML_C14N_EXCLUSIVE_1_0)
        namespacesExclusive(elem, render);
    else
        namespacesInclusive(elem, render);
    // Opened only after the choice is made. Pushed earlier, this scope would be the one a topOnly
    // lookup() searches, and each inherited binding would look new.
    scopes_.push_back(mark);
    utilizedScopes_.push_back(utilizedMark_);
    // The empty prefix sorts first, so the default namespace leads the declarations.
    std::sort(render.begin(), render.end(),
              [](const NsEntry &a, const NsEntry &b) { return a.prefix < b.prefix; });
    Vector<Attr> attrs;
    attributes(elem, parentOutput, attrs);

    out_.put('<');
    qname(elem->ns, elem->name);
    putNamespacesAndAttributes(render, attrs);
    // An element without children is closed the same way; run() later writes its end tag, giving
    // "<a></a>" and never "<a/>".
    out_.put('>');
    return 0;
}

// Around the document element, line breaks separate the pieces: one follows each item before it
// and one precedes each item after it, as in "<?p?>", break, "<r></r>", break, "<!--c-->". The
// output so has no break at its start or end. Inside elements none is added.
void Canonicalizer::piOrComment(const xmlNode *node, bool topLevel) {
    if (topLevel && pos_ == Pos::After) out_.put('\n');
    if (node->type == XML_PI_NODE) {
        out_.put("<?");
        out_.put(node->name);
        // The space stands only before actual data, so an instruction without any is written as
        // "<?p?>".
        if (node->content != nullptr && node->content[0] != 0) {
            out_.put(' ');
            out_.put(node->content);
        }
        out_.put("?>");
    } else {
        out_.put("<!--");
        out_.put(node->content);
        out_.put("-->");
    }
    if (topLevel && pos_ == Pos::Before) out_.put('\n');
}

// Keeps its own stack of sibling lists instead of recursing, so a deeply nested document uses heap
// memory and not the call stack. Each turn handles one node or closes one list. After an error the
// output written so far stays in the buffer.
int Canonicalizer::run() {
    struct Level {
        const xmlNode *next;     // next node of the list being walked
        const xmlNode *parent;   // the element (or document) those nodes belong to
        bool parentOutput;       // whether that element is output
        const xmlNode *element;  // element closed when the list ends (null: entity or document)
        int entityDepth;
    };
    Vector<Level> stack;
    const xmlNode *docNode = reinterpret_cast<const xmlNode *>(doc_);
    stack.push_back(Level{doc_->children, docNode, false, nullptr, 0});
    while (!stack.empty()) {
        if (out_.failed()) return out_.error();
        Level &top = stack.back();
        // The list is used up. An entity or document level has a null element and is simply
        // dropped.
        if (top.next == nullptr) {
            const xmlNode *elem = top.element;
            bool output = top.parentOutput;
            stack.pop_back();
            if (elem != nullptr) {
                // Only output elements opened scopes, so only they may close them; undoing them
                // for an omitted element would discard an ancestor's declarations.
                if (output) {
                    out_.put("</");
                    qname(elem->ns, elem->name);
                    out_.put('>');
                    ns_.resize(scopes_.back());
                    scopes_.pop_back();
                    utilized_.resize(utilizedScopes_.back());
                    utilizedScopes_.pop_back();
                }
                if (elem->parent == docNode) pos_ = Pos::After;
            }
            continue;
        }
        const xmlNode *node = top.next;
        // The level is moved on and its fields are copied before the switch, because pushing a new
        // level can reallocate the stack and leave top dangling.
        top.next = node->next;
        const xmlNode *parent = top.parent;
        bool parentOutput = top.parentOutput;
        int depth = top.entityDepth;
        bool topLevel = parent == docNode;
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                if (topLevel) pos_ = Pos::Inside;
                bool vis = isVisible(node, parent);
                int err = vis                   ? startElement(node, parentOutput)
                          : visible_ != nullptr ? omittedElement(node)
                                                : 0;
                if (err != 0) return err;
                // Children are walked even if the element is left out, since the subset may hold
                // them without it. They then get parentOutput false, which makes attributes() look
                // for inherited xml: attributes.
                stack.push_back(Level{node->children, node, vis, node, depth});
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Text directly under the document is never written, as only the line breaks of
                // piOrComment belong there.
                if (!topLevel && isVisible(node, parent))
                    escape(out_, sv(node->content), kTextTable);
                break;
            case XML_PI_NODE:
                if (isVisible(node, parent)) piOrComment(node, topLevel);
                break;
            case XML_COMMENT_NODE:
                if (comments_ && isVisible(node, parent)) piOrComment(node, topLevel);
                break;
            case XML_ENTITY_REF_NODE: {
                // The replacement content stands where the reference is.
                auto *ent = reinterpret_cast<const xmlEntity *>(node->children);
                if (ent == nullptr || ent->type != XML_ENTITY_DECL) break;
                // The depth counts entity levels only, not elements; content nested 64 levels deep
                // is still walked, and a further reference inside it is an error.
                if (depth >= kMaxEntityDepth) return XML_C14N_INVALID_NODE;
                if (ent->children != nullptr)
                    stack.push_back(Level{ent->children, parent, parentOutput, nullptr, depth + 1});
                break;
            }
            default:
                // The document type declaration, XInclude markers: not in the canonical form.
                break;
        }
    }
    return out_.error();
}

}  // namespace

// Returns 0 or an error code; the buffer stays open and remains the caller's. *bytes is set after
// the walk even if it failed, but not when an argument is refused or memory runs out.
int canonicalize(xmlDocPtr doc, xmlC14NIsVisibleCallback visible, void *data, int mode,
                 xmlChar **prefixes, int withComments, xmlOutputBufferPtr buf, std::size_t *bytes) {
    if (doc == nullptr || buf == nullptr) return XML_ERR_ARGUMENT;
    if (mode != XML_C14N_1_0 && mode != XML_C14N_EXCLUSIVE_1_0 && mode != XML_C14N_1_1)
        return XML_ERR_ARGUMENT;
    // The walk and the containers throw std::bad_alloc, which must not escape into the C functions
    // below.
    try {
        Out out(buf);
        Canonicalizer c(doc, visible, data, mode, prefixes, withComments != 0, out);
        int err = c.run();
        // Done before error() and total() are read, so a failure while finishing is still
        // reported. An error from the walk takes precedence.
        out.finish();
        if (err == 0) err = out.error();
        if (bytes != nullptr) *bytes = out.total();
        return err;
    } catch (const std::bad_alloc &) {
        return XML_ERR_NO_MEMORY;
    }
}

int canonicalizeSet(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **prefixes,
                    int withComments, xmlOutputBufferPtr buf, std::size_t *bytes) {
    // A null set means the whole document. An empty set is different: its index contains nothing,
    // so every node is hidden.
    if (nodes == nullptr)
        return canonicalize(doc, nullptr, nullptr, mode, prefixes, withComments, buf, bytes);
    try {
        // The callback gets the address of this local, so it has to live until canonicalize()
        // returns.
        NodeSetIndex index(nodes);
        return canonicalize(doc, nodeSetVisible, &index, mode, prefixes, withComments, buf, bytes);
    } catch (const std::bad_alloc &) {
        return XML_ERR_NO_MEMORY;
    }
}

}  // namespace tessel::save

extern "C" {

int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback, void *user_data,
                   int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                   xmlOutputBufferPtr buf) {
    std::size_t bytes = 0;
    int err = tessel::save::canonicalize(doc, is_visible_callback, user_data, mode,
                                         inclusive_ns_prefixes, with_comments, buf, &bytes);
    if (err != 0) return -1;
    // The length has to fit an int; a longer result is reported as -1 although it has already been
    // written to the buffer.
    return bytes > 0x7FFFFFFF ? -1 : static_cast<int>(bytes);
}

int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **inclusive_ns_prefixes,
                     int with_comments, xmlOutputBufferPtr buf) {
    std::size_t bytes = 0;
    int err = tessel::save::canonicalizeSet(doc, nodes, mode, inclusive_ns_prefixes, with_comments,
                                            buf, &bytes);
    if (err != 0) return -1;
    return bytes > 0x7FFFFFFF ? -1 : static_cast<int>(bytes);
}

// On success *doc_txt_ptr holds a buffer the caller must release with xmlFree, and the result is
// its length without the terminator. On each failure after the first check the pointer stays null,
// so callers never get a partial result.
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                         xmlChar **inclusive_ns_prefixes, int with_comments,
                         xmlChar **doc_txt_ptr) {
    if (doc_txt_ptr == nullptr) return -1;
    *doc_txt_ptr = nullptr;
    if (doc == nullptr) return -1;
    xmlBufPtr store = xmlBufCreate();
    if (store == nullptr) return -1;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateBuffer(store, nullptr);
    // Without an output buffer to close, the store is released directly.
    if (buf == nullptr) {
        xmlBufFree(store);
        return -1;
    }
    int ret = xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf);
    // Closed whether or not the walk succeeded, and before the store is read, so that pending
    // output and late errors reach it. The store itself survives the close and is freed separately
    // below.
    if (xmlOutputBufferClose(buf) < 0) ret = -1;
    if (ret < 0 || store->error != 0) {
        xmlBufFree(store);
        return -1;
    }
    // The length is taken before the content is detached from the store.
    size_t use = xmlBufUse(store);
    xmlChar *content = xmlBufDetach(store);
    xmlBufFree(store);
    // An empty result has no content to detach. A one-byte empty string takes its place, so
    // success always comes with a pointer the caller can read and free.
    if (content == nullptr) {
        content = static_cast<xmlChar *>(xmlMalloc(1));
        if (content == nullptr) return -1;
        content[0] = 0;
        use = 0;
    }
    if (use > 0x7FFFFFFF) {
        xmlFree(content);
        return -1;
    }
    *doc_txt_ptr = content;
    return static_cast<int>(use);
}

// Compression outside 0 to 9 is clamped, not refused. The file is closed on each path once it is
// open, and a failed close turns a successful walk into -1, since the data may not have reached
// the file.
int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **inclusive_ns_prefixes,
                   int with_comments, const char *filename, int compression) {
    if (doc == nullptr || filename == nullptr) return -1;
    if (compression < 0) compression = 0;
    if (compression > 9) compression = 9;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFilename(filename, nullptr, compression);
    if (buf == nullptr) return -1;
    int ret = xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf);
    int closed = xmlOutputBufferClose(buf);
    if (ret < 0 || closed < 0) return -1;
    return ret;
}

}  // extern "C"
