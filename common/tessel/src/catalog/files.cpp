// Catalog files and catalog objects: finding, reading and loading entry
// files once per catalog, and making and freeing catalogs.
#include <sys/stat.h>
#include <tessel/uri.h>

#include <cstdio>
#include <cstring>

#include "catalog/catalog_internal.h"
#include "io/internal.h"

namespace tessel::catalog {

xmlChar *copyOut(std::string_view s) noexcept {
    auto *p = static_cast<xmlChar *>(xmlMalloc(s.size() + 1));
    if (p == nullptr) return nullptr;
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

idmapper *newCatalog(Format type) {
    auto *c = core::newObject<idmapper>();
    c->type = type;
    c->prefer = defaultPrefer();
    return c;
}

void freeCatalog(idmapper *catal) noexcept {
    core::deleteObject(catal);
}

CatalogFile &fileFor(idmapper &catal, std::string_view url) {
    for (auto &f : catal.files)
        if (f->url == url) return *f;
    core::Unique<CatalogFile> f(core::newObject<CatalogFile>());
    f->url = String(url);
    catal.files.push_back(std::move(f));
    return *catal.files.back();
}

// Only local files are read: a catalog naming an http: catalog is not a
// reason to go on the network.
bool readResource(std::string_view url, String &out) {
    String name(url);
    core::Owned<char> path(xmlURIToFilePath(name.c_str()));
    if (path == nullptr || std::strcmp(path.get(), "-") == 0) return false;
    // A device or a pipe named as a catalog (/dev/zero, a FIFO) could feed
    // bytes forever or never answer, even to the open; catalogs are files.
    struct stat st;
    if (stat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE *f = std::fopen(path.get(), "rb");
    if (f == nullptr) return false;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    char buf[8192];
    bool ok = true;
    try {
        for (;;) {
            std::size_t n = std::fread(buf, 1, sizeof buf, f);
            if (n > 0) out.append(buf, n);
            if (n < sizeof buf) {
                ok = std::ferror(f) == 0;
                break;
            }
        }
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    return ok;
}

String absolutize(std::string_view value, std::string_view base) {
    if (base.empty()) return String(value);
    String b(base), out;
    // A value that does not read as a reference is kept as written; a
    // refused allocation is not, or the entry would silently lose its base.
    if (!io::buildUri(value, b.c_str(), out)) return String(value);
    return out;
}

bool looksLikeXml(std::string_view text) noexcept {
    std::size_t i = 0;
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        i = 3;
    // UTF-16 text starts with a byte order mark or a zero byte next to '<'.
    if (text.size() >= 2 && ((static_cast<unsigned char>(text[0]) == 0xFE &&
                              static_cast<unsigned char>(text[1]) == 0xFF) ||
                             (static_cast<unsigned char>(text[0]) == 0xFF &&
                              static_cast<unsigned char>(text[1]) == 0xFE)))
        return true;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == 0))
        ++i;
    return i < text.size() && text[i] == '<';
}

namespace {

bool loadFile(idmapper &catal, CatalogFile &file) {
    String text;
    if (!readResource(file.url, text)) {
        debugf(1, "Failed to read catalog %s\n", file.url.c_str());
        return false;
    }
    bool ok;
    if (looksLikeXml(text)) {
        file.format = Format::Xml;
        ok = loadXmlCatalog(text, file, catal.prefer);
    } else {
        file.format = Format::Sgml;
        ok = loadSgmlCatalog(text, file, catal.prefer);
    }
    if (!ok) {
        file.entries.clear();
        file.groups.clear();
        debugf(1, "Failed to parse catalog %s\n", file.url.c_str());
        return false;
    }
    debugf(1, "%d entries read from catalog %s\n", static_cast<int>(file.entries.size()),
           file.url.c_str());
    return true;
}

}  // namespace

// A file that could not be read or parsed is not tried again; one whose
// loading ran out of memory is, since the next attempt may succeed.
bool ensureLoaded(idmapper &catal, CatalogFile &file) {
    if (file.state != CatalogFile::State::Unloaded) return file.state == CatalogFile::State::Loaded;
    LoadingGuard guard;
    try {
        bool ok = loadFile(catal, file);
        file.state = ok ? CatalogFile::State::Loaded : CatalogFile::State::Failed;
        return ok;
    } catch (...) {
        file.entries.clear();
        file.groups.clear();
        file.state = CatalogFile::State::Unloaded;
        throw;
    }
}

idmapper *loadCatalogFile(const char *filename) {
    core::Unique<idmapper> catal(newCatalog(Format::Xml));
    CatalogFile &file = fileFor(*catal, filename);
    if (!ensureLoaded(*catal, file)) return nullptr;
    catal->type = file.format;
    catal->roots.push_back(String(filename));
    return catal.release();
}

}  // namespace tessel::catalog
