// Fuzz target: compiling a schema document, then validating the same bytes as an instance against it.
#include <cstddef>
#include <cstdint>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include "fuzz_common.h"

// Uses one input twice, first as schema source and then, if that compiles, as the instance checked
// against the result, with the verdict ignored because only the running of the code matters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    xmlSchemaParserCtxtPtr pc =
        xmlSchemaNewMemParserCtxt(reinterpret_cast<const char *>(data), static_cast<int>(size));
    if (pc != nullptr) {
        xmlSchemaSetParserErrors(pc, fuzzxml::silence, fuzzxml::silence, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(pc);
        // The parser context goes before the result is tested, so both outcomes release it; the
        // schema is used after this.
        xmlSchemaFreeParserCtxt(pc);
        if (s != nullptr) {
            xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size),
                                          "fuzz.xml", nullptr, XML_PARSE_NONET);
            xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
            // Either pointer may be null independently, so validation needs both, while the
            // cleanup below runs regardless.
            if (v != nullptr && doc != nullptr) {
                xmlSchemaSetValidErrors(v, fuzzxml::silence, fuzzxml::silence, nullptr);
                xmlSchemaValidateDoc(v, doc);
            }
            xmlSchemaFreeValidCtxt(v);
            xmlFreeDoc(doc);
            xmlSchemaFree(s);
        }
    }
    return 0;
}
