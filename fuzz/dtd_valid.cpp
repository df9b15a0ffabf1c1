// Fuzz target: DTD validation of a parsed document against its internal subset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include "fuzz_common.h"

namespace {

void quiet(void *, const char *, ...) {}

// Validating while parsing and validating the tree afterwards must agree on
// a document that declares everything itself. A reference to a parameter
// entity may hide declarations the parse never read (an undeclared entity
// is then a validity error the tree no longer shows), so such a subset is
// left out.
void agreeWithParse(const uint8_t *data, size_t size, int options) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return;
    ctxt->vctxt.error = quiet;
    ctxt->vctxt.warning = quiet;
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(data), static_cast<int>(size),
                          "fuzz.xml", nullptr, (options & ~XML_PARSE_RECOVER) | XML_PARSE_DTDVALID);
    bool whole = ctxt->wellFormed != 0 && doc != nullptr && doc->intSubset != nullptr &&
                 doc->extSubset == nullptr && doc->intSubset->ExternalID == nullptr &&
                 doc->intSubset->SystemID == nullptr && doc->intSubset->pentities == nullptr;
    int duringParse = ctxt->valid;
    xmlFreeParserCtxt(ctxt);
    if (whole) {
        xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
        if (vctxt != nullptr) {
            vctxt->error = quiet;
            vctxt->warning = quiet;
            int after = xmlValidateDocument(vctxt, doc);
            xmlFreeValidCtxt(vctxt);
            if ((duringParse != 0) != (after != 0)) std::abort();
        }
    }
    xmlFreeDoc(doc);
}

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
    agreeWithParse(data, size, options);
    return 0;
}
