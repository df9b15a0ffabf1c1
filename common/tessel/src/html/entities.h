// The table of named character references and its longest-match lookup.
#ifndef TESSEL_SRC_HTML_ENTITIES_H
#define TESSEL_SRC_HTML_ENTITIES_H

#include <cstdint>
#include <string_view>

namespace tessel::html {

// One reference: its name without the ampersand (a trailing semicolon is
// part of the name), and one or two code points (second 0 when one).
struct NamedReference {
    const char *name;
    std::uint8_t length;
    char32_t first;
    char32_t second;
};

extern const NamedReference kNamedReferences[];
extern const int kNamedReferenceCount;

// The longest reference whose name starts `text` (which follows an
// ampersand), or null when none does.
const NamedReference *matchNamedReference(std::string_view text) noexcept;

}  // namespace tessel::html

#endif
