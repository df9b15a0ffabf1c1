// Fuzz target: parse, serialise and parse again; once a tree has been
// through the serialiser, another round gives the same tree.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

const int kOptions = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD;

// Parses bytes and returns the serialisation of the tree (null on failure).
xmlBufPtr round(const char *bytes, size_t size) {
    xmlDocPtr doc = htmlReadMemory(bytes, static_cast<int>(size), nullptr, "UTF-8", kOptions);
    if (doc == nullptr) return nullptr;
    xmlBufPtr buf = xmlBufCreate();
    if (buf != nullptr) htmlNodeDump(buf, doc, reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    xmlBufPtr first = round(reinterpret_cast<const char *>(data), size);
    if (first == nullptr) return 0;
    // Nothing can follow plaintext in HTML syntax, so its end tag and what
    // comes after it read back as text: such trees are out of the claim.
    const char *text = reinterpret_cast<const char *>(xmlBufContent(first));
    if (std::strstr(text, "<plaintext") != nullptr) {
        xmlBufFree(first);
        return 0;
    }
    xmlBufPtr second =
        round(reinterpret_cast<const char *>(xmlBufContent(first)), xmlBufUse(first));
    xmlBufPtr third =
        second ? round(reinterpret_cast<const char *>(xmlBufContent(second)), xmlBufUse(second))
               : nullptr;
    if (second != nullptr && third != nullptr &&
        (xmlBufUse(second) != xmlBufUse(third) ||
         std::memcmp(xmlBufContent(second), xmlBufContent(third), xmlBufUse(second)) != 0))
        __builtin_trap();
    xmlBufFree(first);
    xmlBufFree(second);
    xmlBufFree(third);
    return 0;
}
