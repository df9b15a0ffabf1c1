// tessel xpath: the public interface: contexts, compiled expressions, result objects, casts and
// node sets.
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include <cmath>
#include <cstring>

#include "core/error_internal.h"
#include "internal.h"
#include "nodes.h"

// Puts a C interface over the C++ XPath engine: a string is compiled into this wrapper, evaluated
// against a context, and the answer comes back as a heap object the caller frees. Variables,
// functions and namespace bindings live in the ContextImpl behind the context's impl pointer, and
// calls that need it fail when it is null. An object owns its string and its node set; a set owns
// its copies of namespace nodes but only borrows tree nodes, so the document must outlive it.
// Allocation failures in the casts and registrations become null or -1 instead of exceptions
// crossing into C.
struct _xmlXPathCompExpr {
    tessel::xpath::Compiled comp;
};

namespace tessel::xpath {

namespace {

// Builds the map key for variables and functions. Name "f" with URI "urn:x" gives "{urn:x}f",
// while a null or empty URI gives plain "f", so the same local name can exist once per namespace.
XString keyOf(const xmlChar *name, const xmlChar *uri) {
    XString k;
    if (uri != nullptr && *uri != 0) {
        k.push_back('{');
        k.append(uri);
        k.push_back('}');
    }
    k.append(name);
    return k;
}

ContextImpl *implOf(xmlXPathContextPtr ctxt) {
    return ctxt == nullptr ? nullptr : static_cast<ContextImpl *>(ctxt->impl);
}

// Zeroing matters: unused pointers are null, so xmlXPathFreeObject can take an object of any type,
// even a half-built one. Returns null when memory runs out, without throwing.
xmlXPathObjectPtr newObject(xmlXPathObjectType type) {
    auto *obj = static_cast<xmlXPathObjectPtr>(xmlMalloc(sizeof(xmlXPathObject)));
    if (obj == nullptr) return nullptr;
    std::memset(obj, 0, sizeof *obj);
    obj->type = type;
    return obj;
}

// A set holding nodes; namespace nodes are copied so the set owns them.
xmlNodeSetPtr makeSet(const xmlNodePtr *nodes, std::size_t count) {
    auto *set = static_cast<xmlNodeSetPtr>(xmlMalloc(sizeof(xmlNodeSet)));
    if (set == nullptr) return nullptr;
    set->nodeNr = 0;
    set->nodeMax = 0;
    set->nodeTab = nullptr;
    // An empty set is a real set with a null table, so callers can tell it from the null that
    // means failure.
    if (count == 0) return set;
    set->nodeTab = static_cast<xmlNodePtr *>(xmlMalloc(count * sizeof(xmlNodePtr)));
    if (set->nodeTab == nullptr) {
        xmlFree(set);
        return nullptr;
    }
    set->nodeMax = static_cast<int>(count);
    for (std::size_t i = 0; i < count; i++) {
        xmlNodePtr n = nodes[i];
        if (isNamespaceNode(n)) {
            n = copyNamespaceNode(reinterpret_cast<xmlNsPtr>(n), parentOf(n));
            if (n == nullptr) {
                // nodeNr counts only the entries stored so far, so if the third copy fails, this
                // frees the first two and touches no unset slot.
                xmlXPathFreeNodeSet(set);
                return nullptr;
            }
        }
        // Tree nodes are stored as plain pointers and stay the document's property.
        set->nodeTab[set->nodeNr++] = n;
    }
    return set;
}

}  // namespace

// Turns an engine value into an object for C callers. Unlike the constructors further down, it
// throws std::bad_alloc instead of returning null.
xmlXPathObjectPtr toObject(const Value &v) {
    xmlXPathObjectPtr obj = nullptr;
    switch (v.type) {
        case Type::NodeSet:
            obj = newObject(XPATH_NODESET);
            if (obj == nullptr) break;
            obj->nodesetval = makeSet(v.set.nodes.data(), v.set.nodes.size());
            if (obj->nodesetval == nullptr) {
                xmlFree(obj);
                obj = nullptr;
            }
            break;
        case Type::Boolean:
            obj = newObject(XPATH_BOOLEAN);
            if (obj != nullptr) obj->boolval = v.b ? 1 : 0;
            break;
        case Type::Number:
            obj = newObject(XPATH_NUMBER);
            if (obj != nullptr) obj->floatval = v.n;
            break;
        case Type::String:
            obj = newObject(XPATH_STRING);
            if (obj == nullptr) break;
            // One extra byte holds the terminator that C callers rely on.
            obj->stringval = static_cast<xmlChar *>(xmlMalloc(v.s.size() + 1));
            if (obj->stringval == nullptr) {
                xmlFree(obj);
                obj = nullptr;
                break;
            }
            std::memcpy(obj->stringval, v.s.data(), v.s.size());
            obj->stringval[v.s.size()] = 0;
            break;
    }
    if (obj == nullptr) throw std::bad_alloc();
    return obj;
}

// The opposite of toObject, but node pointers are borrowed, including those to namespace copies
// owned by the object. The value must therefore not be used after obj is freed.
Value fromObject(const xmlXPathObject *obj) {
    switch (obj->type) {
        case XPATH_NODESET:
        case XPATH_XSLT_TREE: {
            NodeSet s;
            if (obj->nodesetval != nullptr && obj->nodesetval->nodeNr > 0)
                s.nodes.assign(obj->nodesetval->nodeTab,
                               obj->nodesetval->nodeTab + obj->nodesetval->nodeNr);
            // Callers can add nodes in any order, so a set is marked ordered only when it has at
            // most one node and order cannot matter.
            s.ordered = s.nodes.size() <= 1;
            s.flat = s.ordered;
            return Value::nodes(std::move(s));
        }
        case XPATH_BOOLEAN:
            return Value::boolean(obj->boolval != 0);
        case XPATH_NUMBER:
            return Value::number(obj->floatval);
        case XPATH_STRING:
            return Value::string(obj->stringval != nullptr ? XString(obj->stringval) : XString());
        default:
            // Types the engine has no counterpart for become false instead of raising an error.
            return Value::boolean(false);
    }
}

namespace {

// Copies into xmlMalloc memory, so C callers can release the result with xmlFree.
xmlChar *dupX(const XString &s) {
    auto *out = static_cast<xmlChar *>(xmlMalloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = 0;
    return out;
}

void outOfMemory(const char *what) {
    core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_XPATH, what);
}

// On success the caller owns *holder, and the returned pointer refers to its inside. On failure
// the error is reported here and *holder is not written, so the caller must set it to null
// beforehand.
Compiled *compileOrReport(const xmlChar *str, xmlXPathCompExprPtr *holder) {
    std::string_view src(reinterpret_cast<const char *>(str));
    xmlXPathCompExprPtr comp = nullptr;
    try {
        comp = core::newObject<_xmlXPathCompExpr>();
        compile(src, comp->comp);
        *holder = comp;
        return &comp->comp;
    } catch (const Failure &f) {
        reportFailure(f, src);
    } catch (const std::bad_alloc &) {
        outOfMemory("compiling an expression");
    }
    // Only the failure paths get here; they drop whatever was built before the exception.
    core::deleteObject(comp);
    return nullptr;
}

}  // namespace

}  // namespace tessel::xpath

