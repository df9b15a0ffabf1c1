// tessel: the streaming text reader, a pull interface over the parser or over a built tree.
#ifndef TESSEL_XMLREADER_H
#define TESSEL_XMLREADER_H

#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlTextReader xmlTextReader;
typedef xmlTextReader *xmlTextReaderPtr;

// Node types in the reader numbering.
typedef enum {
    XML_READER_TYPE_NONE = 0,
    XML_READER_TYPE_ELEMENT = 1,
    XML_READER_TYPE_ATTRIBUTE = 2,
    XML_READER_TYPE_TEXT = 3,
    XML_READER_TYPE_CDATA = 4,
    XML_READER_TYPE_ENTITY_REFERENCE = 5,
    XML_READER_TYPE_ENTITY = 6,
    XML_READER_TYPE_PROCESSING_INSTRUCTION = 7,
    XML_READER_TYPE_COMMENT = 8,
    XML_READER_TYPE_DOCUMENT = 9,
    XML_READER_TYPE_DOCUMENT_TYPE = 10,
    XML_READER_TYPE_DOCUMENT_FRAGMENT = 11,
    XML_READER_TYPE_NOTATION = 12,
    XML_READER_TYPE_WHITESPACE = 13,
    XML_READER_TYPE_SIGNIFICANT_WHITESPACE = 14,
    XML_READER_TYPE_END_ELEMENT = 15,
    XML_READER_TYPE_END_ENTITY = 16,
    XML_READER_TYPE_XML_DECLARATION = 17
} xmlReaderTypes;

// Parser properties a reader can switch before its first read.
typedef enum {
    XML_PARSER_LOADDTD = 1,        // load the external subset
    XML_PARSER_DEFAULTATTRS = 2,   // add the declared attribute defaults
    XML_PARSER_VALIDATE = 3,       // validate against the DTD while reading
    XML_PARSER_SUBST_ENTITIES = 4  // replace entity references by their content
} xmlParserProperties;

// A reader over the file (or URL of a local file) filename, with the
// encoding forced when not null and the parse-option bits options. Returns
// null when the file cannot be opened or memory runs out.
xmlTextReaderPtr xmlReaderForFile(const char *filename, const char *encoding, int options);
// A reader over size bytes at buffer (not copied: they must outlive the
// reader), named URL in messages.
xmlTextReaderPtr xmlReaderForMemory(const char *buffer, int size, const char *URL,
                                    const char *encoding, int options);
