// Node memory: per-document chunks that nodes, attributes and short node text are carved from.
#ifndef TESSEL_SRC_TREE_POOL_H
#define TESSEL_SRC_TREE_POOL_H

#include <tessel/tree.h>

#include <cstddef>

namespace tessel::tree {

// A zeroed xmlNode or xmlAttr (size at most sizeof(xmlNode)). With a
// document it comes from that document's chunks, else from a block of its
// own. Null when out of memory (nothing is reported).
//
// Pool memory is found again from the node alone: the four bytes of padding
// that follow the type field (in both structures) hold where the piece sits
// in its chunk. Nothing else may write there, so pooled nodes are never
// copied by value over one another.
void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept;
// A zeroed xmlNode followed by room for textLen bytes and a terminator,
// which *text points at. Such text lives and dies with the node: it is
// never passed to xmlFree or xmlRealloc (see textInSlot).
void *allocNodeMemWithText(xmlDocPtr doc, std::size_t textLen, xmlChar **text) noexcept;
// A zeroed xmlAttr and a zeroed xmlNode (*node) carved together, the node
// followed by room for textLen bytes and a terminator (*text): an attribute
// and its value's text node for the price of one piece. Each of the two is
// freed on its own with freeNodeMem. Null when out of memory.
xmlAttrPtr allocAttrMemWithText(xmlDocPtr doc, std::size_t textLen, xmlNodePtr *node,
                                xmlChar **text) noexcept;
// True when node->content is the text that was allocated with the node.
bool textInSlot(const xmlNode *node) noexcept;
// Returns memory from the functions above, whichever document the node
// belongs to by now: a chunk goes back to the memory functions when its
// last piece and its document are gone.
void freeNodeMem(void *mem) noexcept;

// A zeroed document with room for its node chunks; freed with xmlFree after
// releaseDocChunks.
xmlDocPtr allocDocMem() noexcept;
// Drops the document's hold on its chunks (nodes still alive elsewhere keep
// theirs).
void releaseDocChunks(xmlDocPtr doc) noexcept;

// Blank text of up to kBlankCacheLen bytes interned in doc's dictionary,
// the last few such strings remembered by the document so that indentation
// costs a comparison instead of a lookup. Null when doc has no dictionary
// or out of memory.
constexpr int kBlankCacheLen = 64;
const xmlChar *internBlank(xmlDocPtr doc, const xmlChar *text, int len) noexcept;

}  // namespace tessel::tree

#endif
