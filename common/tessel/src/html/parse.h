// One HTML parse from bytes to a document, shared by every entry point.
#ifndef TESSEL_SRC_HTML_PARSE_H
#define TESSEL_SRC_HTML_PARSE_H

#include <tessel/HTMLparser.h>

#include <string_view>

#include "core/alloc.h"
#include "html/tags.h"

namespace tessel::html {

// The element a fragment is parsed in.
struct FragmentContext {
    std::string_view name;
    Ns ns = Ns::Html;
};

// Parses bytes into a new document reporting through ctxt (never null).
// Null only when memory runs out (reported).
// work, when given, receives the tree builder's step count.
xmlDocPtr parseDocument(xmlParserCtxtPtr ctxt, std::string_view bytes, const char *url,
                        const char *encoding, int options,
                        const FragmentContext *fragment = nullptr, unsigned long *work = nullptr);

// Reads a whole file ("-": standard input) into out; false when it cannot
// be read (reported through ctxt).
bool readWholeFile(xmlParserCtxtPtr ctxt, const char *filename, core::String &out);
bool readWholeFd(int fd, core::String &out);

}  // namespace tessel::html

#endif
