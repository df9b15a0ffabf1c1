// XInclude 1.0 processing: finds xi:include elements in a tree and replaces
// each by the nodes or text it names, or by its xi:fallback.
#include <tessel/parser.h>
#include <tessel/uri.h>
#include <tessel/xinclude.h>
#include <tessel/xmlmemory.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "core/error_internal.h"
#include "tree/internal.h"
#include "xinclude/internal.h"

namespace tessel::xinclude {

void report(xmlNodePtr node, int code, xmlErrorLevel level, const char *fmt, ...) {
    const char *file = nullptr;
    int line = 0;
    if (node != nullptr) {
        if (node->doc != nullptr && node->doc->URL != nullptr) file = core::cc(node->doc->URL);
        line = node->line;
    }
    core::ErrorDetails details;
    if (node != nullptr && node->type == XML_ELEMENT_NODE) details.elementName = node->name;
    va_list ap;
    va_start(ap, fmt);
    core::reportErrorV(core::ErrorSink{}, XML_FROM_XINCLUDE, code, level, file, line, 0, node,
                       details, fmt, ap);
    va_end(ap);
}

void reportNoMemory(xmlNodePtr) {
    core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_XINCLUDE, "processing inclusions");
}

namespace {

using core::cc;
using core::Owned;
using core::xc;

bool isXiNamespace(const xmlNs *ns) {
    return ns != nullptr && ns->href != nullptr &&
           (std::strcmp(cc(ns->href), kNamespace) == 0 ||
            std::strcmp(cc(ns->href), kOldNamespace) == 0);
}

bool isXi(const xmlNode *n, const char *local) {
    return n->type == XML_ELEMENT_NODE && isXiNamespace(n->ns) &&
           std::strcmp(cc(n->name), local) == 0;
}

// Raw linking keeps adjacent text nodes apart: the tree's sibling calls
// merge them, which would free nodes the walk still points at.
void linkBefore(xmlNodePtr ref, xmlNodePtr node) {
    // The parent's last pointer needs no update, since a node put before ref can never become the
    // last child. The node must be detached beforehand: its old siblings and parent are not told
    // that it moved.
    node->parent = ref->parent;
    node->next = ref;
    node->prev = ref->prev;
    if (ref->prev != nullptr)
        ref->prev->next = node;
    else if (ref->parent != nullptr)
        ref->parent->children = node;
    ref->prev = node;
}

// A null string counts as blank, so a text node without content does not count as text in the
// document element check of handleInclude.
bool isBlank(const xmlChar *s) {
    for (; s != nullptr && *s != 0; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

// Null passes, so an absent accept or accept-language attribute is accepted without a separate
// test at the call.
bool printableAscii(const xmlChar *s) {
    for (; s != nullptr && *s != 0; ++s)
        if (*s < 0x20 || *s > 0x7E) return false;
    return true;
}

// The transparent hash, together with std::equal_to<>, lets sources_ be searched with a
// string_view of the URL without building a core::String first. Equal text must hash alike in both
// forms, which is why stored keys are hashed through string_view too.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// A parsed XML resource, kept for the whole run so that every inclusion of
// one resource parses it once and processes its own inclusions once.
struct Source {
    // An entry starts Fresh, is Processing while its own inclusions are expanded, and ends as Done
    // or Failed for the rest of the run. Meeting an entry in Processing means the resource
    // includes itself, directly or through others.
    enum class State { Fresh, Processing, Done, Failed };
    xmlDocPtr doc = nullptr;
    State state = State::Fresh;
};

// One step of the inclusion chain: a resource being processed (pointer
// empty) or a part of one being included.
struct ChainLink {
    core::String url;
    core::String pointer;
};

// What an xi:include element asks for, read from its attributes.
struct Request {
    Owned<xmlChar> href, parse, pointer, encoding, accept, acceptLanguage;
    // Borrowed: a child of the include element, which lives only until splice frees that element.
    xmlNodePtr fallback = nullptr;
    bool text = false;
    // True when the target is the document being processed itself, so nothing is loaded and the
    // nodes are selected in the live tree.
    bool local = false;
    // The resolved address. It stays null for a same-document xpointer in a document that has
    // neither a URL nor a base.
    Owned<xmlChar> url;
};

// The size of node's subtree for the amplification limit: one per node
// (attributes included) plus the bytes of the text each holds. Iterative,
// since the subtree may be deep.
unsigned long long weight(xmlNodePtr node) {
    // For <a b="cd">xy</a> the result is 7: the element 1, the attribute 1 plus 2 bytes, the text
    // node 1 plus 2 bytes. The text nodes below an attribute add their bytes but are not counted
    // as nodes.
    unsigned long long w = 0;
    xmlNodePtr cur = node;
    while (cur != nullptr) {
        ++w;
        if (cur->type != XML_ELEMENT_NODE && cur->type != XML_ATTRIBUTE_NODE &&
            cur->type != XML_DOCUMENT_NODE && cur->type != XML_HTML_DOCUMENT_NODE &&
            cur->type != XML_DOCUMENT_FRAG_NODE && cur->content != nullptr)
            w += static_cast<unsigned long long>(xmlStrlen(cur->content));
        if (cur->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
                ++w;
                for (xmlNodePtr t = a->children; t != nullptr; t = t->next)
                    if (t->content != nullptr)
                        w += static_cast<unsigned long long>(xmlStrlen(t->content));
            }
        }
        // The children of an entity reference lead to the entity's declaration, from where
        // climbing by parent would not come back to node. The reference is therefore treated as a
        // leaf.
        if (cur->children != nullptr && cur->type != XML_ENTITY_REF_NODE &&
            cur->type != XML_ATTRIBUTE_NODE && cur->type != XML_DTD_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur != node && cur->next == nullptr) cur = cur->parent;
        // Climbing has come back to the starting node, so the walk must end here: following its
        // next pointer would count siblings that are not part of the subtree.
        if (cur == node) break;
        cur = cur->next;
    }
    return w;
}

// Holds the state of one run. processTree walks a tree and hands each include to handleInclude,
// which reads the request, collects the replacement in a detached fragment (the holder), and
// splices it in only once everything has succeeded. includeXml calls processTree again for a
// loaded resource or a same-document copy, and handleInclude does so for a fallback, so depth,
// chain_ and the copy counters span all levels. Failures that belong to the document come back as
// false or Fetch values, while running out of memory travels as std::bad_alloc up to run.
class Processor {
  public:
    explicit Processor(int flags) : flags_(flags) {}
    ~Processor() {
        // The resources can go at the end of the run because what was taken from them are deep
        // copies made for the including document. This also runs when bad_alloc leaves run's try
        // block.
        for (auto &entry : sources_) xmlFreeDoc(entry.second.doc);
    }
    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    // Processes every inclusion under root (a document, an element or a
    // holder fragment) of levelDoc; false when any failed.
    bool processTree(xmlNodePtr root, xmlDocPtr levelDoc, int depth);
    int substitutions() const { return substitutions_; }
    // Counts the tree the processing starts from as read.
    void start(xmlNodePtr root) { read_ += weight(root); }

  private:
    bool handleInclude(xmlNodePtr inc, xmlDocPtr levelDoc, int depth);
    bool readRequest(xmlNodePtr inc, xmlDocPtr levelDoc, Request &req);
    Fetch includeXml(xmlNodePtr inc, xmlDocPtr levelDoc, const Request &req, xmlNodePtr holder,
                     int depth);
    Fetch includeText(xmlNodePtr inc, const Request &req, xmlNodePtr holder);
    Fetch copyNodes(xmlNodePtr inc, const core::Vector<xmlNodePtr> &nodes, xmlNodePtr holder);
    bool copyOne(xmlNodePtr inc, xmlNodePtr src, xmlNodePtr holder);
    bool inChain(std::string_view url, std::string_view pointer) const;
    void splice(xmlNodePtr inc, xmlNodePtr holder);

    // Counts copies against what was read; false (after reporting once)
    // when the copies pass the amplification limit.
    bool account(xmlNodePtr inc, unsigned long long copied);

    int flags_;
    int substitutions_ = 0;
    unsigned long long read_ = 0;
    unsigned long long copied_ = 0;
    // Once set it stays set: handleInclude then refuses each further include at once, so the run
    // winds down without more loading or copying.
    bool overLimit_ = false;
    // Keyed by the resolved URL. The document the run starts from is not entered here, so a
    // resource that includes it back loads it as a separate entry, and the loop is found one round
    // later.
    std::unordered_map<core::String, Source, StringHash, std::equal_to<>,
                       core::Allocator<std::pair<const core::String, Source>>>
        sources_;
    core::Vector<ChainLink> chain_;
};

bool Processor::inChain(std::string_view url, std::string_view pointer) const {
    for (const ChainLink &l : chain_)
        if (l.url == url && l.pointer == pointer) return true;
    return false;
}

// Walks root's subtree in document order without recursion; each
// xi:include met is replaced and the walk resumes after its replacement.
bool Processor::processTree(xmlNodePtr root, xmlDocPtr levelDoc, int depth) {
    // Reached when a caller asks for a single element that is itself an include. The element is
    // freed on success, so root must not be touched afterwards.
    if (isXi(root, "include")) return handleInclude(root, levelDoc, depth);
    bool ok = true;
    xmlNodePtr cur = root->children;
    while (cur != nullptr) {
        bool descend = false;
        if (cur->type == XML_ELEMENT_NODE) {
            if (isXi(cur, "include")) {
                // Both neighbours are read first, because a successful handleInclude frees cur.
                // Resuming at the old next sibling skips the inserted nodes, whose own inclusions
                // have already been processed, and also the children of an include that failed.
                xmlNodePtr following = cur->next;
                xmlNodePtr parent = cur->parent;
                if (!handleInclude(cur, levelDoc, depth)) ok = false;
                if (following != nullptr) {
                    cur = following;
                    continue;
                }
                // The include was the last child, so the parent's subtree is finished. With
                // descend still false, nextOutside steps past the parent instead of entering it
                // again.
                cur = parent;
                if (cur == root) break;
            } else if (isXi(cur, "fallback")) {
                // A fallback inside an include never gets here, since the walk does not enter
                // includes. One that does is misplaced, and its content is not searched for
                // inclusions.
                report(cur, XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE, XML_ERR_ERROR,
                       "fallback is not the child of an 'include' element");
                ok = false;
            } else {
                descend = cur->children != nullptr;
            }
        }
        if (descend) {
            cur = cur->children;
            continue;
        }
        cur = nextOutside(cur, root);
    }
    return ok;
}

// An unprefixed attribute's value; null when absent (a present attribute
// whose value cannot be copied is out of memory, not absent).
Owned<xmlChar> attribute(xmlNodePtr inc, const char *name) {
    Owned<xmlChar> v(xmlGetNoNsProp(inc, xc(name)));
    if (v == nullptr && xmlHasNsProp(inc, xc(name), nullptr) != nullptr) throw std::bad_alloc();
    return v;
}

// A false result is a fatal error that has already been reported: handleInclude marks the element
// and does not turn to the fallback. Only a failure to obtain the resource may be answered by one.
bool Processor::readRequest(xmlNodePtr inc, xmlDocPtr levelDoc, Request &req) {
    req.href = attribute(inc, "href");
    req.parse = attribute(inc, "parse");
    req.pointer = attribute(inc, "xpointer");
    req.encoding = attribute(inc, "encoding");
    req.accept = attribute(inc, "accept");
    req.acceptLanguage = attribute(inc, "accept-language");

    for (xmlNodePtr c = inc->children; c != nullptr; c = c->next) {
        // Text, comments and elements of other namespaces inside the include are ignored.
        if (c->type != XML_ELEMENT_NODE || !isXiNamespace(c->ns)) continue;
        if (std::strcmp(cc(c->name), "fallback") != 0) {
            report(inc, XML_XINCLUDE_INCLUDE_IN_INCLUDE, XML_ERR_ERROR,
                   "the include element holds an XInclude element '%s'; only fallback is "
                   "allowed",
                   cc(c->name));
            return false;
        }
        if (req.fallback != nullptr) {
            report(inc, XML_XINCLUDE_FALLBACKS_IN_INCLUDE, XML_ERR_ERROR,
                   "the include element has more than one fallback child");
            return false;
        }
        req.fallback = c;
    }

    if (req.parse == nullptr || std::strcmp(cc(req.parse.get()), "xml") == 0) {
        req.text = false;
    } else if (std::strcmp(cc(req.parse.get()), "text") == 0) {
        req.text = true;
    } else {
        report(inc, XML_XINCLUDE_PARSE_VALUE, XML_ERR_ERROR,
               "invalid value \"%s\" for the parse attribute: expected \"xml\" or \"text\"",
               cc(req.parse.get()));
        return false;
    }
    if (req.text && req.pointer != nullptr) {
        report(inc, XML_XINCLUDE_TEXT_FRAGMENT, XML_ERR_ERROR,
               "xpointer attribute given with parse=\"text\"");
        return false;
    }
    if (!printableAscii(req.accept.get()) || !printableAscii(req.acceptLanguage.get())) {
        report(inc, XML_XINCLUDE_ACCEPT, XML_ERR_ERROR,
               "accept and accept-language may hold only printable ASCII characters");
        return false;
    }
    // An absent and an empty href both mean the current document. For XML that needs an xpointer
    // to pick a part, since the whole would contain itself. For text it is allowed, because the
    // source is read as plain characters.
    bool noHref = req.href == nullptr || req.href.get()[0] == 0;
    if (noHref && !req.text && req.pointer == nullptr) {
        if (req.href == nullptr) {
            report(inc, XML_XINCLUDE_NO_HREF, XML_ERR_ERROR,
                   "include element has neither an href nor an xpointer attribute");
        } else {
            report(inc, XML_XINCLUDE_RECURSION, XML_ERR_ERROR,
                   "an empty href without xpointer includes the document in itself");
        }
        return false;
    }
    if (req.href != nullptr && std::strchr(cc(req.href.get()), '#') != nullptr) {
        report(inc, XML_XINCLUDE_FRAGMENT_ID, XML_ERR_ERROR,
               "href \"%s\" holds a fragment identifier; use the xpointer attribute",
               cc(req.href.get()));
        return false;
    }

    for (const xmlChar *p = req.href.get(); p != nullptr && *p != 0; ++p) {
        // The test stops at the first character that is no hex digit, so it cannot run past the
        // terminator: for "a%2" the digit 2 passes, then the closing zero fails and the href is
        // rejected.
        if (*p == '%' && !(std::isxdigit(p[1]) && std::isxdigit(p[2]))) {
            report(inc, XML_XINCLUDE_HREF_URI, XML_ERR_ERROR,
                   "href \"%s\" holds a '%%' that starts no escape", cc(req.href.get()));
            return false;
        }
    }
    Owned<xmlChar> base(xmlNodeGetBase(levelDoc, inc));
    if (base == nullptr && levelDoc->URL != nullptr) throw std::bad_alloc();
    if (noHref) {
        // The document's own URL comes before the base, because an xml:base in scope may point
        // elsewhere while an empty href still means this document.
        const xmlChar *self = levelDoc->URL != nullptr ? levelDoc->URL : base.get();
        if (self != nullptr) {
            req.url.reset(xmlStrdup(self));
            if (req.url == nullptr) throw std::bad_alloc();
        }
        req.local = !req.text;
        if (req.text && req.url == nullptr) {
            report(inc, XML_XINCLUDE_HREF_URI, XML_ERR_ERROR,
                   "the document has no URI to include as text");
            return false;
        }
        return true;
    }
    Owned<xmlChar> escaped(xmlURIEscape(req.href.get()));
    if (escaped == nullptr) throw std::bad_alloc();
    if (base != nullptr)
        req.url.reset(xmlBuildURI(escaped.get(), base.get()));
    else
        req.url.reset(xmlStrdup(escaped.get()));
    if (req.url == nullptr) {
        // Resolution fails on a reference that is not one, or for want of
        // memory: only the first is the document's fault.
        xmlURIPtr probe = xmlCreateURI();
        if (probe == nullptr) throw std::bad_alloc();
        int syntax = xmlParseURIReference(probe, cc(escaped.get()));
        xmlFreeURI(probe);
        if (syntax == 0 || syntax == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        report(inc, XML_XINCLUDE_HREF_URI, XML_ERR_ERROR, "invalid value \"%s\" for href",
               cc(req.href.get()));
        return false;
    }
    // An href that spells out the document's own URL is handled like an empty one. The comparison
    // is textual, so another spelling of the same address is loaded as a separate resource.
    if (!req.text && levelDoc->URL != nullptr && xmlStrEqual(req.url.get(), levelDoc->URL))
        req.local = true;
    return true;
}

// The copy declares the namespaces it uses (the tree's copy does that); a
// default namespace of the include's context must not leak into a copy
// that is in none.
bool keepOutOfDefault(xmlNodePtr copy, xmlNodePtr includeParent) {
    if (copy->ns != nullptr || includeParent == nullptr ||
        includeParent->type != XML_ELEMENT_NODE)
        return true;
    for (xmlNsPtr d = copy->nsDef; d != nullptr; d = d->next)
        if (d->prefix == nullptr) return true;
    // A null prefix asks for the default namespace in scope. If the parent has xmlns="urn:x" and
    // the copied element is in no namespace, the copy gets xmlns="", without which it would read
    // as an element of urn:x once serialized.
    xmlNsPtr outer = xmlSearchNs(includeParent->doc, includeParent, nullptr);
    if (outer == nullptr || outer->href == nullptr || outer->href[0] == 0) return true;
    return xmlNewNs(copy, xc(""), nullptr) != nullptr;
}

bool Processor::account(xmlNodePtr inc, unsigned long long copied) {
    copied_ += copied;
    if (overLimit_) return false;
    // Both bounds must be passed before the limit applies. With 1,000 units read, copies are free
    // up to 1,048,576 units; with 200,000 read, up to 2,000,000.
    if ((flags_ & XML_PARSE_HUGE) != 0 || copied_ <= kAmplificationThreshold ||
        copied_ <= read_ * kAmplificationFactor)
        return true;
    overLimit_ = true;
    report(inc, XML_XINCLUDE_AMPLIFICATION, XML_ERR_FATAL,
           "the inclusions copy more than %llu times what was read (%llu units from %llu); "
           "the huge option lifts the limit",
           kAmplificationFactor, copied_, read_);
    return false;
}

bool Processor::copyOne(xmlNodePtr inc, xmlNodePtr src, xmlNodePtr holder) {
    xmlNodePtr copy = xmlDocCopyNode(src, inc->doc, 1);
    if (copy == nullptr) return false;
    // The copy joins the holder before the checks that can fail, so on failure it is freed along
    // with the holder.
    tree::appendChildRaw(holder, copy);
    if (copy->type != XML_ELEMENT_NODE) return true;
    if (!keepOutOfDefault(copy, inc->parent)) return false;
    return fixupCopy(copy, src, inc->parent, (flags_ & XML_PARSE_NOBASEFIX) != 0);
}

Fetch Processor::copyNodes(xmlNodePtr inc, const core::Vector<xmlNodePtr> &nodes,
                           xmlNodePtr holder) {
    for (xmlNodePtr n : nodes) {
        switch (n->type) {
            case XML_ATTRIBUTE_NODE:
                report(inc, XML_XINCLUDE_XPTR_RESULT, XML_ERR_ERROR,
                       "the xpointer selects an attribute node, which cannot be included");
                return Fetch::FatalError;
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
                for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
                    // The DTD is not content to insert; includeXml carries the entity declarations
                    // over with mergeDeclarations.
                    if (c->type == XML_DTD_NODE) continue;
                    // Counted before copying, so a copy that would pass the limit is never built.
                    if (!account(inc, weight(c))) return Fetch::FatalError;
                    if (!copyOne(inc, c, holder)) throw std::bad_alloc();
                }
                break;
            case XML_ELEMENT_NODE:
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_PI_NODE:
            case XML_COMMENT_NODE:
            case XML_ENTITY_REF_NODE:
                if (!account(inc, weight(n))) return Fetch::FatalError;
                if (!copyOne(inc, n, holder)) throw std::bad_alloc();
                break;
            default:
                break;
        }
    }
    return Fetch::Ok;
}

Fetch Processor::includeXml(xmlNodePtr inc, xmlDocPtr levelDoc, const Request &req,
                            xmlNodePtr holder, int depth) {
    std::string_view url = core::view(req.url.get());
    std::string_view pointer = core::view(req.pointer.get());
    core::Vector<xmlNodePtr> nodes;
    if (req.local) {
        // readRequest has already refused an empty href without an xpointer, so this catches an
        // href that resolves to the document's own URL.
        if (req.pointer == nullptr) {
            report(inc, XML_XINCLUDE_RECURSION, XML_ERR_ERROR,
                   "inclusion loop: \"%s\" includes the document in itself",
                   cc(req.href.get()));
            return Fetch::FatalError;
        }
        if (inChain(url, pointer)) {
            report(inc, XML_XINCLUDE_RECURSION, XML_ERR_ERROR,
                   "inclusion loop: xpointer \"%s\" is already being included",
                   cc(req.pointer.get()));
            return Fetch::FatalError;
        }
        Fetch f = locate(inc, levelDoc, req.pointer.get(), &nodes);
        if (f != Fetch::Ok) return f;
        // Copying the include or one of its ancestors would copy the include as well, and its
        // expansion would never end. Nested includes are covered too: their holder is linked into
        // the tree, so the climb goes on through it to the outer ancestors.
        for (xmlNodePtr n : nodes) {
            for (xmlNodePtr a = inc; a != nullptr; a = a->parent) {
                if (a == n) {
                    report(inc, XML_XINCLUDE_RECURSION, XML_ERR_ERROR,
                           "the xpointer \"%s\" selects the include element or one of its "
                           "ancestors",
                           cc(req.pointer.get()));
                    return Fetch::FatalError;
                }
            }
        }
        f = copyNodes(inc, nodes, holder);
        if (f != Fetch::Ok) return f;
        // The copy's own inclusions are processed where it will stand, so
        // that relative references resolve against its final base.
        linkBefore(inc, holder);
        // While the copy is expanded, its URL and pointer stay on the chain. If part "a" includes
        // part "b" and "b" includes "a", the second request for "a" finds its link there and is
        // reported as a loop.
        chain_.push_back(ChainLink{core::String(url), core::String(pointer)});
        bool ok = processTree(holder, levelDoc, depth + 1);
        chain_.pop_back();
        xmlUnlinkNode(holder);
        return ok ? Fetch::Ok : Fetch::FatalError;
    }

    auto it = sources_.find(url);
    if (it == sources_.end()) {
        xmlDocPtr parsed = nullptr;
        Fetch f = loadXml(inc, cc(req.url.get()), flags_, &parsed);
        // A failed load leaves no entry behind, so a later include of the same URL tries again.
        if (f != Fetch::Ok) return f;
        read_ += weight(reinterpret_cast<xmlNodePtr>(parsed));
        try {
            it = sources_.emplace(core::String(url), Source{}).first;
        } catch (...) {
            xmlFreeDoc(parsed);
            throw;
        }
        it->second.doc = parsed;
    }
    // Held by reference on purpose: processing this resource may add entries and rehash the map,
    // which invalidates iterators but not references to elements.
    Source &src = it->second;
    if (src.state == Source::State::Processing) {
        report(inc, XML_XINCLUDE_RECURSION, XML_ERR_ERROR,
               "inclusion loop: \"%s\" is already being included", cc(req.url.get()));
        return Fetch::FatalError;
    }
    if (src.state == Source::State::Fresh) {
        src.state = Source::State::Processing;
        chain_.push_back(ChainLink{core::String(url), core::String()});
        // The resource is expanded within its own document, so its relative references resolve
        // against its own URL. Later includes of it copy the finished tree.
        bool ok = processTree(reinterpret_cast<xmlNodePtr>(src.doc), src.doc, depth + 1);
        chain_.pop_back();
        src.state = ok ? Source::State::Done : Source::State::Failed;
    }
    // A failed resource stays failed: each later include of it ends here without walking its tree
    // again.
    if (src.state == Source::State::Failed) {
        report(inc, XML_XINCLUDE_BUILD_FAILED, XML_ERR_ERROR, "the inclusions of \"%s\" failed",
               cc(req.url.get()));
        return Fetch::FatalError;
    }
    if (req.pointer != nullptr) {
        Fetch f = locate(inc, src.doc, req.pointer.get(), &nodes);
        if (f != Fetch::Ok) return f;
    } else {
        nodes.push_back(reinterpret_cast<xmlNodePtr>(src.doc));
    }
    // Declarations first, so that copied entity references find theirs.
    if (!mergeDeclarations(inc, levelDoc, src.doc)) return Fetch::FatalError;
    return copyNodes(inc, nodes, holder);
}

Fetch Processor::includeText(xmlNodePtr inc, const Request &req, xmlNodePtr holder) {
    core::XString text;
    Fetch f = loadText(inc, cc(req.url.get()), cc(req.encoding.get()), flags_, &text);
    if (f != Fetch::Ok) return f;
    // An empty resource is a success that inserts no node.
    if (text.empty()) return Fetch::Ok;
    // Text is not kept between inclusions: each one loads the resource again and counts it as read
    // again.
    read_ += text.size();
    if (!account(inc, text.size())) return Fetch::FatalError;
    // The length is passed on as an int, so anything longer is treated as a failed allocation.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    xmlNodePtr node = xmlNewDocTextLen(inc->doc, text.data(), static_cast<int>(text.size()));
    if (node == nullptr) throw std::bad_alloc();
    tree::appendChildRaw(holder, node);
    return Fetch::Ok;
}

// Moves the holder's nodes to where inc stands, between marker nodes
// unless they are turned off, and removes inc.
void Processor::splice(xmlNodePtr inc, xmlNodePtr holder) {
    // Called only after every check has passed, because from here on the tree is changed.
    bool markers = (flags_ & XML_PARSE_NOXINCNODE) == 0;
    xmlNodePtr start = nullptr, end = nullptr;
    if (markers) {
        start = xmlNewDocNode(inc->doc, inc->ns, inc->name, nullptr);
        end = xmlNewDocNode(inc->doc, inc->ns, inc->name, nullptr);
        if (start == nullptr || end == nullptr) {
            xmlFreeNode(start);
            xmlFreeNode(end);
            throw std::bad_alloc();
        }
        start->type = XML_XINCLUDE_START;
        end->type = XML_XINCLUDE_END;
        start->line = end->line = inc->line;
        linkBefore(inc, start);
    }
    while (holder->children != nullptr) {
        xmlNodePtr c = holder->children;
        // The holder's list is shortened before the node is relinked, since linkBefore overwrites
        // next. The holder ends up empty, so the caller's xmlFreeNode frees only the shell and not
        // the moved nodes.
        holder->children = c->next;
        if (holder->children == nullptr) holder->last = nullptr;
        linkBefore(inc, c);
    }
    if (markers) linkBefore(inc, end);
    xmlUnlinkNode(inc);
    xmlFreeNode(inc);
}

// Returns true when inc was replaced, in which case the pointer is dead. On false inc is still in
// the tree and carries the failed mark. On bad_alloc the mark is not set, as the whole run ends.
bool Processor::handleInclude(xmlNodePtr inc, xmlDocPtr levelDoc, int depth) {
    if ((inc->extra & kFailedMark) != 0) return false;
    if (overLimit_) {
        inc->extra |= kFailedMark;
        return false;
    }
    // Depth starts at 0 and grows by one for each loaded resource, same-document copy or fallback
    // entered, so an include at depth 63 is still handled and one at 64 is refused.
    if (depth >= kMaxNesting) {
        report(inc, XML_XINCLUDE_TOO_DEEP, XML_ERR_ERROR,
               "inclusions nested more than %d levels deep", kMaxNesting);
        inc->extra |= kFailedMark;
        return false;
    }
    Request req;
    xmlNodePtr holder = nullptr;
    try {
        if (!readRequest(inc, levelDoc, req)) {
            inc->extra |= kFailedMark;
            return false;
        }
        holder = xmlNewDocFragment(inc->doc);
        if (holder == nullptr) throw std::bad_alloc();
        Fetch f = req.text ? includeText(inc, req, holder)
                           : includeXml(inc, levelDoc, req, holder, depth);
        if (f == Fetch::ResourceError) {
            xmlFreeNodeList(holder->children);
            holder->children = holder->last = nullptr;
            if (req.fallback == nullptr) {
                report(inc, XML_XINCLUDE_NO_FALLBACK, XML_ERR_ERROR,
                       "could not load %s, and no fallback was found",
                       req.url != nullptr ? cc(req.url.get()) : "the resource");
                f = Fetch::FatalError;
            } else {
                while (req.fallback->children != nullptr) {
                    xmlNodePtr c = req.fallback->children;
                    xmlUnlinkNode(c);
                    tree::appendChildRaw(holder, c);
                }
                linkBefore(inc, holder);
                // The fallback's own includes are expanded with the holder linked where inc
                // stands, so they see the same ancestors and base as the final content will.
                bool ok = processTree(holder, levelDoc, depth + 1);
                xmlUnlinkNode(holder);
                f = ok ? Fetch::Ok : Fetch::FatalError;
            }
        }
        // Only an include directly below the document is checked, since its result becomes the
        // document element. Comments, processing instructions and blank text may surround that
        // element, but a CDATA section or entity reference counts as text. A pointer selecting two
        // elements is refused here.
        if (f == Fetch::Ok && inc->parent != nullptr &&
            (inc->parent->type == XML_DOCUMENT_NODE ||
             inc->parent->type == XML_HTML_DOCUMENT_NODE)) {
            int elements = 0;
            bool text = false;
            for (xmlNodePtr c = holder->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE) ++elements;
                if ((c->type == XML_TEXT_NODE && !isBlank(c->content)) ||
                    c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE)
                    text = true;
            }
            if (elements != 1 || text) {
                report(inc, XML_XINCLUDE_MULTIPLE_ROOT, XML_ERR_ERROR,
                       "the inclusion at the top level gives %d elements%s instead of one "
                       "document element",
                       elements, text ? " and text" : "");
                f = Fetch::FatalError;
            }
        }
        if (f != Fetch::Ok) {
            xmlFreeNode(holder);
            inc->extra |= kFailedMark;
            return false;
        }
        splice(inc, holder);
        xmlFreeNode(holder);
        ++substitutions_;
        return true;
    } catch (const std::bad_alloc &) {
        if (holder != nullptr) {
            // A throw from nested processing can leave the holder linked in front of inc, so it
            // must be unlinked before it is freed.
            if (holder->parent != nullptr) xmlUnlinkNode(holder);
            xmlFreeNode(holder);
        }
        throw;
    }
}

int run(xmlDocPtr doc, xmlNodePtr tree, int flags) {
    try {
        Processor p(flags);
        // Must come before processTree: the size of the starting tree is part of what copies are
        // measured against.
        p.start(tree != nullptr ? tree : reinterpret_cast<xmlNodePtr>(doc));
        bool ok = p.processTree(tree != nullptr ? tree : reinterpret_cast<xmlNodePtr>(doc), doc, 0);
        if (p.substitutions() > 0) doc->properties |= XML_DOC_XINCLUDE;
        // One failed include makes the result -1, even though others may already have been
        // replaced. The count includes replacements inside resources, once per resource: a
        // document including B twice, where B includes C once, gives 3.
        return ok ? p.substitutions() : -1;
    } catch (const std::bad_alloc &) {
        reportNoMemory(nullptr);
        return -1;
    }
}

}  // namespace

}  // namespace tessel::xinclude

extern "C" {

// Returns the number of replacements, 0 when there was nothing to include, or -1 on failure or a
// null document.
int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags) {
    if (doc == nullptr) return -1;
    return tessel::xinclude::run(doc, nullptr, flags);
}

int xmlXIncludeProcess(xmlDocPtr doc) {
    return xmlXIncludeProcessFlags(doc, 0);
}

// If tree is itself an include and is replaced, it is freed, so the caller must not use the
// pointer after a successful call. Only this subtree is searched and counted as read, but the
// tree's whole document can be the target of its xpointers.
int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags) {
    if (tree == nullptr || tree->doc == nullptr || tree->type != XML_ELEMENT_NODE) return -1;
    if (tree->parent == nullptr) return -1;  // nowhere to put what replaces it
    return tessel::xinclude::run(tree->doc, tree, flags);
}

}  // extern "C"