using namespace tessel;
using namespace tessel::xpath;

extern "C" {

// The document is borrowed, not owned. Evaluation starts at the document node with size and
// position 1, as if it were the only node in its list; callers move it with
// xmlXPathSetContextNode.
xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc) {
    auto *ctxt = static_cast<xmlXPathContextPtr>(xmlMalloc(sizeof(xmlXPathContext)));
    if (ctxt == nullptr) {
        outOfMemory("creating an XPath context");
        return nullptr;
    }
    ctxt->doc = doc;
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    ctxt->contextSize = 1;
    ctxt->proximityPosition = 1;
    ctxt->impl = nullptr;
    try {
        // newObject throws on failure, so it is caught here, and the bare context is freed before
        // null goes back to C.
        ctxt->impl = core::newObject<ContextImpl>();
    } catch (...) {
        xmlFree(ctxt);
        outOfMemory("creating an XPath context");
        return nullptr;
    }
    return ctxt;
}

void xmlXPathFreeContext(xmlXPathContextPtr ctxt) {
    if (ctxt == nullptr) return;
    ContextImpl *impl = implOf(ctxt);
    if (impl != nullptr) {
        // The map holds raw pointers, so deleting it would not free the variable values; they go
        // first.
        for (auto &v : impl->variables) xmlXPathFreeObject(v.second);
        core::deleteObject(impl);
    }
    xmlFree(ctxt);
}

xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str) {
    if (str == nullptr) return nullptr;
    // Stays null if compiling fails, which is what the caller then gets.
    xmlXPathCompExprPtr comp = nullptr;
    compileOrReport(str, &comp);
    return comp;
}

// The context is ignored: compiling looks up no prefixes or variables in it, so the result is the
// same as from xmlXPathCompile.
xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr, const xmlChar *str) {
    return xmlXPathCompile(str);
}

void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp) {
    core::deleteObject(comp);
}

// The expression stays with the caller and can be evaluated again, which saves compiling it each
// time.
xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
    if (comp == nullptr || ctxt == nullptr || ctxt->impl == nullptr) return nullptr;
    return evaluate(comp->comp, ctxt);
}

// Three outcomes: 1 for true, 0 for false and -1 when evaluation gave no result. Testing it as a
// plain condition would take an error for true.
int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
    xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, ctxt);
    if (r == nullptr) return -1;
    int b = xmlXPathCastToBoolean(r);
    xmlXPathFreeObject(r);
    return b;
}

xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctxt) {
    // Checked before compiling, so an unusable context costs no work.
    if (str == nullptr || ctxt == nullptr || ctxt->impl == nullptr) return nullptr;
    xmlXPathCompExprPtr comp = xmlXPathCompile(str);
    if (comp == nullptr) return nullptr;
    xmlXPathObjectPtr r = evaluate(comp->comp, ctxt);
    xmlXPathFreeCompExpr(comp);
    return r;
}

xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt) {
    return xmlXPathEval(str, ctxt);
}

// The context node stays changed after the call, so later evaluations on this context also start
// at node.
xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar *str, xmlXPathContextPtr ctxt) {
    if (xmlXPathSetContextNode(node, ctxt) < 0) return nullptr;
    return xmlXPathEval(str, ctxt);
}

int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctxt) {
    if (node == nullptr || ctxt == nullptr) return -1;
    ctxt->node = node;
    return 0;
}

// A null URI removes the binding and returns 0 even if the prefix was never bound. An empty prefix
// is refused, since XPath 1.0 does not apply a default namespace to names.
int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix, const xmlChar *ns_uri) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr || prefix == nullptr || *prefix == 0) return -1;
    try {
        XString key(prefix);
        if (ns_uri == nullptr) {
            impl->namespaces.erase(key);
            return 0;
        }
        impl->namespaces.insert_or_assign(std::move(key), XString(ns_uri));
        return 0;
    } catch (...) {
        outOfMemory("registering a namespace");
        return -1;
    }
}

// The pointer returned for a registered prefix refers into the map, so it must not be kept across
// a rebinding of that prefix, a cleanup or the freeing of the context.
const xmlChar *xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar *prefix) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr || prefix == nullptr) return nullptr;
    try {
        auto it = impl->namespaces.find(XString(prefix));
        if (it != impl->namespaces.end()) return it->second.c_str();
    } catch (...) {
        return nullptr;
    }
    // The built-in xml prefix is tried last, so a binding registered under that name wins.
    if (xmlStrEqual(prefix, BAD_CAST "xml")) return XML_XML_NAMESPACE;
    return nullptr;
}

