// docprobe: the tree pipeline for one document: parse, work on the tree,
// write it out, validate it, free it.
#include <tessel/tree.h>

#include "docprobe.h"

namespace {

// Tree stage: drop the internal subset, XInclude, XPath query, shell, copy,
// insert test, reader walk, in that order. Its steps call the xinclude, xpath,
// debug (shell), valid (insert test) and reader modules and join here as those
// modules land; until then the tree goes on untouched.
xmlDocPtr treeStage(xmlDocPtr doc) {
    return doc;
}

// Output stage: debug dump, HTML, the three canonical forms, the in-memory
// dump, the compressed save or the save context, chosen by the settings. It
// calls the save module (save contexts, memory dumps, canonical XML) and the
// debug and html modules; until those land a parsed document is not written.
void outputStage(xmlDocPtr doc) {
    (void)doc;
}

// Validation stage: the named or the document's own DTD, then Schematron,
// RELAX NG or XML Schema, then the entity dump. It calls the valid module
// and the schema modules and joins here as they land.
void validationStage(const char *filename, xmlDocPtr doc) {
    (void)filename;
    (void)doc;
}

void freeTree(xmlDocPtr doc) {
    if (stageTimed()) startTimer();
    xmlFreeDoc(doc);
    if (stageTimed()) endTimer("Freeing");
}

}  // namespace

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

    doc = treeStage(doc);
    if (doc == nullptr) {
        progresult = DOCPROBE_ERR_UNCLASS;
        return;
    }
    outputStage(doc);
    validationStage(filename, doc);
    freeTree(doc);
}
