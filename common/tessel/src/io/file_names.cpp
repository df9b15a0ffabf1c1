// Questions about local file names: whether one exists, and its directory part.
#include <sys/stat.h>
#include <tessel/io.h>

#include <string_view>

#include "io/text_out.h"

extern "C" {

// Anything that exists and is not a directory counts as a file, so devices
// and pipes (/dev/stdin, process substitution) can be read as documents.
int xmlCheckFilename(const char *path) {
    if (path == nullptr || *path == 0) return 0;
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

char *xmlParserGetDirectory(const char *filename) {
    if (filename == nullptr) return nullptr;
    std::string_view name(filename);
    std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return nullptr;
    return tessel::io::copyOutChars(name.substr(0, slash + 1));
}

}  // extern "C"
