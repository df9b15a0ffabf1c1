// tessel pattern: patterns are refused until the pattern compiler is built.
#include <tessel/error.h>
#include <tessel/pattern.h>

extern "C" {

// Supplies the pattern functions for a build without the pattern compiler: xmlPatterncompile
// reports an error through the generic handler and returns null, the match and stream calls answer
// with failure values, and the free functions do nothing.
xmlPatternPtr xmlPatterncompile(const xmlChar *, xmlDictPtr, int, const xmlChar **) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "Pattern support is not built in this version\n");
    return nullptr;
}
int xmlPatternMatch(xmlPatternPtr, xmlNodePtr) {
    return -1;
}
xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr) {
    return nullptr;
}
int xmlStreamPush(xmlStreamCtxtPtr, const xmlChar *, const xmlChar *) {
    return -1;
}
int xmlStreamPushAttr(xmlStreamCtxtPtr, const xmlChar *, const xmlChar *) {
    return -1;
}
int xmlStreamPop(xmlStreamCtxtPtr) {
    return -1;
}
void xmlFreeStreamCtxt(xmlStreamCtxtPtr) {}
void xmlFreePattern(xmlPatternPtr) {}

}  // extern "C"
