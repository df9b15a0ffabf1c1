// tessel: the document tree. Plain C structures with the usual fields; node
// types use the standard DOM-style numbering.
//
// Memory rules of a tree:
// - A parsed document keeps its nodes and much of their text in pages of its
//   own, allocated through the installed memory functions and given back by
//   xmlFreeDoc all at once. A node's name, content and attribute values may
//   live in those pages or in the document's dictionary: never free them
//   yourself (xmlFree(node->content) corrupts the pages) and never keep
//   pointers to them past xmlFreeDoc.
// - Change text with xmlNodeSetContent, xmlNodeSetContentLen,
//   xmlNodeAddContent(Len) and xmlTextConcat, attributes with xmlSetProp and
//   friends; they know where the old text lives. Strings the tree hands out
//   from getters (xmlNodeGetContent, xmlGetProp, ...) are new copies, freed
//   with xmlFree.
// - The node structures carry the library's bookkeeping in their padding:
//   never copy a node structure by value, memcpy it, or make one yourself;
//   create nodes with xmlNew* and copy them with xmlCopyNode/xmlDocCopyNode.
// - A node unlinked from its document (xmlUnlinkNode) is still the
//   document's: free it with xmlFreeNode before the document, or link it
//   back.
#ifndef TESSEL_TREE_H
#define TESSEL_TREE_H

#include <stddef.h>
#include <tessel/buf.h>
#include <tessel/dict.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// The namespace of the xml: prefix.
#define XML_XML_NAMESPACE (const xmlChar *)"http://www.w3.org/XML/1998/namespace"
// The namespace of xmlns attributes (Namespaces in XML 1.0, section 3).
#define XML_XMLNS_NAMESPACE (const xmlChar *)"http://www.w3.org/2000/xmlns/"

typedef enum {
    XML_ELEMENT_NODE = 1,
    XML_ATTRIBUTE_NODE = 2,
    XML_TEXT_NODE = 3,
    XML_CDATA_SECTION_NODE = 4,
    XML_ENTITY_REF_NODE = 5,
    XML_ENTITY_NODE = 6,
    XML_PI_NODE = 7,
    XML_COMMENT_NODE = 8,
    XML_DOCUMENT_NODE = 9,
    XML_DOCUMENT_TYPE_NODE = 10,
    XML_DOCUMENT_FRAG_NODE = 11,
    XML_NOTATION_NODE = 12,
    XML_HTML_DOCUMENT_NODE = 13,
    XML_DTD_NODE = 14,
    XML_ELEMENT_DECL = 15,
    XML_ATTRIBUTE_DECL = 16,
    XML_ENTITY_DECL = 17,
    XML_NAMESPACE_DECL = 18,
    XML_XINCLUDE_START = 19,
    XML_XINCLUDE_END = 20
} xmlElementType;

typedef struct _xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct _xmlDoc xmlDoc;
typedef xmlDoc *xmlDocPtr;
typedef struct _xmlDtd xmlDtd;
typedef xmlDtd *xmlDtdPtr;
typedef struct _xmlAttr xmlAttr;
typedef xmlAttr *xmlAttrPtr;
typedef struct _xmlNs xmlNs;
typedef xmlNs *xmlNsPtr;
typedef struct _xmlEntity xmlEntity;
typedef xmlEntity *xmlEntityPtr;

// A namespace declaration (on an element's nsDef list) or binding (node->ns).
struct _xmlNs {
    struct _xmlNs *next;   // next declaration on the same element
    xmlElementType type;   // XML_NAMESPACE_DECL
    const xmlChar *href;   // the namespace name (URI)
    const xmlChar *prefix; // the prefix, null for the default namespace
    void *_private;        // for the application
    struct _xmlDoc *context; // the document it belongs to (used by XPath)
};

// An element, text, CDATA, entity reference, PI or comment node.
struct _xmlNode {
    void *_private;          // for the application (and registration hooks)
    xmlElementType type;
    const xmlChar *name;     // element name, PI target; fixed names for text ("text"), comments ("comment")
    struct _xmlNode *children; // first child (entity reference: the entity)
    struct _xmlNode *last;   // last child
    struct _xmlNode *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    xmlNs *ns;               // the element's namespace, or null
    xmlChar *content;        // text, CDATA, comment and PI content
    struct _xmlAttr *properties; // attributes of an element
    xmlNs *nsDef;            // namespace declarations made on this element
    void *psvi;              // for type information
    int line;                // line of the start tag or text (0 when unknown)
    int extra;               // reserved for the library (flags)
};

