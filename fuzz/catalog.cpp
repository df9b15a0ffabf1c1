// Fuzz target: loading a catalog (XML or TR9401 text, by its content) and looking identifiers up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <tessel/catalog.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// Catalogs are read from files only, so each input goes to a private file
// first; nextCatalog entries with relative names then stay inside its folder.
const std::string &scratchFile() {
    static std::string path = [] {
        char dir[] = "/tmp/tessel-fuzz-catalog-XXXXXX";
        std::string p = mkdtemp(dir) != nullptr ? dir : "/tmp";
        return p + "/catalog";
    }();
    return path;
}

const xmlChar *xc(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

void lookups(idmapperPtr cat, const char *probe) {
    const char *pubs[] = {"-//OASIS//DTD DocBook XML V4.5//EN", "urn:publicid:-:A:B:EN", probe};
    const char *syss[] = {"http://example.org/a.dtd", "file:///etc/x.dtd", "a.dtd", probe};
    for (const char *pub : pubs) {
        xmlFree(xmlACatalogResolvePublic(cat, xc(pub)));
        for (const char *sys : syss) xmlFree(xmlACatalogResolve(cat, xc(pub), xc(sys)));
    }
    for (const char *sys : syss) {
        xmlFree(xmlACatalogResolveSystem(cat, xc(sys)));
        xmlFree(xmlACatalogResolveURI(cat, xc(sys)));
        xmlFree(xmlACatalogResolve(cat, nullptr, xc(sys)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    // A NUL byte ends the catalog text; what follows is an identifier to
    // look up, so inputs can name what their entries match.
    std::string_view input(reinterpret_cast<const char *>(data), size);
    size_t cut = input.find('\0');
    std::string_view text = input.substr(0, cut);
    std::string probe;
    if (cut != std::string_view::npos) probe = std::string(input.substr(cut + 1)).c_str();

    const std::string &path = scratchFile();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    idmapperPtr cat = xmlLoadACatalog(path.c_str());
    if (cat != nullptr) {
        lookups(cat, probe.c_str());
        xmlACatalogAdd(cat, xc("system"), xc(probe.c_str()), xc("file:///added.dtd"));
        xmlACatalogAdd(cat, xc("rewriteURI"), xc("http://"), xc(probe.c_str()));
        lookups(cat, probe.c_str());
        std::FILE *sink = std::fopen("/dev/null", "w");
        if (sink != nullptr) {
            xmlACatalogDump(cat, sink);
            std::fclose(sink);
        }
        xmlACatalogRemove(cat, xc(probe.c_str()));
        idmapperIsEmpty(cat);
        xmlFreeCatalog(cat);
    }
    cat = xmlLoadSGMLSuperCatalog(path.c_str());
    if (cat != nullptr) {
        lookups(cat, probe.c_str());
        xmlConvertSGMLCatalog(cat);
        lookups(cat, probe.c_str());
        std::FILE *sink = std::fopen("/dev/null", "w");
        if (sink != nullptr) {
            xmlACatalogDump(cat, sink);
            std::fclose(sink);
        }
        xmlFreeCatalog(cat);
    }
    return 0;
}
