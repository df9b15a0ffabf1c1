// tessel schematron: contexts can be made, but every schema is refused until the Schematron compiler is built.
#include <tessel/error.h>
#include <tessel/schematron.h>
#include <tessel/xmlmemory.h>

// Supplies the Schematron entry points without a compiler behind them. Parser contexts are
// allocated for non-null input, but parsing reports a message and returns null, so no schema comes
// from here, and validation answers -1. A context is a single zeroed int from xmlMalloc, released
// with xmlFree.
struct _xmlSchematronParserCtxt {
    int unused;
};
struct _xmlSchematronValidCtxt {
    int unused;
};

namespace {

template <typename T>
T *newEmpty() {
    T *p = static_cast<T *>(xmlMalloc(sizeof(T)));
    if (p != nullptr) p->unused = 0;
    return p;
}

}  // namespace

extern "C" {

xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    return newEmpty<xmlSchematronParserCtxt>();
}
xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer, int size) {
    // A size of 0 is accepted; the bytes are not kept.
    if (buffer == nullptr || size < 0) return nullptr;
    return newEmpty<xmlSchematronParserCtxt>();
}
xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "Schematron support is not built in this version\n");
    return nullptr;
}
void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt) {
    xmlFree(ctxt);
}
void xmlSchematronFree(xmlSchematronPtr) {}
void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt) {
    xmlFree(ctxt);
}
xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema, int) {
    // Parsing here yields null, so passing its result straight on gives a null context.
    if (schema == nullptr) return nullptr;
    return newEmpty<xmlSchematronValidCtxt>();
}
int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr, xmlDocPtr) {
    return -1;
}

}  // extern "C"
