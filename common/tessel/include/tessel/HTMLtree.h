// tessel: the HTML serialiser: documents and nodes written in HTML syntax.
#ifndef TESSEL_HTMLTREE_H
#define TESSEL_HTMLTREE_H

#include <stdio.h>
#include <tessel/HTMLparser.h>
#include <tessel/buf.h>
#include <tessel/io.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes doc to a stream in HTML syntax, in the document's encoding (UTF-8
// when it has none); bytes written, or -1 on failure.
int htmlDocDump(FILE *f, xmlDocPtr doc);
// Writes doc to a file ("-": standard output); bytes written or -1.
int htmlSaveFile(const char *filename, xmlDocPtr doc);
// The same in encoding (null: UTF-8), indenting block-level structure when
// format is 1; bytes written or -1.
int htmlSaveFileFormat(const char *filename, xmlDocPtr doc, const char *encoding, int format);
// Appends cur (with its subtree) in HTML syntax and UTF-8 to buf, exactly as
// the tree holds it (no charset meta, no added line end); bytes written, -1
// on failure.
int htmlNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur);
// The whole document in a new buffer (*mem, freed with xmlFree) of *size
// bytes; *mem is null on failure.
void htmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
// The same, indenting block-level structure when format is 1.
void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar **mem, int *size, int format);
// Writes a document or node to an output buffer in its encoding (may be
// null); format as above.
void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding,
                                    int format);
// The same for any node (doc is not used). Nothing is returned: a failure shows in buf->error,
// running out of memory is reported on the generic channel.
void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                              const char *encoding, int format);

#ifdef __cplusplus
}
#endif

#endif
