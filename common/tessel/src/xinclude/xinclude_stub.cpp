// tessel xinclude: inclusions are refused until the processor is built.
#include <tessel/error.h>
#include <tessel/xinclude.h>

extern "C" {

int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "XInclude support is not built in this version\n");
    return -1;
}

int xmlXIncludeProcess(xmlDocPtr doc) {
    return xmlXIncludeProcessFlags(doc, 0);
}

}  // extern "C"