// A reader walking the built tree doc, which it never changes or frees.
xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc);
// Moves to the next node: 1 when there is one, 0 at the end, -1 on an error
// (and -1 from then on).
int xmlTextReaderRead(xmlTextReaderPtr reader);
// The current node's type in the reader numbering (1 element, 3 text, 15 end
// of element, ...), or -1 on a null reader.
int xmlTextReaderNodeType(xmlTextReaderPtr reader);
// The depth of the current node, the root element at 0; -1 on a null reader.
int xmlTextReaderDepth(xmlTextReaderPtr reader);
// The qualified name of the current node ("#text", "#comment", ... for
// nodes without one); owned by the reader, valid until the next move; null
// when there is no current node.
const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr reader);
// The local name of the current node (the name without its prefix); owned
// by the reader, valid until the next move; null when there is none.
const xmlChar *xmlTextReaderConstLocalName(xmlTextReaderPtr reader);
// The namespace name of the current element or attribute; owned by the
// reader; null when it has none.
const xmlChar *xmlTextReaderConstNamespaceUri(xmlTextReaderPtr reader);
// The prefix of the current element or attribute; owned by the reader; null
// when it has none.
const xmlChar *xmlTextReaderConstPrefix(xmlTextReaderPtr reader);
// The value of the current node (text, comment, processing-instruction
// data, attribute value); owned by the reader, valid until the next move;
// null when the node has none.
const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr reader);
// 1 when the current node can have a value, 0 if not, -1 on a null reader.
int xmlTextReaderHasValue(xmlTextReaderPtr reader);
// 1 when the current node is an element without content (<a/> or <a></a>,
// which a built tree cannot tell apart); such an element has no end node.
// 0 otherwise, -1 on a null reader.
int xmlTextReaderIsEmptyElement(xmlTextReaderPtr reader);
// 1 when the current element has attributes or namespace declarations, 0
// if not, -1 on a null reader.
int xmlTextReaderHasAttributes(xmlTextReaderPtr reader);
// The number of attributes (namespace declarations included) of the
// current element, 0 for other nodes, -1 on a null reader.
int xmlTextReaderAttributeCount(xmlTextReaderPtr reader);
// The value of the current element's attribute with qualified name name, as
// a new string the caller frees with xmlFree; null when there is none.
xmlChar *xmlTextReaderGetAttribute(xmlTextReaderPtr reader, const xmlChar *name);
// Moves to the current element's attribute with qualified name name: 1
// when found, 0 when not (the position is kept), -1 on an error.
int xmlTextReaderMoveToAttribute(xmlTextReaderPtr reader, const xmlChar *name);
// Moves to the first attribute (namespace declarations come first) of the
// current element, or from one attribute to the next: 1 when moved, 0 when
// there is none, -1 on an error.
int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr reader);
// Moves to the next attribute (from the element: to its first one); 1 when moved, 0 when there
// is none or the reader is not on an element, -1 on an error.
int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr reader);
// Moves from an attribute back to its element: 1 when moved, 0 when the
// reader was not on an attribute, -1 on an error.
int xmlTextReaderMoveToElement(xmlTextReaderPtr reader);
// The text content of the current node (an element's text descendants
// concatenated) as a new string freed with xmlFree; null when it has none
// or on an error.
xmlChar *xmlTextReaderReadString(xmlTextReaderPtr reader);
// The markup of the current node's content (on an attribute or namespace
// declaration: its value as written between the quotes) as a new string freed
// with xmlFree; null on an error.
xmlChar *xmlTextReaderReadInnerXml(xmlTextReaderPtr reader);
// The markup of the current node with its content (on an attribute or namespace
// declaration: that attribute alone, as in its start tag, with a leading space); a new
// string freed with xmlFree, null on an error.
xmlChar *xmlTextReaderReadOuterXml(xmlTextReaderPtr reader);
// Sets one of the xmlParserProperties before the first read. Returns 0 on
// success, -1 when the property is unknown, reading has begun or the reader
// walks a built tree (xmlReaderWalker).
int xmlTextReaderSetParserProp(xmlTextReaderPtr reader, int prop, int value);
// The value of a property, or -1.
int xmlTextReaderGetParserProp(xmlTextReaderPtr reader, int prop);
// 1 when the document read so far is valid against every schema attached, 0
// when not, -1 on a null reader.
int xmlTextReaderIsValid(xmlTextReaderPtr reader);
// The tree node under the reader (an attribute node when on an attribute,
// the element when on a namespace declaration), owned by the reader and
// valid until the next read; null when there is none.
xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr reader);
// Reads ahead until the current node's subtree is complete and returns the
// node, owned by the reader and valid until the next read; null on an
// error.
xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr reader);
// Attaches the RELAX NG schema in the file rng, before the first read: each
// element, text and end is validated as it is read, and xmlTextReaderIsValid
// gives the verdict once the document has been read. Returns 0 on success,
// -1 when the schema cannot be compiled (reported) or one is attached.
int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng);
// Attaches the XML Schema in the file xsd, before the first read, in the same
// way. Returns 0 on success, -1 when the schema cannot be compiled
// (reported) or one is attached.
int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd);
// Frees a reader and what it still holds (null is ignored).
void xmlFreeTextReader(xmlTextReaderPtr reader);

#ifdef __cplusplus
}
#endif
#endif
