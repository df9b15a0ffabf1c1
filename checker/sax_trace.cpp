// docprobe: the SAX trace handlers of --sax and their three handler tables.
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/parser.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>

#include "docprobe.h"

namespace {

// The trace tables keep no entities, so the parser is told that a declared
// entity does not exist and stops there. What was declared is remembered
// (without changing the trace) so the run can tell that stop from a real
// well-formedness error.
std::set<std::string> declaredEntities;
std::set<std::string> declaredParameterEntities;
bool lastLookupWasDeclared = false;

bool isIn(const std::set<std::string> &set, const xmlChar *name) {
    return name != nullptr && set.count(reinterpret_cast<const char *>(name)) != 0;
}

// Text and CDATA chunks can be long; a trace line shows only their start, so
// that one event stays one short line whatever the document holds.
constexpr int TEXT_PREVIEW = 30;
constexpr int CDATA_PREVIEW = 20;
constexpr int VALUE_PREVIEW = 4;

// Room for the longest text preview and its terminating NUL.
constexpr int PREVIEW_BUFFER = 40;
static_assert(TEXT_PREVIEW < PREVIEW_BUFFER);

// A missing string shows as "(null)" rather than being handed to printf as a
// null pointer, which the C library need not accept.
const char *shown(const xmlChar *s) {
    return s != nullptr ? reinterpret_cast<const char *>(s) : "(null)";
}

const char *text(const xmlChar *s) {
    return reinterpret_cast<const char *>(s);
}

// Bytes of a value that a "%.*s" preview of at most limit bytes may read:
// never past the value's length, since it need not end in a NUL.
int previewLength(int len, int limit) {
    return std::clamp(len, 0, limit);
}

int isStandaloneDebug(void *ctx) {
    std::fprintf(stdout, "SAX.isStandalone()\n");
    return 0;
}

int hasInternalSubsetDebug(void *ctx) {
    std::fprintf(stdout, "SAX.hasInternalSubset()\n");
    return 0;
}

int hasExternalSubsetDebug(void *ctx) {
    std::fprintf(stdout, "SAX.hasExternalSubset()\n");
    return 0;
}

// The internal and external subset lines differ only in their label.
void subsetLine(const char *label, const xmlChar *name, const xmlChar *ExternalID,
                const xmlChar *SystemID) {
    std::fprintf(stdout, "SAX.%s(%s,", label, shown(name));
    if (ExternalID == nullptr)
        std::fprintf(stdout, " ,");
    else
        std::fprintf(stdout, " %s,", text(ExternalID));
    if (SystemID == nullptr)
        std::fprintf(stdout, " )\n");
    else
        std::fprintf(stdout, " %s)\n", text(SystemID));
}

void internalSubsetDebug(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                         const xmlChar *SystemID) {
    subsetLine("internalSubset", name, ExternalID, SystemID);
}

void externalSubsetDebug(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                         const xmlChar *SystemID) {
    subsetLine("externalSubset", name, ExternalID, SystemID);
}

// Resolves nothing. The library leaves loading to this entry once it is
// filled, so a traced run never reads an external subset or entity.
xmlParserInputPtr resolveEntityDebug(void *ctx, const xmlChar *publicId, const xmlChar *systemId) {
    std::fprintf(stdout, "SAX.resolveEntity(");
    if (publicId != nullptr)
        std::fprintf(stdout, "%s", text(publicId));
    else
        std::fprintf(stdout, " ");
    if (systemId != nullptr)
        std::fprintf(stdout, ", %s)\n", text(systemId));
    else
        std::fprintf(stdout, ", )\n");
    return nullptr;
}

xmlEntityPtr getEntityDebug(void *ctx, const xmlChar *name) {
    std::fprintf(stdout, "SAX.getEntity(%s)\n", shown(name));
    lastLookupWasDeclared = isIn(declaredEntities, name);
    return nullptr;
}

xmlEntityPtr getParameterEntityDebug(void *ctx, const xmlChar *name) {
    std::fprintf(stdout, "SAX.getParameterEntity(%s)\n", shown(name));
    lastLookupWasDeclared = isIn(declaredParameterEntities, name);
    return nullptr;
}

void entityDeclDebug(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                     const xmlChar *systemId, xmlChar *content) {
    std::fprintf(stdout, "SAX.entityDecl(%s, %d, %s, %s, %s)\n", shown(name), type, shown(publicId),
                 shown(systemId), shown(content));
    if (name == nullptr) return;
    bool parameter = type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
    (parameter ? declaredParameterEntities : declaredEntities)
        .insert(reinterpret_cast<const char *>(name));
}

void notationDeclDebug(void *ctx, const xmlChar *name, const xmlChar *publicId,
                       const xmlChar *systemId) {
    std::fprintf(stdout, "SAX.notationDecl(%s, %s, %s)\n", shown(name), shown(publicId),
                 shown(systemId));
}

// The enumeration is handed over with the declaration; nobody else frees it.
void attributeDeclDebug(void *ctx, const xmlChar *elem, const xmlChar *name, int type, int def,
                        const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    if (defaultValue == nullptr)
        std::fprintf(stdout, "SAX.attributeDecl(%s, %s, %d, %d, NULL, ...)\n", shown(elem),
                     shown(name), type, def);
    else
        std::fprintf(stdout, "SAX.attributeDecl(%s, %s, %d, %d, %s, ...)\n", shown(elem),
                     shown(name), type, def, text(defaultValue));
    xmlFreeEnumeration(tree);
}

void elementDeclDebug(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content) {
    std::fprintf(stdout, "SAX.elementDecl(%s, %d, ...)\n", shown(name), type);
}

void unparsedEntityDeclDebug(void *ctx, const xmlChar *name, const xmlChar *publicId,
                             const xmlChar *systemId, const xmlChar *notationName) {
    std::fprintf(stdout, "SAX.unparsedEntityDecl(%s, %s, %s, %s)\n", shown(name), shown(publicId),
                 shown(systemId), shown(notationName));
}

void setDocumentLocatorDebug(void *ctx, xmlSAXLocatorPtr loc) {
    std::fprintf(stdout, "SAX.setDocumentLocator()\n");
}

void startDocumentDebug(void *ctx) {
    std::fprintf(stdout, "SAX.startDocument()\n");
}

void endDocumentDebug(void *ctx) {
    std::fprintf(stdout, "SAX.endDocument()\n");
}

void startElementDebug(void *ctx, const xmlChar *name, const xmlChar **atts) {
    std::fprintf(stdout, "SAX.startElement(%s", shown(name));
    if (atts != nullptr) {
        for (int i = 0; atts[i] != nullptr; i += 2) {
            std::fprintf(stdout, ", %s='", text(atts[i]));
            if (atts[i + 1] != nullptr) std::fprintf(stdout, "%s'", text(atts[i + 1]));
        }
    }
    std::fprintf(stdout, ")\n");
}

void endElementDebug(void *ctx, const xmlChar *name) {
    std::fprintf(stdout, "SAX.endElement(%s)\n", shown(name));
}

void referenceDebug(void *ctx, const xmlChar *name) {
    std::fprintf(stdout, "SAX.reference(%s)\n", shown(name));
}

// The chunk is copied so that its preview ends in a NUL: the library's text
// is not terminated at len.
void textLine(const char *label, const xmlChar *ch, int len) {
    char out[PREVIEW_BUFFER];
    int i = 0;
    if (ch != nullptr)
        for (; i < len && i < TEXT_PREVIEW; i++) out[i] = static_cast<char>(ch[i]);
    out[i] = 0;
    std::fprintf(stdout, "SAX.%s(%s, %d)\n", label, out, len);
}

void charactersDebug(void *ctx, const xmlChar *ch, int len) {
    textLine("characters", ch, len);
}

void ignorableWhitespaceDebug(void *ctx, const xmlChar *ch, int len) {
    textLine("ignorableWhitespace", ch, len);
}

void processingInstructionDebug(void *ctx, const xmlChar *target, const xmlChar *data) {
    if (data != nullptr)
        std::fprintf(stdout, "SAX.processingInstruction(%s, %s)\n", shown(target), text(data));
    else
        std::fprintf(stdout, "SAX.processingInstruction(%s, NULL)\n", shown(target));
}

void commentDebug(void *ctx, const xmlChar *value) {
    std::fprintf(stdout, "SAX.comment(%s)\n", shown(value));
}

// Known under its historical label, which readers of the trace expect.
void cdataBlockDebug(void *ctx, const xmlChar *value, int len) {
    int shownLen = value != nullptr ? previewLength(len, CDATA_PREVIEW) : 0;
    std::fprintf(stdout, "SAX.pcdata(%.*s, %d)\n", shownLen, value != nullptr ? text(value) : "",
                 len);
}

// The library's message is the only format that comes from outside; it ends
// the line itself, so nothing is added after it.
void diagnosticLine(const char *label, const char *msg, va_list args) {
    std::fprintf(stdout, "%s", label);
    if (msg != nullptr) std::vfprintf(stdout, msg, args);
}

void warningDebug(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    diagnosticLine("SAX.warning: ", msg, args);
    va_end(args);
}

void errorDebug(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    diagnosticLine("SAX.error: ", msg, args);
    va_end(args);
}

void fatalErrorDebug(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    diagnosticLine("SAX.fatalError: ", msg, args);
    va_end(args);
}

void startElementNsDebug(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                         const xmlChar *URI, int nb_namespaces, const xmlChar **namespaces,
                         int nb_attributes, int nb_defaulted, const xmlChar **attributes) {
    std::fprintf(stdout, "SAX.startElementNs(%s", shown(localname));
    if (prefix == nullptr)
        std::fprintf(stdout, ", NULL");
    else
        std::fprintf(stdout, ", %s", text(prefix));
    if (URI == nullptr)
        std::fprintf(stdout, ", NULL");
    else
        std::fprintf(stdout, ", '%s'", text(URI));
    std::fprintf(stdout, ", %d", nb_namespaces);
    if (namespaces != nullptr) {
        for (int i = 0; i < nb_namespaces * 2; i += 2) {
            std::fprintf(stdout, ", xmlns");
            if (namespaces[i] != nullptr) std::fprintf(stdout, ":%s", text(namespaces[i]));
            std::fprintf(stdout, "='%s'", shown(namespaces[i + 1]));
        }
    }
    std::fprintf(stdout, ", %d, %d", nb_attributes, nb_defaulted);
    if (attributes != nullptr) {
        for (int i = 0; i < nb_attributes * 5; i += 5) {
            if (attributes[i + 1] != nullptr)
                std::fprintf(stdout, ", %s:%s='", text(attributes[i + 1]), shown(attributes[i]));
            else
                std::fprintf(stdout, ", %s='", shown(attributes[i]));
            const xmlChar *value = attributes[i + 3];
            const xmlChar *end = attributes[i + 4];
            int len = value != nullptr && end != nullptr ? static_cast<int>(end - value) : 0;
            std::fprintf(stdout, "%.*s...', %d", previewLength(len, VALUE_PREVIEW),
                         value != nullptr ? text(value) : "", len);
        }
    }
    std::fprintf(stdout, ")\n");
}

void endElementNsDebug(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                       const xmlChar *URI) {
    std::fprintf(stdout, "SAX.endElementNs(%s", shown(localname));
    if (prefix == nullptr)
        std::fprintf(stdout, ", NULL");
    else
        std::fprintf(stdout, ", %s", text(prefix));
    if (URI == nullptr)
        std::fprintf(stdout, ", NULL)\n");
    else
        std::fprintf(stdout, ", '%s')\n", text(URI));
}

// Marks a table whose element events come through startElement and
// endElement with a flat attribute list.
constexpr unsigned int SAX1_TABLE = 1;

}  // namespace

