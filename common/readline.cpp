// The console line reader: one fgets per call into a fixed buffer, the line
// handed back as a malloc'd copy.
#include "readline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" char *xmlShellReadline(char *prompt) {
    char line[501];
    if (prompt != nullptr) std::fprintf(stdout, "%s", prompt);
    if (std::fgets(line, 500, stdin) == nullptr) return nullptr;
    line[500] = 0;
    std::size_t len = std::strlen(line);
    // The caller releases the line with free, so it comes from malloc and
    // not from the library's memory functions.
    char *copy = static_cast<char *>(std::malloc(len + 1));
    if (copy != nullptr) std::memcpy(copy, line, len + 1);
    return copy;
}
