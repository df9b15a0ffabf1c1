// Telling local file names from URLs: plain paths, "-", file: URIs and other schemes.
#ifndef TESSEL_IO_LOCAL_NAMES_H
#define TESSEL_IO_LOCAL_NAMES_H

#include <string_view>

#include "core/alloc.h"

namespace tessel::io {

enum class NameKind {
    kPath,         // a plain file path, used as written
    kStdio,        // "-": standard input or output
    kFileUri,      // a file: URI naming a local file (path decoded)
    kRemote,       // a scheme that needs the network (http, https, ftp, ...)
    kForeignFile,  // a file: URI naming another host, or not a usable path
    kOtherScheme   // another scheme (may still be a local name with a colon)
};

struct LocalName {
    NameKind kind = NameKind::kPath;
    core::String path;  // the local path for kPath, kFileUri
    std::string_view scheme;
};

// Classifies name and extracts its local path. Throws std::bad_alloc.
void classifyName(std::string_view name, LocalName &out);

}  // namespace tessel::io

#endif
