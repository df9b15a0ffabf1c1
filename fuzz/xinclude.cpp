// Fuzz target: XInclude processing of a document whose included resources come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// The parts of the current input after the document, separated by NUL
// bytes; only the run in progress reads them.
std::vector<std::string> gParts;
int gLoads = 0;

// Every name finds a part (picked by a hash of the name), so any href the
// fuzzer writes reaches some resource; the count stops endless fresh names.
xmlParserInputPtr memoryLoad(const char *url, const char *, xmlParserCtxtPtr ctxt) {
    if (url == nullptr || ctxt == nullptr || gParts.empty() || ++gLoads > 64) return nullptr;
    std::string_view name(url);
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    uint32_t h = 0;
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    const std::string &text = gParts[h % gParts.size()];
    xmlParserInputPtr in =
        xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar *>(text.c_str()));
    if (in != nullptr && in->filename == nullptr) in->filename = xmlMemStrdup(url);
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    size_t nul = rest.find('\0');
    std::string_view doc = rest.substr(0, nul);
    gParts.clear();
    gLoads = 0;
    while (nul != std::string_view::npos) {
        rest.remove_prefix(nul + 1);
        nul = rest.find('\0');
        gParts.emplace_back(rest.substr(0, nul));
    }
    int options = fuzzxml::optionsFrom(data, size);
    // The markers and the base fix-up are switched by the input too.
    if (size > 4 && (data[4] & 1)) options |= XML_PARSE_NOXINCNODE;
    if (size > 4 && (data[4] & 2)) options |= XML_PARSE_NOBASEFIX;

    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(memoryLoad);
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "dir/fuzz.xml",
                                   nullptr, options);
    if (tree != nullptr) {
        xmlXIncludeProcessFlags(tree, options);
        // A second pass finds nothing new or fails again; the tree must
        // still be whole enough to write and free.
        xmlXIncludeProcessFlags(tree, options);
        xmlChar *mem = nullptr;
        int len = 0;
        xmlDocDumpMemory(tree, &mem, &len);
        xmlFree(mem);
        xmlFreeDoc(tree);
    }
    // The same document read with the XInclude option.
    tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "dir/fuzz.xml", nullptr,
                         options | XML_PARSE_XINCLUDE);
    xmlFreeDoc(tree);
    xmlSetExternalEntityLoader(saved);
    return 0;
}
