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
// Called with a node (or document, attribute, DTD) just before it is freed.
typedef void (*xmlDeregisterNodeFunc)(xmlNodePtr node);
// Installs the hook called for every node created; returns the previous one. Null removes it.
xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func);
// Installs the hook called before every node is freed; returns the previous one. Null removes it.
xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func);

// Documents.
// A new empty document without a dictionary (names are copied); version null means "1.0".
// The caller owns it (xmlFreeDoc); null when memory ran out (reported).
xmlDocPtr xmlNewDoc(const xmlChar *version);
// Frees the document with its subsets, tree, ID tables and pages; null is ignored.
void xmlFreeDoc(xmlDocPtr cur);
// A deep copy (recursive != 0: with the tree), or null.
xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive);
// The first element child of doc (a pointer into the tree), or null (no root, or doc null).
xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);
// Makes root the root element, replacing (and returning) the old one.
// Unlinks root from where it was and moves it into doc. The old root comes back unlinked, owned
// by the caller; null when there was none or when doc/root is null or root is not an element.
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
// Moves tree and its descendants to doc: names and text the old dictionary held are re-owned, IDs
// re-registered, entity references re-bound to doc's declarations. Null tree is ignored.
void xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc);
// xmlSetTreeDoc for every node of the sibling list starting at list.
void xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc);

// DTD nodes.
// Creates the internal subset of doc and links it before the root element. Null when doc has one
// already (nothing reported) or memory ran out. With a null doc the DTD is the caller's.
xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                             const xmlChar *SystemID);
// Creates doc's external subset record (doc->extSubset, not on the child list); null when doc
// has one already or memory ran out. With a null doc the DTD is the caller's (xmlFreeDtd).
xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                    const xmlChar *SystemID);
// The DTD node on doc's child list, else doc->intSubset; a pointer into the tree, or null.
xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc);
// A deep copy of dtd with its declarations, unlinked, for dtd's document; the caller owns it.
// Null for a null dtd or when memory ran out (reported).
xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd);
// Unlinks dtd (clearing doc->intSubset/extSubset and entity references that point into it) and
// frees it with its declarations. Null is ignored.
void xmlFreeDtd(xmlDtdPtr cur);

// Node creation. Names are interned in the document's dictionary when it has one.
// A new element without a document; name is copied. The caller owns it until it is linked.
// Null when name is null or memory ran out (reported on the generic channel).
xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name);
// The same, taking over name (freed with xmlFree, also when creation fails).
xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name);
// A new unlinked element of doc. content, if non-null, becomes its children: &name; references
// become entity-reference nodes, character references and predefined entities text.
xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
// The same, taking over name (a string of doc's dictionary, or one freed with xmlFree, also when
// creation fails).
xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name, const xmlChar *content);
// Like xmlNewDocNode, but content becomes one text node, taken literally.
xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
// Creates an element as xmlNewDocNode does and appends it to parent (an element, document or
// fragment); without ns it takes parent's namespace. Returns the child, or null.
xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
// The same, with content taken literally as one text node (xmlNewDocRawNode).
xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
// A new empty document fragment of doc, owned by the caller; null when memory ran out.
xmlNodePtr xmlNewDocFragment(xmlDocPtr doc);
// A new text node holding a copy of content (null: no content); owned by the caller until linked.
xmlNodePtr xmlNewText(const xmlChar *content);
// The same, belonging to doc; short blank text may be held in doc's dictionary.
xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content);
// A text node holding the first len bytes of content; null when len < 0.
xmlNodePtr xmlNewTextLen(const xmlChar *content, int len);
// The same, belonging to doc.
xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len);
// A CDATA section node of doc holding len bytes of content; null when len < 0 or out of memory.
xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len);
// A comment node holding a copy of content, owned by the caller until linked.
xmlNodePtr xmlNewComment(const xmlChar *content);
// The same, belonging to doc.
xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content);
// A processing instruction with target name and data content (null: none), without a document.
xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content);
// The same, belonging to doc. Null when name is null or memory ran out.
xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content);
// An entity reference node; name may be written "&name;". Its children point
// to the entity's declaration when the document declares it.
xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name);
// A character reference node (XML_ENTITY_REF_NODE named "#N" or "#xH"); name may be written
// "&#N;". The name is not checked. Null for a null or empty name.
xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name);

