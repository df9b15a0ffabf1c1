// tessel relaxng: contexts can be made, but every schema is refused until the RELAX NG compiler is built.
#include <tessel/error.h>
#include <tessel/relaxng.h>
#include <tessel/xmlmemory.h>

// Lets programs link against the RELAX NG API while refusing the work: the constructors check
// their arguments and hand out small zeroed contexts, parsing prints a message through the generic
// error handler and returns null, and validating returns -1. Since parsing yields no schema, a
// caller passing its result to xmlRelaxNGNewValidCtxt gets null back.
struct _xmlRelaxNGParserCtxt {
    int unused;
};
struct _xmlRelaxNGValidCtxt {
    int unused;
};

namespace {

// T needs an int member named unused, set here because the memory comes from xmlMalloc without a
// constructor running. Null on failed allocation is passed on to the caller, and the block goes
// back through xmlFree.
template <typename T>
T *newEmpty() {
    T *p = static_cast<T *>(xmlMalloc(sizeof(T)));
    if (p != nullptr) p->unused = 0;
    return p;
}

}  // namespace

extern "C" {

xmlRelaxNGParserCtxtPtr xmlRelaxNGNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    return newEmpty<xmlRelaxNGParserCtxt>();
}
xmlRelaxNGParserCtxtPtr xmlRelaxNGNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    return newEmpty<xmlRelaxNGParserCtxt>();
}
xmlRelaxNGPtr xmlRelaxNGParse(xmlRelaxNGParserCtxtPtr ctxt) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "RELAX NG support is not built in this version\n");
    return nullptr;
}
void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt) {
    xmlFree(ctxt);
}
void xmlRelaxNGFree(xmlRelaxNGPtr) {}
void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt) {
    xmlFree(ctxt);
}
void xmlRelaxNGSetParserErrors(xmlRelaxNGParserCtxtPtr, xmlRelaxNGValidityErrorFunc,
                               xmlRelaxNGValidityWarningFunc, void *) {}
xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema) {
    if (schema == nullptr) return nullptr;
    return newEmpty<xmlRelaxNGValidCtxt>();
}
void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr, xmlRelaxNGValidityErrorFunc,
                              xmlRelaxNGValidityWarningFunc, void *) {}
int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr, xmlDocPtr) {
    return -1;
}
void xmlRelaxNGCleanupTypes(void) {}

}  // extern "C"
