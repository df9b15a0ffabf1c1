// tessel schemas: contexts can be made, but every schema is refused until the XML Schema compiler is built.
#include <tessel/error.h>
#include <tessel/xmlschemas.h>
#include <tessel/xmlmemory.h>

// Stands in for the schema API with contexts that hold no state: creating one checks its arguments
// and allocates an empty block, while parsing sends a fixed message to the generic error handler
// and yields no schema. Since a validation context needs a schema, that null result stops callers
// there, and both validate functions answer -1. Contexts come from xmlMalloc and go back through
// xmlFree.
struct _xmlSchemaParserCtxt {
    int unused;
};
struct _xmlSchemaValidCtxt {
    int unused;
};

namespace {

// Works for both context types because each has a member called unused; a failed allocation comes
// back as null.
template <typename T>
T *newEmpty() {
    T *p = static_cast<T *>(xmlMalloc(sizeof(T)));
    if (p != nullptr) p->unused = 0;
    return p;
}

}  // namespace

extern "C" {

xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    return newEmpty<xmlSchemaParserCtxt>();
}
xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    return newEmpty<xmlSchemaParserCtxt>();
}
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "XML Schema support is not built in this version\n");
    return nullptr;
}
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt) {
    xmlFree(ctxt);
}
void xmlSchemaFree(xmlSchemaPtr) {}
void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt) {
    xmlFree(ctxt);
}
void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr, xmlSchemaValidityErrorFunc,
                              xmlSchemaValidityWarningFunc, void *) {}
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema) {
    if (schema == nullptr) return nullptr;
    return newEmpty<xmlSchemaValidCtxt>();
}
void xmlSchemaSetValidErrors(xmlSchemaValidCtxtPtr, xmlSchemaValidityErrorFunc,
                             xmlSchemaValidityWarningFunc, void *) {}
void xmlSchemaValidateSetFilename(xmlSchemaValidCtxtPtr, const char *) {}
int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr, xmlDocPtr) {
    return -1;
}
int xmlSchemaValidateStream(xmlSchemaValidCtxtPtr, xmlParserInputBufferPtr input, xmlCharEncoding,
                            xmlSAXHandlerPtr, void *) {
    // The input buffer belongs to this call even though nothing is read from it; without this line
    // each refused stream would leak.
    xmlFreeParserInputBuffer(input);
    return -1;
}

}  // extern "C"
