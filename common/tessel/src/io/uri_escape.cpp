// Percent-encoding and decoding of URI text, and the public escaping functions.
#include "io/uri_escape.h"

#include <tessel/uri.h>

#include <cstring>
#include <new>

#include "io/text_out.h"
#include "io/uri_chars.h"

namespace tessel::io {
namespace {

// Converts bytes to %XX and back, for the URI record code and for C callers. The append functions
// add to a core::String and let std::bad_alloc through, whereas the C functions catch it and
// return null. The escapers differ mainly in how they treat '%': appendEscaped encodes each one,
// xmlURIEscapeStr does so unless its list holds '%', and xmlURIEscape keeps those that begin a
// valid triplet.
void appendPct(core::String &out, unsigned char c) {
    out.push_back('%');
    // High four bits first: 0xE9 gives 14 and 9, written "%E9".
    out.push_back(kHexUpper[c >> 4]);
    out.push_back(kHexUpper[c & 15]);
}

}  // namespace

void appendEscaped(core::String &out, std::string_view s, KeepFn keep) {
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        // The '%' test holds whatever keep says, so "50% a" becomes "50%25%20a" with the path set.
        if (c != '%' && keep(c))
            out.push_back(ch);
        else
            appendPct(out, c);
    }
}

void appendUnescaped(core::String &out, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isPctTriplet(s, i)) {
            out.push_back(static_cast<char>(hexValue(static_cast<unsigned char>(s[i + 1])) * 16 +
                                            hexValue(static_cast<unsigned char>(s[i + 2]))));
            // Skipping the digits makes this a single pass: "%2541" yields "%41", which is not
            // decoded again.
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
}

// '@' is refused because the parser ends the userinfo at the first one.
bool keepInUserinfo(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':';
}
// ':' is refused because it would start the port.
bool keepInHost(unsigned char c) {
    return isUnreserved(c) || isSubDelim(c);
}
// '?' and '#' are refused, as either would end the path.
bool keepInPath(unsigned char c) {
    return isPchar(c) || c == '/';
}
bool keepInQuery(unsigned char c) {
    return isPchar(c) || c == '/' || c == '?';
}
// For the first segment of a reference with neither scheme nor authority.
bool keepInSegmentNoColon(unsigned char c) {
    return c != ':' && keepInPath(c);
}

}  // namespace tessel::io

using tessel::core::String;
using namespace tessel::io;

extern "C" {

xmlChar *xmlURIEscapeStr(const xmlChar *str, const xmlChar *list) {
    if (str == nullptr) return nullptr;
    try {
        std::string_view s(reinterpret_cast<const char *>(str));
        // A null list adds nothing, leaving just the unreserved characters unescaped.
        std::string_view extra = viewOf(reinterpret_cast<const char *>(list));
        String out;
        out.reserve(s.size());
        for (char ch : s) {
            auto c = static_cast<unsigned char>(ch);
            if (isUnreserved(c) || extra.find(ch) != std::string_view::npos)
                out.push_back(ch);
            else
                appendPct(out, c);
        }
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Keeps every character a URI may hold as written, including the delimiters
// and existing %XX escapes, so escaping twice changes nothing.
xmlChar *xmlURIEscape(const xmlChar *str) {
    if (str == nullptr) return nullptr;
    try {
        std::string_view s(reinterpret_cast<const char *>(str));
        String out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            auto c = static_cast<unsigned char>(s[i]);
            // "a%20b%" becomes "a%20b%25": the last '%' starts no triplet, so it is encoded.
            bool keep = c == '%' ? isPctTriplet(s, i) : (isUnreserved(c) || isReserved(c));
            if (keep)
                out.push_back(s[i]);
            else
                appendPct(out, c);
        }
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *xmlURIUnescapeString(const char *str, int len, char *target) {
    if (str == nullptr) return nullptr;
    // A len of zero or less means the whole string; a positive one is an upper bound that an
    // earlier NUL cuts short. A caller's target needs room for n + 1 bytes, and a null target gets
    // a block to be freed with xmlFree.
    std::size_t n = len <= 0 ? std::strlen(str) : strnlen(str, static_cast<std::size_t>(len));
    char *out = target;
    if (out == nullptr) {
        out = static_cast<char *>(xmlMalloc(n + 1));
        if (out == nullptr) return nullptr;
    }
    // Decoding never lengthens the text, so it may run in place (target == str).
    std::string_view s(str, n);
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The view ends at n, so a triplet cut by len is copied undecoded: "%41" with len 2 gives
        // "%4".
        if (isPctTriplet(s, i)) {
            out[o++] = static_cast<char>(hexValue(static_cast<unsigned char>(s[i + 1])) * 16 +
                                         hexValue(static_cast<unsigned char>(s[i + 2])));
            i += 2;
        } else {
            out[o++] = s[i];
        }
    }
    out[o] = '\0';
    return out;
}

}  // extern "C"
