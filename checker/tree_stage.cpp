// docprobe: the tree stage, which works on a parsed tree before it is written.
#include <tessel/debug.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/valid.h>
#include <tessel/xinclude.h>
#include <tessel/xpath.h>

#include <readline.h>

#include <cstdio>

#include "docprobe.h"

namespace {

// The library never returns more names than this for the insert test.
constexpr int maxInsertable = 256;

// Only the internal subset goes: an external subset the parser loaded is
// kept by the document separately and stays for the validation stage.
void dropInternalSubset(xmlDocPtr doc) {
    xmlDtdPtr dtd = xmlGetIntSubset(doc);
    if (dtd == nullptr) return;
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
    xmlFreeDtd(dtd);
}

void processXIncludes(xmlDocPtr doc) {
    if (stageTimed()) startTimer();
    if (xmlXIncludeProcessFlags(doc, options) < 0) progresult = DOCPROBE_ERR_UNCLASS;
    if (stageTimed()) endTimer("Xinclude processing");
}

// Nodes go straight to descriptor 1 through the library's writer, one after
// the other with nothing between them.
void dumpNodeSet(xmlNodeSetPtr set) {
    if (set == nullptr || set->nodeNr <= 0) {
        std::fprintf(stderr, "XPath set is empty\n");
        progresult = DOCPROBE_ERR_XPATH;
        return;
    }
    xmlSaveCtxtPtr ctxt = xmlSaveToFd(1, nullptr, 0);
    if (ctxt == nullptr) {
        std::fprintf(stderr, "Out of memory for XPath\n");
        progresult = DOCPROBE_ERR_MEM;
        return;
    }
    for (int i = 0; i < set->nodeNr; i++) xmlSaveTree(ctxt, set->nodeTab[i]);
    xmlSaveClose(ctxt);
}

void doXPathDump(xmlXPathObjectPtr cur) {
    switch (cur->type) {
        case XPATH_UNDEFINED:
            std::fprintf(stderr, "XPath Object is uninitialized\n");
            progresult = DOCPROBE_ERR_XPATH;
            break;
        case XPATH_NODESET:
            dumpNodeSet(cur->nodesetval);
            break;
        case XPATH_BOOLEAN:
            std::fputs(cur->boolval ? "true" : "false", stdout);
            break;
        case XPATH_NUMBER:
            switch (xmlXPathIsInf(cur->floatval)) {
                case 1:
                    std::fputs("Infinity", stdout);
                    break;
                case -1:
                    std::fputs("-Infinity", stdout);
                    break;
                default:
                    if (xmlXPathIsNaN(cur->floatval)) {
                        std::fputs("NaN", stdout);
                    } else {
                        std::printf("%0g", cur->floatval);
                    }
            }
            break;
        case XPATH_STRING:
            std::printf("%s", reinterpret_cast<const char *>(cur->stringval));
            break;
        default:
            std::fprintf(stderr, "XPath object of unexpected type\n");
            progresult = DOCPROBE_ERR_XPATH;
    }
    // The node-set writer bypasses stdio; keep the two streams in order.
    std::fflush(stdout);
}

// Relative expressions start at the document node itself.
void doXPathQuery(xmlDocPtr doc, const char *query) {
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    if (ctxt == nullptr) {
        std::fprintf(stderr, "Out of memory for XPath\n");
        progresult = DOCPROBE_ERR_MEM;
        return;
    }
    ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
    xmlXPathObjectPtr res = xmlXPathEval(BAD_CAST query, ctxt);
    xmlXPathFreeContext(ctxt);
    if (res == nullptr) {
        std::fprintf(stderr, "XPath evaluation failure\n");
        progresult = DOCPROBE_ERR_XPATH;
        return;
    }
    doXPathDump(res);
    xmlXPathFreeObject(res);
}

void runShell(const char *filename, xmlDocPtr doc) {
    xmlXPathOrderDocElems(doc);
    xmlShell(doc, filename, xmlShellReadline, stdout);
}

// The copy and the freeing of the original are timed whenever --timing is
// given, repetitions included: they measure the tree code, not the run.
// Returns the copy, or null when none could be made (the original is freed
// all the same, so the caller has nothing left to free).
xmlDocPtr replaceByCopy(xmlDocPtr doc) {
    xmlDocPtr tmp = doc;
    if (timing) startTimer();
    xmlDocPtr copied = xmlCopyDoc(tmp, 1);
    if (timing) endTimer("Copying");
    if (timing) startTimer();
    xmlFreeDoc(tmp);
    if (timing) endTimer("Freeing original");
    return copied;
}

// The first top-level node with children is asked about: usually the root
// element, but a document type node holding declarations comes first when
// there is one.
void insertTest(xmlDocPtr doc) {
    xmlNodePtr node = doc->children;
    while (node != nullptr && node->last == nullptr) node = node->next;
    if (node == nullptr) return;

    const xmlChar *list[maxInsertable];
    int nb = xmlValidGetValidElements(node->last, nullptr, list, maxInsertable);
    if (nb < 0) {
        std::fprintf(stderr, "could not get valid list of elements\n");
    } else if (nb == 0) {
        std::fprintf(stderr, "No element can be inserted under root\n");
    } else {
        std::fprintf(stderr, "%d element types can be inserted under root:\n", nb);
        for (int i = 0; i < nb; i++) {
            std::fprintf(stderr, "%s\n", reinterpret_cast<const char *>(list[i]));
        }
    }
}

}  // namespace

xmlDocPtr treeStage(const char *filename, xmlDocPtr doc) {
    if (dropdtd) dropInternalSubset(doc);
    if (xinclude) processXIncludes(doc);
    if (xpathquery != nullptr) doXPathQuery(doc, xpathquery);
    if (shell) runShell(filename, doc);

    if (copy) {
        doc = replaceByCopy(doc);
        if (doc == nullptr) return nullptr;
    }

    if (insert && !html) {
        insertTest(doc);
    } else if (walker) {
        walkDoc(doc);
    }
    return doc;
}
