// tessel schemas: the event-driven validator that tree walks, SAX streams and the reader all feed.
#ifndef TESSEL_SCHEMAS_VALIDATE_H
#define TESSEL_SCHEMAS_VALIDATE_H

#include "schemas/model.h"

namespace tessel::schemas {

class Validator;

// One attribute of a start tag.
struct AttrIn {
    const xmlChar *local = nullptr;
    const xmlChar *ns = nullptr;  // null: no namespace
    const xmlChar *value = nullptr;
};

}  // namespace tessel::schemas

struct _xmlSchemaValidCtxt {
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidityErrorFunc error = nullptr;
    xmlSchemaValidityWarningFunc warning = nullptr;
    void *data = nullptr;
    tessel::core::String filename;
    tessel::schemas::Validator *run = nullptr;  // the validation under way, if any
};

namespace tessel::schemas {

Validator *newValidator(xmlSchemaValidCtxtPtr ctxt);
void freeValidator(Validator *v);
// Events; the line is the start tag's (0 unknown). namespaces holds
// nbNs prefix/URI pairs declared on the element.
void startElement(Validator *v, const xmlChar *local, const xmlChar *ns, int line,
                  const xmlChar *const *namespaces, int nbNs, const AttrIn *attrs, int nbAttrs);
void characters(Validator *v, const xmlChar *text, int len);
void endElement(Validator *v);
// Ends the document: 0 valid, above 0 the number of errors, below 0 internal error.
int finish(Validator *v);
// Counts an error found outside the validator (a malformed stream).
void noteInternalError(Validator *v);
// Stops the run after a refused allocation: later events are ignored and
// finish gives an internal error.
void noteOutOfMemory(Validator *v);

}  // namespace tessel::schemas

#endif
