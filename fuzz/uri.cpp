// Fuzz target: URI parsing, writing back, resolution against a base, and escaping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

const xmlChar *xc(const std::string &s) { return reinterpret_cast<const xmlChar *>(s.c_str()); }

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

    xmlFree(xmlBuildURI(xc(ref), xc(base)));
    xmlFree(xmlBuildURI(xc(base), xc(ref)));
    xmlFree(xmlBuildRelativeURI(xc(ref), xc(base)));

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