void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt) {
    if (ContextImpl *impl = implOf(ctxt)) impl->namespaces.clear();
}

// Takes over value whatever the outcome: it ends up in the context or is freed here, so the caller
// must not free it even after -1. A null value removes the variable.
int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                               xmlXPathObjectPtr value) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr || name == nullptr) {
        xmlXPathFreeObject(value);
        return -1;
    }
    try {
        XString key = keyOf(name, ns_uri);
        auto it = impl->variables.find(key);
        if (it != impl->variables.end()) {
            xmlXPathFreeObject(it->second);
            if (value == nullptr) {
                impl->variables.erase(it);
            } else {
                it->second = value;
            }
            return 0;
        }
        // Removing a variable that does not exist changes nothing and counts as success.
        if (value != nullptr) impl->variables.emplace(std::move(key), value);
        return 0;
    } catch (...) {
        // An exception can only come before the map has taken value, so this cannot free something
        // the map still holds.
        xmlXPathFreeObject(value);
        outOfMemory("registering a variable");
        return -1;
    }
}

int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name,
                             xmlXPathObjectPtr value) {
    return xmlXPathRegisterVariableNS(ctxt, name, nullptr, value);
}

// Returns a copy the caller must free, so changing it leaves the registered variable alone. The
// name is used as the key without a URI. Null can mean either an unknown name or lack of memory.
xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt, const xmlChar *name) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr || name == nullptr) return nullptr;
    try {
        auto it = impl->variables.find(XString(name));
        if (it == impl->variables.end()) return nullptr;
        return xmlXPathObjectCopy(it->second);
    } catch (...) {
        return nullptr;
    }
}

void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr) return;
    // Values are freed before the map is cleared, since clearing would lose the only pointers to
    // them.
    for (auto &v : impl->variables) xmlXPathFreeObject(v.second);
    impl->variables.clear();
}

// A null function removes the entry, and registering again under the same key replaces both
// function and data. The data pointer is stored as given, so it must stay valid while registered.
int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar *name, const xmlChar *ns_uri,
                           xmlXPathFunction f, void *data) {
    ContextImpl *impl = implOf(ctxt);
    if (impl == nullptr || name == nullptr) return -1;
    try {
        XString key = keyOf(name, ns_uri);
        if (f == nullptr) {
            impl->functions.erase(key);
            return 0;
        }
        impl->functions.insert_or_assign(std::move(key), Extension{f, data});
        return 0;
    } catch (...) {
        outOfMemory("registering a function");
        return -1;
    }
}

// A null node gives an object with an empty set, so a null result means only that memory ran out.
xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val) {
    xmlXPathObjectPtr obj = newObject(XPATH_NODESET);
    if (obj == nullptr) return nullptr;
    obj->nodesetval = xmlXPathNodeSetCreate(val);
    if (obj->nodesetval == nullptr) {
        xmlFree(obj);
        return nullptr;
    }
    return obj;
}

xmlXPathObjectPtr xmlXPathNewString(const xmlChar *val) {
    xmlXPathObjectPtr obj = newObject(XPATH_STRING);
    if (obj == nullptr) return nullptr;
    // Null becomes an empty string, so string objects made here always have a stringval.
    obj->stringval = xmlStrdup(val != nullptr ? val : BAD_CAST "");
    if (obj->stringval == nullptr) {
        xmlFree(obj);
        return nullptr;
    }
    return obj;
}

xmlXPathObjectPtr xmlXPathNewCString(const char *val) {
    return xmlXPathNewString(reinterpret_cast<const xmlChar *>(val));
}

xmlXPathObjectPtr xmlXPathNewFloat(double val) {
    xmlXPathObjectPtr obj = newObject(XPATH_NUMBER);
    if (obj != nullptr) obj->floatval = val;
    return obj;
}

