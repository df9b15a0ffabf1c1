// tessel pattern: the automaton's steps, and the tree and stream matchers built on the same steps
// so they cannot disagree.
#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#include <cstring>
#include <new>

#include "pattern_internal.h"

namespace tessel::pattern {
namespace {

// Runs a compiled pattern as an automaton that can be in several states at once, held as one bit
// per state in a block of c.words words called a level. documentLevel seeds the first level,
// childLevel derives an element's level from its parent's, and attributeMatches reads the owner
// element's level without making a new one. xmlPatternMatch rebuilds the levels from the document
// down for one tree node, while the stream functions keep them stacked in the context between
// calls.
bool has(const uint64_t *level, size_t state) {
    // State 70, for example, is bit 6 of word 1.
    return (level[state / 64] >> (state % 64)) & 1u;
}

void set(uint64_t *level, size_t state) {
    level[state / 64] |= uint64_t{1} << (state % 64);
}

bool stepMatches(const Step &s, const xmlChar *name, const xmlChar *ns) {
    // A null name can pass only a wildcard step.
    if (!s.wildcard && (name == nullptr || s.name != name)) return false;
    if (s.anyNs) return true;
    if (s.hasNs) return ns != nullptr && s.ns == ns;
    // A step without a namespace accepts both a null and an empty namespace name, since callers
    // may pass either for none.
    return ns == nullptr || ns[0] == 0;
}

}  // namespace

void documentLevel(const Compiled &c, uint64_t *out) {
    std::memset(out, 0, c.words * sizeof(uint64_t));
    // State 0 means that no step has matched yet, so every path starts out active here.
    for (const Path &p : c.paths) set(out, p.first);
}

bool documentMatches(const Compiled &c) {
    for (const Path &p : c.paths)
        if (p.steps.empty()) return true;
    return false;
}

bool childLevel(const Compiled &c, const uint64_t *parent, const xmlChar *name, const xmlChar *ns,
                uint64_t *out) {
    // out is cleared before parent is read, so the two must not overlap.
    std::memset(out, 0, c.words * sizeof(uint64_t));
    bool match = false;
    for (const Path &p : c.paths) {
        if (p.matchesAll) {
            set(out, p.first);
            match = true;
            continue;
        }
        size_t n = p.steps.size();
        // The loop stops before state n, so a finished match is not handed down to the element's
        // children.
        for (size_t i = 0; i < n; i++) {
            if (!has(parent, p.first + i)) continue;
            const Step &s = p.steps[i];
            // A '//' step stays active below this element whether or not it matches here. With
            // steps a and then '//' b, the path a, x, b gives the states {1}, {1}, {1, 2}, and
            // state 2 is the match.
            if (s.descendant) set(out, p.first + i);
            if (!s.attribute && stepMatches(s, name, ns)) set(out, p.first + i + 1);
        }
        if (n > 0 && !p.steps[n - 1].attribute && has(out, p.first + n)) match = true;
    }
    return match;
}

bool attributeMatches(const Compiled &c, const uint64_t *level, const xmlChar *name,
                      const xmlChar *ns) {
    for (const Path &p : c.paths) {
        size_t n = p.steps.size();
        if (n == 0 || !p.steps[n - 1].attribute) continue;
        // State n - 1 on the owner element means that every step before the attribute step has
        // matched. For a/@b, n is 2 and state 1 must be active.
        if (has(level, p.first + n - 1) && stepMatches(p.steps[n - 1], name, ns)) return true;
    }
    return false;
}

}  // namespace tessel::pattern

struct _xmlStreamCtxt {
    const tessel::pattern::Compiled *c;
    tessel::pattern::Level levels;  // one level per pushed node, the document first
    // Number of levels in use; levels may be longer after a pop.
    size_t depth = 0;
};

using namespace tessel;
using namespace tessel::pattern;

