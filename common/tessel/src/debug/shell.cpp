// The navigating shell's command loop: reads lines through the caller's
// line reader, shows the current node's path as the prompt, and runs the
// command each line names.
#include <tessel/debug.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "debug/shell.h"

namespace tessel::debug {

namespace {

// A line longer than this (it may come in many pieces from the reader) is
// refused instead of being kept in memory.
constexpr std::size_t kMaxLine = 1 << 20;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

core::String promptFor(const ShellState &state) {
    core::String p;
    if (state.node == nullptr || state.node->type == XML_DOCUMENT_NODE ||
        state.node->type == XML_HTML_DOCUMENT_NODE) {
        p = "/";
    } else {
        core::Owned<xmlChar> path(xmlGetNodePath(state.node));
        p = path != nullptr ? core::cc(path.get()) : "?";
    }
    p += " > ";
    return p;
}

// Reads one whole line: the reader hands long lines over in pieces, which
// are joined (with no prompt for the continuations). Returns false at the
// end of input; *tooLong tells that the line went over kMaxLine.
bool readLine(xmlShellReadlineFunc input, const core::String &prompt, core::String &line,
              bool *tooLong) {
    line.clear();
    *tooLong = false;
    core::String shown(prompt);
    char *piece = input(shown.data());
    if (piece == nullptr) return false;
    for (;;) {
        std::size_t n = std::strlen(piece);
        bool ended = n > 0 && piece[n - 1] == '\n';
        if (!*tooLong) {
            if (line.size() + n > kMaxLine) {
                *tooLong = true;
                line.clear();
            } else {
                try {
                    line.append(piece, n);
                } catch (...) {
                    std::free(piece);
                    throw;
                }
            }
        }
        std::free(piece);
        if (ended) return true;
        char empty[1] = {0};
        piece = input(empty);
        if (piece == nullptr) return true;
    }
}

void runLine(ShellState &state, std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() == '#') return;
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    std::string_view name = text.substr(0, end);
    std::string_view arg = trim(text.substr(end));
    for (const Command *c = kCommands; c->name != nullptr; ++c) {
        if (name == c->name) {
            c->run(state, arg);
            return;
        }
    }
    std::fprintf(state.out, "%.*s: unknown command; \"help\" lists the commands\n",
                 static_cast<int>(name.size() > 80 ? 80 : name.size()), name.data());
}

}  // namespace

}  // namespace tessel::debug

using namespace tessel;

extern "C" {

void xmlShell(xmlDocPtr doc, const char *filename, xmlShellReadlineFunc input, FILE *output) {
    FILE *out = output != nullptr ? output : stdout;
    if (doc == nullptr || input == nullptr) {
        std::fputs("shell: no document or no line reader\n", out);
        return;
    }
    debug::ShellState state;
    state.doc = doc;
    state.node = reinterpret_cast<xmlNodePtr>(doc);
    state.out = out;
    try {
        if (filename != nullptr)
            state.filename = filename;
        else if (doc->URL != nullptr)
            state.filename = core::cc(doc->URL);
        core::String line;
        while (!state.done) {
            bool tooLong = false;
            core::String prompt = debug::promptFor(state);
            if (!debug::readLine(input, prompt, line, &tooLong)) break;
            if (tooLong) {
                std::fprintf(out, "line longer than %zu bytes ignored\n", debug::kMaxLine);
                continue;
            }
            try {
                debug::runLine(state, line);
            } catch (const std::bad_alloc &) {
                std::fputs("out of memory: the command was not completed\n", out);
            }
            std::fflush(out);
        }
    } catch (const std::bad_alloc &) {
        std::fputs("out of memory: the shell ends\n", out);
    }
    if (state.loaded != nullptr) xmlFreeDoc(state.loaded);
}

}  // extern "C"
