// tessel: the default SAX2 handlers, which build the tree in ctxt->myDoc.
// ctx is the parser context.
#ifndef TESSEL_SAX2_H
#define TESSEL_SAX2_H

#include <tessel/parser.h>

#ifdef __cplusplus
extern "C" {
#endif

// Locator: the public identifier of the current input; always null (not tracked).
const xmlChar *xmlSAX2GetPublicId(void *ctx);
// Locator: the file name or URI of the current input (a string of the input's), or null.
const xmlChar *xmlSAX2GetSystemId(void *ctx);
// Does nothing: the locator functions read the context itself.
void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
// Locator: the current line of the current input (1-based), 0 without one.
int xmlSAX2GetLineNumber(void *ctx);
// Locator: the current column (1-based, in characters), 0 without an input.
int xmlSAX2GetColumnNumber(void *ctx);
// 1 when the document being built declared standalone="yes", 0 otherwise.
int xmlSAX2IsStandalone(void *ctx);
// 1 when the document being built has an internal subset node, 0 otherwise.
int xmlSAX2HasInternalSubset(void *ctx);
// 1 when the document being built has an external subset record, 0 otherwise.
int xmlSAX2HasExternalSubset(void *ctx);
// Creates the document's DOCTYPE node (replacing an earlier one, except in HTML).
void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID);
// Creates the external subset record that receives its declarations, when the subset will be
// read (validation or DTD loading on) and the document has none yet.
void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID);
// The general entity name: a predefined one in content, else the document's declaration. A
// standalone document using an external-subset declaration gets a fatal error (the entity is
// still returned). A pointer into the DTD, or null.
xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name);
// The document's parameter entity name, or null.
xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name);
// Resolves systemId against the current input's name (or the context's directory) and opens it
// through the entity loader; a new input, or null (reported through the loader).
xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId, const xmlChar *systemId);
// Declares an entity in the subset being parsed (content is copied); the first declaration of a
// name binds.
void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                       const xmlChar *systemId, xmlChar *content);
// Adds an attribute declaration to the subset being parsed; tree (the enumeration) is taken over
// in every case. A repeated declaration keeps the first.
void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname, int type,
                          int def, const xmlChar *defaultValue, xmlEnumerationPtr tree);
// Adds an element declaration to the subset being parsed (content is copied, not taken).
void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content);
// Adds a notation declaration to the subset being parsed; a repeated name keeps the first.
void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                         const xmlChar *systemId);
// Declares an unparsed entity (its notation name kept in the entity's content).
void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                               const xmlChar *systemId, const xmlChar *notationName);
// Creates ctxt->myDoc (sharing the context's dictionary unless names are not interned) and
// records the encoding and the document's URL.
void xmlSAX2StartDocument(void *ctx);
// Records the declared encoding and parse options on the document and marks it well formed
// when it is.
void xmlSAX2EndDocument(void *ctx);
// SAX1: creates the element (resolving prefixes from its xmlns attributes and ancestors) with its
// attributes, and makes it the current node.
void xmlSAX2StartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts);
// Closes the current element (SAX1).
void xmlSAX2EndElement(void *ctx, const xmlChar *name);
// SAX2: creates the element with its namespace declarations and attributes (defaulted ones
// included, as ordinary attributes) and makes it the current node.
void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                           const xmlChar *URI, int nb_namespaces, const xmlChar **namespaces,
                           int nb_attributes, int nb_defaulted, const xmlChar **attributes);
// Closes the current element (SAX2).
void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                         const xmlChar *URI);
// Appends an entity-reference node (or a character reference for "#...") to the current node.
void xmlSAX2Reference(void *ctx, const xmlChar *name);
// Appends len bytes of text to the current node, extending its last text node when it can.
void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len);
// Drops the white space (the tables use xmlSAX2Characters instead unless blanks are dropped).
void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len);
// Appends a processing-instruction node to the current node, subset or document.
void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data);
// Appends a comment node to the current node, subset or document.
void xmlSAX2Comment(void *ctx, const xmlChar *value);
// Appends a CDATA section of len bytes to the current node.
void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len);
// Fills hdlr with these handlers for the library's default SAX version (see xmlSAXVersion);
// warning == 0 leaves the warning handler null. 0 on success, -1 for a null hdlr.
int xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning);

#ifdef __cplusplus
}
#endif
#endif
