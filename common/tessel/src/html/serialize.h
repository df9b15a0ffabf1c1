// The HTML serialisation of a tree into UTF-8 text.
#ifndef TESSEL_SRC_HTML_SERIALIZE_H
#define TESSEL_SRC_HTML_SERIALIZE_H

#include <tessel/tree.h>

#include "core/alloc.h"

namespace tessel::html {

struct SerializeOptions {
    bool format = false;            // indent block-level structure
    const char *charset = nullptr;  // declared in a meta element of head, when set
};

// Appends node (a document, element or other node) and its subtree in HTML
// syntax. Throws std::bad_alloc when memory runs out.
void serializeNode(xmlNodePtr node, const SerializeOptions &opts, core::String &out);

}  // namespace tessel::html

#endif
