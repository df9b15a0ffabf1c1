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

// XPath codes (range 1200-1299).
enum {
    XPATH_EXPR_ERROR = 1201,            // the expression is not well formed
    XPATH_UNDEF_VARIABLE_ERROR = 1202,  // a variable that is not registered
    XPATH_UNKNOWN_FUNC_ERROR = 1203,    // a function that is not known
    XPATH_INVALID_ARITY = 1204,         // a function called with a wrong number of arguments
    XPATH_INVALID_TYPE = 1205,          // a value of the wrong type (a node-set was needed)
    XPATH_UNDEF_PREFIX_ERROR = 1206,    // a prefix with no registered namespace
    XPATH_NESTING_LIMIT = 1207,         // expressions or evaluations nested too deeply
    XPATH_INVALID_CTXT = 1208,          // no context node to evaluate against
    XPATH_EXTENSION_ERROR = 1209,       // a registered function returned no value
    XPATH_RESOURCE_LIMIT = 1210,        // an evaluation would exceed a memory or time limit
    XPTR_SYNTAX_ERROR = 1220,           // a pointer that is not well formed
    XPTR_RESOURCE_ERROR = 1221          // a pointer that identifies nothing
};

// Evaluation state: the document and the context node. Made by
// xmlXPathNewContext, freed by xmlXPathFreeContext.
typedef struct _xmlXPathContext {
    xmlDocPtr doc;          // the document expressions run against
    xmlNodePtr node;        // the context node (the document itself when set to doc)
    int contextSize;        // inside a registered function: the size of the node list
    int proximityPosition;  // inside a registered function: the context position
    void *impl;             // the library's own state
} xmlXPathContext;
typedef xmlXPathContext *xmlXPathContextPtr;

// A compiled expression, made by xmlXPathCompile and freed by
// xmlXPathFreeCompExpr; it can be evaluated any number of times.
typedef struct _xmlXPathCompExpr xmlXPathCompExpr;
typedef xmlXPathCompExpr *xmlXPathCompExprPtr;

// A function registered on a context. args holds nargs values the function
// may read but does not own; ctxt->node, contextSize and proximityPosition
// give the focus. Returns a new object (the evaluator takes it), or null for
// a failure, which ends the evaluation.
typedef xmlXPathObjectPtr (*xmlXPathFunction)(xmlXPathContextPtr ctxt, int nargs,
                                              xmlXPathObjectPtr *args, void *data);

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
// Compiles str for later evaluation; null after reporting a syntax error.
xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str);
// The same; ctxt is accepted for symmetry and may be null.
xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr ctxt, const xmlChar *str);
// Evaluates comp against ctxt, as xmlXPathEval does; null after a failure.
xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt);
// Evaluates comp and converts the result to a boolean: 1 true, 0 false, -1 failure.
int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt);
// Frees a compiled expression (null is ignored).
void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp);
// xmlXPathEval under another name.
xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt);
// Evaluates str with node as the context node (ctxt->node is set to node).
xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar *str, xmlXPathContextPtr ctxt);
// Sets the context node; 0 on success, -1 on a null argument.
int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctxt);

// Binds prefix to the namespace ns_uri for name tests (a null ns_uri
// removes the binding). 0 on success, -1 on a bad argument or no memory.
int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix, const xmlChar *ns_uri);
// The namespace bound to prefix, owned by the context, or null.
const xmlChar *xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar *prefix);
// Removes every namespace binding.
void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt);
// Binds the variable name to value; the context takes value (null removes
// the variable). 0 on success, -1 on a bad argument or no memory (value is
// then freed).
int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name, xmlXPathObjectPtr value);
// The same for a name in the namespace ns_uri (written prefix:name in
// expressions, with the prefix bound to ns_uri).
int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                               xmlXPathObjectPtr value);
// A copy of the variable's value (the caller frees it), or null.
xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt, const xmlChar *name);
// Removes every variable.
void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt);
// Registers f under name (in the namespace ns_uri when not null); a null f
// removes it. data is handed to every call. 0 on success, -1 on failure.
int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                           xmlXPathFunction f, void *data);

// New result objects, freed with xmlXPathFreeObject; null when memory runs out.
// A node-set holding val (none when val is null).
xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val);
// A string holding a copy of val (empty when null).
xmlXPathObjectPtr xmlXPathNewString(const xmlChar *val);
// The same from a C string.
xmlXPathObjectPtr xmlXPathNewCString(const char *val);
// A number holding val.
xmlXPathObjectPtr xmlXPathNewFloat(double val);
// A boolean: val != 0.
xmlXPathObjectPtr xmlXPathNewBoolean(int val);
// A deep copy of val (namespace nodes copied too), or null.
xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val);

// Conversions as the XPath string(), number() and boolean() functions make
// them. The strings are new and freed with xmlFree; null when memory runs out.
xmlChar *xmlXPathCastToString(xmlXPathObjectPtr val);
// number(val); NaN for null.
double xmlXPathCastToNumber(xmlXPathObjectPtr val);
// boolean(val) as 1 or 0; 0 for null.
int xmlXPathCastToBoolean(xmlXPathObjectPtr val);
// The XPath string form of a number ("NaN", "Infinity", no exponent).
xmlChar *xmlXPathCastNumberToString(double val);
// The string-value of node ("" for null).
xmlChar *xmlXPathCastNodeToString(xmlNodePtr node);
// number() of a string (NaN unless it is an XPath Number with optional blanks); NaN for null.
double xmlXPathCastStringToNumber(const xmlChar *val);
// The string-value of the first node in document order ("" for an empty set).
xmlChar *xmlXPathCastNodeSetToString(xmlNodeSetPtr ns);
// The object converted to the given type: val itself when it has that type already, else a
// new object (val is freed); null when memory ran out (val is freed then too).
xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val);
// number(val) as a number object (a null val gives 0, not NaN).
xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val);
// boolean(val) as a boolean object (false for a null val).
xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val);

// Node sets. A new set holding val (none when null), freed with
// xmlXPathFreeNodeSet; null when memory runs out.
xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val);
// Appends val unless it is there already; 0 on success, -1 on failure.
int xmlXPathNodeSetAdd(xmlNodeSetPtr cur, xmlNodePtr val);
// Non-zero when val is in cur.
int xmlXPathNodeSetContains(xmlNodeSetPtr cur, xmlNodePtr val);
// Puts the set in document order and drops duplicates.
void xmlXPathNodeSetSort(xmlNodeSetPtr set);
// Frees a set and the namespace nodes it holds (null is ignored); the
// other nodes belong to their documents.
void xmlXPathFreeNodeSet(xmlNodeSetPtr set);
// The number of nodes in set (0 for null).
int xmlXPathNodeSetGetLength(const xmlNodeSet *set);
// The node at index, or null when set is null or index out of range.
xmlNodePtr xmlXPathNodeSetItem(const xmlNodeSet *set, int index);
// Document order: 1 when node1 comes first, -1 when node2 does, 0 when they
// are the same node; -2 for a null node.
int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2);

// 1 for positive infinity, -1 for negative infinity, 0 otherwise.
int xmlXPathIsInf(double val);
// Non-zero when val is NaN.
int xmlXPathIsNaN(double val);
// Prepares doc for evaluations in document order. The evaluator finds the
// order from the tree itself, so nothing is stored in the nodes; returns the
// count of elements, or -1 on a null document.
long xmlXPathOrderDocElems(xmlDocPtr doc);

#ifdef __cplusplus
}
#endif
#endif
