// tessel reader: no reader can be made until the streaming reader is built.
#include <tessel/error.h>
#include <tessel/xmlreader.h>

namespace {

// Gives the reader's C entry points a definition while no reader can be made. The three
// constructors end in one helper, which writes a message to the generic error handler and returns
// null whatever the arguments. The calls that query or set up a reader don't look at it: they
// answer -1 or null at once and print nothing, so the message comes from asking for a reader, not
// from using one.
xmlTextReaderPtr notBuilt() {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "The streaming reader is not built in this version\n");
    return nullptr;
}

}  // namespace

extern "C" {

xmlTextReaderPtr xmlReaderForFile(const char *, const char *, int) {
    return notBuilt();
}
xmlTextReaderPtr xmlReaderForMemory(const char *, int, const char *, const char *, int) {
    return notBuilt();
}
xmlTextReaderPtr xmlReaderWalker(xmlDocPtr) {
    return notBuilt();
}
int xmlTextReaderRead(xmlTextReaderPtr) {
    return -1;
}
int xmlTextReaderNodeType(xmlTextReaderPtr) {
    return -1;
}
int xmlTextReaderDepth(xmlTextReaderPtr) {
    return -1;
}
const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr) {
    return nullptr;
}
const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr) {
    return nullptr;
}
int xmlTextReaderHasValue(xmlTextReaderPtr) {
    return -1;
}
int xmlTextReaderIsEmptyElement(xmlTextReaderPtr) {
    return -1;
}
int xmlTextReaderSetParserProp(xmlTextReaderPtr, int, int) {
    return -1;
}
int xmlTextReaderGetParserProp(xmlTextReaderPtr, int) {
    return -1;
}
int xmlTextReaderIsValid(xmlTextReaderPtr) {
    return -1;
}
xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr) {
    return nullptr;
}
int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr, const char *) {
    return -1;
}
int xmlTextReaderSchemaValidate(xmlTextReaderPtr, const char *) {
    return -1;
}
// Does nothing, since the constructors above hand out only null.
void xmlFreeTextReader(xmlTextReaderPtr) {}

}  // extern "C"
