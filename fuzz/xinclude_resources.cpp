// Fuzz target: XInclude processing of a document whose included resources come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// The document, then up to four resources after NUL bytes. Only the run in
// progress reads them, so plain statics serve.
std::string gDoc;
std::vector<std::string> gResources;
int gLoads = 0;

// A name holding "fuzz" is the document itself (so self-inclusion and loops
// through it are reachable); otherwise the last digit of the name picks the
// resource, and a name with no digit gets the first one. The count stops a
// chain of fresh names from going on without end.
xmlParserInputPtr memoryLoad(const char *url, const char *, xmlParserCtxtPtr ctxt) {
    if (url == nullptr || ctxt == nullptr || ++gLoads > 256) return nullptr;
    std::string_view name(url);
    const std::string *text = nullptr;
    if (name.find("fuzz") != std::string_view::npos) {
        text = &gDoc;
    } else if (!gResources.empty()) {
        size_t digit = name.find_last_of("0123456789");
        size_t pick = digit == std::string_view::npos ? 0 : static_cast<size_t>(name[digit] - '0');
        text = &gResources[pick % gResources.size()];
    } else {
        return nullptr;
    }
    // A buffer input rather than a string one, so text inclusion goes
    // through encoding detection and conversion as it does for files.
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(
        text->data(), static_cast<int>(text->size()), XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;
    xmlParserInputPtr in = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
    if (in == nullptr) return nullptr;
    in->filename = xmlMemStrdup(url);
    if (in->filename == nullptr) {
        xmlFreeInputStream(in);
        return nullptr;
    }
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    gDoc = std::string(fuzzxml::cutAtNul(rest));
    gResources.clear();
    while (!rest.empty() && gResources.size() < 4) gResources.emplace_back(fuzzxml::cutAtNul(rest));
    gLoads = 0;

    int options = fuzzxml::optionsFrom(data, size);
    uint32_t h = 0;
    for (unsigned char c : gDoc) h = h * 31 + c;
    if (h & 1) options |= XML_PARSE_NOXINCNODE;
    if (h & 2) options |= XML_PARSE_NOBASEFIX;
    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(memoryLoad);
    xmlDocPtr doc =
        xmlReadMemory(gDoc.data(), static_cast<int>(gDoc.size()), "http://example.org/dir/fuzz.xml",
                      nullptr, options & ~XML_PARSE_XINCLUDE);
    if (doc != nullptr) {
        // The whole document, or only the subtree of the root's first child.
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if ((h & 4) && root != nullptr && root->children != nullptr &&
            root->children->type == XML_ELEMENT_NODE)
            xmlXIncludeProcessTreeFlags(root->children, options);
        else
            xmlXIncludeProcessFlags(doc, options);
        // The result must be a tree the rest of the library can walk.
        xmlChar *out = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &out, &len);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    // The parser's own XInclude option takes the same path from inside a parse.
    gLoads = 0;
    xmlDocPtr again =
        xmlReadMemory(gDoc.data(), static_cast<int>(gDoc.size()), "http://example.org/dir/fuzz.xml",
                      nullptr, options | XML_PARSE_XINCLUDE);
    xmlFreeDoc(again);
    xmlSetExternalEntityLoader(saved);
    return 0;
}
