/* Linked against the installed archive like any library: the modules that
 * plug into lower ones must still be there (validation and XInclude while
 * reading, the HTML writer when saving), with no whole-archive flags and no
 * call to xmlInitParser. */
#include <stdio.h>
#include <string.h>
#include <tessel/HTMLparser.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

static const char kValid[] = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><b/></a>";
static const char kInvalid[] = "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>";

static int validity(const char *doc) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == NULL) return -1;
    xmlDocPtr d = xmlCtxtReadMemory(ctxt, doc, (int)strlen(doc), "mem.xml", NULL,
                                    XML_PARSE_DTDVALID | XML_PARSE_NOERROR);
    int valid = d != NULL && ctxt->valid;
    xmlFreeDoc(d);
    xmlFreeParserCtxt(ctxt);
    return valid;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s including.xml\n", argv[0]);
        return 2;
    }
    /* A document built by hand, saved before any parse: HTML syntax. */
    htmlDocPtr h = htmlNewDocNoDtD(NULL, NULL);
    xmlNodePtr root = xmlNewDocNode(h, NULL, BAD_CAST "html", NULL);
    xmlDocSetRootElement(h, root);
    xmlNewChild(root, NULL, BAD_CAST "br", NULL);
    xmlChar *saved = NULL;
    int size = 0;
    xmlDocDumpMemory(h, &saved, &size);
    printf("html saved as: %s\n",
           saved != NULL && strstr((const char *)saved, "<br>") != NULL ? "html" : "xml");
    xmlFree(saved);
    xmlFreeDoc(h);
    printf("valid document: %s\n", validity(kValid) == 1 ? "valid" : "invalid");
    printf("invalid document: %s\n", validity(kInvalid) == 1 ? "valid" : "invalid");
    xmlDocPtr d = xmlReadFile(argv[1], NULL, XML_PARSE_XINCLUDE | XML_PARSE_NOERROR);
    xmlChar *text = d != NULL ? xmlNodeGetContent(xmlDocGetRootElement(d)) : NULL;
    printf("included: %s\n", text != NULL ? (const char *)text : "(nothing)");
    xmlFree(text);
    xmlFreeDoc(d);
    return 0;
}
