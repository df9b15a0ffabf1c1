// The xmlURI record: creating, parsing into it, freeing and writing it back.
#include <tessel/error.h>
#include <tessel/uri.h>

#include <charconv>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "io/text_out.h"
#include "io/uri_escape.h"
#include "io/uri_parse.h"

namespace tessel::io {
namespace {

// Turns URI text into an xmlURI record of separately allocated strings and writes such a record
// back as text. Parsing splits the text into views that fillUri copies into the record, decoding
// %XX on the way unless the raw bit in cleanup is set. xmlSaveUri reads the same bit to decide
// whether components need escaping again, so the bit has to match the form in which the strings
// are stored. The C functions turn std::bad_alloc into a return value, while parseUriOrThrow turns
// the out-of-memory code back into an exception.
constexpr int kRawBit = 2;

// Resets the strings and the port but leaves cleanup alone. Each pointer is nulled after its free,
// so clearing the same record again, as a failed parse followed by xmlFreeURI does, frees nothing
// twice.
void clearUri(xmlURIPtr uri) {
    char **fields[] = {&uri->scheme, &uri->opaque, &uri->authority, &uri->server,   &uri->user,
                       &uri->path,   &uri->query,  &uri->fragment,  &uri->query_raw};
    for (char **f : fields) {
        if (*f != nullptr) xmlFree(*f);
        *f = nullptr;
    }
    uri->port = 0;
}

// Raw keeps "a%2Fb" as written; otherwise it is decoded to "a/b".
char *component(std::string_view s, bool raw) {
    if (raw) return copyOutChars(s);
    core::String out;
    appendUnescaped(out, s);
    return copyOutChars(out);
}

// Fills uri from a parsed reference; false when a copy was refused or the
// port does not fit.
bool fillUri(xmlURIPtr uri, const UriRef &ref, bool raw) {
    if (ref.hasPort && !ref.port.empty()) {
        int port = 0;
        auto [end, ec] = std::from_chars(ref.port.data(), ref.port.data() + ref.port.size(), port);
        if (ec != std::errc() || end != ref.port.data() + ref.port.size()) return false;
        uri->port = port;
    } else {
        // A colon without digits, as in "//h:", is stored as -1 so that xmlSaveUri can write the
        // bare colon back; 0 stands for no port.
        uri->port = ref.hasPort ? -1 : 0;
    }
    // The string fields must be null on entry, since they are overwritten without a free. On
    // failure, the copies made so far stay in the record for the caller to clear.
    if (ref.hasScheme && (uri->scheme = copyOutChars(ref.scheme)) == nullptr) return false;
    if (ref.hasUser && (uri->user = component(ref.user, raw)) == nullptr) return false;
    if (ref.hasAuthority && (uri->server = component(ref.host, raw)) == nullptr) return false;
    if (!ref.path.empty() && (uri->path = component(ref.path, raw)) == nullptr) return false;
    if (ref.hasQuery) {
        // The query is also kept undecoded: "a=b%26c" decodes to "a=b&c", from which the original
        // could not be rebuilt.
        if ((uri->query_raw = copyOutChars(ref.query)) == nullptr) return false;
        if ((uri->query = component(ref.query, raw)) == nullptr) return false;
    }
    if (ref.hasFragment && (uri->fragment = component(ref.fragment, raw)) == nullptr) return false;
    uri->cleanup = raw ? kRawBit : 0;
    return true;
}

void appendComponent(core::String &out, const char *s, bool raw, KeepFn keep) {
    if (raw)
        out.append(s);
    else
        appendEscaped(out, s, keep);
}

}  // namespace

xmlURIPtr parseUriOrThrow(const char *str) {
    xmlURIPtr uri = xmlCreateURI();
    if (uri == nullptr) throw std::bad_alloc();
    int rc = xmlParseURIReference(uri, str);
    if (rc == 0) return uri;
    // Freed before either exit, so the throw below does not leak the record.
    xmlFreeURI(uri);
    if (rc == XML_ERR_NO_MEMORY) throw std::bad_alloc();
    return nullptr;
}

}  // namespace tessel::io

using namespace tessel::io;

