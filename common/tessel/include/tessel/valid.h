// tessel: DTD validation of documents, after parsing or element by element.
// Validation functions return 1 when the document (or part) is valid and 0
// when it is not; messages go to the context's error/warning functions with
// its userData, or, when a function is null, to the structured handler or
// else the generic error channel.
#ifndef TESSEL_VALID_H
#define TESSEL_VALID_H

#include <tessel/dtd.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

// The validity codes (range 500-599) are in error.h with every domain's.

// A new validity context (valid = 1, no error functions), or null.
xmlValidCtxtPtr xmlNewValidCtxt(void);
// Frees a validity context made by xmlNewValidCtxt, with the validator state it holds; null is
// ignored.
void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt);

// The checks below return 1 when valid and 0 when not (also for a null doc or
// element, and when memory runs out, which is reported as out of memory).
// Messages are records of the error reporting (the last error); they go to
// ctxt's error and warning functions in the default text form, or, when ctxt
// or the function is null, to the structured handler or else the generic
// error channel.

// Validates doc against its own DTD, loading the external subset through the
// entity loader when the document names one and it is not loaded yet.
int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
// Validates doc against dtd instead of its own subsets.
int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd);
// Checks the declarations of the document's DTD among themselves (one ID per
// element type, defaults, notations, deterministic content models).
int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
// The root element matches the document type name.
int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
// Validates elem and its subtree (IDREFs are checked only by the document-level calls).
int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
// Validates one element: its declaration, content and attributes.
int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
// Validates the attribute attr of elem alone: its declaration, value (null: attr's own value)
// against its type, enumeration and #FIXED value, and the ID, ENTITY and NOTATION rules; IDREFs
// are resolved only by the document-level calls. Reports only on attr; 0 for a null doc, elem or
// attr.
int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr,
                            const xmlChar *value);
// 1 when value is lexically valid for an attribute of type type.
int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value);
// 1 when a notation of that name is declared.
int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *notationName);
// 1 when the element is declared with mixed content (or ANY), 0 if not, -1 unknown.
int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name);

// Element-by-element validation, as a validating processor works while it
// reads: one push per start tag, the character data of the open element,
// one pop per end tag, then xmlValidateDocumentFinal. The state lives in
// ctxt (freed by xmlValidateDocumentFinal or xmlFreeValidCtxt); the first
// push of a document checks the DTD's declarations and the root's name.
// Each returns 1 when what it checked is valid, 0 when not (messages as
// above) or when an argument is missing. Once memory runs out (reported as
// out of memory) the state is dropped and every later step returns 0 without
// a message of its own, until xmlValidateDocumentFinal ends the document.
//
// Starts elem, whose qualified name is qname ("p:name" or "name"): checks
// that its parent's content model allows it, that it is declared, and its
// attributes. ctxt, doc and qname are required; elem may be null (then only
// the name is checked, not the attributes) and may be a node still being
// built, whose properties and nsDef are complete but whose children are
// not. qname must stay valid until the parent element is popped (names
// from the document's dictionary do).
int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                           const xmlChar *qname);
// Character data of len bytes in the open element (data may be null when
// len is 0): checks that the element's declaration allows text; white
// space only is allowed in element content.
int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar *data, int len);
// Ends the open element: checks that its content is complete for its
// declaration. doc and elem may be null; qname names the element in the
// messages and may be null, then the name given to the push is used.
int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                          const xmlChar *qname);
// After the last pop: the document-level checks (every IDREF names an ID)
// and the release of the element-by-element state. doc may be null.
int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);

// The element types the DTD allows to be inserted between prev and next
// (siblings under one parent; either may be null but not both). Writes at most
// max names (owned by the DTD) to elements and returns their number, or -1
// when it cannot tell.
int xmlValidGetValidElements(xmlNodePtr prev, xmlNodePtr next, const xmlChar **elements, int max);

#ifdef __cplusplus
}
#endif
#endif
