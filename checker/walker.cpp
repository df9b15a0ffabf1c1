// docprobe: the reader walk of --walker over a built tree, with the pattern
// compiled against the namespaces the root element declares.
#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlreader.h>

#include <cstdio>

#include "docprobe.h"

namespace {

// Ten (namespace, prefix) pairs and the two nulls that end the list.
constexpr int kBindingSlots = 22;
// Leaves two slots for the nulls: the loop body last runs with i at 18 and fills 18 and 19, then
// the terminators take 20 and 21. An eleventh declaration is left out.
constexpr int kBindingLimit = 20;

}  // namespace

void walkDoc(xmlDocPtr doc) {
    const xmlChar *namespaces[kBindingSlots];
    int i = 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNsPtr ns = root != nullptr ? root->nsDef : nullptr; ns != nullptr && i < kBindingLimit;
         ns = ns->next) {
        namespaces[i++] = ns->href;
        namespaces[i++] = ns->prefix;
    }
    namespaces[i++] = nullptr;
    namespaces[i] = nullptr;

    if (pattern != nullptr) {
        // The compiled pattern outlives the walk but is bound to one root's declarations, so the
        // previous document's is released and a new one compiled.
        if (patternc != nullptr) xmlFreePattern(patternc);
        patternc = xmlPatterncompile(BAD_CAST pattern, doc->dict, 0, namespaces);
        if (patternc == nullptr) {
            sendGeneric("Pattern %s failed to compile\n", pattern);
            progresult = DOCPROBE_ERR_SCHEMAPAT;
            // Keeps later documents from trying the same pattern again; this walk goes on with
            // patternc null.
            pattern = nullptr;
        }
    }
    startPatternMatching();

    xmlTextReaderPtr reader = xmlReaderWalker(doc);
    if (reader == nullptr) {
        std::fprintf(stderr, "Failed to crate a reader from the document\n");
        progresult = DOCPROBE_ERR_UNCLASS;
    } else {
        if (stageTimed()) startTimer();
        int ret = xmlTextReaderRead(reader);
        while (ret == 1) {
            // Without debug or a pattern the nodes are still read, so the walk exercises and times
            // the reader alone.
            if (debug || patternc != nullptr) processNode(reader);
            ret = xmlTextReaderRead(reader);
        }
        if (stageTimed()) endTimer("walking through the doc");
        xmlFreeTextReader(reader);
        // The loop ends once ret is not 1: 0 is the end of the document, anything else a failed
        // read.
        if (ret != 0) {
            std::fprintf(stderr, "failed to walk through the doc\n");
            progresult = DOCPROBE_ERR_UNCLASS;
        }
    }
    // Reached also when no reader could be made, so the earlier startPatternMatching is paired on
    // both paths.
    endPatternMatching();
}
