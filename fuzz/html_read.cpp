// Fuzz target: the HTML parser on any bytes, then the serialiser on its tree.
#include <cstddef>
#include <cstdint>

#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    int options = fuzzxml::optionsFrom(data, size) | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    xmlDocPtr doc = htmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size),
                                   "fuzz.html", nullptr, options);
    // Every input gives a tree.
    if (doc == nullptr) __builtin_trap();
    xmlChar *mem = nullptr;
    int len = 0;
    htmlDocDumpMemoryFormat(doc, &mem, &len, size > 0 && (data[0] & 1));
    xmlFree(mem);
    xmlFreeDoc(doc);
    return 0;
}