xmlXPathObjectPtr xmlXPathNewBoolean(int val) {
    xmlXPathObjectPtr obj = newObject(XPATH_BOOLEAN);
    // Any nonzero input is stored as 1.
    if (obj != nullptr) obj->boolval = val != 0;
    return obj;
}

// Makes an independent object: the string and namespace nodes are duplicated, while tree nodes are
// shared with the original.
xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val) {
    if (val == nullptr) return nullptr;
    xmlXPathObjectPtr obj = newObject(val->type);
    if (obj == nullptr) return nullptr;
    obj->boolval = val->boolval;
    obj->floatval = val->floatval;
    if (val->stringval != nullptr) {
        obj->stringval = xmlStrdup(val->stringval);
        if (obj->stringval == nullptr) {
            xmlFree(obj);
            return nullptr;
        }
    }
    if (val->nodesetval != nullptr) {
        obj->nodesetval = makeSet(val->nodesetval->nodeTab,
                                  static_cast<std::size_t>(std::max(0, val->nodesetval->nodeNr)));
        if (obj->nodesetval == nullptr) {
            // The string may already be attached, so the full release is needed here, not a bare
            // xmlFree.
            xmlXPathFreeObject(obj);
            return nullptr;
        }
    }
    return obj;
}

void xmlXPathFreeObject(xmlXPathObjectPtr obj) {
    if (obj == nullptr) return;
    xmlXPathFreeNodeSet(obj->nodesetval);
    xmlFree(obj->stringval);
    xmlFree(obj);
}

// Every branch returns fresh memory that the caller must free, even for an empty string.
xmlChar *xmlXPathCastToString(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlStrdup(BAD_CAST "");
    switch (val->type) {
        case XPATH_STRING:
            return xmlStrdup(val->stringval != nullptr ? val->stringval : BAD_CAST "");
        case XPATH_NODESET:
        case XPATH_XSLT_TREE:
            return xmlXPathCastNodeSetToString(val->nodesetval);
        case XPATH_BOOLEAN:
            return xmlStrdup(BAD_CAST(val->boolval ? "true" : "false"));
        case XPATH_NUMBER:
            return xmlXPathCastNumberToString(val->floatval);
        default:
            return xmlStrdup(BAD_CAST "");
    }
}

// Node sets go through text: the string value of the first node in document order is parsed, so a
// set whose first node holds "12" gives 12. A null object gives NaN.
double xmlXPathCastToNumber(xmlXPathObjectPtr val) {
    if (val == nullptr) return std::nan("");
    switch (val->type) {
        case XPATH_NUMBER:
            return val->floatval;
        case XPATH_BOOLEAN:
            return val->boolval ? 1 : 0;
        case XPATH_STRING:
            return xmlXPathCastStringToNumber(val->stringval);
        case XPATH_NODESET:
        case XPATH_XSLT_TREE: {
            xmlChar *s = xmlXPathCastNodeSetToString(val->nodesetval);
            if (s == nullptr) return std::nan("");
            double d = xmlXPathCastStringToNumber(s);
            xmlFree(s);
            return d;
        }
        default:
            return std::nan("");
    }
}

int xmlXPathCastToBoolean(xmlXPathObjectPtr val) {
    if (val == nullptr) return 0;
    switch (val->type) {
        case XPATH_BOOLEAN:
            return val->boolval != 0;
        case XPATH_NUMBER:
            // Zero of either sign and NaN are false; any other number is true.
            return val->floatval != 0 && !std::isnan(val->floatval);
        case XPATH_STRING:
            // Only emptiness counts, not the words: the string "false" is true.
            return val->stringval != nullptr && val->stringval[0] != 0;
        case XPATH_NODESET:
        case XPATH_XSLT_TREE:
            return val->nodesetval != nullptr && val->nodesetval->nodeNr > 0;
        default:
            return 0;
    }
}

