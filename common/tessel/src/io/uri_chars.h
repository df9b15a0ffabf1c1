// Character classes of RFC 3986 as a byte table, shared by the URI parser and escapers.
#ifndef TESSEL_IO_URI_CHARS_H
#define TESSEL_IO_URI_CHARS_H

#include <array>
#include <cstdint>
#include <string_view>

namespace tessel::io {

enum UriClass : std::uint8_t {
    kAlpha = 1,           // ALPHA
    kDigit = 2,           // DIGIT
    kUnreservedMark = 4,  // "-" "." "_" "~"
    kSubDelim = 8,        // "!" "$" "&" "'" "(" ")" "*" "+" "," ";" "="
    kGenDelim = 16,       // ":" "/" "?" "#" "[" "]" "@"
    kHex = 32,            // HEXDIG
    kSchemeMark = 64      // "+" "-" "." (allowed after the first letter of a scheme)
};

constexpr std::array<std::uint8_t, 256> makeUriTable() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kAlpha;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kAlpha;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kDigit | kHex;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHex;
    for (char c : std::string_view("-._~")) t[static_cast<unsigned char>(c)] |= kUnreservedMark;
    for (char c : std::string_view("!$&'()*+,;=")) t[static_cast<unsigned char>(c)] |= kSubDelim;
    for (char c : std::string_view(":/?#[]@")) t[static_cast<unsigned char>(c)] |= kGenDelim;
    for (char c : std::string_view("+-.")) t[static_cast<unsigned char>(c)] |= kSchemeMark;
    return t;
}

inline constexpr std::array<std::uint8_t, 256> kUriTable = makeUriTable();

inline constexpr bool hasClass(unsigned char c, unsigned mask) {
    return (kUriTable[c] & mask) != 0;
}
inline constexpr bool isAlpha(unsigned char c) {
    return hasClass(c, kAlpha);
}
inline constexpr bool isDigit(unsigned char c) {
    return hasClass(c, kDigit);
}
inline constexpr bool isHex(unsigned char c) {
    return hasClass(c, kHex);
}
inline constexpr bool isUnreserved(unsigned char c) {
    return hasClass(c, kAlpha | kDigit | kUnreservedMark);
}
inline constexpr bool isSubDelim(unsigned char c) {
    return hasClass(c, kSubDelim);
}
inline constexpr bool isReserved(unsigned char c) {
    return hasClass(c, kSubDelim | kGenDelim);
}
inline constexpr bool isSchemeChar(unsigned char c) {
    return hasClass(c, kAlpha | kDigit | kSchemeMark);
}
// pchar without the pct-encoded alternative.
inline constexpr bool isPchar(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

inline constexpr int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// True when s[i] starts a pct-encoded triplet ("%" HEXDIG HEXDIG).
inline constexpr bool isPctTriplet(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && s[i] == '%' && isHex(static_cast<unsigned char>(s[i + 1])) &&
           isHex(static_cast<unsigned char>(s[i + 2]));
}

// Length of the scheme at the start of s (the text before ':'), 0 when s does
// not start with one.
inline constexpr std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !isAlpha(static_cast<unsigned char>(s[0]))) return 0;
    std::size_t i = 1;
    while (i < s.size() && isSchemeChar(static_cast<unsigned char>(s[i]))) ++i;
    return (i < s.size() && s[i] == ':') ? i : 0;
}

}  // namespace tessel::io

#endif
