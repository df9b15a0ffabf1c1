// Resolving references against a base, building relative references, and
// removing dot segments.
#include "io/uri_resolve.h"

#include <tessel/uri.h>

#include <cstring>
#include <new>

#include "core/error_internal.h"
#include "io/text_out.h"

namespace tessel::io {
namespace {

void removeDots(core::String &path) {
    path.resize(removeDotSegments(path.data(), path.size()));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Works segment by segment over the same storage: the output never runs
// ahead of the input, so no second buffer is needed.
std::size_t removeDotSegments(char *p, std::size_t n) {
    std::size_t in = 0, out = 0, root = 0;
    if (n > 0 && p[0] == '/') {
        in = out = root = 1;
    }
    while (in < n) {
        std::size_t end = in;
        while (end < n && p[end] != '/') ++end;
        const bool last = end == n;
        std::string_view seg(p + in, end - in);
        if (seg == ".") {
            // nothing to write; the output already ends after a '/'
        } else if (seg == "..") {
            // The output is root, then "segment/" pairs; find the last pair.
            bool popped = false;
            if (out > root) {
                std::size_t prev = out - 1;  // the '/' ending the last segment
                std::size_t start = prev;
                while (start > root && p[start - 1] != '/') --start;
                std::string_view top(p + start, prev - start);
                if (top != ".." || root == 1) {
                    out = start;
                    popped = true;
                }
            }
            if (!popped && root == 0) {
                // A relative path keeps what it cannot climb out of.
                p[out++] = '.';
                p[out++] = '.';
                if (!last) p[out++] = '/';
            }
        } else {
            if (out != in) std::memmove(p + out, p + in, seg.size());
            out += seg.size();
            if (!last) p[out++] = '/';
        }
        in = last ? n : end + 1;
    }
    if (out < n) p[out] = '\0';
    return out;
}

void recompose(const UriRef &ref, std::string_view path, core::String &out) {
    if (ref.hasScheme) {
        out.append(ref.scheme);
        out.push_back(':');
    }
    if (ref.hasAuthority) {
        out.append("//");
        out.append(ref.authority);
    } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
        // Without an authority a path starting "//" (as removing "/./" or
        // "/../" can leave) would read as one.
        out.append("/.");
    }
    out.append(path);
    if (ref.hasQuery) {
        out.push_back('?');
        out.append(ref.query);
    }
    if (ref.hasFragment) {
        out.push_back('#');
        out.append(ref.fragment);
    }
}

// RFC 3986 section 5.2.2, strict (a reference with a scheme is taken as is,
// even when the base has the same scheme).
void resolveReference(const UriRef &r, const UriRef &b, core::String &out) {
    UriRef t;
    core::String path;
    if (r.hasScheme) {
        t = r;
        path.assign(r.path);
        removeDots(path);
    } else {
        if (r.hasAuthority) {
            t = r;
            path.assign(r.path);
            removeDots(path);
        } else {
            if (r.path.empty()) {
                path.assign(b.path);
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    path.assign(r.path);
                } else {
                    // section 5.2.3, merge
                    if (b.hasAuthority && b.path.empty()) {
                        path.push_back('/');
                    } else {
                        std::size_t slash = b.path.rfind('/');
                        if (slash != std::string_view::npos)
                            path.assign(b.path.substr(0, slash + 1));
                    }
                    path.append(r.path);
                }
                removeDots(path);
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = b.hasAuthority;
            t.authority = b.authority;
        }
        t.hasScheme = b.hasScheme;
        t.scheme = b.scheme;
    }
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    // A relative target whose first segment holds a colon would read as a scheme.
    if (!t.hasScheme && !t.hasAuthority) {
        std::size_t colon = path.find(':');
        if (colon != core::String::npos && colon < path.find('/')) path.insert(0, "./");
    }
    recompose(t, path, out);
}

bool buildUri(std::string_view uri, const char *base, core::String &out) {
    UriRef ref;
    if (!parseUriRefTolerant(uri, ref)) return false;
    out.clear();
    if (base == nullptr || ref.hasScheme) {
        core::String path(ref.path);
        if (ref.hasScheme || ref.hasAuthority || (!path.empty() && path[0] == '/'))
            removeDots(path);
        recompose(ref, path, out);
        return true;
    }
    UriRef baseRef;
    if (!parseUriRefTolerant(base, baseRef)) return false;
    resolveReference(ref, baseRef, out);
    return true;
}

}  // namespace tessel::io

using namespace tessel::io;
using tessel::core::String;

extern "C" {

int xmlNormalizeURIPath(char *path) {
    if (path == nullptr) return -1;
    removeDotSegments(path, std::strlen(path));
    return 0;
}

xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base) {
    if (URI == nullptr) return nullptr;
    try {
        String out;
        if (!buildUri(reinterpret_cast<const char *>(URI), reinterpret_cast<const char *>(base),
                      out))
            return nullptr;
        xmlChar *ret = copyOut(out);
        if (ret == nullptr) throw std::bad_alloc();
        return ret;
    } catch (const std::bad_alloc &) {
        // Reported, so that a caller can tell it from a reference that does
        // not resolve.
        tessel::core::reportOutOfMemory(tessel::core::ErrorSink{}, XML_FROM_URI, "building a URI");
        return nullptr;
    }
}

// Counts the directories of base below the part it shares with URI and
// climbs out of them with "../"; gives up (a copy of URI) when the two differ
// in scheme or authority, or when only one of the paths is absolute.
xmlChar *xmlBuildRelativeURI(const xmlChar *URI, const xmlChar *base) {
    if (URI == nullptr) return nullptr;
    try {
        std::string_view uriText(reinterpret_cast<const char *>(URI));
        if (base == nullptr || *base == 0) return copyOut(uriText);
        UriRef u, b;
        if (!parseUriRefTolerant(uriText, u) ||
            !parseUriRefTolerant(reinterpret_cast<const char *>(base), b))
            return copyOut(uriText);
        if (u.hasScheme != b.hasScheme || (u.hasScheme && !equalsNoCase(u.scheme, b.scheme)))
            return copyOut(uriText);
        if (u.hasAuthority != b.hasAuthority || (u.hasAuthority && u.authority != b.authority))
            return copyOut(uriText);
        String up(u.path), bp(b.path);
        removeDots(up);
        removeDots(bp);
        // An empty path is reached only from a base whose path is empty as
        // written (an empty reference keeps base's path, dots and all), by a
        // reference holding nothing but a query and a fragment: "./" would
        // mean "/" after an authority.
        if (up.empty() && (!b.path.empty() || (!u.hasQuery && b.hasQuery))) return copyOut(uriText);
        const bool uAbs = !up.empty() && up[0] == '/';
        const bool bAbs = !bp.empty() && bp[0] == '/';
        if (uAbs != bAbs) return copyOut(uriText);

        // The longest common prefix ending with '/', within base's directory.
        std::size_t bdir = bp.rfind('/');
        bdir = bdir == String::npos ? 0 : bdir + 1;
        std::size_t common = 0;
        for (std::size_t i = 0; i < bdir && i < up.size() && up[i] == bp[i]; ++i)
            if (up[i] == '/') common = i + 1;
        // rest is a run of "segment/" pairs; a ".." there cannot be undone.
        std::string_view rest(bp.data() + common, bdir - common);
        String out;
        for (std::size_t pos = 0; pos < rest.size();) {
            std::size_t slash = rest.find('/', pos);
            if (rest.substr(pos, slash - pos) == "..") return copyOut(uriText);
            out.append("../");
            pos = slash + 1;
        }
        std::string_view tail(up.data() + common, up.size() - common);
        // "" would name base itself, not its directory.
        if (out.empty() && tail.empty() && !up.empty()) out.append("./");
        if (out.empty()) {
            // A tail starting with an empty segment would read as an absolute
            // path (or an authority), one whose first segment holds a colon as
            // a scheme.
            std::size_t colon = tail.find(':');
            if ((!tail.empty() && tail[0] == '/') ||
                (colon != std::string_view::npos && colon < tail.find('/')))
                out.append("./");
        }
        out.append(tail);
        if (u.hasQuery) {
            out.push_back('?');
            out.append(u.query);
        }
        if (u.hasFragment) {
            out.push_back('#');
            out.append(u.fragment);
        }
        // Paths that keep ".." segments they cannot climb out of do not
        // always shorten the same way both ways; a relative form that does
        // not lead back to URI is no answer.
        UriRef r;
        String viaRelative, direct;
        if (!parseUriRefTolerant(out, r)) return copyOut(uriText);
        resolveReference(r, b, viaRelative);
        recompose(u, up, direct);
        if (viaRelative != direct) return copyOut(uriText);
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // extern "C"
