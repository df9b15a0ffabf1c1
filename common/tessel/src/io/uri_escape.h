// Percent-encoding helpers shared by the URI writer, resolver and path conversions.
#ifndef TESSEL_IO_URI_ESCAPE_H
#define TESSEL_IO_URI_ESCAPE_H

#include <string_view>

#include "core/alloc.h"

namespace tessel::io {

using KeepFn = bool (*)(unsigned char);

// Appends s with every byte that `keep` refuses written as %XX; a '%' is
// always escaped, since s is taken as unescaped text. Throws std::bad_alloc.
void appendEscaped(core::String &out, std::string_view s, KeepFn keep);

// Appends s with each %XX triplet decoded; a '%' not followed by two hex
// digits is kept as written. Throws std::bad_alloc.
void appendUnescaped(core::String &out, std::string_view s);

// The byte sets of the components when written back.
bool keepInUserinfo(unsigned char c);
bool keepInHost(unsigned char c);
bool keepInPath(unsigned char c);
bool keepInQuery(unsigned char c);  // also for fragments
bool keepInSegmentNoColon(unsigned char c);

}  // namespace tessel::io

#endif
