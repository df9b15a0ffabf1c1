// docprobe: the tree pipeline for one document: parse, work on the tree,
// write it out, validate it, free it.
#include <tessel/tree.h>

#include "docprobe.h"

void parseAndPrintFile(const char *filename, xmlParserCtxtPtr rectxt) {
    if (stageTimed()) startTimer();
    xmlDocPtr doc = nullptr;
    if (!parseDocument(filename, rectxt, &doc)) return;
    if (doc == nullptr) {
        // The library has said why; there is nothing to add.
        progresult = DOCPROBE_ERR_UNCLASS;
        return;
    }
    if (stageTimed()) endTimer("Parsing");

    doc = treeStage(filename, doc);
    if (doc == nullptr) {
        // Only a copy that could not be made gets here; like a failed parse
        // there is no tree for the later stages.
        progresult = DOCPROBE_ERR_UNCLASS;
        return;
    }
    outputStage(doc);
    validationStage(filename, doc);
}
