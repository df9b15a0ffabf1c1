// Reference resolution and dot-segment removal (RFC 3986 section 5.2).
#ifndef TESSEL_IO_URI_RESOLVE_H
#define TESSEL_IO_URI_RESOLVE_H

#include <cstddef>

#include "core/alloc.h"
#include "io/uri_parse.h"

namespace tessel::io {

// Removes "." and ".." segments from path[0..len) in place and returns the new
// length. An absolute path never climbs above its root; a relative one keeps
// the ".." segments it cannot resolve, so "../x" stays usable as a file name.
std::size_t removeDotSegments(char *path, std::size_t len);

// The target of ref resolved against base, written into out. Throws std::bad_alloc.
void resolveReference(const UriRef &ref, const UriRef &base, core::String &out);

// What xmlBuildURI gives, into out: uri resolved against base (null: none).
// False when either does not read as a reference; throws std::bad_alloc, so
// a caller can tell a refused allocation from a malformed reference.
bool buildUri(std::string_view uri, const char *base, core::String &out);

// The reference written back from its components (section 5.3), with the
// path given separately.
void recompose(const UriRef &ref, std::string_view path, core::String &out);

}  // namespace tessel::io

#endif
