// The navigating shell's state and commands, shared by its command loop
// and its command table.
#ifndef TESSEL_SRC_DEBUG_SHELL_H
#define TESSEL_SRC_DEBUG_SHELL_H

#include <tessel/debug.h>

#include <cstdio>
#include <string_view>

#include "core/alloc.h"

namespace tessel::debug {

// A prefix bound by setns or setrootns for the XPath-based commands.
struct Binding {
    core::XString prefix;
    core::XString uri;
};

struct ShellState {
    xmlDocPtr doc = nullptr;      // the document worked on
    xmlDocPtr loaded = nullptr;   // a document the shell read itself (freed by it)
    xmlNodePtr node = nullptr;    // the current node (the document itself at the top)
    core::String filename;        // where save writes by default
    FILE *out = stdout;
    core::Vector<Binding> bindings;
    bool done = false;
};

// One command: its name, how to use it, what it does, and the code that
// runs it with the rest of the line (trimmed).
struct Command {
    const char *name;
    const char *usage;
    const char *help;
    void (*run)(ShellState &state, std::string_view arg);
};

// The command table, ended by an entry with a null name.
extern const Command kCommands[];

// Finds the node arg names, relative to the current node: "/" the
// document, "." the current node, ".." its parent, anything else an XPath
// expression that must select exactly one node. Prints why on failure and
// returns null. An empty arg is the current node.
xmlNodePtr resolvePath(ShellState &state, std::string_view arg, const char *command);

}  // namespace tessel::debug

#endif
