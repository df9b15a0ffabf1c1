// tessel schemas: the schema for schemas' attribute and placement rules.
#ifndef TESSEL_SCHEMAS_S4S_H
#define TESSEL_SCHEMAS_S4S_H

#include "schemas/model.h"

namespace tessel::schemas {

struct S4sReport {
    void (*fn)(void *data, xmlNodePtr at, const String &message) = nullptr;
    void *data = nullptr;
};

// A value with its white space collapsed, as schema attributes are read.
String collapseSpace(std::string_view v);

// Reports every breach in the document through report.
void checkSchemaForSchemas(xmlDocPtr doc, const S4sReport &report);

}  // namespace tessel::schemas

#endif
