// tessel xpath: contexts and result objects; expressions are refused until the evaluator is built.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include <cmath>

extern "C" {

// Sets up contexts whose impl stays null, answers an evaluation with a generic error and a null
// result, and releases result objects along with the node table they hold.
xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc) {
    auto *ctxt = static_cast<xmlXPathContextPtr>(xmlMalloc(sizeof(xmlXPathContext)));
    if (ctxt == nullptr) return nullptr;
    ctxt->doc = doc;
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    ctxt->impl = nullptr;
    return ctxt;
}

void xmlXPathFreeContext(xmlXPathContextPtr ctxt) {
    xmlFree(ctxt);
}

xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctxt) {
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "XPath support is not built in this version\n");
    return nullptr;
}

void xmlXPathFreeObject(xmlXPathObjectPtr obj) {
    if (obj == nullptr) return;
    if (obj->nodesetval != nullptr) {
        // The table goes before the set that points to it. The nodes it lists are not freed here,
        // so they outlive the result.
        xmlFree(obj->nodesetval->nodeTab);
        xmlFree(obj->nodesetval);
    }
    xmlFree(obj->stringval);
    xmlFree(obj);
}

int xmlXPathIsInf(double val) {
    if (!std::isinf(val)) return 0;
    // Positive infinity gives 1 and negative infinity -1; NaN has already left with 0, as finite
    // values do.
    return val > 0 ? 1 : -1;
}

int xmlXPathIsNaN(double val) {
    return std::isnan(val) ? 1 : 0;
}

long xmlXPathOrderDocElems(xmlDocPtr doc) {
    return doc == nullptr ? -1 : 0;
}

}  // extern "C"
