// Plugs DTD validation into parsing: a validating parse hands each element
// to the validator as it builds it, through the parser's hook table.
#include <tessel/valid.h>

#include "core/plugins.h"
#include "parser/internal.h"

namespace tessel::valid {
int validateParsed(xmlParserCtxtPtr ctxt, xmlDocPtr doc, bool elementsDone);
void parseStart(xmlParserCtxtPtr ctxt, xmlNodePtr elem, const xmlChar *qname);
void parseText(xmlParserCtxtPtr ctxt, parser::TextKind kind);
void parseEnd(xmlParserCtxtPtr ctxt, const xmlChar *qname);
void parseReference(xmlParserCtxtPtr ctxt, xmlEntityPtr ent);
void parseEntityContent(xmlParserCtxtPtr ctxt, bool begin);
void releaseValidation(xmlValidCtxtPtr vctxt);
}  // namespace tessel::valid

void tessel::plugins::installValidation() noexcept {
    parser::Hooks &h = parser::hooks();
    h.validateDocument = valid::validateParsed;
    h.validateStart = valid::parseStart;
    h.validateText = valid::parseText;
    h.validateEnd = valid::parseEnd;
    h.validateReference = valid::parseReference;
    h.validateEntityContent = valid::parseEntityContent;
    h.releaseValidation = valid::releaseValidation;
}
