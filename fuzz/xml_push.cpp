// Fuzz target: push parsing in chunks sized by the input, checked against a whole-document parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    int options = fuzzxml::optionsFrom(data, size) & ~XML_PARSE_RECOVER;
    const char *bytes = reinterpret_cast<const char *>(data);

    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.xml");
    if (ctxt == nullptr) return 0;
    xmlCtxtUseOptions(ctxt, options);
    // Chunk sizes follow a small generator seeded by the input, from 1 byte up.
    uint32_t seed = size > 0 ? data[size - 1] : 0;
    size_t off = 0;
    while (off < size) {
        seed = seed * 1103515245u + 12345u;
        size_t chunk = 1 + (seed >> 16) % 97;
        if (chunk > size - off) chunk = size - off;
        xmlParseChunk(ctxt, bytes + off, static_cast<int>(chunk), 0);
        off += chunk;
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    int pushed = ctxt->wellFormed;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);

    // Splitting the input must not change whether it is well formed.
    xmlParserCtxtPtr whole = xmlNewParserCtxt();
    if (whole == nullptr) return 0;
    xmlDocPtr doc =
        xmlCtxtReadMemory(whole, bytes, static_cast<int>(size), "fuzz.xml", nullptr, options);
    int pulled = whole->wellFormed;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(whole);
    if (pushed != pulled) std::abort();
    return 0;
}
