// tessel reader: the reader's state, shared by its construction, movement and node queries.
#ifndef TESSEL_SRC_READER_INTERNAL_H
#define TESSEL_SRC_READER_INTERNAL_H

#include <tessel/parser.h>
#include <tessel/xmlreader.h>

#include <cstddef>

namespace tessel::reader {

// Where the reader stands: before the first read, on a node (or, for an
// element, on its end), past the end, or stopped by an error (sticky).
enum class Position { Start, OnNode, OnEnd, Done, Failed };

// The per-node validators a reader can drive. A streaming RELAX NG or XML
// Schema validator attaches here: it receives each element start (with its
// attributes on the node), each run of text and each element end, in
// document order, while the node is alive, and reports its verdict through
// valid().
struct NodeValidator {
    void *data = nullptr;
    int (*start)(void *data, xmlNodePtr elem) = nullptr;
    int (*text)(void *data, xmlNodePtr text) = nullptr;
    int (*end)(void *data, xmlNodePtr elem) = nullptr;
    int (*valid)(void *data) = nullptr;
    void (*release)(void *data) = nullptr;
};

}  // namespace tessel::reader

struct _xmlTextReader {
    // Stream readers own a push parser and the tree it builds, and free
    // nodes as the reader passes them; a walker borrows a finished tree.
    bool stream = false;
    tessel::reader::Position pos = tessel::reader::Position::Start;
    xmlParserCtxtPtr ctxt = nullptr;
    // The byte source of a stream reader: a file, or caller memory.
    xmlParserInputBufferPtr file = nullptr;
    const char *mem = nullptr;
    size_t memLeft = 0;
    bool fedAll = false;  // the parser has been told the document ended
    bool broken = false;  // the parse stopped on an error: nothing more comes
    xmlDocPtr doc = nullptr;
    xmlNodePtr node = nullptr;    // the current node
    xmlNodePtr passed = nullptr;  // nodes read past, freed in batches
    int passedCount = 0;
    int depth = 0;  // depth of node, the root element at 0
    // When on an attribute: the attribute, or the namespace declaration.
    xmlAttrPtr attr = nullptr;
    xmlNsPtr nsAttr = nullptr;
    xmlChar *scratch = nullptr;   // a value built for the caller (attribute, name)
    xmlChar *scratch2 = nullptr;  // a second one (the qualified name beside the value)
    int options = 0;
    tessel::reader::NodeValidator validator;
    bool validatorOk = true;
};

namespace tessel::reader {

// Feeds the parser its next piece of input; false when nothing more can come
// (the document ended or the reader failed).
bool parseMore(xmlTextReaderPtr r);
// True when the element elem (at depth d) is still open in the parse.
bool isOpen(const xmlTextReader *r, const xmlNode *elem, int d);
// Reads ahead until the current node's whole subtree is built; false when the
// reader failed first.
bool completeSubtree(xmlTextReaderPtr r);
// Frees the nodes the reader has moved past.
void releasePassed(xmlTextReaderPtr r);
// Drops what was computed for the previous position.
void clearScratch(xmlTextReaderPtr r);
// Marks the reader failed (sticky).
int fail(xmlTextReaderPtr r);
// The node a query applies to: the attribute when on one, else the node.
const xmlNode *queryNode(const xmlTextReader *r);

}  // namespace tessel::reader

#endif
