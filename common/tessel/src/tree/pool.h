// Node memory: per-document chunks that nodes, attributes and short node text are carved from.
#ifndef TESSEL_SRC_TREE_POOL_H
#define TESSEL_SRC_TREE_POOL_H

#include <tessel/tree.h>

#include <cstddef>

namespace tessel::tree {

// A zeroed xmlNode or xmlAttr (size at most sizeof(xmlNode)). With a
// document it comes from that document's chunks, else from a block of its
// own. Null when out of memory (nothing is reported).
void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept;
// A zeroed xmlNode followed by room for textLen bytes and a terminator,
// which *text points at. Such text lives and dies with the node: it is
// never passed to xmlFree or xmlRealloc (see textInSlot).
void *allocNodeMemWithText(xmlDocPtr doc, std::size_t textLen, xmlChar **text) noexcept;
// True when node->content is the text that was allocated with the node.
bool textInSlot(const xmlNode *node) noexcept;
// Returns memory from allocNodeMem, whichever document the node belongs to
// by now: a chunk goes back to the memory functions when its last node and
// its document are gone.
void freeNodeMem(void *mem) noexcept;

// A zeroed document with room for its node chunks; freed with xmlFree after
// releaseDocChunks.
xmlDocPtr allocDocMem() noexcept;
// Drops the document's hold on its chunks (nodes still alive elsewhere keep
// theirs).
void releaseDocChunks(xmlDocPtr doc) noexcept;

}  // namespace tessel::tree

#endif
