// Fuzz target: DTD validation of a parsed document against its internal subset.
#include <cstddef>
#include <cstdint>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include "fuzz_common.h"

namespace {

void quiet(void *, const char *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    // The external subset is never read: validation runs on what the
    // document itself declares.
    int options = fuzzxml::optionsFrom(data, size) & ~(XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID);
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size),
                                  "fuzz.xml", nullptr, options);
    if (doc == nullptr) return 0;
    xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
    if (vctxt != nullptr) {
        vctxt->error = quiet;
        vctxt->warning = quiet;
        xmlValidateDocument(vctxt, doc);
        // A second pass over the same document must not trip on state the
        // first one left behind (ID tables, references).
        xmlValidateDtdFinal(vctxt, doc);
        xmlValidateRoot(vctxt, doc);
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (root != nullptr) xmlValidateElement(vctxt, doc, root);
        xmlFreeValidCtxt(vctxt);
    }
    xmlFreeDoc(doc);
    return 0;
}