// Attributes.
// Appends a new attribute without namespace to node (an element, or null for a detached one); the
// value is taken literally. An ID attribute is registered. Null on failure or a non-element node.
xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
// The same, in namespace ns (null: none). No check for an existing attribute of that name.
xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value);
// The same, taking over name (freed with xmlFree, also when creation fails).
xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name, const xmlChar *value);
// A detached attribute of doc; &name; references in value become entity-reference nodes.
xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value);
// Sets node's attribute name to value (taken literally), creating it if needed. A "prefix:local"
// name uses the namespace bound to prefix when there is one. Returns the attribute, or null.
xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
// Sets node's attribute name in namespace ns (null: none), replacing its value nodes; null on
// failure, a non-element node or ns without href.
xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value);
// Removes and frees node's attribute name without namespace; 0 on success, -1 if there is none.
int xmlUnsetProp(xmlNodePtr node, const xmlChar *name);
// The same for the attribute name in ns's namespace (null ns: no namespace).
int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name);
// The value of node's attribute name (any namespace) or of its DTD default, as a new string
// (entity references expanded), or null when there is neither.
xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name);
// The value of the attribute name in namespace nameSpace (null: none), or of a DTD default for
// it, as a new string; null when absent.
xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace);
// The value of the attribute name without namespace (or its DTD default); new string or null.
xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name);
// node's attribute name, in any namespace. Without one, a DTD attribute declaration with a
// default may be returned instead: check ->type (XML_ATTRIBUTE_DECL) before using it as one.
xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name);
// node's attribute name in namespace nameSpace (null: none), else a defaulting DTD declaration as
// with xmlHasProp; a pointer into the tree or DTD, or null.
xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nameSpace);
// Frees an attribute (and drops its ID/IDREF records) without unlinking it: unlink it first, or
// use xmlRemoveProp. Null is ignored.
void xmlFreeProp(xmlAttrPtr cur);
// Frees an attribute and every attribute after it on its list.
void xmlFreePropList(xmlAttrPtr cur);
// Unlinks cur from its element and frees it; 0 on success, -1 if cur is not on its parent's list.
int xmlRemoveProp(xmlAttrPtr cur);

// Namespaces.
// Declares prefix (null: the default namespace) for href on node; href and prefix are copied.
// Null when node already declares prefix, for the xml and xmlns prefixes and their namespace
// names, or a non-element node (nothing reported). With node null the caller owns the result.
xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix);
// Frees one namespace record (not unlinked from any list); null and the shared xml namespace
// are ignored.
void xmlFreeNs(xmlNsPtr cur);
// Frees a namespace and every one after it on its list.
void xmlFreeNsList(xmlNsPtr cur);
// Sets the namespace of an element or attribute node (a pointer, not copied); others are ignored.
void xmlSetNs(xmlNodePtr node, xmlNsPtr ns);
// The namespace in scope at node for prefix (null: default), or null.
xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace);
// The namespace for href in scope at node with an unshadowed prefix (for an attribute: not the
// default namespace), or null. The xml namespace is always found.
xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href);
// A null-terminated array (freed with xmlFree) of the namespaces in scope, or null when none.
xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node);
// Makes every namespace used in tree declared in it; returns the number of
// declarations added, -1 on failure.
int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree);
// A new unlinked copy of one namespace record, or null.
xmlNsPtr xmlCopyNamespace(xmlNsPtr cur);
// Copies of cur and every namespace after it, as a new list the caller frees; null on failure.
xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur);

// Linking.
// Unlinks cur and appends it to parent's children (an attribute goes to the element's attributes,
// replacing one of the same name). A text node merges into parent or its last text child and is
// freed; so is cur when parent is text-like. Use the returned node; null on refusal.
xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur);
// Appends the unlinked sibling list cur to parent (a first text node may merge and be freed);
// returns the last node added, or null. Attributes and namespaces are refused.
xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur);
// Unlinks elem and links it after cur (attributes beside attributes only); text merges into a
// neighbouring text node and is freed. Returns the node that holds elem now, or null.
xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem);
// The same, linking elem before cur.
xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem);
// The same, linking elem after the last sibling of cur.
xmlNodePtr xmlAddSibling(xmlNodePtr cur, xmlNodePtr elem);
// Links cur (unlinked first) in old's place and returns old, unlinked and owned by the caller;
// cur null just unlinks old. Null when old is null, equals cur, or the kinds do not match.
xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur);
// Detaches cur from its parent, siblings and document lists (a DTD node is
// also removed from the document's subset pointers; a declaration from its
// DTD's tables, after which xmlFreeNode frees it). Null is ignored.
void xmlUnlinkNode(xmlNodePtr cur);
// Frees cur with its children and attributes (iteratively). It is not unlinked: unlink a linked
// node first. Null is ignored.
void xmlFreeNode(xmlNodePtr cur);
// Frees cur and every sibling after it.
void xmlFreeNodeList(xmlNodePtr cur);
// Merges second into first when both are text nodes (second is unlinked and freed); returns
// first, or null when memory ran out.
xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second);
// Appends len bytes of content to a text, CDATA, comment or PI node; 0 on success, -1 for another
// node kind, len < 0 or out of memory.
int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len);