void resetTracedEntities() {
    declaredEntities.clear();
    declaredParameterEntities.clear();
    lastLookupWasDeclared = false;
}

bool stoppedOnUntracedEntity(xmlParserCtxtPtr ctxt) {
    return ctxt->errNo == XML_ERR_UNDECLARED_ENTITY && lastLookupWasDeclared;
}

// The quiet table: no entry at all, so the parser reports nothing to us, yet
// marked as SAX2 so that it parses as it would for the tracing table.
xmlSAXHandler emptySAXHandlerStruct = {
    .internalSubset = nullptr,
    .isStandalone = nullptr,
    .hasInternalSubset = nullptr,
    .hasExternalSubset = nullptr,
    .resolveEntity = nullptr,
    .getEntity = nullptr,
    .entityDecl = nullptr,
    .notationDecl = nullptr,
    .attributeDecl = nullptr,
    .elementDecl = nullptr,
    .unparsedEntityDecl = nullptr,
    .setDocumentLocator = nullptr,
    .startDocument = nullptr,
    .endDocument = nullptr,
    .startElement = nullptr,
    .endElement = nullptr,
    .reference = nullptr,
    .characters = nullptr,
    .ignorableWhitespace = nullptr,
    .processingInstruction = nullptr,
    .comment = nullptr,
    .warning = nullptr,
    .error = nullptr,
    .fatalError = nullptr,
    .getParameterEntity = nullptr,
    .cdataBlock = nullptr,
    .externalSubset = nullptr,
    .initialized = XML_SAX2_MAGIC,
    ._private = nullptr,
    .startElementNs = nullptr,
    .endElementNs = nullptr,
    .serror = nullptr,
};

