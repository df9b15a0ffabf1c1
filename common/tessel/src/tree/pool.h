// Node memory: per-document chunks that nodes and attributes are carved from.
#ifndef TESSEL_SRC_TREE_POOL_H
#define TESSEL_SRC_TREE_POOL_H

#include <tessel/tree.h>

#include <cstddef>

namespace tessel::tree {

// A zeroed xmlNode or xmlAttr (size at most sizeof(xmlNode)). With a
// document it comes from that document's chunks, else from a block of its
// own. Null when out of memory (nothing is reported).
void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept;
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