// Copies. extended: 0 the node alone, 1 deep, 2 (or more) the node with its attributes and
// namespace declarations. A new unlinked node in node's document, owned by the caller, or null.
xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended);
// The same, the copy belonging to doc (names go to doc's dictionary). Returns a new unlinked node
// the caller owns, or null (declarations and other kinds that are not copied, out of memory).
xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended);
// Deep copies of node and its following siblings, as a new unlinked list in node's document.
xmlNodePtr xmlCopyNodeList(xmlNodePtr node);
// The same, the copies belonging to doc.
xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node);
// A copy of attribute cur for element target (null: none). The copy's parent is target, but it
// is not on target's list: link it with xmlAddChild or free it. Null on failure.
xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur);
// Copies of cur and every attribute after it, as a list in the same state as xmlCopyProp's.
xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur);

// Content.
// Replaces cur's content. For elements, fragments and attributes the children are replaced and
// &name; references become entity-reference nodes; for text, CDATA, comment and PI nodes the
// text is copied literally. Other kinds are ignored; on out of memory the old content stays.
void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content);
// The same with the first len bytes of content (len < 0 is ignored).
void xmlNodeSetContentLen(xmlNodePtr cur, const xmlChar *content, int len);
// Appends content literally: to the text of a text-like node, or as a text child (merged with a
// last text child) of an element, fragment or attribute.
void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content);
// The same with the first len bytes of content (len <= 0 does nothing).
void xmlNodeAddContentLen(xmlNodePtr cur, const xmlChar *content, int len);
// The text content (concatenated descendants for elements), a new string or null.
xmlChar *xmlNodeGetContent(const xmlNode *cur);
// Appends the text content of cur to buffer; 0 on success, -1 on failure.
int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *cur);
// The string value of a list of text and entity-reference nodes; inLine != 0
// expands entity references, otherwise they are written as &name;.
xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine);
// The same, but with inLine == 0 '"' is escaped everywhere, not only in attribute values.
xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine);
// Text and entity-reference nodes for a value that may hold &name; references.
xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value);
// The same for the first len bytes of value. A new unlinked list the caller owns, or null (an
// empty value, len < 0, out of memory).
xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len);
// Renames an element, attribute, PI, entity reference or DTD (name copied or interned); other kinds
// and a null name are ignored.
void xmlNodeSetName(xmlNodePtr cur, const xmlChar *name);
// The base URI of cur: xml:base attributes of it and its ancestors resolved against the entity's
// or document's URI (an HTML document: its <base href>). A new string, or null when there is none.
xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur);
// Sets xml:base on an element (null removes it), or the URL of a document node; a file path is
// turned into a URI first.
void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri);
// The xml:lang value in scope at cur, as a new string, or null.
xmlChar *xmlNodeGetLang(const xmlNode *cur);
// Sets xml:lang on an element (null: empty value); other kinds are ignored.
void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang);
// 1 for xml:space="preserve" in scope, 0 for "default", -1 when unspecified.
int xmlNodeGetSpacePreserve(const xmlNode *cur);
// Sets xml:space on an element: val 0 "default", 1 "preserve"; other values are ignored.
void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val);
// The line of node, taken from a previous sibling or the parent when the node has none; 0 when
// unknown, -1 for null or a node kind without lines.
long xmlGetLineNo(const xmlNode *node);
// 1 when node is a text node, 0 otherwise (also for null).
int xmlNodeIsText(const xmlNode *node);
// 1 when node is a text or CDATA node of white space only (or empty), 0 otherwise.
int xmlIsBlankNode(const xmlNode *node);
// An XPath-like path locating node, for example /doc/sect[2]/para[1]/@id; new string.
xmlChar *xmlGetNodePath(const xmlNode *node);

// Element navigation.
// The number of element children of an element, document, fragment or entity; 0 otherwise.
unsigned long xmlChildElementCount(xmlNodePtr parent);
// The first element child of parent (element, document, fragment, entity), or null.
xmlNodePtr xmlFirstElementChild(xmlNodePtr parent);
// The last element child of parent, or null.
xmlNodePtr xmlLastElementChild(xmlNodePtr parent);
// The next sibling of node that is an element, or null.
xmlNodePtr xmlNextElementSibling(xmlNodePtr node);
// The previous sibling of node that is an element, or null.
xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node);

// Names.
// Splits "prefix:local": returns a new local name and sets *prefix (new string),
// or returns null when name has no prefix.
xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix);
// The local part of name and its prefix length in *len (0 when unprefixed).
const xmlChar *xmlSplitQName3(const xmlChar *name, int *len);
// prefix:ncname, written into memory when its len bytes suffice, else a new string (xmlFree);
// ncname itself when prefix is null. Free the result only when it is neither. Null on failure.
xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix, xmlChar *memory, int len);
// 0 when value is a valid NCName / QName / Name / Nmtoken (space != 0 allows
// surrounding blanks), a positive value if not, -1 on internal error.
int xmlValidateNCName(const xmlChar *value, int space);
// The same for a QName (prefix:local or local).
int xmlValidateQName(const xmlChar *value, int space);
// The same for a Name (colons allowed).
int xmlValidateName(const xmlChar *value, int space);
// The same for an Nmtoken.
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
