// Copying built text out of the module into blocks the caller frees with xmlFree.
#ifndef TESSEL_IO_TEXT_OUT_H
#define TESSEL_IO_TEXT_OUT_H

#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <cstring>
#include <string_view>

namespace tessel::io {

// A NUL-terminated copy from xmlMalloc, or null when refused.
inline char *copyOutChars(std::string_view s) noexcept {
    auto *p = static_cast<char *>(xmlMalloc(s.size() + 1));
    if (p == nullptr) return nullptr;
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

inline xmlChar *copyOut(std::string_view s) noexcept {
    return reinterpret_cast<xmlChar *>(copyOutChars(s));
}

inline std::string_view viewOf(const char *s) noexcept {
    return s == nullptr ? std::string_view() : std::string_view(s);
}

}  // namespace tessel::io

#endif
