// Plugs the HTML serialiser into the save contexts, which then write HTML
// documents in HTML syntax unless asked for XML.
#include "core/plugins.h"
#include "save/internal.h"

namespace tessel::html {
int writeHtmlDocument(xmlOutputBufferPtr buf, xmlDocPtr doc, const char *encoding, int format);
}

void tessel::plugins::installHtmlWriter() noexcept {
    save::setHtmlDocWriter(html::writeHtmlDocument);
}
