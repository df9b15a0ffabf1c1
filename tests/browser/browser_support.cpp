// Browser checks: process runner, DOM tokenizer and PNG decoder used by the page tests.
#include "browser_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a program with its output sent to files, splits serialised markup into tokens, and decodes
// a PNG into pixel counts. The three jobs are independent and share no mutable state: data passes
// through arguments, return values and files. A path from findChromium and the switches from
// headlessFlags can be put into a ChildLaunch for runChild. Failures are reported in the result,
// as an empty string, an empty optional or the fields of ChildResult.
extern char **environ;

namespace browser {

namespace {

// Keeps our entries except those that extra overrides, then appends extra. The comparison includes
// the '=', so "HOME=/tmp" replaces HOME but leaves HOMEDIR alone. An extra entry without '='
// replaces nothing and is still appended.
std::vector<std::string> mergedEnvironment(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string &x : extra) {
            size_t eq = x.find('=');
            if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Builds the null-terminated array that execve expects. The pointers lead into the caller's
// strings, so that vector must outlive the result and must not be changed while it is in use.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> ptrs;
    for (std::string &s : strings) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

bool isExecutable(const std::filesystem::path &p) {
    std::error_code ec;
    // access with X_OK also succeeds on a searchable directory, hence the regular-file test. The
    // error_code overload makes a missing path give false instead of throwing.
    return std::filesystem::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Forks, then polls for the child's end until the limit. A child whose setup or exec fails still
// counts as started and shows exit status 126 or 127. started is false when fork fails, or when
// waitpid fails with something other than EINTR.
ChildResult runChild(const ChildLaunch &launch) {
    ChildResult result;
    std::vector<std::string> argvStrings = launch.argv;
    std::vector<char *> argv = pointers(argvStrings);
    std::vector<std::string> envStrings = mergedEnvironment(launch.env);
    std::vector<char *> envp = pointers(envStrings);
    // Everything the child needs is prepared here: between fork and exec it
    // may only make async-signal-safe calls.
    std::string cwd = launch.cwd.string();
    std::string out = launch.stdoutFile.string();
    std::string err = launch.stderrFile.string();

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        // Either process may run first after fork, so both set the group. Doing it here, before
        // exec, means the program's own children inherit it.
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        // The output files are opened before chdir, so relative paths for them resolve against our
        // directory and not launch.cwd.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        close(in);
        close(o);
        close(e);
        // execve does not search PATH, and a relative program path resolves against cwd because
        // chdir has already run. It returns only on failure.
        execve(launch.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Also set from this side, so that the group exists before any kill.
    setpgid(pid, pid);
    result.started = true;

    auto deadline = std::chrono::steady_clock::now() + launch.limit;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child is still running. Looking for its exit before testing
        // the deadline keeps a child that has just finished from being reported as timed out.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            result.started = false;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            // The negative pid addresses the whole group. The blocking waitpid then reaps the
            // child, so no zombie is left.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

std::string findChromium() {
    if (const char *set = std::getenv("TESSEL_CHROMIUM"); set != nullptr && *set != 0) {
        // A non-empty variable is final: if it names something that is not executable, the result
        // is empty and PATH is not tried.
        return isExecutable(set) ? std::string(set) : std::string();
    }
    const char *path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // POSIX reads an empty PATH entry as the current directory; here it is skipped.
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / "chromium";
        if (isExecutable(candidate)) return candidate.string();
    }
    return {};
}

std::vector<std::string> headlessFlags(const std::filesystem::path &profileDir) {
    std::vector<std::string> flags{"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profileDir.string()};
    if (geteuid() == 0) flags.push_back("--no-sandbox");
    return flags;
}

namespace {

// Picks the sequence length by range and puts six bits into each continuation byte. U+00E9 (233)
// takes the two-byte branch: 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
void appendUtf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The serialiser only writes the five named references and numeric ones.
std::string decodeText(std::string_view s) {
    // The names include their semicolon, so a reference without one does not match. '\0' marks
    // nbsp, whose UTF-8 form is two bytes and does not fit in c.
    static const struct {
        const char *name;
        char c;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"nbsp;", '\0'}};
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::string_view rest = s.substr(i + 1);
        bool done = false;
        for (const auto &n : named) {
            if (rest.starts_with(n.name)) {
                if (n.c == '\0') {
                    out += "\xC2\xA0";
                } else {
                    out += n.c;
                }
                // Leaves i on the semicolon, which the loop's own increment then steps over.
                i += std::strlen(n.name);
                done = true;
                break;
            }
        }
        if (!done && rest.starts_with("#")) {
            size_t semi = rest.find(';');
            // semi > 1 guarantees a character between '#' and ';', so digits[0] exists. For
            // "#x41;" semi is 4, digits is "x41" and base 16 gives 65, the letter A.
            if (semi != std::string_view::npos && semi > 1) {
                std::string digits(rest.substr(1, semi - 1));
                bool hex = digits[0] == 'x' || digits[0] == 'X';
                unsigned long cp =
                    std::strtoul(digits.c_str() + (hex ? 1 : 0), nullptr, hex ? 16 : 10);
                appendUtf8(out, cp);
                i += semi + 1;
                done = true;
            }
        }
        // An unrecognised reference keeps its ampersand, and later rounds copy the characters
        // after it as plain text.
        if (!done) out += '&';
    }
    return out;
}

std::string lower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

// Makes one pass in which each round consumes either a run of text up to the next '<' or one whole
// tag. Tags are not matched against each other, so nesting is left to the caller.
std::optional<std::vector<Token>> tokenizeDom(const std::string &html) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            size_t next = html.find('<', i);
            if (next == std::string::npos) next = html.size();
            tokens.push_back(
                {Token::Kind::Text, {}, decodeText(std::string_view(html).substr(i, next - i))});
            i = next;
            continue;
        }
        // A '>' inside a quoted attribute value does not end the tag.
        size_t j = i + 1;
        char quote = 0;
        while (j < html.size() && (quote != 0 || html[j] != '>')) {
            if (quote != 0 && html[j] == quote) {
                quote = 0;
            } else if (quote == 0 && (html[j] == '"' || html[j] == '\'')) {
                quote = html[j];
            }
            j++;
        }
        // The input ended before the tag's closing '>', possibly inside a quoted value.
        if (j >= html.size()) return std::nullopt;
        std::string inner = html.substr(i + 1, j - i - 1);
        i = j + 1;
        if (inner.starts_with("!")) {
            // Comments start with '!' as well, so they fail this test and the whole call returns
            // nothing. The stored doctype loses its '!' but keeps its original case.
            if (!lower(inner).starts_with("!doctype")) return std::nullopt;
            tokens.push_back({Token::Kind::Doctype, inner.substr(1), {}});
            continue;
        }
        bool end = inner.starts_with("/");
        size_t nameStart = end ? 1 : 0;
        // A slash ends the name too, so "br/" gives the name "br" and the text "/". For an end tag
        // the search starts past the leading slash.
        size_t nameEnd = inner.find_first_of(" \t\n/", nameStart);
        if (nameEnd == std::string::npos) nameEnd = inner.size();
        std::string name = lower(inner.substr(nameStart, nameEnd - nameStart));
        if (name.empty()) return std::nullopt;
        tokens.push_back(
            {end ? Token::Kind::End : Token::Kind::Start, name, inner.substr(nameEnd)});
    }
    return tokens;
}

namespace {

// PNG integers are stored high byte first: 00 00 01 00 gives 256. Each byte is widened to unsigned
// before the shift, so a high first byte cannot reach a sign bit.
uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Returns whichever neighbour is closest to a + b - c, with ties going to a, then b. The order of
// the tests is part of the PNG format. For 10, 20 and 15 the estimate is 15, the distances are 5,
// 5 and 0, and c is chosen.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

// Validates the chunks and gathers the compressed data, inflates it in one go, then undoes the row
// filters while counting pixels. error is set before each empty return and left untouched on
// success.
std::optional<PngInfo> readPng(const std::filesystem::path &file, std::string &error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(data, signature, 8) != 0) {
        error = "no PNG signature";
        return std::nullopt;
    }