extern "C" {

xmlURIPtr xmlCreateURI(void) {
    auto *uri = static_cast<xmlURIPtr>(xmlMalloc(sizeof(xmlURI)));
    if (uri == nullptr) return nullptr;
    // All zero means null strings, no port and the raw bit off, the state that clearUri and
    // fillUri rely on.
    std::memset(uri, 0, sizeof(*uri));
    return uri;
}

void xmlFreeURI(xmlURIPtr uri) {
    if (uri == nullptr) return;
    clearUri(uri);
    xmlFree(uri);
}

int xmlParseURIReference(xmlURIPtr uri, const char *str) {
    if (uri == nullptr || str == nullptr) return -1;
    // The mode comes from the record itself, so it has to be set before the call. str must not
    // point into one of uri's own strings, because they are freed before the text is parsed.
    bool raw = (uri->cleanup & kRawBit) != 0;
    clearUri(uri);
    UriRef ref;
    if (!parseUriRef(str, ref, UriMode::kStrict)) return XML_URI_SYNTAX;
    try {
        if (fillUri(uri, ref, raw)) return 0;
    } catch (const std::bad_alloc &) {
    }
    // Reached both when fillUri returns false and when it throws, so a half-filled record is never
    // left behind.
    clearUri(uri);
    return XML_ERR_NO_MEMORY;
}

xmlURIPtr xmlParseURIRaw(const char *str, int raw) {
    if (str == nullptr) return nullptr;
    xmlURIPtr uri = xmlCreateURI();
    if (uri == nullptr) return nullptr;
    // Set before parsing because xmlParseURIReference takes its mode from this bit.
    if (raw) uri->cleanup |= kRawBit;
    if (xmlParseURIReference(uri, str) != 0) {
        xmlFreeURI(uri);
        return nullptr;
    }
    return uri;
}

xmlURIPtr xmlParseURI(const char *str) {
    return xmlParseURIRaw(str, 0);
}

// Components hold unescaped text unless the record was parsed raw, so they
// are escaped here with the set each position allows.
xmlChar *xmlSaveUri(xmlURIPtr uri) {
    if (uri == nullptr) return nullptr;
    try {
        // Raw strings are appended as they are; escaping them again would turn "%20" into "%2520".
        const bool raw = (uri->cleanup & kRawBit) != 0;
        tessel::core::String out;
        if (uri->scheme != nullptr) {
            out.append(uri->scheme);
            out.push_back(':');
        }
        const bool authority = uri->server != nullptr || uri->user != nullptr || uri->port != 0;
        if (authority) {
            out.append("//");
            if (uri->user != nullptr) {
                appendComponent(out, uri->user, raw, keepInUserinfo);
                out.push_back('@');
            }
            if (uri->server != nullptr) {
                // Only an address goes between brackets; a name that holds a
                // colon (unescaped from %3A) must keep it escaped, or the
                // text would read back as a port or not at all.
                std::string_view host(uri->server);
                if (host.find(':') != std::string_view::npos &&
                    (isIPv6Address(host) || isIPvFuture(host))) {
                    out.push_back('[');
                    out.append(uri->server);
                    out.push_back(']');
                } else {
                    appendComponent(out, uri->server, raw, keepInHost);
                }
            }
            if (uri->port > 0) {
                // A positive int has at most 10 digits here, so 16 bytes suffice and the
                // conversion cannot fail.
                char digits[16];
                auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), uri->port);
                (void)ec;
                out.push_back(':');
                out.append(digits, end);
            } else if (uri->port == -1) {
                out.push_back(':');
            }
        }
        if (uri->path != nullptr) {
            std::string_view path(uri->path);
            // Without the slash, a path such as "a" would run into the host or port before it.
            if (authority && !path.empty() && path[0] != '/') out.push_back('/');
            // Without an authority a path starting "//" would be read as one.
            if (!authority && path.size() >= 2 && path[0] == '/' && path[1] == '/')
                out.append("/.");
            if (raw) {
                out.append(path);
            } else if (uri->scheme == nullptr && !authority) {
                // A colon in the first segment would be read as a scheme.
                std::size_t slash = path.find('/');
                // With path "a:b/c:d" the first segment becomes "a%3Ab" and the rest stays "/c:d";
                // without a slash the whole path counts as the first segment.
                appendEscaped(out, path.substr(0, slash), keepInSegmentNoColon);
                if (slash != std::string_view::npos)
                    appendEscaped(out, path.substr(slash), keepInPath);
            } else {
                appendEscaped(out, path, keepInPath);
            }
        }
        // The undecoded query wins when both are set, so a change to query alone does not show in
        // the output until query_raw is cleared.
        if (uri->query_raw != nullptr) {
            out.push_back('?');
            out.append(uri->query_raw);
        } else if (uri->query != nullptr) {
            out.push_back('?');
            appendComponent(out, uri->query, raw, keepInQuery);
        }
        if (uri->fragment != nullptr) {
            out.push_back('#');
            appendComponent(out, uri->fragment, raw, keepInQuery);
        }
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // extern "C"
