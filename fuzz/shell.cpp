// Fuzz target: navigating-shell sessions over a parsed document, the commands taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xpath.h>

#include "fuzz_common.h"

namespace {

// The session's lines; only the run in progress reads them.
std::string gScript;
size_t gPos = 0;

bool touchesFiles(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    for (const char *word : {"write", "save", "load", "validate"})
        if (line.substr(0, std::strlen(word)) == word) return true;
    return false;
}

// Hands out the script in pieces of at most 499 bytes, as the console
// reader does; lines that would read or write files become blank.
char *scriptReader(char *) {
    if (gPos >= gScript.size()) return nullptr;
    size_t end = gScript.find('\n', gPos);
    end = end == std::string::npos ? gScript.size() : end + 1;
    if (end - gPos > 499) end = gPos + 499;
    std::string_view line(gScript.data() + gPos, end - gPos);
    bool skip = touchesFiles(line);
    gPos = end;
    char *copy = static_cast<char *>(std::malloc(line.size() + 1));
    if (copy == nullptr) return nullptr;
    if (skip) {
        copy[0] = '\n';
        copy[1] = 0;
    } else {
        std::memcpy(copy, line.data(), line.size());
        copy[line.size()] = 0;
    }
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    size_t nul = in.find('\0');
    if (nul == std::string_view::npos) return 0;
    std::FILE *out = fuzzxml::devNull();
    if (out == nullptr) return 0;
    xmlDocPtr doc = xmlReadMemory(in.data(), static_cast<int>(nul), "fuzz.xml", nullptr,
                                  fuzzxml::optionsFrom(data, size));
    if (doc == nullptr) return 0;
    gScript.assign(in.substr(nul + 1));
    gPos = 0;
    xmlXPathOrderDocElems(doc);
    xmlShell(doc, "fuzz.xml", scriptReader, out);
    xmlFreeDoc(doc);
    return 0;
}
