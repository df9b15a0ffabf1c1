// Fuzz target: compiling a RELAX NG schema from memory, and validating its own text against it.
#include <cstddef>
#include <cstdint>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

namespace {

void quietRecord(void *, xmlErrorPtr) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewMemParserCtxt(text, static_cast<int>(size));
    if (pc == nullptr) return 0;
    xmlRelaxNGSetParserStructuredErrors(pc, quietRecord, nullptr);
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pc);
    xmlRelaxNGFreeParserCtxt(pc);
    if (schema != nullptr) {
        // The schema document itself is a handy instance: it exercises
        // validation of whatever the schema happens to accept.
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(size), "fuzz.rng", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc != nullptr) {
            xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
            if (v != nullptr) {
                xmlRelaxNGSetValidStructuredErrors(v, quietRecord, nullptr);
                xmlRelaxNGValidateDoc(v, doc);
                xmlRelaxNGFreeValidCtxt(v);
            }
            xmlFreeDoc(doc);
        }
        xmlRelaxNGFree(schema);
    }
    return 0;
}
