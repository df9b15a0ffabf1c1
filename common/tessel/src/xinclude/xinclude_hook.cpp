// Plugs XInclude into parsing: a read with XML_PARSE_XINCLUDE among its
// options processes the inclusions of the tree before handing it over.
#include <tessel/xinclude.h>

#include "core/plugins.h"
#include "parser/internal.h"

namespace {

// Failures are reported by the processor and marked on the elements that
// failed, so a later xmlXIncludeProcessFlags on the tree still fails.
void processInclusions(xmlParserCtxtPtr ctxt, xmlDocPtr doc) {
    xmlXIncludeProcessFlags(doc, ctxt->options);
}

}  // namespace

void tessel::plugins::installXInclude() noexcept {
    parser::hooks().processInclusions = processInclusions;
}
