// tessel schemas: reading schema documents into a compiled schema.
#ifndef TESSEL_SCHEMAS_COMPILE_H
#define TESSEL_SCHEMAS_COMPILE_H

#include "core/error_internal.h"
#include "schemas/model.h"

namespace tessel::schemas {

// Where a compilation reads from and reports to.
struct CompileInput {
    const char *url = nullptr;     // the schema document's location
    const char *buffer = nullptr;  // or its text
    int size = 0;
    xmlSchemaValidityErrorFunc error = nullptr;
    xmlSchemaValidityWarningFunc warning = nullptr;
    void *data = nullptr;
};

// Compiles a schema; null after reporting every reason it cannot be.
xmlSchemaPtr compileSchema(const CompileInput &in);

// The schema's component for a built-in simple type (made on first use), or null.
Type *builtinSimpleType(xmlSchemaPtr s, const String &local);

// Sends one finished diagnostic: to the pair of callbacks as a whole line
// with its place, else through the library's error channel.
void sendDiagnostic(xmlSchemaValidityErrorFunc error, xmlSchemaValidityWarningFunc warning,
                    void *data, int domain, int code, bool warningLevel, const char *file,
                    int line, xmlNodePtr node, const char *elementName, const String &message);

}  // namespace tessel::schemas

#endif
