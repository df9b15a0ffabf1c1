// tessel: XPath 1.0 expressions evaluated over a document tree.
#ifndef TESSEL_XPATH_H
#define TESSEL_XPATH_H

#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// The kind of value an XPath result holds.
typedef enum {
    XPATH_UNDEFINED = 0,
    XPATH_NODESET = 1,
    XPATH_BOOLEAN = 2,
    XPATH_NUMBER = 3,
    XPATH_STRING = 4,
    XPATH_POINT = 5,
    XPATH_RANGE = 6,
    XPATH_LOCATIONSET = 7,
    XPATH_USERS = 8,
    XPATH_XSLT_TREE = 9
} xmlXPathObjectType;

// An XPath value. Only the field its type names is meaningful.
typedef struct _xmlXPathObject {
    xmlXPathObjectType type;
    xmlNodeSetPtr nodesetval;  // XPATH_NODESET: the nodes, in document order (may be null)
    int boolval;               // XPATH_BOOLEAN
    double floatval;           // XPATH_NUMBER
    xmlChar *stringval;        // XPATH_STRING: owned by the object
} xmlXPathObject;
typedef xmlXPathObject *xmlXPathObjectPtr;

// Evaluation state: the document and the context node. Made by
// xmlXPathNewContext, freed by xmlXPathFreeContext.
typedef struct _xmlXPathContext {
    xmlDocPtr doc;    // the document expressions run against
    xmlNodePtr node;  // the context node (the document itself when set to doc)
    void *impl;       // the library's own state
} xmlXPathContext;
typedef xmlXPathContext *xmlXPathContextPtr;

// A new context over doc with the document as context node, or null when
// memory runs out. The document stays the caller's.
xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc);
// Frees a context (null is ignored); the document is left alone.
void xmlXPathFreeContext(xmlXPathContextPtr ctxt);
// Evaluates str against ctxt. Returns a new object the caller frees with
// xmlXPathFreeObject, or null after reporting a syntax or evaluation error.
xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctxt);
// Frees a result object with its node set and string (null is ignored).
void xmlXPathFreeObject(xmlXPathObjectPtr obj);
// 1 for positive infinity, -1 for negative infinity, 0 otherwise.
int xmlXPathIsInf(double val);
// Non-zero when val is NaN.
int xmlXPathIsNaN(double val);
// Numbers the elements of doc in document order, which makes sorting node
// sets cheap. Returns the count of elements, or -1 on a null document.
long xmlXPathOrderDocElems(xmlDocPtr doc);

#ifdef __cplusplus
}
#endif
#endif