namespace {

const xmlChar *nsName(const xmlNs *ns) {
    return ns != nullptr ? ns->href : nullptr;
}

// The level of element e, computed from the document down through its
// ancestors, exactly as a stream matcher fed those elements would hold it.
bool levelOf(const Compiled &c, const xmlNode *e, Level &out, bool &match) {
    core::Vector<const xmlNode *> chain;
    // The walk ends at the first ancestor that is not an element, so the top element of a detached
    // subtree is matched as if it stood directly under the document.
    for (const xmlNode *n = e; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
        chain.push_back(n);
    Level a(c.words), b(c.words);
    documentLevel(c, a.data());
    match = false;
    // chain runs from e upwards, so it is read backwards to start at the outermost element. match
    // is overwritten on each pass and ends as the answer for e itself.
    for (size_t i = chain.size(); i-- > 0;) {
        match = childLevel(c, a.data(), chain[i]->name, nsName(chain[i]->ns), b.data());
        a.swap(b);
    }
    out.swap(a);
    return true;
}

// Lets a stream begin with an element or attribute: the document's level is added if it was not
// pushed.
int ensureDocument(xmlStreamCtxtPtr s) {
    if (s->depth > 0) return 0;
    s->levels.resize(s->c->words);
    documentLevel(*s->c, s->levels.data());
    s->depth = 1;
    return 0;
}

}  // namespace

extern "C" {

// Returns 1 for a match, 0 for none and -1 for a null argument or lack of memory.
int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node) {
    if (comp == nullptr || node == nullptr) return -1;
    try {
        const Compiled &c = comp->c;
        switch (node->type) {
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
                return documentMatches(c) ? 1 : 0;
            case XML_ELEMENT_NODE: {
                Level level;
                bool match = false;
                levelOf(c, node, level, match);
                return match ? 1 : 0;
            }
            case XML_ATTRIBUTE_NODE: {
                auto *attr = reinterpret_cast<xmlAttrPtr>(node);
                Level level(c.words);
                bool match = false;
                if (attr->parent != nullptr && attr->parent->type == XML_ELEMENT_NODE)
                    levelOf(c, attr->parent, level, match);
                else
                    documentLevel(c, level.data());
                return attributeMatches(c, level.data(), attr->name, nsName(attr->ns)) ? 1 : 0;
            }
            default:
                return 0;
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp) {
    if (comp == nullptr) return nullptr;
    try {
        xmlStreamCtxtPtr s = core::newObject<xmlStreamCtxt>();
        // The context points into the pattern, so the pattern must outlive it.
        s->c = &comp->c;
        return s;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns) {
    if (stream == nullptr) return -1;
    try {
        const Compiled &c = *stream->c;
        if (name == nullptr && ns == nullptr) {
            // The document starts the stream; it cannot come again inside it.
            if (stream->depth > 0) return -1;
            ensureDocument(stream);
            return documentMatches(c) ? 1 : 0;
        }
        if (name == nullptr) return -1;
        ensureDocument(stream);
        size_t w = c.words;
        stream->levels.resize((stream->depth + 1) * w);
        // Taken after the resize, which may move the storage. depth is raised last, so a failed
        // resize leaves the stream at its old level.
        uint64_t *base = stream->levels.data();
        bool match =
            childLevel(c, base + (stream->depth - 1) * w, name, ns, base + stream->depth * w);
        stream->depth++;
        return match ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Attributes add no level, so they need no matching pop.
int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns) {
    if (stream == nullptr || name == nullptr) return -1;
    try {
        ensureDocument(stream);
        const Compiled &c = *stream->c;
        const uint64_t *level = stream->levels.data() + (stream->depth - 1) * c.words;
        return attributeMatches(c, level, name, ns) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int xmlStreamPop(xmlStreamCtxtPtr stream) {
    if (stream == nullptr || stream->depth == 0) return -1;
    // The storage is kept, and the next push overwrites the dropped level.
    stream->depth--;
    return 0;
}

void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream) {
    core::deleteObject(stream);
}

}  // extern "C"
