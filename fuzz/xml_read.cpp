// Fuzz target: whole-document parsing from memory with options taken from the input.
#include <cstddef>
#include <cstdint>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    int options = fuzzxml::optionsFrom(data, size);
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size),
                                  "fuzz.xml", nullptr, options);
    if (doc != nullptr) {
        // Walk what was built, so a broken link shows up here and not later.
        xmlNodePtr n = xmlDocGetRootElement(doc);
        long count = 0;
        while (n != nullptr && count < 1000000) {
            count++;
            if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
                n = n->children;
                continue;
            }
            while (n != nullptr && n->next == nullptr) {
                n = n->parent;
                if (n != nullptr && n->type != XML_ELEMENT_NODE) n = nullptr;
            }
            if (n != nullptr) n = n->next;
        }
        xmlFreeDoc(doc);
    }
    return 0;
}