xmlChar *xmlXPathCastNumberToString(double val) {
    try {
        XString s;
        numberToString(val, s);
        return dupX(s);
    } catch (...) {
        return nullptr;
    }
}

xmlChar *xmlXPathCastNodeToString(xmlNodePtr node) {
    if (node == nullptr) return xmlStrdup(BAD_CAST "");
    try {
        XString s;
        appendStringValue(node, s);
        return dupX(s);
    } catch (...) {
        return nullptr;
    }
}

double xmlXPathCastStringToNumber(const xmlChar *val) {
    // Null is treated as not a number, which also covers string objects without a stringval.
    if (val == nullptr) return std::nan("");
    return stringToNumber(reinterpret_cast<const char *>(val));
}

xmlChar *xmlXPathCastNodeSetToString(xmlNodeSetPtr ns) {
    if (ns == nullptr || ns->nodeNr <= 0) return xmlStrdup(BAD_CAST "");
    // Sets may be unsorted, so index 0 need not be the first node in the document. The scan keeps
    // the earliest one seen and leaves the set's order as it is.
    xmlNodePtr first = ns->nodeTab[0];
    for (int i = 1; i < ns->nodeNr; i++)
        if (compareNodes(ns->nodeTab[i], first) < 0) first = ns->nodeTab[i];
    return xmlXPathCastNodeToString(first);
}

// Consumes its argument: val is either returned unchanged or freed, even when the conversion
// fails. Callers must go on with the returned pointer only.
xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlXPathNewString(BAD_CAST "");
    if (val->type == XPATH_STRING) return val;
    xmlChar *s = xmlXPathCastToString(val);
    xmlXPathFreeObject(val);
    if (s == nullptr) return nullptr;
    xmlXPathObjectPtr r = newObject(XPATH_STRING);
    if (r == nullptr) {
        xmlFree(s);
        return nullptr;
    }
    r->stringval = s;
    return r;
}

xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val) {
    // A missing object converts to 0 here, whereas xmlXPathCastToNumber gives NaN for it.
    if (val == nullptr) return xmlXPathNewFloat(0);
    if (val->type == XPATH_NUMBER) return val;
    double d = xmlXPathCastToNumber(val);
    xmlXPathFreeObject(val);
    return xmlXPathNewFloat(d);
}

// Consumes val like the other conversions, handing back the same object if it is already boolean.
xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val) {
    if (val == nullptr) return xmlXPathNewBoolean(0);
    if (val->type == XPATH_BOOLEAN) return val;
    int b = xmlXPathCastToBoolean(val);
    xmlXPathFreeObject(val);
    return xmlXPathNewBoolean(b);
}

xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val) {
    // The address of the parameter serves as a one-element array; makeSet copies from it before
    // returning.
    return makeSet(&val, val != nullptr ? 1 : 0);
}

// Returns 0 both when the node is added and when it was already there. On -1 the set is unchanged
// in content and still usable. Each call scans the whole set, so filling a large one this way
// takes quadratic time.
int xmlXPathNodeSetAdd(xmlNodeSetPtr cur, xmlNodePtr val) {
    if (cur == nullptr || val == nullptr) return -1;
    if (xmlXPathNodeSetContains(cur, val)) return 0;
    if (cur->nodeNr >= cur->nodeMax) {
        // A table for one node, as xmlXPathNodeSetCreate makes, grows to 8 and then 16; one for
        // five grows to 10. Doubling keeps reallocations rare.
        int grown = cur->nodeMax < 4 ? 8 : cur->nodeMax * 2;
        auto *tab = static_cast<xmlNodePtr *>(
            xmlRealloc(cur->nodeTab, static_cast<std::size_t>(grown) * sizeof(xmlNodePtr)));
        if (tab == nullptr) return -1;
        // Stored only after the null check, because a failed realloc leaves the old table valid
        // and still owned by the set.
        cur->nodeTab = tab;
        cur->nodeMax = grown;
    }
    if (isNamespaceNode(val)) {
        // The set frees its namespace nodes, so it must hold a copy of its own and not the
        // caller's.
        val = copyNamespaceNode(reinterpret_cast<xmlNsPtr>(val), parentOf(val));
        if (val == nullptr) return -1;
    }
    cur->nodeTab[cur->nodeNr++] = val;
    return 0;
}

