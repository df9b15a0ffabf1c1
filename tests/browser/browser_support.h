// Browser checks: child processes with a time limit, a reader for the DOM that Chromium dumps,
// and a PNG reader that tells whether a screenshot shows anything.
#ifndef TESSEL_TEST_BROWSER_SUPPORT_H
#define TESSEL_TEST_BROWSER_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace browser {

struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0] is what the program sees as its name
    std::string program;            // path that is executed
    std::filesystem::path cwd;
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
    std::vector<std::string> env;  // NAME=value entries added to (or replacing) ours
    std::chrono::seconds limit{30};
};

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1;  // -1 when killed by a signal
};

// Runs the program in its own process group with stdin closed and the two
// output streams sent to files. The whole group is killed when the limit is
// reached, and once more after the program ends, so that helpers it left
// behind (Chromium's renderers) do not outlive the case.
ChildResult runChild(const ChildLaunch &launch);

// The browser to drive: $TESSEL_CHROMIUM when set, else `chromium` on PATH.
// Empty when neither exists.
std::string findChromium();

// The flags every headless run gets: no GPU, no network chatter, a fresh
// profile, and no sandbox only when we are root (Chromium refuses to start
// as root with it).
std::vector<std::string> headlessFlags(const std::filesystem::path &profileDir);

// One node of a serialised DOM: a start tag, an end tag or decoded text.
struct Token {
    enum class Kind { Doctype, Start, End, Text } kind;
    std::string name;  // tag name in lower case, or the doctype's text
    std::string text;  // text with character references decoded; raw attributes for tags
};

// Splits the markup that Chromium serialises (well-formed, lower-case tags,
// quoted attributes, no comments) into tokens. Nothing when it does not fit
// that shape.
std::optional<std::vector<Token>> tokenizeDom(const std::string &html);

struct PngInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixels = 0;
    uint64_t darkPixels = 0;   // luminance below half
    uint64_t whitePixels = 0;  // every channel at full value
};

// Reads an 8-bit RGB or RGBA non-interlaced PNG, checking the signature,
// every chunk's CRC and the compressed image data. On failure, `error` says
// what was wrong.
std::optional<PngInfo> readPng(const std::filesystem::path &file, std::string &error);

}  // namespace browser

#endif
