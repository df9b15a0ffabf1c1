// Plain driver for the fuzz targets: runs every file of the given files or folders through the
// target once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the one fuzz target linked with this driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            // A path that does not exist lands here too and is reported when opening it fails.
            files.push_back(p);
        }
    }
    // Directory iteration has no fixed order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    int ran = 0;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
            // One unreadable file ends the run, leaving the later inputs untried.
            return 1;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size());
        ran++;
    }
    std::printf("%d inputs run\n", ran);
    // Running nothing counts as failure, so an empty folder cannot pass for a good run.
    return ran > 0 ? 0 : 1;
}
