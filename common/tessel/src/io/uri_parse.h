// Splitting a URI reference into its RFC 3986 components, without copying.
#ifndef TESSEL_IO_URI_PARSE_H
#define TESSEL_IO_URI_PARSE_H

#include <string_view>

#include <tessel/uri.h>

namespace tessel::io {

// The components of a URI reference as views into the parsed text. Each
// has* flag tells a defined (possibly empty) component from an absent one,
// which resolution must tell apart ("http://a" vs "http:", "?" vs nothing).
struct UriRef {
    bool hasScheme = false;
    std::string_view scheme;
    bool hasAuthority = false;
    std::string_view authority;  // userinfo@host:port as written
    bool hasUser = false;
    std::string_view user;
    std::string_view host;     // without the brackets of an IP-literal
    bool hostLiteral = false;  // host was written as [..]
    bool hasPort = false;
    std::string_view port;  // digits, may be empty
    std::string_view path;
    bool hasQuery = false;
    std::string_view query;
    bool hasFragment = false;
    std::string_view fragment;
};

enum class UriMode {
    kStrict,  // exactly the RFC 3986 grammar
    kLenient  // also bytes a URI may not hold (spaces, non-ASCII, stray '%'):
              // for names written by hand, such as file paths used as bases
};

// Parses s as a URI-reference; false when it is not one.
[[nodiscard]] bool parseUriRef(std::string_view s, UriRef &out, UriMode mode);

// Parses str (strictly) into a new record the caller frees with xmlFreeURI;
// null when str is not a URI reference. Throws std::bad_alloc when memory
// runs out, so that callers never take that for a fault of the text.
[[nodiscard]] xmlURIPtr parseUriOrThrow(const char *str);

// Strict first, lenient as a fallback.
[[nodiscard]] inline bool parseUriRefTolerant(std::string_view s, UriRef &out) {
    return parseUriRef(s, out, UriMode::kStrict) || parseUriRef(s, out, UriMode::kLenient);
}

[[nodiscard]] bool isIPv6Address(std::string_view s);
[[nodiscard]] bool isIPv4Address(std::string_view s);
// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
[[nodiscard]] bool isIPvFuture(std::string_view s);

}  // namespace tessel::io

#endif
