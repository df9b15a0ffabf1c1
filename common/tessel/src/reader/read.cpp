// tessel reader: moving through the document in document order, waiting for the parser where the
// tree is not built yet, and freeing what lies behind.
#include <tessel/tree.h>
#include <tessel/xmlreader.h>

#include "reader_internal.h"

namespace tessel::parser::sax2 {
void forgetText(xmlParserCtxtPtr ctxt);
}

namespace tessel::reader {
namespace {

bool isDocument(const xmlNode *n) {
    return n == nullptr || n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// The parser appends to a text or CDATA node for as long as it is the last
// child of an open element, so such a node is only whole once it is not.
bool growable(const xmlNode *n) {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

// No more siblings can follow n (at depth d).
bool parentClosed(const xmlTextReader *r, const xmlNode *n, int d) {
    if (isDocument(n->parent)) return r->fedAll;
    return !isOpen(r, n->parent, d - 1);
}

bool settled(const xmlTextReader *r, const xmlNode *n, int d) {
    return n->next != nullptr || parentClosed(r, n, d);
}

// Enough of n is built to report it: a text node is whole, and an element
// either has a first child or is known to have none.
bool ready(const xmlTextReader *r, const xmlNode *n, int d) {
    if (n->type == XML_ELEMENT_NODE) return n->children != nullptr || !isOpen(r, n, d);
    if (growable(n)) return settled(r, n, d);
    return true;
}

// Parses on until pred holds; false when the reader failed or the input
// ended first.
template <typename Pred>
bool waitFor(xmlTextReaderPtr r, Pred pred) {
    while (!pred()) {
        if (!parseMore(r)) return r->pos != Position::Failed && pred();
    }
    return true;
}

// A stream reader gives back each node once it has moved past it, which is
// what keeps its memory bounded by the depth of the document. Passed nodes
// wait under a detached holder and go in batches: freeing many nodes in one
// call lets the tree remember which names are interned instead of asking
// the dictionary for every node. The document type node stays: entities
// and validation still use the declarations.
constexpr int kReleaseBatch = 256;

void release(xmlTextReaderPtr r, xmlNodePtr n) {
    if (!r->stream || n == nullptr || n->type == XML_DTD_NODE) return;
    xmlUnlinkNode(n);
    // The builder may remember a text node as the text it is growing.
    if (growable(n)) tessel::parser::sax2::forgetText(r->ctxt);
    if (r->passed == nullptr && r->doc != nullptr)
        r->passed = xmlNewDocNode(r->doc, nullptr, BAD_CAST "passed", nullptr);
    if (r->passed == nullptr) {
        xmlFreeNode(n);
        return;
    }
    xmlNodePtr holder = r->passed;
    n->parent = holder;
    n->prev = holder->last;
    if (holder->last != nullptr)
        holder->last->next = n;
    else
        holder->children = n;
    holder->last = n;
    if (++r->passedCount >= kReleaseBatch) releasePassed(r);
}

int validatorStep(xmlTextReaderPtr r, int (*step)(void *, xmlNodePtr), xmlNodePtr n) {
    if (step != nullptr && step(r->validator.data, n) != 1) r->validatorOk = false;
    return 1;
}

// Lands on n, once it is ready to be reported.
int arrive(xmlTextReaderPtr r, xmlNodePtr n) {
    r->node = n;
    if (!waitFor(r, [&] { return ready(r, n, r->depth); }))
        return r->pos == Position::Failed ? -1 : fail(r);
    r->pos = Position::OnNode;
    if (n->type == XML_ELEMENT_NODE) {
        validatorStep(r, r->validator.start, n);
        if (n->children == nullptr) validatorStep(r, r->validator.end, n);
    } else if (growable(n)) {
        validatorStep(r, r->validator.text, n);
    }
    return 1;
}

// Leaves the current node for its next sibling, or for its parent's end.
int advance(xmlTextReaderPtr r) {
    xmlNodePtr n = r->node;
    if (!waitFor(r, [&] { return settled(r, n, r->depth); }))
        return r->pos == Position::Failed ? -1 : fail(r);
    if (n->next != nullptr) {
        xmlNodePtr next = n->next;
        release(r, n);
        return arrive(r, next);
    }
    xmlNodePtr parent = n->parent;
    release(r, n);
    if (isDocument(parent)) {
        if (r->broken) return fail(r);
        r->node = nullptr;
        r->pos = Position::Done;
        return 0;
    }
    r->node = parent;
    r->depth--;
    r->pos = Position::OnEnd;
    validatorStep(r, r->validator.end, parent);
    return 1;
}

}  // namespace
}  // namespace tessel::reader

using namespace tessel::reader;

extern "C" int xmlTextReaderRead(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    xmlTextReaderPtr r = reader;
    if (r->pos == Position::Failed) return -1;
    if (r->pos == Position::Done) return 0;
    if (r->scratch != nullptr || r->scratch2 != nullptr) clearScratch(r);
    r->attr = nullptr;
    r->nsAttr = nullptr;
    switch (r->pos) {
        case Position::Start: {
            if (!waitFor(r, [&] { return r->doc != nullptr && r->doc->children != nullptr; })) {
                if (r->pos == Position::Failed || r->broken) return fail(r);
                if (r->stream && r->doc == nullptr) return fail(r);
                r->pos = Position::Done;
                return 0;
            }
            r->depth = 0;
            return arrive(r, r->doc->children);
        }
        case Position::OnNode:
            if (r->node->type == XML_ELEMENT_NODE && r->node->children != nullptr) {
                r->depth++;
                return arrive(r, r->node->children);
            }
            return advance(r);
        default:
            return advance(r);
    }
}

namespace tessel::reader {

void releasePassed(xmlTextReaderPtr r) {
    if (r->passed != nullptr) xmlFreeNode(r->passed);
    r->passed = nullptr;
    r->passedCount = 0;
}

bool completeSubtree(xmlTextReaderPtr r) {
    xmlNodePtr n = r->node;
    if (n == nullptr) return false;
    if (n->type == XML_ELEMENT_NODE) return waitFor(r, [&] { return !isOpen(r, n, r->depth); });
    return waitFor(r, [&] { return ready(r, n, r->depth); });
}

}  // namespace tessel::reader
