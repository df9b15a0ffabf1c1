// XInclude test fixtures: small resource files written to a scratch folder,
// and the result of processing one of them.
#ifndef TESSEL_TESTS_UNIT_XINCLUDE_FIXTURE_H
#define TESSEL_TESTS_UNIT_XINCLUDE_FIXTURE_H

#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>
#include <tessel/xmlmemory.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace xitest {

using Files = std::vector<std::pair<std::string, std::string>>;

inline const char *kXi = "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";

// A fresh folder under the system's temporary folder holding files; gone
// with the object.
class Scratch {
  public:
    explicit Scratch(const Files &files) {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("tessel-xi-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(dir_);
        for (const auto &[name, text] : files) {
            std::filesystem::path p = dir_ / name;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        }
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// Everything the generic channel receives while installed.
class Messages {
  public:
    Messages() { xmlSetGenericErrorFunc(this, receive); }
    ~Messages() { xmlSetGenericErrorFunc(nullptr, nullptr); }
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;
    std::string text;

  private:
    static void receive(void *ctx, const char *fmt, ...) {
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        static_cast<Messages *>(ctx)->text += buf;
    }
};

// The document element and what follows it, as the serialiser writes them
// (the XML declaration line left out).
inline std::string serialized(xmlDocPtr doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    std::string s = mem != nullptr ? std::string(reinterpret_cast<char *>(mem), size) : "";
    xmlFree(mem);
    std::size_t nl = s.find('\n');
    if (s.rfind("<?xml", 0) == 0 && nl != std::string::npos) s.erase(0, nl + 1);
    return s;
}

}  // namespace xitest

#endif
