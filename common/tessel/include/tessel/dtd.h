// tessel: DTD declarations (elements with content models, attribute lists,
// notations), ID and IDREF tables, and the validity context record.
#ifndef TESSEL_DTD_H
#define TESSEL_DTD_H

#include <stdarg.h>
#include <tessel/entities.h>
#include <tessel/hash.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    XML_ATTRIBUTE_CDATA = 1,
    XML_ATTRIBUTE_ID,
    XML_ATTRIBUTE_IDREF,
    XML_ATTRIBUTE_IDREFS,
    XML_ATTRIBUTE_ENTITY,
    XML_ATTRIBUTE_ENTITIES,
    XML_ATTRIBUTE_NMTOKEN,
    XML_ATTRIBUTE_NMTOKENS,
    XML_ATTRIBUTE_ENUMERATION,
    XML_ATTRIBUTE_NOTATION
} xmlAttributeType;

typedef enum {
    XML_ATTRIBUTE_NONE = 1,   // a default value, not fixed
    XML_ATTRIBUTE_REQUIRED,
    XML_ATTRIBUTE_IMPLIED,
    XML_ATTRIBUTE_FIXED
} xmlAttributeDefault;

// An enumeration or notation list of an attribute declaration.
typedef struct _xmlEnumeration {
    struct _xmlEnumeration *next;
    const xmlChar *name;
} xmlEnumeration;
typedef xmlEnumeration *xmlEnumerationPtr;

// An attribute declaration (one per element and attribute name), owned by the DTD's table.
typedef struct _xmlAttribute {
    void *_private;
    xmlElementType type;      // XML_ATTRIBUTE_DECL
    const xmlChar *name;      // attribute local name
    struct _xmlNode *children;
    struct _xmlNode *last;
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    struct _xmlAttribute *nexth; // next attribute declared for the same element
    xmlAttributeType atype;
    xmlAttributeDefault def;
    const xmlChar *defaultValue; // normalised default, or null
    xmlEnumerationPtr tree;   // enumerated values or notations
    const xmlChar *prefix;    // attribute prefix, or null
    const xmlChar *elem;      // element (qualified) name
} xmlAttribute;
typedef xmlAttribute *xmlAttributePtr;

typedef enum {
    XML_ELEMENT_CONTENT_PCDATA = 1,
    XML_ELEMENT_CONTENT_ELEMENT,
    XML_ELEMENT_CONTENT_SEQ,
    XML_ELEMENT_CONTENT_OR
} xmlElementContentType;

typedef enum {
    XML_ELEMENT_CONTENT_ONCE = 1,
    XML_ELEMENT_CONTENT_OPT,   // ?
    XML_ELEMENT_CONTENT_MULT,  // *
    XML_ELEMENT_CONTENT_PLUS   // +
} xmlElementContentOccur;

// A content model as a binary tree: SEQ and OR nodes have c1 (first) and c2
// (rest); ELEMENT leaves have a name.
typedef struct _xmlElementContent {
    xmlElementContentType type;
    xmlElementContentOccur ocur;
    const xmlChar *name;      // local name of an ELEMENT leaf
    struct _xmlElementContent *c1;
    struct _xmlElementContent *c2;
    struct _xmlElementContent *parent;
    const xmlChar *prefix;    // prefix of an ELEMENT leaf, or null
} xmlElementContent;
typedef xmlElementContent *xmlElementContentPtr;

typedef enum {
    XML_ELEMENT_TYPE_UNDEFINED = 0,
    XML_ELEMENT_TYPE_EMPTY = 1,
    XML_ELEMENT_TYPE_ANY,
    XML_ELEMENT_TYPE_MIXED,
    XML_ELEMENT_TYPE_ELEMENT
} xmlElementTypeVal;

// An element declaration, owned by the DTD's table. An attribute-list declaration for an
// undeclared element makes a placeholder with etype XML_ELEMENT_TYPE_UNDEFINED.
typedef struct _xmlElement {
    void *_private;
    xmlElementType type;      // XML_ELEMENT_DECL
    const xmlChar *name;
    struct _xmlNode *children;
    struct _xmlNode *last;
    struct _xmlDtd *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlElementTypeVal etype;
    xmlElementContentPtr content;
    xmlAttributePtr attributes; // declared attributes (via nexth)
    const xmlChar *prefix;
    void *contModel;          // compiled content model, owned by the validator
} xmlElement;
typedef xmlElement *xmlElementPtr;

// A notation declaration, owned by the DTD's table.
typedef struct _xmlNotation {
    const xmlChar *name;
    const xmlChar *PublicID;
    const xmlChar *SystemID;
} xmlNotation;
typedef xmlNotation *xmlNotationPtr;

// An entry of the document's ID table (doc->ids, keyed by value).
typedef struct _xmlID {
    struct _xmlID *next;
    const xmlChar *value;
    xmlAttrPtr attr;          // the attribute carrying it (null once removed)
    const xmlChar *name;
    int lineno;
    struct _xmlDoc *doc;
} xmlID;
typedef xmlID *xmlIDPtr;

