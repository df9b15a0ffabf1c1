// Local file names versus URLs, and the public conversions between file paths and URIs.
#include "io/local_names.h"

#include <tessel/uri.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "io/text_out.h"
#include "io/uri_chars.h"
#include "io/uri_escape.h"
#include "io/uri_parse.h"
#include "io/uri_resolve.h"

namespace tessel::io {
namespace {

// Sorts a name into local path, standard stream, file URI or other scheme, and converts between
// paths and URIs. classifyName tests for "-" first, then for a scheme; names under "file" go on to
// parseFileUri, which checks the host and decodes the path. xmlPathToFileURI and xmlURIToFilePath
// build on that result, and the conversions that build strings turn std::bad_alloc into a null
// return. schemeIs folds ASCII capitals in its first argument only, so the second must be lower
// case.
bool schemeIs(std::string_view scheme, std::string_view want) {
    if (scheme.size() != want.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = scheme[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

bool isRemoteScheme(std::string_view scheme) {
    for (std::string_view s : {"http", "https", "ftp", "ftps", "sftp", "ws", "wss", "gopher"})
        if (schemeIs(scheme, s)) return true;
    return false;
}

// file-URI per RFC 8089: "file:" [ "//" ( "" / "localhost" ) ] path, with
// the query and fragment not part of the file's name.
void parseFileUri(std::string_view rest, LocalName &out) {
    // The cut comes before decoding, so an escaped # stays in the file name: "a%23b#c" gives
    // "a#b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !schemeIs(host, "localhost")) {
            out.kind = NameKind::kForeignFile;
            return;
        }
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    appendUnescaped(out.path, rest);
    // A decoded %00 would end the name early once it is used as a C string, so such a name is
    // refused, as is an empty path.
    if (out.path.find('\0') != core::String::npos || out.path.empty()) {
        out.kind = NameKind::kForeignFile;
        out.path.clear();
        return;
    }
    out.kind = NameKind::kFileUri;
}

}  // namespace

void classifyName(std::string_view name, LocalName &out) {
    out = LocalName{};
    if (name == "-") {
        out.kind = NameKind::kStdio;
        return;
    }
    std::size_t n = schemeLength(name);
    if (n == 0) {
        out.kind = NameKind::kPath;
        out.path.assign(name);
        return;
    }
    // A view into name, so it is valid only while the characters of name are.
    out.scheme = name.substr(0, n);
    if (schemeIs(out.scheme, "file")) {
        parseFileUri(name.substr(n + 1), out);
        return;
    }
    out.kind = isRemoteScheme(out.scheme) ? NameKind::kRemote : NameKind::kOtherScheme;
}

}  // namespace tessel::io

using namespace tessel::io;
using tessel::core::String;

extern "C" {

// POSIX paths need no rewriting to serve as an input's name, and keeping them
// as given keeps diagnostics in the user's own words.
xmlChar *xmlCanonicPath(const xmlChar *path) {
    if (path == nullptr) return nullptr;
    return copyOut(reinterpret_cast<const char *>(path));
}

xmlChar *xmlPathToURI(const xmlChar *path) {
    if (path == nullptr) return nullptr;
    try {
        std::string_view p(reinterpret_cast<const char *>(path));
        UriRef ref;
        // Text that already parses as a strict URI reference is returned unchanged, so its percent
        // signs are not escaped twice.
        if (parseUriRef(p, ref, UriMode::kStrict)) return copyOut(p);
        String out;
        std::size_t slash = p.find('/');
        if (slash == 0) {
            appendEscaped(out, p, keepInPath);
        } else {
            // A colon in the first segment of a relative path would read as the end of a scheme,
            // so it is escaped there: "a b:c/d" becomes "a%20b%3Ac/d".
            appendEscaped(out, p.substr(0, slash), keepInSegmentNoColon);
            if (slash != std::string_view::npos) appendEscaped(out, p.substr(slash), keepInPath);
        }
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

xmlChar *xmlPathToFileURI(const char *path) {
    if (path == nullptr || *path == 0) return nullptr;
    try {
        std::string_view p(path);
        LocalName name;
        classifyName(p, name);
        if (name.kind == NameKind::kFileUri) return copyOut(p);
        String abs;
        // A relative path is joined to the working directory first: "b/../c" in /tmp becomes
        // "/tmp/b/../c", then "/tmp/c" once the dot segments go.
        if (p[0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof(cwd)) == nullptr) return nullptr;
            abs.append(cwd);
            // In the root directory getcwd gives "/", and a second slash must not follow it.
            if (abs.empty() || abs.back() != '/') abs.push_back('/');
        }
        abs.append(p);
        abs.resize(removeDotSegments(abs.data(), abs.size()));
        String out("file://");
        appendEscaped(out, abs, keepInPath);
        return copyOut(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *xmlURIToFilePath(const char *uri) {
    if (uri == nullptr) return nullptr;
    try {
        LocalName name;
        classifyName(uri, name);
        switch (name.kind) {
            case NameKind::kPath:
            case NameKind::kFileUri:
                return copyOutChars(name.path);
            case NameKind::kStdio:
                return copyOutChars("-");
            default:
                return nullptr;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // extern "C"
