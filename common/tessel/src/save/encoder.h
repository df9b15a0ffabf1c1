// save: choosing the output converter for an encoding name and running a document write.
#ifndef TESSEL_SAVE_ENCODER_H
#define TESSEL_SAVE_ENCODER_H

#include <tessel/encoding.h>
#include <tessel/io.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include "save/serializer.h"

namespace tessel::save {

// Looks up the converter for name. Returns false when the encoding is
// unknown; otherwise *handler is the converter, or null when the bytes need no
// conversion (UTF-8 under any of its names, or no name at all).
[[nodiscard]] bool findEncoder(const char *name, xmlCharEncodingHandlerPtr *handler);

// Writes a whole document to buf (which has no converter of its own and
// stays open). The output encoding is `encoding`, else the document's own,
// else UTF-8 with non-ASCII as character references. handler, when given, is
// the caller's converter for `encoding`; otherwise one is opened and closed
// here. Returns 0, or an error code (XML_SAVE_UNKNOWN_ENCODING, I/O codes,
// XML_ERR_NO_MEMORY). Never throws.
int writeDocument(xmlOutputBufferPtr buf, const xmlDoc *doc, const char *encoding,
                  xmlCharEncodingHandlerPtr handler, WriteOptions opts);

// Writes a node and its subtree to buf through handler (null: UTF-8). Never throws.
int writeNode(xmlOutputBufferPtr buf, const xmlNode *node, int level, const WriteOptions &opts,
              xmlCharEncodingHandlerPtr handler);

// A writer for HTML documents, installed by the HTML module; while none is
// installed, HTML documents are written in XML syntax. It writes to buf
// (which may lack a converter) in the named encoding, converting itself.
using HtmlDocWriter = int (*)(xmlOutputBufferPtr buf, xmlDocPtr doc, const char *encoding,
                              int format);
void setHtmlDocWriter(HtmlDocWriter writer);
HtmlDocWriter htmlDocWriter();

}  // namespace tessel::save

#endif
