// The public functions over catalog objects: making, loading, freeing,
// editing, looking up and writing a given catalog.
#include "catalog/catalog_internal.h"

using namespace tessel::catalog;

extern "C" {

// Any non-zero sgml selects the TR9401 format. As in the other guarded calls here, an exception
// thrown inside becomes the failure value, so none crosses the C boundary.
idmapperPtr xmlNewCatalog(int sgml) {
    return guarded<idmapperPtr>(nullptr,
                                [&] { return newCatalog(sgml ? Format::Sgml : Format::Xml); });
}

idmapperPtr xmlLoadACatalog(const char *filename) {
    if (filename == nullptr) return nullptr;
    return guarded<idmapperPtr>(nullptr, [&] { return loadCatalogFile(filename); });
}

// Parses the text as TR9401 whatever it looks like, and gives null when reading or parsing fails.
idmapperPtr xmlLoadSGMLSuperCatalog(const char *filename) {
    if (filename == nullptr) return nullptr;
    return guarded<idmapperPtr>(nullptr, [&]() -> idmapperPtr {
        String text;
        if (!readResource(filename, text)) return nullptr;
        // Unique owns the half-built catalog until release(), so the early return below and any
        // exception free it.
        tessel::core::Unique<idmapper> catal(newCatalog(Format::Sgml));
        CatalogFile &file = fileFor(*catal, filename);
        if (!loadSgmlCatalog(text, file, catal->prefer)) return nullptr;
        // The loader was called directly, so the state is set by hand; otherwise ensureLoaded
        // would treat the file as untried and load it again.
        file.state = CatalogFile::State::Loaded;
        catal->roots.push_back(String(filename));
        return catal.release();
    });
}

void xmlFreeCatalog(idmapperPtr catal) {
    freeCatalog(catal);
}

// A null catalog and a failed check both count as empty.
int idmapperIsEmpty(idmapperPtr catal) {
    if (catal == nullptr) return 1;
    return guarded(1, [&] { return isEmpty(*catal) ? 1 : 0; });
}

// Only catal and type are checked here; orig and replace go to addEntry as they are, null
// included.
int xmlACatalogAdd(idmapperPtr catal, const xmlChar *type, const xmlChar *orig,
                   const xmlChar *replace) {
    if (catal == nullptr || type == nullptr) return -1;
    return guarded(-1, [&] { return addEntry(*catal, type, orig, replace); });
}

int xmlACatalogRemove(idmapperPtr catal, const xmlChar *value) {
    if (catal == nullptr || value == nullptr) return -1;
    return guarded(-1, [&] { return removeEntries(*catal, value); });
}

xmlChar *xmlACatalogResolve(idmapperPtr catal, const xmlChar *pubID, const xmlChar *sysID) {
    // One identifier is enough; the resolver receives the other as null.
    if (catal == nullptr || (pubID == nullptr && sysID == nullptr)) return nullptr;
    // answer() turns "no match" into null, so callers cannot tell it from a failure. A match comes
    // back as a copy made with xmlMalloc.
    return guarded<xmlChar *>(nullptr,
                              [&] { return answer(resolveExternal(*catal, pubID, sysID)); });
}

xmlChar *xmlACatalogResolvePublic(idmapperPtr catal, const xmlChar *pubID) {
    if (catal == nullptr || pubID == nullptr) return nullptr;
    return guarded<xmlChar *>(nullptr,
                              [&] { return answer(resolveExternal(*catal, pubID, nullptr)); });
}

xmlChar *xmlACatalogResolveSystem(idmapperPtr catal, const xmlChar *sysID) {
    if (catal == nullptr || sysID == nullptr) return nullptr;
    return guarded<xmlChar *>(nullptr,
                              [&] { return answer(resolveExternal(*catal, nullptr, sysID)); });
}

xmlChar *xmlACatalogResolveURI(idmapperPtr catal, const xmlChar *URI) {
    if (catal == nullptr || URI == nullptr) return nullptr;
    return guarded<xmlChar *>(nullptr, [&] { return answer(resolveUri(*catal, URI)); });
}

void xmlACatalogDump(idmapperPtr catal, FILE *out) {
    if (catal == nullptr || out == nullptr) return;
    // guarded needs a value to return, hence the dummy 0; a failure while writing is not reported.
    guarded(0, [&] {
        dumpCatalog(*catal, out);
        return 0;
    });
}

int xmlConvertSGMLCatalog(idmapperPtr catal) {
    if (catal == nullptr) return -1;
    return guarded(-1, [&] { return convertToXml(*catal); });
}

}  // extern "C"
