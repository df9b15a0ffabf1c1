// Fuzz target: HTML push parsing in chunks sized by the input gives the tree of a whole parse.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// The tree as its serialisation, which names every node.
xmlBufPtr dump(xmlDocPtr doc) {
    // The caller frees the buffer. A null doc gives an empty buffer, so a parse that yields no
    // tree still differs from one that does.
    xmlBufPtr buf = xmlBufCreate();
    if (buf != nullptr && doc != nullptr) htmlNodeDump(buf, doc, reinterpret_cast<xmlNodePtr>(doc));
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    const char *bytes = reinterpret_cast<const char *>(data);
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.html", XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) return 0;
    htmlCtxtUseOptions(ctxt, options);
    // The last byte fixes all chunk sizes, so a failing input splits the same way again.
    uint32_t seed = size > 0 ? data[size - 1] : 0;
    for (size_t off = 0; off < size;) {
        seed = seed * 1103515245u + 12345u;
        // Sizes run from 1 to 97 and come from the seed's upper bits, as the low bits of such a
        // generator repeat quickly. A last byte of 0 gives chunks of 1, then 14.
        size_t chunk = 1 + (seed >> 16) % 97;
        if (chunk > size - off) chunk = size - off;
        htmlParseChunk(ctxt, bytes + off, static_cast<int>(chunk), 0);
        off += chunk;
    }
    // The end is signalled apart from the data, so even empty input gets a terminating call.
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr pushed = ctxt->myDoc;
    // Detached first, so the tree outlives the context and is freed here.
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    xmlDocPtr whole = htmlReadMemory(bytes, static_cast<int>(size), "fuzz.html", nullptr, options);
    xmlBufPtr a = dump(pushed), b = dump(whole);
    // Lengths are compared first, which keeps memcmp within both buffers.
    if (a != nullptr && b != nullptr &&
        (xmlBufUse(a) != xmlBufUse(b) ||
         std::memcmp(xmlBufContent(a), xmlBufContent(b), xmlBufUse(a)) != 0))
        __builtin_trap();
    xmlBufFree(a);
    xmlBufFree(b);
    xmlFreeDoc(pushed);
    xmlFreeDoc(whole);
    return 0;
}
