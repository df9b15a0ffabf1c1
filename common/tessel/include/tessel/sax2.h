// tessel: the default SAX2 handlers, which build the tree in ctxt->myDoc.
// ctx is the parser context.
#ifndef TESSEL_SAX2_H
#define TESSEL_SAX2_H

#include <tessel/parser.h>

#ifdef __cplusplus
extern "C" {
#endif

const xmlChar *xmlSAX2GetPublicId(void *ctx);
const xmlChar *xmlSAX2GetSystemId(void *ctx);
void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
int xmlSAX2GetLineNumber(void *ctx);
int xmlSAX2GetColumnNumber(void *ctx);
int xmlSAX2IsStandalone(void *ctx);
int xmlSAX2HasInternalSubset(void *ctx);
int xmlSAX2HasExternalSubset(void *ctx);
void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID);
void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID);
xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name);
xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name);
xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId, const xmlChar *systemId);
void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                       const xmlChar *systemId, xmlChar *content);
void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname, int type,
                          int def, const xmlChar *defaultValue, xmlEnumerationPtr tree);
void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content);
void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                         const xmlChar *systemId);
void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                               const xmlChar *systemId, const xmlChar *notationName);
void xmlSAX2StartDocument(void *ctx);
void xmlSAX2EndDocument(void *ctx);
void xmlSAX2StartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts);
void xmlSAX2EndElement(void *ctx, const xmlChar *name);
void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                           const xmlChar *URI, int nb_namespaces, const xmlChar **namespaces,
                           int nb_attributes, int nb_defaulted, const xmlChar **attributes);
void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                         const xmlChar *URI);
void xmlSAX2Reference(void *ctx, const xmlChar *name);
void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len);
void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len);
void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data);
void xmlSAX2Comment(void *ctx, const xmlChar *value);
void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len);
// Fills hdlr with these handlers for SAX version 1 or 2; 0 on success.
int xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning);

#ifdef __cplusplus
}
#endif
#endif
