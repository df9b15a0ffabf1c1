// Helpers for the catalog tests: a scratch directory for catalog files and
// owning wrappers for what the catalog functions hand back.
#ifndef TESSEL_TESTS_UNIT_CATALOG_TEST_UTIL_H
#define TESSEL_TESTS_UNIT_CATALOG_TEST_UTIL_H

#include <tessel/catalog.h>
#include <tessel/xmlmemory.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace cattest {

// A directory of its own under the system's temporary directory, removed
// with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tessel-catalog-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // Writes a file and returns its path.
    std::string write(const std::string &name, const std::string &text) const {
        std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline const xmlChar *xc(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
inline const xmlChar *xc(const std::string &s) {
    return xc(s.c_str());
}

// Takes a library string and frees it; nullopt for null.
inline std::optional<std::string> take(xmlChar *s) {
    if (s == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<const char *>(s));
    xmlFree(s);
    return out;
}

// What a dump writes, as text.
template <class F>
std::string captured(F &&dump) {
    std::FILE *f = std::tmpfile();
    if (f == nullptr) return {};
    dump(f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

inline const char *kCatalogHead =
    "<?xml version=\"1.0\"?>\n"
    "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\"";

}  // namespace cattest

#endif
