// Entity loading through the default catalog: the function the parser's
// loaders call before opening an external DTD or entity.
#include "catalog/catalog_internal.h"
#include "io/internal.h"
#include "parser/internal.h"

namespace tessel::catalog {
namespace {

bool g_enabled = true;

// Identifiers first (public, then system, as XML Catalogs order them); a
// system identifier that no entry names may still be mapped as a URI.
xmlChar *resolveForParser(xmlParserCtxtPtr ctxt, const char *URL, const char *ID) {
    if (!g_enabled || loadingCatalogs() || (URL == nullptr && ID == nullptr)) return nullptr;
    try {
        // The document itself (a name on a context with nothing open yet) is
        // read where the caller said when that is a local name; a network
        // address is mapped, because schema languages read the documents
        // their include and import elements name as documents of their own,
        // and those are what catalogs usually map.
        if (ID == nullptr && ctxt != nullptr && ctxt->inputNr == 0) {
            io::LocalName name;
            io::classifyName(URL, name);
            if (name.kind != io::NameKind::kRemote) return nullptr;
        }
        idmapper *catal = defaultCatalog();
        auto r = resolveExternal(*catal, core::xc(ID), core::xc(URL));
        if (!r && URL != nullptr) r = resolveUri(*catal, core::xc(URL));
        return answer(r);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void installParseHook() noexcept {
    parser::hooks().resolveResource = resolveForParser;
}

}  // namespace tessel::catalog

extern "C" int idmapperSetParseResolution(int on) {
    int old = tessel::catalog::g_enabled ? 1 : 0;
    tessel::catalog::g_enabled = on != 0;
    return old;
}