    PngInfo info;
    int channels = 0;
    std::string idat;
    bool sawHeader = false, sawEnd = false;
    size_t pos = 8;
    // Besides its body a chunk takes 12 bytes: length, type and CRC, four each. This condition
    // also keeps the subtraction in the length check from wrapping below zero.
    while (pos + 12 <= bytes.size() && !sawEnd) {
        uint32_t length = be32(data + pos);
        if (length > bytes.size() - pos - 12) {
            error = "chunk runs past the end of the file";
            return std::nullopt;
        }
        std::string type(bytes, pos + 4, 4);
        const unsigned char *body = data + pos + 8;
        // The CRC covers the type and the body but not the length field, so it starts at pos + 4
        // and spans length + 4 bytes.
        uLong crc = crc32(0L, data + pos + 4, length + 4);
        if (crc != be32(body + length)) {
            error = "bad CRC in chunk " + type;
            return std::nullopt;
        }
        if (!sawHeader && type != "IHDR") {
            error = "first chunk is " + type + ", not IHDR";
            return std::nullopt;
        }
        if (type == "IHDR") {
            if (length != 13) {
                error = "IHDR of wrong length";
                return std::nullopt;
            }
            info.width = be32(body);
            info.height = be32(body + 4);
            int depth = body[8], colour = body[9], interlace = body[12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
                error = "not an 8-bit RGB(A) non-interlaced image";
                return std::nullopt;
            }
            channels = colour == 2 ? 3 : 4;
            sawHeader = true;
        } else if (type == "IDAT") {
            // One compressed stream may be split across several IDAT chunks at arbitrary points,
            // so the pieces are joined before inflating.
            idat.append(reinterpret_cast<const char *>(body), length);
        } else if (type == "IEND") {
            sawEnd = true;
        }
        pos += 12 + length;
    }
    if (!sawEnd) {
        error = "no IEND chunk";
        return std::nullopt;
    }
    // The upper bounds also cap the buffer below: 16384 by 16384 with four channels needs 65537 *
    // 16384 bytes, just over 1 GiB.
    if (info.width == 0 || info.height == 0 || info.width > 16384 || info.height > 16384) {
        error = "implausible dimensions";
        return std::nullopt;
    }