xmlSAXHandler debugSAXHandlerStruct = {
    .internalSubset = internalSubsetDebug,
    .isStandalone = isStandaloneDebug,
    .hasInternalSubset = hasInternalSubsetDebug,
    .hasExternalSubset = hasExternalSubsetDebug,
    .resolveEntity = resolveEntityDebug,
    .getEntity = getEntityDebug,
    .entityDecl = entityDeclDebug,
    .notationDecl = notationDeclDebug,
    .attributeDecl = attributeDeclDebug,
    .elementDecl = elementDeclDebug,
    .unparsedEntityDecl = unparsedEntityDeclDebug,
    .setDocumentLocator = setDocumentLocatorDebug,
    .startDocument = startDocumentDebug,
    .endDocument = endDocumentDebug,
    .startElement = startElementDebug,
    .endElement = endElementDebug,
    .reference = referenceDebug,
    .characters = charactersDebug,
    .ignorableWhitespace = ignorableWhitespaceDebug,
    .processingInstruction = processingInstructionDebug,
    .comment = commentDebug,
    .warning = warningDebug,
    .error = errorDebug,
    .fatalError = fatalErrorDebug,
    .getParameterEntity = getParameterEntityDebug,
    .cdataBlock = cdataBlockDebug,
    .externalSubset = externalSubsetDebug,
    .initialized = SAX1_TABLE,
    ._private = nullptr,
    .startElementNs = nullptr,
    .endElementNs = nullptr,
    .serror = nullptr,
};

