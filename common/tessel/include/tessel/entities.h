// tessel: entity declarations and the entity tables of a DTD.
#ifndef TESSEL_ENTITIES_H
#define TESSEL_ENTITIES_H

#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    XML_INTERNAL_GENERAL_ENTITY = 1,
    XML_EXTERNAL_GENERAL_PARSED_ENTITY = 2,
    XML_EXTERNAL_GENERAL_UNPARSED_ENTITY = 3,
    XML_INTERNAL_PARAMETER_ENTITY = 4,
    XML_EXTERNAL_PARAMETER_ENTITY = 5,
    XML_INTERNAL_PREDEFINED_ENTITY = 6
} xmlEntityType;

// An entity declaration; lives in a DTD's entity table and on its children list.
struct _xmlEntity {
    void *_private;
    xmlElementType type;     // XML_ENTITY_DECL
    const xmlChar *name;
    struct _xmlNode *children; // the parsed content, when it has been parsed
    struct _xmlNode *last;
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlChar *orig;           // the literal value as written (references unexpanded)
    xmlChar *content;        // the replacement text (character references expanded)
    int length;              // bytes in content
    xmlEntityType etype;
    const xmlChar *ExternalID;
    const xmlChar *SystemID;
    struct _xmlEntity *nexte;
    const xmlChar *URI;      // SystemID resolved against the declaring entity's base
    int owner;               // 1 when the entity owns children
    int flags;               // library state (checked, in use, ...)
    unsigned long expandedSize; // size of the full expansion, once known
};

// Adds an entity to the document's internal subset (which must exist); the new
// entity, a pointer into the DTD's table, or null when the name is declared
// already (the first declaration binds; nothing is reported), redeclares a
// predefined entity incompatibly, or on failure.
xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar *name, int type,
                             const xmlChar *ExternalID, const xmlChar *SystemID,
                             const xmlChar *content);
// The same in the external subset.
xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar *name, int type,
                             const xmlChar *ExternalID, const xmlChar *SystemID,
                             const xmlChar *content);
// Adds to a given DTD; the entity or null (duplicate or failure).
xmlEntityPtr xmlAddEntityToDtd(xmlDtdPtr dtd, const xmlChar *name, int type,
                               const xmlChar *ExternalID, const xmlChar *SystemID,
                               const xmlChar *content);
// A free-standing entity (not in any table).
xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar *name, int type,
                          const xmlChar *ExternalID, const xmlChar *SystemID,
                          const xmlChar *content);
// Frees an entity that is in no table.
void xmlFreeEntity(xmlEntityPtr entity);
// Lookup: internal subset first, then external (skipped for a document with
// standalone="yes"), predefined entities last; a pointer into the DTD, or null.
xmlEntityPtr xmlGetDocEntity(const xmlDoc *doc, const xmlChar *name);
// A general entity of the external subset, or null.
xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar *name);
// A parameter entity (internal subset first), or null.
xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar *name);
// lt, gt, amp, apos, quot; null for any other name.
xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name);
// A new copy of input with &, <, > and carriage return escaped for text
// content (non-ASCII stays UTF-8 in every document kind; doc is not used);
// null for a null input or on failure.
xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar *input);
// A new copy of input with &, <, >, " and carriage return escaped; null for a
// null input or on failure.
xmlChar *xmlEncodeSpecialChars(const xmlDoc *doc, const xmlChar *input);

#ifdef __cplusplus
}
#endif
#endif