// An entry of the document's IDREF table (doc->refs); references to one value are chained
// through next in document order.
typedef struct _xmlRef {
    struct _xmlRef *next;
    const xmlChar *value;
    xmlAttrPtr attr;
    const xmlChar *name;
    int lineno;
} xmlRef;
typedef xmlRef *xmlRefPtr;

// Receivers of validity messages.
typedef void (*xmlValidityErrorFunc)(void *ctx, const char *msg, ...);
// Receives validity warnings the same way.
typedef void (*xmlValidityWarningFunc)(void *ctx, const char *msg, ...);

// A validity context. The caller fills userData, error and warning; the rest
// belongs to the validator.
typedef struct _xmlValidCtxt {
    void *userData;                 // first argument of error and warning
    xmlValidityErrorFunc error;     // null: messages go to the generic error channel
    xmlValidityWarningFunc warning;
    xmlNodePtr node;                // current element while streaming
    int nodeNr;
    int nodeMax;
    xmlNodePtr *nodeTab;
    unsigned int flags;             // library state
    xmlDocPtr doc;
    int valid;                      // 0 once an error was found
    void *impl;                     // the validator's own state
} xmlValidCtxt;
typedef xmlValidCtxt *xmlValidCtxtPtr;

// Content models.
// A new content-model node of doc (names interned in its dictionary); an ELEMENT node needs a
// name ("prefix:local" is split), the others none. Freed with xmlFreeDocElementContent; null on
// a wrong name/type pair or out of memory.
xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar *name,
                                             xmlElementContentType type);
// A deep copy of content for doc, or null (content null or out of memory).
xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc, xmlElementContentPtr content);
// Frees a content model made for doc (the same document, so names are released correctly).
void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur);
// xmlNewDocElementContent without a document (names copied).
xmlElementContentPtr xmlNewElementContent(const xmlChar *name, xmlElementContentType type);
// Frees a content model made without a document.
void xmlFreeElementContent(xmlElementContentPtr cur);
// Appends the model as text ("(title , para+)") to the NUL-terminated text
// already in buf, which holds size bytes in all; glob != 0 adds the outer
// parentheses. A model that does not fit ends in " ...".
void xmlSnprintfElementContent(char *buf, int size, xmlElementContentPtr content, int glob);

// A one-value enumeration list holding a copy of name; freed with xmlFreeEnumeration. Null when
// memory ran out.
xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *name);
// Frees an enumeration list (cur and every value after it); null is ignored.
void xmlFreeEnumeration(xmlEnumerationPtr cur);
// A copy of the whole list starting at cur; null for an empty list or out of memory.
xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr cur);

// Declarations into a DTD. Each returns the declaration, or null on a
// duplicate (reported through ctxt, when given) or failure. The DTD takes a
// copy of content and takes ownership of tree.
xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name,
                                xmlElementTypeVal type, xmlElementContentPtr content);
// elem and name are the element's qualified name and the attribute's local name; ns is the
// attribute's prefix (not a namespace name). A repeated declaration draws a warning and keeps
// the first; one already in the internal subset wins over the external one silently.
xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *elem,
                                    const xmlChar *name, const xmlChar *ns, xmlAttributeType type,
                                    xmlAttributeDefault def, const xmlChar *defaultValue,
                                    xmlEnumerationPtr tree);
// Needs a public or a system identifier (null otherwise); both are copied.
xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name,
                                  const xmlChar *PublicID, const xmlChar *SystemID);
// The declaration of element name ("prefix:local" is split) in dtd, placeholders included; a
// pointer into the DTD, or null.
xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name);
// The same by local name and prefix (null: none).
xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name, const xmlChar *prefix);
// The declaration of attribute name ("prefix:local" is split) of element elem in dtd, or null.
xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name);
// The same by the attribute's local name and prefix (null: none).
xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *name,
                                   const xmlChar *prefix);
// The notation name declared in dtd, or null.
xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name);

// IDs and references.
// Registers attr as carrying ID value in doc's table and marks it an ID attribute. A value
// another attribute holds is a validity error through ctxt (null: not reported) and gives null.
xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value, xmlAttrPtr attr);
// Drops attr's ID registration; 0 on success, -1 when attr has none.
int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr);
// The attribute carrying ID in doc (a pointer into the tree), or null.
xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *ID);
// 1 when attr is an ID (declared, xml:id, or HTML id), else 0.
int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
// Records attr as referring to value in doc's IDREF table (ctxt is not used); the record
// belongs to the table. Null on failure.
xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value, xmlAttrPtr attr);
// 1 when the DTD declares attr (of elem, or its parent) IDREF or IDREFS, else 0 (always 0 in HTML).
int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
// Drops attr's records from the IDREF table, looked up by each token of its current value;
// 0 when one was removed, -1 otherwise.
int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr);

#ifdef __cplusplus
}
#endif
#endif
