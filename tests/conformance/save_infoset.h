// A text rendering of a document's information set, for comparing a tree with its re-parsed output.
#ifndef TESSEL_TEST_CONFORMANCE_SAVE_INFOSET_H
#define TESSEL_TEST_CONFORMANCE_SAVE_INFOSET_H

#include <string>

#include <tessel/tree.h>

namespace saveconf {

enum class Blanks {
    Keep,  // every text node counts
    // White space-only text in elements that hold no other character data is
    // dropped: that is where indenting puts it.
    DropIndentation,
};

// One line per item: the XML declaration's version and standalone, the
// document type declaration with its internal-subset declarations
// (notations sorted, the others in document order), then every node in
// document order with namespace names, prefixes, namespace declarations,
// attributes (sorted by namespace name and local name), merged text,
// CDATA sections, entity references, comments and processing instructions.
// Walks the tree without recursion.
std::string infoset(xmlDocPtr doc, Blanks blanks = Blanks::Keep);

// The first line where two renderings differ, with a little context, for
// failure messages.
std::string firstDifference(const std::string &a, const std::string &b);

}  // namespace saveconf

#endif