// An attribute of an element.
struct _xmlAttr {
    void *_private;
    xmlElementType type;     // XML_ATTRIBUTE_NODE
    const xmlChar *name;     // local name
    struct _xmlNode *children; // the value as text and entity-reference nodes
    struct _xmlNode *last;
    struct _xmlNode *parent; // the element
    struct _xmlAttr *next;
    struct _xmlAttr *prev;
    struct _xmlDoc *doc;
    xmlNs *ns;
    int atype;               // an xmlAttributeType when declared, 0 otherwise
    void *psvi;
    struct _xmlID *id;       // the ID record when the attribute is an ID
};

// A document.
struct _xmlDoc {
    void *_private;
    xmlElementType type;     // XML_DOCUMENT_NODE or XML_HTML_DOCUMENT_NODE
    char *name;              // unused (null)
    struct _xmlNode *children; // the prolog, the root element and the epilog
    struct _xmlNode *last;
    struct _xmlNode *parent;
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;     // itself
    int compression;         // gzip level the document was read with or is saved at (-1: default)
    int standalone;          // 1 yes, 0 no, -1 no declaration, -2 no XML declaration
    struct _xmlDtd *intSubset; // the internal subset (the DOCTYPE node), or null
    struct _xmlDtd *extSubset; // the external subset, or null
    struct _xmlNs *oldNs;    // the xml namespace and namespaces of removed nodes
    const xmlChar *version;  // the XML version
    const xmlChar *encoding; // the declared encoding
    void *ids;               // ID table (hash of xmlID)
    void *refs;              // IDREF table
    const xmlChar *URL;      // the document's URI
    int charset;             // encoding of the in-memory text: always UTF-8
    struct _xmlDict *dict;   // the dictionary for names, or null
    void *psvi;
    int parseFlags;          // the options the document was parsed with
    int properties;          // xmlDocProperties
};

enum {
    XML_DOC_WELLFORMED = 1 << 0,
    XML_DOC_NSVALID = 1 << 1,
    XML_DOC_OLD10 = 1 << 2,
    XML_DOC_DTDVALID = 1 << 3,
    XML_DOC_XINCLUDE = 1 << 4,
    XML_DOC_USERBUILT = 1 << 5,
    XML_DOC_INTERNAL = 1 << 6,
    XML_DOC_HTML = 1 << 7
};

// A document type declaration: internal or external subset.
struct _xmlDtd {
    void *_private;
    xmlElementType type;     // XML_DTD_NODE
    const xmlChar *name;     // the document type name
    struct _xmlNode *children; // declarations, comments, PIs and PE references in order
    struct _xmlNode *last;
    struct _xmlDoc *parent;  // the document
    struct _xmlNode *next;
    struct _xmlNode *prev;
    struct _xmlDoc *doc;
    void *notations;         // hash of xmlNotation
    void *elements;          // hash of xmlElement
    void *attributes;        // hash of xmlAttribute keyed (name, element)
    void *entities;          // hash of general xmlEntity
    const xmlChar *ExternalID; // public identifier
    const xmlChar *SystemID;   // system identifier
    void *pentities;         // hash of parameter xmlEntity
};

// The fixed names of text nodes, text nodes written without escaping, and
// comment nodes; inside the library they may be compared by pointer.
extern const xmlChar xmlStringText[];
extern const xmlChar xmlStringTextNoenc[];
extern const xmlChar xmlStringComment[];

// Node registration hooks, called for every node created and freed while set.
typedef void (*xmlRegisterNodeFunc)(xmlNodePtr node);
typedef void (*xmlDeregisterNodeFunc)(xmlNodePtr node);
// Installs a hook; returns the previous one. Null removes it.
xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func);
xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func);

// Documents.
xmlDocPtr xmlNewDoc(const xmlChar *version);
void xmlFreeDoc(xmlDocPtr cur);
// A deep copy (recursive != 0: with the tree), or null.
xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive);
xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);
// Makes root the root element, replacing (and returning) the old one.
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
void xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc);
void xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc);

// DTD nodes.
xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                             const xmlChar *SystemID);
xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                    const xmlChar *SystemID);
xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc);
xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd);
void xmlFreeDtd(xmlDtdPtr cur);

// Node creation. Names are interned in the document's dictionary when it has one.
xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name);
xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name);
xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewDocFragment(xmlDocPtr doc);
xmlNodePtr xmlNewText(const xmlChar *content);
xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content);
xmlNodePtr xmlNewTextLen(const xmlChar *content, int len);
xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len);
xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len);
xmlNodePtr xmlNewComment(const xmlChar *content);
xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content);
xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content);
// An entity reference node; name may be written "&name;". Its children point
// to the entity's declaration when the document declares it.
xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name);
xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name);

