// Plugs DTD validation into parsing: a validating parse hands its finished
// tree to the validator through the parser's hook table.
#include <tessel/valid.h>

#include "parser/internal.h"

namespace tessel::valid {
int validateParsedTree(xmlParserCtxtPtr ctxt, xmlDocPtr doc);
}

namespace {

// Installed once when the library is linked in; the object is whole-archive
// linked into every program so the hook cannot be left out.
struct InstallHook {
    InstallHook() { tessel::parser::hooks().validateDocument = tessel::valid::validateParsedTree; }
} installHook;

}  // namespace
