// Fuzz target: the debug dumps of a parsed document, its DTD, entities and each node.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

// Parses the input once and sends that one tree through the dump calls, from the whole document
// down to a single string; the tree is freed only after the last of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    std::FILE *out = fuzzxml::devNull();
    if (out == nullptr) return 0;
    int options = fuzzxml::optionsFrom(data, size);
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size),
                                  "fuzz.xml", nullptr, options);
    if (doc == nullptr) return 0;
    xmlDebugDumpDocumentHead(out, doc);
    xmlDebugDumpDocument(out, doc);
    xmlDebugDumpEntities(out, doc);
    if (doc->intSubset != nullptr) xmlDebugDumpDTD(out, doc->intSubset);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root != nullptr) {
        // The same root goes through several entry points at different depths, so indentation is
        // exercised too.
        xmlDebugDumpNode(out, root, 2);
        xmlDebugDumpOneNode(out, root, 1);
        xmlDebugDumpAttrList(out, root->properties, 3);
        xmlDebugDumpNodeList(out, root->children, 1);
        // The first child may be any kind of node, not just text.
        if (root->children != nullptr) xmlDebugDumpString(out, root->children->content);
    }
    // The stream is shared by all runs and stays open, so it is flushed, not closed.
    std::fflush(out);
    xmlFreeDoc(doc);
    return 0;
}
