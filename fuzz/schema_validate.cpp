// Fuzz target: one instance validated as a tree and as a stream against a fixed schema; both must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include "fuzz_common.h"

namespace {

// Exercises content models with counts, choice and all, wildcards, simple
// types with facets, xsi:type, nil, defaults, IDs and identity constraints.
const char kSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:complexType name='item'><xs:sequence>"
    "<xs:element name='n' type='xs:int' minOccurs='0' maxOccurs='3'/>"
    "<xs:choice minOccurs='0'><xs:element name='s' type='code'/><xs:any namespace='##other' processContents='lax'/></xs:choice>"
    "</xs:sequence><xs:attribute name='id' type='xs:ID'/><xs:attribute name='ref' type='xs:IDREFS'/>"
    "<xs:anyAttribute processContents='skip'/></xs:complexType>"
    "<xs:complexType name='more'><xs:complexContent><xs:extension base='item'><xs:sequence>"
    "<xs:element name='d' type='xs:date' nillable='true' default='2000-01-01'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
    "<xs:simpleType name='code'><xs:restriction base='xs:token'><xs:pattern value='[A-Z]{2}[0-9]*'/><xs:maxLength value='6'/></xs:restriction></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='i' type='item' maxOccurs='100'/>"
    "<xs:element name='a' minOccurs='0'><xs:complexType><xs:all><xs:element name='x' type='xs:boolean'/><xs:element name='y' type='xs:decimal' minOccurs='0'/></xs:all></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='i'/><xs:field xpath='n'/></xs:unique>"
    "<xs:key name='k'><xs:selector xpath='.//s'/><xs:field xpath='.'/></xs:key></xs:element>"
    "</xs:schema>";

// The static's initialiser runs on the first call only, so the fixed schema is compiled once per
// process and later calls return the same pointer. A failed compile is remembered as null too,
// which the caller turns into an abort.
xmlSchemaPtr schema() {
    static xmlSchemaPtr s = [] {
        // The minus one leaves out the literal's terminating NUL, which is not part of the schema
        // text.
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(kSchema, sizeof kSchema - 1);
        xmlSchemaPtr r = pc != nullptr ? xmlSchemaParse(pc) : nullptr;
        xmlSchemaFreeParserCtxt(pc);
        return r;
    }();
    return s;
}

}  // namespace

// Runs both validations through one context, tree first, then a fresh read of the same bytes as a
// stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    xmlSchemaPtr s = schema();
    if (s == nullptr) abort();
    const char *text = reinterpret_cast<const char *>(data);
    int len = static_cast<int>(size);
    xmlDocPtr doc = xmlReadMemory(text, len, "fuzz.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    if (v == nullptr) abort();
    xmlSchemaSetValidErrors(v, fuzzxml::silence, fuzzxml::silence, nullptr);
    // With no tree to validate, 1 stands in as a not-valid result; the comparison below also
    // requires doc, so this value is never held against the stream's.
    int tree = doc != nullptr ? xmlSchemaValidateDoc(v, doc) : 1;
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(text, len, XML_CHAR_ENCODING_NONE);
    // Runs even when the tree parse gave no document, so malformed input still reaches the
    // streaming path. For a parsed document, results 0 and 0, or two different positive codes,
    // agree; 0 against a positive code aborts.
    int stream = in != nullptr ? xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr) : 1;
    // A well-formed document gets one verdict whichever way it is read.
    if (doc != nullptr && tree >= 0 && stream >= 0 && (tree == 0) != (stream == 0)) abort();
    // Releases only what this run made; the schema stays, since the next input uses it again.
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return 0;
}
