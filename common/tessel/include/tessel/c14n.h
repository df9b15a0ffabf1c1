// tessel: canonical XML (1.0, 1.1 and exclusive 1.0) of documents and document subsets.
#ifndef TESSEL_C14N_H
#define TESSEL_C14N_H

#include <tessel/io.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Canonicalisation methods.
typedef enum {
    XML_C14N_1_0 = 0,            // Canonical XML 1.0
    XML_C14N_EXCLUSIVE_1_0 = 1,  // Exclusive Canonical XML 1.0
    XML_C14N_1_1 = 2             // Canonical XML 1.1
} xmlC14NMode;

// C14N codes (range 1950-1999).
enum {
    XML_C14N_CREATE_CTXT = 1950,
    XML_C14N_REQUIRES_UTF8 = 1951,
    XML_C14N_CREATE_STACK = 1952,
    XML_C14N_INVALID_NODE = 1953,
    XML_C14N_UNKNOW_NODE = 1954,
    XML_C14N_RELATIVE_NAMESPACE = 1955  // a namespace name is a relative URI
};

// Says whether node (whose parent is parent; for a namespace node, the
// element it belongs to) is in the subset to canonicalise: non-zero if so.
typedef int (*xmlC14NIsVisibleCallback)(void *user_data, xmlNodePtr node, xmlNodePtr parent);

// Canonicalises the nodes of doc that is_visible accepts (null: every node)
// into buf, which stays open. inclusive_ns_prefixes: null-terminated list of
// prefixes ("#default" for the default namespace) handled inclusively in
// exclusive mode. with_comments: keep comments. Returns the bytes written or
// a negative value on failure (relative namespace URI, unknown mode, memory).
int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback, void *user_data,
                   int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                   xmlOutputBufferPtr buf);
// Canonicalises the subset nodes (null: the whole document) into buf.
int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **inclusive_ns_prefixes,
                     int with_comments, xmlOutputBufferPtr buf);
// The same into a new buffer (freed with xmlFree) at *doc_txt_ptr; returns its
// length, or a negative value (and *doc_txt_ptr null) on failure.
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                         xmlChar **inclusive_ns_prefixes, int with_comments, xmlChar **doc_txt_ptr);
// The same into a file ("-": standard output), gzip at level compression (0: none).
int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar **inclusive_ns_prefixes,
                   int with_comments, const char *filename, int compression);

#ifdef __cplusplus
}
#endif
#endif
