// docprobe: the streaming reader run of --stream, which reads a document node
// by node, and the reader walk of --walker over a built tree.
#include <tessel/xmlreader.h>

#include <cstdio>

#include "docprobe.h"

void streamFile(const char *filename) {
    xmlTextReaderPtr reader = xmlReaderForFile(filename, nullptr, options);
    if (reader == nullptr) {
        std::fprintf(stderr, "Unable to open %s\n", filename);
        progresult = DOCPROBE_ERR_UNCLASS;
        return;
    }
    xmlFreeTextReader(reader);
}

void walkDoc(xmlDocPtr doc) {
    xmlTextReaderPtr reader = xmlReaderWalker(doc);
    if (reader == nullptr) {
        std::fprintf(stderr, "Failed to crate a reader from the document\n");
        progresult = DOCPROBE_ERR_UNCLASS;
        return;
    }
    xmlFreeTextReader(reader);
}
