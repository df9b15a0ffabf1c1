// Fuzz target: compiling a Schematron schema and, when it compiles, checking a
// small document against it. The input is the schema; the document is fixed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include <tessel/parser.h>
#include <tessel/schematron.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// Compiles the input as a schema and applies it to this fixed document, once for each of two
// output modes, discarding the reports. The document offers plain and namespaced elements,
// attributes, text, a comment and a processing instruction for rules to match.
const char kDocument[] =
    "<lib xmlns:b='urn:b'><book id='b1'><title>A</title></book><b:book id='b2'/>"
    "<ref to='b1'/><!-- c --><?pi x?></lib>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    xmlSchematronParserCtxtPtr pc =
        xmlSchematronNewMemParserCtxt(reinterpret_cast<const char *>(data), static_cast<int>(size));
    xmlSchematronPtr schema = xmlSchematronParse(pc);
    xmlSchematronFreeParserCtxt(pc);
    if (schema != nullptr) {
        xmlDocPtr doc = xmlReadMemory(kDocument, sizeof kDocument - 1, "doc.xml", nullptr, 0);
        FILE *sink = std::fopen("/dev/null", "w");
        // A new validation context is made per mode because the options are given at creation;
        // both share the schema, document and sink, which are therefore released after the loop.
        for (int options : {XML_SCHEMATRON_OUT_TEXT, XML_SCHEMATRON_OUT_XML}) {
            xmlSchematronValidCtxtPtr vc = xmlSchematronNewValidCtxt(schema, options);
            xmlSchematronSetValidOutput(vc, sink);
            xmlSchematronValidateDoc(vc, doc);
            xmlSchematronFreeValidCtxt(vc);
        }
        // fclose must not be given a null stream, which is what a failed fopen leaves here.
        if (sink != nullptr) std::fclose(sink);
        xmlFreeDoc(doc);
        xmlSchematronFree(schema);
    }
    return 0;
}
