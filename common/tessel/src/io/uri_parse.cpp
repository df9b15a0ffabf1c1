// RFC 3986 URI-reference grammar: scheme, authority (userinfo, host incl.
// IP-literals, port), path, query and fragment.
#include "io/uri_parse.h"

#include <cstddef>

#include "io/uri_chars.h"

namespace tessel::io {
namespace {

// Checks that every byte of s is allowed by `allowed` or is a pct-encoded
// triplet; the lenient mode takes any byte but NUL.
template <typename Pred>
bool checkChars(std::string_view s, UriMode mode, Pred allowed) {
    // NUL stays forbidden because it would end a copied C string early.
    if (mode == UriMode::kLenient) {
        return s.find('\0') == std::string_view::npos;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // Both digits must lie inside s: in "a%2" the '%' is at 1 and 1 + 2 reaches the size
            // 3, so it is refused.
            if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
                !isHex(static_cast<unsigned char>(s[i + 2])))
                return false;
            i += 2;
            continue;
        }
        if (!allowed(c)) return false;
    }
    return true;
}

bool isDecOctet(std::string_view s) {
    // The length cap also bounds the sum below to 999, so it cannot overflow.
    if (s.empty() || s.size() > 3) return false;
    for (char c : s)
        if (!isDigit(static_cast<unsigned char>(c))) return false;
    // "0" passes, "01" does not.
    if (s.size() > 1 && s[0] == '0') return false;
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v <= 255;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool parseAuthority(std::string_view a, UriRef &out, UriMode mode) {
    out.hasAuthority = true;
    out.authority = a;
    // The userinfo comes off first because it may hold a colon. "u:p@h:80" gives user "u:p", then
    // host "h" and port "80"; searching for the colon first would split at "u".
    std::size_t at = a.find('@');
    if (at != std::string_view::npos) {
        out.hasUser = true;
        out.user = a.substr(0, at);
        if (!checkChars(out.user, mode, [](unsigned char c) {
                return isUnreserved(c) || isSubDelim(c) || c == ':';
            }))
            return false;
        a.remove_prefix(at + 1);
    }
    std::string_view rest;
    if (!a.empty() && a[0] == '[') {
        // The closing bracket is found before any port colon, since the address has colons of its
        // own. In "[::1]:80" it is at 4, so the host is the 3 characters "::1" and rest is ":80".
        std::size_t close = a.find(']');
        if (close == std::string_view::npos) return false;
        out.host = a.substr(1, close - 1);
        out.hostLiteral = true;
        if (mode == UriMode::kStrict && !isIPv6Address(out.host) && !isIPvFuture(out.host))
            return false;
        rest = a.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
    } else {
        std::size_t colon = a.find(':');
        out.host = a.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : a.substr(colon);
        // reg-name = *( unreserved / pct-encoded / sub-delims )
        if (!checkChars(out.host, mode,
                        [](unsigned char c) { return isUnreserved(c) || isSubDelim(c); }))
            return false;
        // The strict check above already refuses '@'; the lenient one lets it through, so "a@b@c",
        // whose host would be "b@c", is refused here.
        if (mode == UriMode::kLenient && out.host.find('@') != std::string_view::npos) return false;
    }
    if (!rest.empty()) {
        out.hasPort = true;
        // rest starts with the colon. An empty port is accepted, and digits are checked here
        // without a limit on the value.
        out.port = rest.substr(1);
        for (char c : out.port)
            if (!isDigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

// IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view s) {
    // The shortest form has four characters, such as "v1.a".
    if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
    std::size_t i = 1;
    while (i < s.size() && isHex(static_cast<unsigned char>(s[i]))) ++i;
    if (i == 1 || i >= s.size() || s[i] != '.') return false;
    ++i;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
}

bool isIPv4Address(std::string_view s) {
    for (int part = 0; part < 4; ++part) {
        std::size_t dot = s.find('.');
        if (part < 3 && dot == std::string_view::npos) return false;
        // The fourth part takes all that is left, so "1.2.3.4.5" fails on "4.5".
        std::string_view octet = part < 3 ? s.substr(0, dot) : s;
        if (!isDecOctet(octet)) return false;
        if (part < 3) s.remove_prefix(dot + 1);
    }
    return true;
}

// IPv6address per RFC 3986 section 3.2.2: eight h16 groups, one "::" standing
// for one or more zero groups, and an IPv4 address in place of the last two.
bool isIPv6Address(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    int groups = 0;
    bool elided = false;
    // A leading colon is valid only as part of "::", and "::" alone is a complete address.
    if (n >= 2 && s[0] == ':' && s[1] == ':') {
        elided = true;
        i = 2;
        if (i == n) return true;
    } else if (n == 0 || s[0] == ':') {
        return false;
    }
    while (true) {
        // Reads up to five hex digits, one more than a group may have, so that an overlong group
        // shows up as len 5 and is refused below.
        std::size_t start = i;
        while (i < n && i - start < 5 && isHex(static_cast<unsigned char>(s[i]))) ++i;
        if (i < n && s[i] == '.') {
            if (!isIPv4Address(s.substr(start))) return false;
            groups += 2;
            break;
        }
        std::size_t len = i - start;
        if (len == 0 || len > 4) return false;
        ++groups;
        if (i == n) break;
        if (s[i] != ':') return false;
        ++i;
        // A second "::" would leave the number of zero groups in each undetermined. An address may
        // end in "::", as in "1::", but not in a single colon.
        if (i < n && s[i] == ':') {
            if (elided) return false;
            elided = true;
            ++i;
            if (i == n) break;
        } else if (i == n) {
            return false;
        }
    }
    // "::" stands for at least one group, so at most seven may be written beside it; without it
    // all eight are needed.
    return elided ? groups <= 7 : groups == 8;
}

// URI-reference = URI / relative-ref
// URI           = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
// relative-ref  = relative-part [ "?" query ] [ "#" fragment ]
bool parseUriRef(std::string_view s, UriRef &out, UriMode mode) {
    // Clears what an earlier attempt left behind, as a failed parse returns with out partly filled
    // and parseUriRefTolerant then parses into the same object.
    out = UriRef{};
    if (std::size_t n = schemeLength(s); n > 0) {
        out.hasScheme = true;
        out.scheme = s.substr(0, n);
        s.remove_prefix(n + 1);
    }
    // The fragment is cut off before the query because it may contain '?': "a#b?c" has the
    // fragment "b?c" and no query.
    if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
        out.hasFragment = true;
        out.fragment = s.substr(hash + 1);
        s = s.substr(0, hash);
        // fragment = *( pchar / "/" / "?" )
        if (!checkChars(out.fragment, mode,
                        [](unsigned char c) { return isPchar(c) || c == '/' || c == '?'; }))
            return false;
    }
    // The first '?' ends the path; later ones belong to the query.
    if (std::size_t q = s.find('?'); q != std::string_view::npos) {
        out.hasQuery = true;
        out.query = s.substr(q + 1);
        s = s.substr(0, q);
        if (!checkChars(out.query, mode,
                        [](unsigned char c) { return isPchar(c) || c == '/' || c == '?'; }))
            return false;
    }
    if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
        s.remove_prefix(2);
        // Query and fragment are already gone, so only a slash can end the authority. The path
        // keeps that slash, or is empty when there is none.
        std::size_t slash = s.find('/');
        if (!parseAuthority(s.substr(0, slash), out, mode)) return false;
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    out.path = s;
    if (!checkChars(out.path, mode, [](unsigned char c) { return isPchar(c) || c == '/'; }))
        return false;
    // path-noscheme: without a scheme, a colon in the first segment would be
    // read as one.
    if (mode == UriMode::kStrict && !out.hasScheme && !out.hasAuthority) {
        // "1a:b" has no valid scheme and is refused, while "./1a:b" passes because its slash comes
        // before the colon. With no slash, find returns npos, so a colon anywhere in the path
        // counts.
        std::size_t colon = out.path.find(':');
        if (colon != std::string_view::npos && colon < out.path.find('/')) return false;
    }
    return true;
}

}  // namespace tessel::io
