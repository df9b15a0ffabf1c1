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

// Parser properties a reader can switch before its first read.
typedef enum {
    XML_PARSER_LOADDTD = 1,           // load the external subset
    XML_PARSER_DEFAULTATTRS = 2,      // add the declared attribute defaults
    XML_PARSER_VALIDATE = 3,          // validate against the DTD while reading
    XML_PARSER_SUBST_ENTITIES = 4     // replace entity references by their content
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
// The qualified name and the value of the current node; valid until the
// next read, owned by the reader; null when there is none.
const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr reader);
const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr reader);
// 1 when the current node can have a value, 0 if not, -1 on a null reader.
int xmlTextReaderHasValue(xmlTextReaderPtr reader);
// 1 when the current node is an element written as an empty tag.
int xmlTextReaderIsEmptyElement(xmlTextReaderPtr reader);
// Sets one of the xmlParserProperties before the first read. Returns 0 on
// success, -1 when the property is unknown or reading has begun.
int xmlTextReaderSetParserProp(xmlTextReaderPtr reader, int prop, int value);
// The value of a property, or -1.
int xmlTextReaderGetParserProp(xmlTextReaderPtr reader, int prop);
// 1 when the document read so far is valid against every schema attached, 0
// when not, -1 on a null reader.
int xmlTextReaderIsValid(xmlTextReaderPtr reader);
// The tree node under the reader, valid until the next read.
xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr reader);
// Attaches the RELAX NG schema in the file rng, before the first read.
// Returns 0 on success, -1 when it cannot be compiled.
int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng);
// Attaches the XML Schema in the file xsd, before the first read. Returns 0
// on success, -1 when it cannot be compiled.
int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd);
// Frees a reader and what it still holds (null is ignored).
void xmlFreeTextReader(xmlTextReaderPtr reader);

#ifdef __cplusplus
}
#endif
#endif