int xmlXPathNodeSetContains(xmlNodeSetPtr cur, xmlNodePtr val) {
    if (cur == nullptr || val == nullptr) return 0;
    for (int i = 0; i < cur->nodeNr; i++) {
        xmlNodePtr n = cur->nodeTab[i];
        if (n == val) return 1;
        // Sets hold copies of namespace nodes, so equal ones can differ in address. They match
        // when they sit on the same element and have the same prefix.
        if (isNamespaceNode(n) && isNamespaceNode(val) && parentOf(n) == parentOf(val) &&
            xmlStrEqual(reinterpret_cast<xmlNsPtr>(n)->prefix,
                        reinterpret_cast<xmlNsPtr>(val)->prefix))
            return 1;
    }
    return 0;
}

void xmlXPathNodeSetSort(xmlNodeSetPtr set) {
    if (set == nullptr || set->nodeNr < 2) return;
    try {
        // Sorting works on a copy, so an exception midway leaves the set's own table untouched.
        Vector<xmlNodePtr> v(set->nodeTab, set->nodeTab + set->nodeNr);
        sortNodes(v);
        // Duplicates dropped by the sort are namespace copies only when the
        // same pointer came twice, so nothing is left to free.
        std::memcpy(set->nodeTab, v.data(), v.size() * sizeof(xmlNodePtr));
        // The sort can drop duplicates, so the count may shrink; the table keeps its capacity.
        set->nodeNr = static_cast<int>(v.size());
    } catch (...) {
        // Without memory the set keeps its order; it stays valid.
    }
}

// Frees the table and the namespace copies only. Tree nodes belong to their document, which must
// still exist here because each entry is inspected.
void xmlXPathFreeNodeSet(xmlNodeSetPtr set) {
    if (set == nullptr) return;
    for (int i = 0; i < set->nodeNr; i++)
        if (isNamespaceNode(set->nodeTab[i])) freeNamespaceNode(set->nodeTab[i]);
    xmlFree(set->nodeTab);
    xmlFree(set);
}

int xmlXPathNodeSetGetLength(const xmlNodeSet *set) {
    return set == nullptr ? 0 : set->nodeNr;
}

xmlNodePtr xmlXPathNodeSetItem(const xmlNodeSet *set, int index) {
    // Valid indexes run from 0 to nodeNr - 1; anything else gives null. The returned node is still
    // owned by the set or its document.
    if (set == nullptr || index < 0 || index >= set->nodeNr) return nullptr;
    return set->nodeTab[index];
}

int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2) {
    if (node1 == nullptr || node2 == nullptr) return -2;
    // The sign is turned round: compareNodes is negative when its first argument comes earlier,
    // while this function then returns a positive number. Null input gives -2.
    return -compareNodes(node1, node2);
}

int xmlXPathIsInf(double val) {
    if (!std::isinf(val)) return 0;
    // The sign of the result follows the infinity: 1 for positive, -1 for negative.
    return val > 0 ? 1 : -1;
}

int xmlXPathIsNaN(double val) {
    return std::isnan(val) ? 1 : 0;
}

// Walks the tree below the document node and returns the number of elements, writing nothing to
// the nodes. An element a holding an element b and some text gives 2. A null document gives -1.
long xmlXPathOrderDocElems(xmlDocPtr doc) {
    if (doc == nullptr) return -1;
    long count = 0;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    for (xmlNodePtr n = firstChild(top); n != nullptr; n = nextInSubtree(n, top))
        if (n->type == XML_ELEMENT_NODE) count++;
    return count;
}

}  // extern "C"