// Attributes.
xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value);
xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name, const xmlChar *value);
xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value);
xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value);
int xmlUnsetProp(xmlNodePtr node, const xmlChar *name);
int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name);
// The attribute's value as a new string (entity references expanded), or null.
xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name);
xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace);
xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name);
xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name);
xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace);
void xmlFreeProp(xmlAttrPtr cur);
void xmlFreePropList(xmlAttrPtr cur);
int xmlRemoveProp(xmlAttrPtr cur);

// Namespaces.
xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix);
void xmlFreeNs(xmlNsPtr cur);
void xmlFreeNsList(xmlNsPtr cur);
void xmlSetNs(xmlNodePtr node, xmlNsPtr ns);
// The namespace in scope at node for prefix (null: default), or null.
xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace);
xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href);
// A null-terminated array (freed with xmlFree) of the namespaces in scope.
xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node);
// Makes every namespace used in tree declared in it; returns the number of
// declarations added, -1 on failure.
int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree);
xmlNsPtr xmlCopyNamespace(xmlNsPtr cur);
xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur);

// Linking.
xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur);
xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur);
xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem);
xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem);
xmlNodePtr xmlAddSibling(xmlNodePtr cur, xmlNodePtr elem);
xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur);
// Detaches cur from its parent, siblings and document lists (a DTD node is
// also removed from the document's subset pointers).
void xmlUnlinkNode(xmlNodePtr cur);
void xmlFreeNode(xmlNodePtr cur);
void xmlFreeNodeList(xmlNodePtr cur);
// Merges second into first when both are text nodes; returns first.
xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second);
int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len);

// Copies. extended: 1 deep, 2 the node and its attributes and namespaces only.
xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended);
xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended);
xmlNodePtr xmlCopyNodeList(xmlNodePtr node);
xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node);
xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur);
xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur);

// Content.
void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content);
void xmlNodeSetContentLen(xmlNodePtr cur, const xmlChar *content, int len);
void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content);
void xmlNodeAddContentLen(xmlNodePtr cur, const xmlChar *content, int len);
// The text content (concatenated descendants for elements), a new string or null.
xmlChar *xmlNodeGetContent(const xmlNode *cur);
// Appends the text content of cur to buffer; 0 on success, -1 on failure.
int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *cur);
// The string value of a list of text and entity-reference nodes; inLine != 0
// expands entity references, otherwise they are written as &name;.
xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine);
xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine);
// Text and entity-reference nodes for a value that may hold &name; references.
xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value);
xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len);
void xmlNodeSetName(xmlNodePtr cur, const xmlChar *name);
xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur);
void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri);
xmlChar *xmlNodeGetLang(const xmlNode *cur);
void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang);
// 1 for xml:space="preserve" in scope, 0 for "default", -1 when unspecified.
int xmlNodeGetSpacePreserve(const xmlNode *cur);
void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val);
long xmlGetLineNo(const xmlNode *node);
int xmlNodeIsText(const xmlNode *node);
int xmlIsBlankNode(const xmlNode *node);
// An XPath-like path locating node, for example /doc/sect[2]/para[1]/@id; new string.
xmlChar *xmlGetNodePath(const xmlNode *node);

// Element navigation.
unsigned long xmlChildElementCount(xmlNodePtr parent);
xmlNodePtr xmlFirstElementChild(xmlNodePtr parent);
xmlNodePtr xmlLastElementChild(xmlNodePtr parent);
xmlNodePtr xmlNextElementSibling(xmlNodePtr node);
xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node);

// Names.
// Splits "prefix:local": returns a new local name and sets *prefix (new string),
// or returns null when name has no prefix.
xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix);
// The local part of name and its prefix length in *len (0 when unprefixed).
const xmlChar *xmlSplitQName3(const xmlChar *name, int *len);
// prefix:ncname in memory (len bytes) or a new string.
xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix, xmlChar *memory, int len);
// 0 when value is a valid NCName / QName / Name / Nmtoken (space != 0 allows
// surrounding blanks), a positive value if not, -1 on internal error.
int xmlValidateNCName(const xmlChar *value, int space);
int xmlValidateQName(const xmlChar *value, int space);
int xmlValidateName(const xmlChar *value, int space);
int xmlValidateNMToken(const xmlChar *value, int space);

// A set of nodes (the XPath node-set record, also the subset handed to
// canonical XML). A namespace node in a set is an xmlNs whose `next` points
// to the element it belongs to.
typedef struct _xmlNodeSet {
    int nodeNr;           // nodes in the set
    int nodeMax;          // size of nodeTab
    xmlNodePtr *nodeTab;  // the nodes, in document order when sorted
} xmlNodeSet;
typedef xmlNodeSet *xmlNodeSetPtr;

#ifdef __cplusplus
}
#endif
#endif