    size_t stride = size_t(info.width) * channels;
    // Each row is preceded by one filter byte. A 2 by 2 RGB image has a stride of 6 and so 14 raw
    // bytes.
    std::vector<unsigned char> raw((stride + 1) * info.height);
    // uncompress takes this as the buffer's capacity and writes back the bytes produced, so
    // comparing it afterwards catches an image that is too short.
    uLongf rawLength = raw.size();
    if (uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef *>(idat.data()),
                   idat.size()) != Z_OK ||
        rawLength != raw.size()) {
        error = "image data does not inflate to the expected size";
        return std::nullopt;
    }

    // The row above the first one counts as zeros, and so do the bytes left of the first pixel.
    std::vector<unsigned char> prev(stride, 0), row(stride);
    for (uint32_t y = 0; y < info.height; y++) {
        const unsigned char *src = raw.data() + y * (stride + 1);
        int filter = src[0];
        src++;
        for (size_t x = 0; x < stride; x++) {
            // These are the same channel's bytes to the left, above and upper left, hence the step
            // of channels. Filters work on decoded values, so columns must run left to right.
            int a = x >= size_t(channels) ? row[x - channels] : 0;
            int b = prev[x];
            int c = x >= size_t(channels) ? prev[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    predicted = 0;
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = paeth(a, b, c);
                    break;
                default:
                    error = "unknown row filter";
                    return std::nullopt;
            }
            // The sum wraps at 256, as the format requires: 200 + 100 is stored as 44.
            row[x] = static_cast<unsigned char>(src[x] + predicted);
        }
        for (size_t x = 0; x < stride; x += channels) {
            int r = row[x], g = row[x + 1], bl = row[x + 2];
            // The weights add up to 1000, so white gives 255. Pure red gives 76 and counts as
            // dark; pure green gives 149 and does not. Alpha plays no part.
            int luminance = (299 * r + 587 * g + 114 * bl) / 1000;
            if (luminance < 128) info.darkPixels++;
            if (r == 255 && g == 255 && bl == 255) info.whitePixels++;
        }
        // The finished row becomes the one above. The buffer taken in exchange holds stale bytes,
        // but each is overwritten before it is read.
        prev.swap(row);
    }
    info.pixels = uint64_t(info.width) * info.height;
    return info;
}

}  // namespace browser
