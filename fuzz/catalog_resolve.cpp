// Fuzz target: resolution across several catalogs chained by nextCatalog and delegate entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/catalog.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// Up to three catalogs go to the files "a", "b" and "c" of a private folder,
// so entries can name one another with short relative references.
const std::string &scratchDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/tessel-fuzz-catres-XXXXXX";
        return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
    }();
    return dir;
}

const xmlChar *xc(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

void writeFile(const std::string &path, std::string_view text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The probe's lines are identifiers; the fixed ones reach the usual
// delegate and rewrite prefixes.
std::vector<std::string> identifiers(std::string_view probe) {
    std::vector<std::string> ids = {"-//A//DTD B//EN", "http://example.org/a.dtd",
                                    "urn:publicid:-:A:DTD+B:EN", "file:///x/y.dtd"};
    while (!probe.empty() && ids.size() < 12) {
        size_t nl = probe.find('\n');
        ids.emplace_back(probe.substr(0, nl));
        probe = nl == std::string_view::npos ? std::string_view() : probe.substr(nl + 1);
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const char *names[] = {"a", "b", "c"};
    std::string paths[3];
    for (int i = 0; i < 3; i++) {
        size_t nul = rest.find('\0');
        paths[i] = scratchDir() + "/" + names[i];
        writeFile(paths[i], rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    std::vector<std::string> ids = identifiers(rest);

    idmapperPtr cat = xmlLoadACatalog(paths[0].c_str());
    if (cat != nullptr) {
        for (const std::string &id : ids) {
            xmlFree(xmlACatalogResolvePublic(cat, xc(id)));
            xmlFree(xmlACatalogResolveSystem(cat, xc(id)));
            xmlFree(xmlACatalogResolveURI(cat, xc(id)));
            xmlFree(xmlACatalogResolve(cat, xc(id), xc(ids[1])));
        }
        xmlFreeCatalog(cat);
    }

    // The process-wide catalog: loaded from the first file, asked the same
    // questions, then dropped so the next run starts afresh.
    if (xmlLoadCatalog(paths[0].c_str()) == 0) {
        for (const std::string &id : ids) {
            xmlFree(idmapperResolvePublic(xc(id)));
            xmlFree(idmapperResolveSystem(xc(id)));
            xmlFree(idmapperResolveURI(xc(id)));
            xmlFree(idmapperResolve(xc(ids[0]), xc(id)));
        }
        idmapperAdd(xc(std::string("delegatePublic")), xc(ids.back()), xc(paths[1]));
        xmlFree(idmapperResolvePublic(xc(ids.back())));
    }
    xmlCatalogCleanup();
    return 0;
}