// Element events arrive only in their namespace-aware form here, so the
// SAX1 element entries stay empty.
xmlSAXHandler debugSAX2HandlerStruct = {
    .internalSubset = internalSubsetDebug,
    .isStandalone = isStandaloneDebug,
    .hasInternalSubset = hasInternalSubsetDebug,
    .hasExternalSubset = hasExternalSubsetDebug,
    .resolveEntity = resolveEntityDebug,
    .getEntity = getEntityDebug,
    .entityDecl = entityDeclDebug,
    .notationDecl = notationDeclDebug,
    .attributeDecl = attributeDeclDebug,
    .elementDecl = elementDeclDebug,
    .unparsedEntityDecl = unparsedEntityDeclDebug,
    .setDocumentLocator = setDocumentLocatorDebug,
    .startDocument = startDocumentDebug,
    .endDocument = endDocumentDebug,
    .startElement = nullptr,
    .endElement = nullptr,
    .reference = referenceDebug,
    .characters = charactersDebug,
    .ignorableWhitespace = ignorableWhitespaceDebug,
    .processingInstruction = processingInstructionDebug,
    .comment = commentDebug,
    .warning = warningDebug,
    .error = errorDebug,
    .fatalError = fatalErrorDebug,
    .getParameterEntity = getParameterEntityDebug,
    .cdataBlock = cdataBlockDebug,
    .externalSubset = externalSubsetDebug,
    .initialized = XML_SAX2_MAGIC,
    ._private = nullptr,
    .startElementNs = startElementNsDebug,
    .endElementNs = endElementNsDebug,
    .serror = nullptr,
};

xmlSAXHandlerPtr emptySAXHandler = &emptySAXHandlerStruct;
xmlSAXHandlerPtr debugSAXHandler = &debugSAXHandlerStruct;
xmlSAXHandlerPtr debugSAX2Handler = &debugSAX2HandlerStruct;
