// Fuzz target: URI parsing, writing back, resolution against a base, and escaping.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// The input holds up to three NUL- or newline-separated parts: a reference,
// a base, and a list of characters to keep unescaped.
std::string part(const uint8_t *&p, const uint8_t *end) {
    const uint8_t *start = p;
    while (p < end && *p != 0 && *p != '\n') p++;
    std::string s(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
    if (p < end) p++;
    return s;
}

// True when s parses as a URI with a scheme.
bool isAbsolute(const std::string &s) {
    xmlURIPtr u = xmlParseURI(s.c_str());
    bool absolute = u != nullptr && u->scheme != nullptr;
    xmlFreeURI(u);
    return absolute;
}

// Equal texts but for the case of the scheme, which does not matter.
bool sameUri(std::string_view a, std::string_view b) {
    size_t colon = a.find(':');
    if (colon == std::string_view::npos || b.size() <= colon || b[colon] != ':') return a == b;
    for (size_t i = 0; i < colon; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return a.substr(colon) == b.substr(colon);
}

const xmlChar *xc(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    std::string ref = part(p, end);
    std::string base = part(p, end);
    std::string keep = part(p, end);

    for (int raw = 0; raw < 2; raw++) {
        xmlURIPtr uri = xmlParseURIRaw(ref.c_str(), raw);
        if (uri == nullptr) continue;
        xmlChar *saved = xmlSaveUri(uri);
        xmlFreeURI(uri);
        if (saved == nullptr) continue;
        // What was written back must read as a reference again, and write
        // back the same way.
        xmlURIPtr again = xmlParseURIRaw(reinterpret_cast<const char *>(saved), raw);
        if (again == nullptr) std::abort();
        xmlChar *saved2 = xmlSaveUri(again);
        if (saved2 != nullptr && raw == 1 &&
            std::strcmp(reinterpret_cast<char *>(saved), reinterpret_cast<char *>(saved2)) != 0)
            std::abort();
        xmlFree(saved2);
        xmlFreeURI(again);
        xmlFree(saved);
    }

    xmlURIPtr into = xmlCreateURI();
    if (into != nullptr) {
        xmlParseURIReference(into, ref.c_str());
        xmlFreeURI(into);
    }

    xmlFree(xmlBuildURI(xc(base), xc(ref)));
    // Against an absolute base, a reference resolves to a URI that parses,
    // and the relative form of that URI resolves back to it.
    xmlChar *built = xmlBuildURI(xc(ref), xc(base));
    xmlChar *rel = xmlBuildRelativeURI(xc(ref), xc(base));
    if (built != nullptr && isAbsolute(base) && isAbsolute(ref)) {
        xmlURIPtr check = xmlParseURI(reinterpret_cast<const char *>(built));
        if (check == nullptr) std::abort();
        xmlFreeURI(check);
        xmlChar *rel2 = xmlBuildRelativeURI(built, xc(base));
        xmlChar *back = rel2 != nullptr ? xmlBuildURI(rel2, xc(base)) : nullptr;
        if (back != nullptr &&
            !sameUri(reinterpret_cast<char *>(back), reinterpret_cast<char *>(built)))
            std::abort();
        xmlFree(back);
        xmlFree(rel2);
    }
    xmlFree(rel);
    xmlFree(built);

    // Escaping then unescaping gives the text back.
    xmlChar *esc = xmlURIEscapeStr(xc(ref), keep.empty() ? nullptr : xc(keep));
    if (esc != nullptr) {
        char *back = xmlURIUnescapeString(reinterpret_cast<char *>(esc), 0, nullptr);
        if (back != nullptr && keep.find('%') == std::string::npos && back != ref) std::abort();
        xmlFree(back);
        xmlFree(esc);
    }
    xmlFree(xmlURIEscape(xc(ref)));
    int len = static_cast<int>(ref.size() / 2);
    xmlFree(xmlURIUnescapeString(ref.c_str(), len, nullptr));
    std::string target(ref.size() + 1, '\0');
    xmlURIUnescapeString(ref.c_str(), 0, target.data());

    std::string path = ref;
    xmlNormalizeURIPath(path.data());
    xmlFree(xmlCanonicPath(xc(ref)));
    xmlFree(xmlPathToURI(xc(ref)));
    xmlFree(xmlPathToFileURI(ref.c_str()));
    xmlFree(xmlURIToFilePath(ref.c_str()));
    return 0;
}
