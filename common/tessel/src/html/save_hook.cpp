// Plugs the HTML serialiser into the save contexts, which then write HTML
// documents in HTML syntax unless asked for XML.
#include "save/encoder.h"

namespace tessel::html {
int writeHtmlDocument(xmlOutputBufferPtr buf, xmlDocPtr doc, const char *encoding, int format);
}

namespace {

// Installed once when the library is linked in; the object is linked into
// every program so the writer cannot be left out.
struct InstallWriter {
    InstallWriter() { tessel::save::setHtmlDocWriter(tessel::html::writeHtmlDocument); }
} installWriter;

}  // namespace
