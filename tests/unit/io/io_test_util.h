// Helpers for the io tests: scratch files, whole-input reads, captured diagnostics.
#ifndef TESSEL_TEST_IO_TEST_UTIL_H
#define TESSEL_TEST_IO_TEST_UTIL_H

#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/io.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessel::test::io {

// A scratch directory for one test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        auto base = std::filesystem::temp_directory_path();
        static int counter = 0;
        dir_ = base / ("tessel-io-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    std::string writeGzip(const std::string &name, const std::vector<std::string> &members) const {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary).close();
        for (const auto &m : members) {
            gzFile gz = gzopen(p.c_str(), "ab");
            gzwrite(gz, m.data(), static_cast<unsigned>(m.size()));
            gzclose(gz);
        }
        return p;
    }

  private:
    std::filesystem::path dir_;
};

inline std::string readFileBytes(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything the buffer yields: grows until the end, then the decoded text.
// *status is the last Grow result (0 at a clean end, -1 on error).
inline std::string drain(xmlParserInputBufferPtr in, int *status = nullptr, int len = 0) {
    int r;
    while ((r = xmlParserInputBufferGrow(in, len)) > 0) {
    }
    if (status != nullptr) *status = r;
    return std::string(reinterpret_cast<const char *>(xmlBufContent(in->buffer)),
                       xmlBufUse(in->buffer));
}

// Collects the diagnostics raised while alive.
class CapturedErrors {
  public:
    CapturedErrors() { xmlSetStructuredErrorFunc(this, &CapturedErrors::receive); }
    ~CapturedErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    struct Record {
        int domain, code;
        std::string message;
    };
    std::vector<Record> records;

  private:
    static void receive(void *self, xmlErrorPtr err) {
        static_cast<CapturedErrors *>(self)->records.push_back(
            {err->domain, err->code, err->message != nullptr ? err->message : ""});
    }
};

}  // namespace tessel::test::io

#endif
