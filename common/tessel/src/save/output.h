// save: a chunked writer over an output buffer and the escaping routines.
#ifndef TESSEL_SAVE_OUTPUT_H
#define TESSEL_SAVE_OUTPUT_H

#include <tessel/io.h>
#include <tessel/save.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tessel::save {

// Where a character the target encoding cannot represent is met. A
// character reference stands for it only where references are read as
// characters; elsewhere the output would mean something else.
enum class RefContext {
    Content,  // text and attribute values: a decimal character reference
    CData,    // inside a CDATA section: closed around the reference
    Markup,   // comments, processing instructions, names: the write fails
};

// Collects small writes in a fixed chunk so the output buffer sees few,
// large writes. With a converter, the UTF-8 is converted here and characters
// the target cannot represent become decimal character references. After the
// first failed write every later write is dropped and failed() stays true.
class Out {
  public:
    explicit Out(xmlOutputBufferPtr buf, xmlCharEncodingHandlerPtr encoder = nullptr) noexcept
        : buf_(buf), encoder_(encoder) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    ~Out() { flush(); }

    void put(std::string_view s) noexcept {
        // Names and replacements are short: a plain loop beats a call.
        if (s.size() <= 16 && s.size() <= kChunk - used_) {
            total_ += s.size();
            for (char c : s) chunk_[used_++] = c;
            return;
        }
        putLong(s);
    }
    void put(char c) noexcept {
        ++total_;
        if (used_ == kChunk) flush();
        chunk_[used_++] = c;
    }
    // A NUL-terminated string, copied as it is measured.
    void put(const xmlChar *s) noexcept {
        if (s == nullptr) return;
        for (;;) {
            std::size_t start = used_;
            while (used_ < kChunk && *s != 0) chunk_[used_++] = static_cast<char>(*s++);
            total_ += used_ - start;
            if (*s == 0) return;
            flush();
        }
    }
    // Hands the chunk to the output buffer (not to its destination). A
    // character split across chunks waits for its remaining bytes.
    void flush() noexcept {
        if (used_ > 0) writeThrough(chunk_, used_);
        used_ = 0;
    }
    // Flushes and reports a character left incomplete at the very end.
    void finish() noexcept {
        flush();
        if (carried_ > 0) fail(XML_SAVE_NOT_UTF8);
        carried_ = 0;
    }
    [[nodiscard]] bool failed() const noexcept { return error_ != 0; }
    // Bytes put so far (before any conversion).
    [[nodiscard]] std::size_t total() const noexcept { return total_; }
    [[nodiscard]] int error() const noexcept { return error_; }
    void fail(int code) noexcept {
        if (error_ == 0) error_ = code;
    }
    [[nodiscard]] xmlOutputBufferPtr buffer() const noexcept { return buf_; }
    // True when a converter stands between the UTF-8 and the destination.
    [[nodiscard]] bool converting() const noexcept { return encoder_ != nullptr; }
    // Writes s with unencodable characters handled as ctx says. With
    // Markup, failed() turns true with XML_SAVE_UNENCODABLE and
    // unencodable() gives the first such character.
    void putIn(RefContext ctx, std::string_view s) noexcept;
    [[nodiscard]] int unencodable() const noexcept { return badChar_; }

  private:
    static constexpr std::size_t kChunk = 8192;

    void putLong(std::string_view s) noexcept;
    void writeThrough(const char *p, std::size_t n) noexcept;
    void writeRaw(const char *p, std::size_t n) noexcept;
    void encode(const unsigned char *p, std::size_t n) noexcept;

    xmlOutputBufferPtr buf_;
    xmlCharEncodingHandlerPtr encoder_;
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
    bool inRef_ = false;  // writing a character reference: no further fallback
    RefContext refContext_ = RefContext::Content;
    int badChar_ = 0;
    std::size_t used_ = 0;
    std::size_t total_ = 0;
    int error_ = 0;
    char chunk_[kChunk];
};

// Which characters a piece of content needs replaced.
enum class EscapeKind {
    Text,       // & < > and CR
    Attribute,  // & < > " and TAB, LF, CR
};

// Writes s escaped for kind. asciiOnly: non-ASCII characters become
// hexadecimal character references (output with no declared encoding).
// xml11: the control characters and line ends that an XML 1.1 reader would
// refuse or normalise become references too.
void writeEscaped(Out &out, std::string_view s, EscapeKind kind, bool asciiOnly,
                  bool xml11 = false);
// Writes s through a caller's escaping function.
void writeWithEscaper(Out &out, std::string_view s, xmlCharEncodingOutputFunc escape);
// Writes "&#xHEX;" for a code point.
void writeHexCharRef(Out &out, unsigned int cp);
// Writes s between quotes: double quotes unless s holds one, then single
// quotes; when s holds both, double quotes with " as &#x22;.
void writeQuoted(Out &out, std::string_view s);

}  // namespace tessel::save

#endif
