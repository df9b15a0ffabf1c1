/* A C program using the installed tessel: parse a file, walk its elements,
 * validate it against its DTD, and write it back. */
#include <stdio.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

static int countElements(xmlNodePtr node) {
    int n = 0;
    for (; node != NULL; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) n += 1 + countElements(node->children);
    }
    return n;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s file.xml\n", argv[0]);
        return 2;
    }
    xmlDocPtr doc = xmlReadFile(argv[1], NULL, XML_PARSE_DTDLOAD);
    if (doc == NULL) return 1;
    printf("elements: %d\n", countElements(doc->children));

    xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
    int valid = vctxt != NULL && xmlValidateDocument(vctxt, doc);
    xmlFreeValidCtxt(vctxt);
    printf("valid: %s\n", valid ? "yes" : "no");

    xmlSaveCtxtPtr save = xmlSaveToFd(1, NULL, XML_SAVE_FORMAT);
    if (save != NULL) {
        xmlSaveDoc(save, doc);
        xmlSaveClose(save);
    }
    xmlFreeDoc(doc);
    xmlCleanupParser();
    return valid ? 0 : 3;
}
