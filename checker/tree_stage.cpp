// docprobe: the tree stage, which works on a parsed tree before it is written.
#include <tessel/tree.h>
#include <tessel/valid.h>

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

xmlDocPtr treeStage(xmlDocPtr doc) {
    if (dropdtd) dropInternalSubset(doc);

    // XInclude substitution (--xinclude), the XPath query (--xpath) and the
    // navigating shell (--shell) come with the xinclude, xpath and debug
    // shell modules; until then those options leave the tree as parsed.

    if (copy) {
        doc = replaceByCopy(doc);
        if (doc == nullptr) return nullptr;
    }

    if (insert && !html) {
        insertTest(doc);
    } else if (walker) {
        // The reader walk needs the reader module; nothing is walked yet.
    }
    return doc;
}
