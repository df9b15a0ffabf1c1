// Fuzz target: validating parse whose external subset and entities come from the input itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include "fuzz_common.h"

namespace {

// The parts of the current input: a document, then after NUL bytes an
// external subset and an external entity. Only the one run in progress
// reads them, so plain statics serve.
std::string gSubset;
std::string gEntity;
int gLoads = 0;

// Names ending in ".dtd" get the subset, every other one the entity text, so
// a document reaches both with ordinary declarations. The count stops an
// entity that loads itself through fresh names from going on without end.
xmlParserInputPtr memoryLoad(const char *url, const char *, xmlParserCtxtPtr ctxt) {
    if (url == nullptr || ctxt == nullptr || ++gLoads > 64) return nullptr;
    std::string_view name(url);
    bool subset = name.size() >= 4 && name.substr(name.size() - 4) == ".dtd";
    const std::string &text = subset ? gSubset : gEntity;
    return xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar *>(text.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::string_view doc = fuzzxml::cutAtNul(rest);
    gSubset = std::string(fuzzxml::cutAtNul(rest));
    gEntity = std::string(rest);
    gLoads = 0;

    // Loading and validating are always on; the other bits vary.
    int options = fuzzxml::optionsFrom(data, size) | XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID;
    xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(memoryLoad);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt != nullptr) {
        xmlDocPtr tree = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()),
                                           "fuzz.xml", nullptr, options);
        if (tree != nullptr) {
            // The tree the validating parse built, validated again after the
            // fact: the DTD it loaded must still be usable.
            xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
            if (vctxt != nullptr) {
                vctxt->error = fuzzxml::silence;
                vctxt->warning = fuzzxml::silence;
                xmlValidateDocument(vctxt, tree);
                xmlFreeValidCtxt(vctxt);
            }
            xmlFreeDoc(tree);
        }
        xmlFreeParserCtxt(ctxt);
    }
    xmlSetExternalEntityLoader(saved);
    return 0;
}
