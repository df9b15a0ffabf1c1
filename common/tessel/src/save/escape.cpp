// save: table-driven escaping of text and attribute values, and the chunk writer.
#include "save/output.h"

#include <tessel/error.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace tessel::save {

// Gathers output in an 8192-byte chunk, converts it when a converter is set, and escapes text on
// the way in. The escaping functions cut their input into unchanged runs and replacements and hand
// both to Out::put; chunks then go through writeThrough and, if need be, encode to writeRaw, which
// feeds the output buffer. carry_ keeps the bytes of a character split between chunks, refContext_
// tells encode what to do with a character the target lacks, and error_ keeps the first failure,
// after which nothing more is written.
void Out::putLong(std::string_view s) noexcept {
    total_ += s.size();
    if (s.size() <= kChunk - used_) {
        std::memcpy(chunk_ + used_, s.data(), s.size());
        used_ += s.size();
        return;
    }
    flush();
    if (s.size() >= kChunk) {
        writeThrough(s.data(), s.size());
        return;
    }
    std::memcpy(chunk_, s.data(), s.size());
    used_ = s.size();
}

void Out::writeThrough(const char *p, std::size_t n) noexcept {
    if (encoder_ == nullptr) {
        writeRaw(p, n);
        return;
    }
    auto *in = reinterpret_cast<const unsigned char *>(p);
    if (carried_ > 0) {
        // Complete the character held back from the previous chunk.
        std::size_t need = 1;
        unsigned char lead = carry_[0];
        // The lead byte gives the full length: with E2 82 held back, need is 3, so one byte, AC,
        // is taken from the new chunk and E2 82 AC is converted first. A chunk too short to
        // complete the character leaves everything in carry_ for the next call.
        if (lead >= 0xF0)
            need = 4;
        else if (lead >= 0xE0)
            need = 3;
        else if (lead >= 0xC0)
            need = 2;
        while (carried_ < need && n > 0) {
            carry_[carried_++] = *in++;
            --n;
        }
        if (carried_ < need) return;
        // encode may store a new partial character in carry_, so the bytes are copied out and
        // carried_ is cleared before the call.
        std::size_t k = carried_;
        carried_ = 0;
        unsigned char tmp[4];
        std::memcpy(tmp, carry_, k);
        encode(tmp, k);
    }
    if (n > 0) encode(in, n);
}

void Out::encode(const unsigned char *in, std::size_t n) noexcept {
    unsigned char tmp[kChunk * 2];
    while (n > 0 && error_ == 0) {
        std::size_t inlen = n;
        std::size_t outlen = sizeof(tmp);
        int cp = 0;
        int ret = xmlCharEncOutput(encoder_, tmp, &outlen, in, &inlen, &cp);
        if (outlen > 0) writeRaw(reinterpret_cast<const char *>(tmp), outlen);
        in += inlen;
        n -= inlen;
        if (ret == XML_ENC_ERR_SUCCESS || ret == XML_ENC_ERR_SPACE) continue;
        if (ret == XML_ENC_ERR_UNENCODABLE && n > 0 && refContext_ == RefContext::Markup) {
            badChar_ = cp;
            fail(XML_SAVE_UNENCODABLE);
            return;
        }
        // In content, U+20AC becomes "&#8364;". The reference passes through encode itself so that
        // it too ends up in the target encoding; inRef_ keeps a target that lacks even these
        // characters from recursing without end, and lets that case fall through to fail.
        if (ret == XML_ENC_ERR_UNENCODABLE && n > 0 && !inRef_) {
            char ref[32];
            int len = std::snprintf(ref, sizeof(ref),
                                    refContext_ == RefContext::CData ? "]]>&#%d;<![CDATA[" : "&#%d;",
                                    cp);
            // The character itself has not been consumed, so its UTF-8 length, read from the lead
            // byte, is stepped over by hand; the cap keeps n from wrapping below zero.
            std::size_t skip = 1;
            if (in[0] >= 0xF0)
                skip = 4;
            else if (in[0] >= 0xE0)
                skip = 3;
            else if (in[0] >= 0xC0)
                skip = 2;
            if (skip > n) skip = n;
            in += skip;
            n -= skip;
            inRef_ = true;
            encode(reinterpret_cast<const unsigned char *>(ref), static_cast<std::size_t>(len));
            inRef_ = false;
            continue;
        }
        // Up to three trailing bytes may start a character whose rest is in the next chunk, so
        // they wait in carry_; finish reports them if nothing follows.
        if (ret == XML_ENC_ERR_PARTIAL && n < 4) {
            std::memcpy(carry_, in, n);
            carried_ = n;
            return;
        }
        fail(ret == XML_ENC_ERR_INTERNAL ? static_cast<int>(XML_ERR_NO_MEMORY)
                                         : static_cast<int>(XML_SAVE_CHAR_INVALID));
    }
}

void Out::putIn(RefContext ctx, std::string_view s) noexcept {
    // Plain ASCII converts to every target this writer accepts; only text
    // with other characters needs the converter to see the context.
    bool high = false;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    }
    if (!high || encoder_ == nullptr) {
        put(s);
        return;
    }
    // Bytes already in the chunk must be converted under the old context, and s under ctx before
    // it is reset, hence a flush on both sides of the put.
    flush();
    refContext_ = ctx;
    put(s);
    flush();
    refContext_ = RefContext::Content;
}

void Out::writeRaw(const char *p, std::size_t n) noexcept {
    if (error_ != 0) return;
    while (n > 0) {
        // The output buffer takes int lengths; hand over at most 1 GiB at once.
        int len = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        if (xmlOutputBufferWrite(buf_, len, p) < 0) {
            error_ = buf_->error != 0 ? buf_->error : XML_IO_WRITE_FAILED;
            return;
        }
        p += len;
        n -= static_cast<std::size_t>(len);
    }
}

namespace {

// Byte classes: 0 copies the byte unchanged; the named replacements index
// kRepl. kHigh marks a non-ASCII byte (ASCII-only output), kCtrl a control
// character that XML 1.1 wants as a reference, kC2 and kE2 the lead bytes of
// the C1 controls and of U+2028, which XML 1.1 reads as line ends.
enum : std::uint8_t { kPass = 0, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr, kHigh, kCtrl, kC2, kE2 };

// The position of each string is the value of its class, so the two lists must stay in step.
// Classes from kHigh up have no entry and must be dealt with before the lookup.
constexpr std::string_view kRepl[] = {"",       "&amp;", "&lt;",  "&gt;",
                                      "&quot;", "&#9;",  "&#10;", "&#13;"};

using Table = std::array<std::uint8_t, 256>;

constexpr Table makeTable(EscapeKind kind, bool ascii, bool xml11) {
    Table t{};
    // Later assignments override earlier ones, so the order matters. This block marks 1 to 0x1F,
    // then takes TAB and LF back; CR and, in attributes, TAB and LF get their own classes
    // afterwards; the ASCII pass comes last and turns the C2 and E2 lead bytes into kHigh. Byte 0
    // stays kPass.
    if (xml11) {
        for (int i = 1; i < 0x20; ++i) t[static_cast<std::size_t>(i)] = kCtrl;
        t[0x7F] = kCtrl;
        t['\t'] = kPass;
        t['\n'] = kPass;
        t[0xC2] = kC2;
        t[0xE2] = kE2;
    }
    t['&'] = kAmp;
    t['<'] = kLt;
    t['>'] = kGt;
    t['\r'] = kCr;
    if (kind == EscapeKind::Attribute) {
        t['"'] = kQuot;
        t['\t'] = kTab;
        t['\n'] = kLf;
    }
    if (ascii)
        for (int i = 0x80; i < 256; ++i) t[static_cast<std::size_t>(i)] = kHigh;
    return t;
}

// Indexed by kind * 4 + ascii * 2 + xml11.
constexpr std::array<Table, 8> kTables = {
    makeTable(EscapeKind::Text, false, false),      makeTable(EscapeKind::Text, false, true),
    makeTable(EscapeKind::Text, true, false),       makeTable(EscapeKind::Text, true, true),
    makeTable(EscapeKind::Attribute, false, false), makeTable(EscapeKind::Attribute, false, true),
    makeTable(EscapeKind::Attribute, true, false),  makeTable(EscapeKind::Attribute, true, true),
};

// Decodes the UTF-8 sequence at s[i]; returns its length (1 for a byte that
// starts no valid sequence, whose value is then returned as the code point).
std::size_t decodeUtf8(std::string_view s, std::size_t i, unsigned int &cp) {
    // For E2 82 AC, len is 3 and v goes from 2 to 0x82 to 0x20AC. Continuation bytes, C0, C1 and
    // F8 upwards leave len at 0; like a sequence cut off by the end of s, they use up one byte, so
    // the caller's loop still moves on.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned int v = 0;
    if (b >= 0xF0 && b < 0xF8) {
        len = 4;
        v = b & 0x07;
    } else if (b >= 0xE0) {
        len = b < 0xF0 ? 3 : 0;
        v = b & 0x0F;
    } else if (b >= 0xC2) {
        len = 2;
        v = b & 0x1F;
    }
    if (len == 0 || i + len > s.size()) {
        cp = b;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = b;
            return 1;
        }
        v = (v << 6) | (c & 0x3F);
    }
    cp = v;
    return len;
}

}  // namespace

// Digits come out lowest first and are copied back in reverse: 0x85 gives 5, then 8, and is
// written as "&#x85;". The do loop lets 0 still produce one digit.
void writeHexCharRef(Out &out, unsigned int cp) {
    char tmp[16];
    int n = 0;
    char digits[8];
    int d = 0;
    do {
        digits[d++] = "0123456789ABCDEF"[cp & 0xF];
        cp >>= 4;
    } while (cp != 0 && d < 8);
    tmp[n++] = '&';
    tmp[n++] = '#';
    tmp[n++] = 'x';
    while (d > 0) tmp[n++] = digits[--d];
    tmp[n++] = ';';
    out.put(std::string_view(tmp, static_cast<std::size_t>(n)));
}

void writeEscaped(Out &out, std::string_view s, EscapeKind kind, bool asciiOnly, bool xml11) {
    const Table &table =
        kTables[static_cast<std::size_t>(kind) * 4 + (asciiOnly ? 2 : 0) + (xml11 ? 1 : 0)];
    // Bytes from run up to i have been examined but not yet written. For a<b, the stop at i = 1
    // writes a and then the replacement, run becomes 2, and the final put writes b.
    std::size_t run = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    while (i < n) {
        // Most text needs nothing replaced: skip eight bytes per test.
        while (i + 8 <= n &&
               (table[p[i]] | table[p[i + 1]] | table[p[i + 2]] | table[p[i + 3]] |
                table[p[i + 4]] | table[p[i + 5]] | table[p[i + 6]] | table[p[i + 7]]) == 0)
            i += 8;
        while (i < n && table[p[i]] == kPass) ++i;
        if (i >= n) break;
        std::uint8_t cls = table[p[i]];
        if (cls == kC2 || cls == kE2) {
            // Only U+0080..U+009F and U+2028 need a reference; other
            // characters with these lead bytes pass.
            auto b1 = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0u;
            auto b2 = i + 2 < n ? static_cast<unsigned char>(s[i + 2]) : 0u;
            bool ref = cls == kC2 ? (b1 >= 0x80 && b1 <= 0x9F) : (b1 == 0x80 && b2 == 0xA8);
            // The character stays in the pending run, so run is left alone; its continuation bytes
            // are kPass in the tables that hold kC2 and kE2.
            if (!ref) {
                ++i;
                continue;
            }
        }
        if (i > run) out.put(s.substr(run, i - run));
        if (cls == kHigh || cls == kC2 || cls == kE2) {
            unsigned int cp = 0;
            i += decodeUtf8(s, i, cp);
            writeHexCharRef(out, cp);
        } else if (cls == kCtrl) {
            writeHexCharRef(out, static_cast<unsigned char>(s[i]));
            ++i;
        } else {
            out.put(kRepl[cls]);
            ++i;
        }
        run = i;
    }
    if (n > run) out.put(s.substr(run));
}

void writeWithEscaper(Out &out, std::string_view s, xmlCharEncodingOutputFunc escape) {
    unsigned char tmp[4096];
    const auto *in = reinterpret_cast<const unsigned char *>(s.data());
    std::size_t left = s.size();
    while (left > 0 && !out.failed()) {
        int inlen = left > 1024 ? 1024 : static_cast<int>(left);
        int outlen = static_cast<int>(sizeof(tmp));
        int ret = escape(tmp, &outlen, in, &inlen);
        // inlen and outlen come back as the counts taken and produced, so input the function
        // leaves behind is offered again in the next round. Taking nothing has to count as a
        // failure, or the loop would never end.
        if (ret < 0 || inlen <= 0) {
            out.fail(XML_SAVE_CHAR_INVALID);
            return;
        }
        out.put(std::string_view(reinterpret_cast<const char *>(tmp),
                                 static_cast<std::size_t>(outlen)));
        in += inlen;
        left -= static_cast<std::size_t>(inlen);
    }
}

void writeQuoted(Out &out, std::string_view s) {
    bool dq = s.find('"') != std::string_view::npos;
    bool sq = s.find('\'') != std::string_view::npos;
    if (!dq) {
        out.put('"');
        out.put(s);
        out.put('"');
        return;
    }
    if (!sq) {
        out.put('\'');
        out.put(s);
        out.put('\'');
        return;
    }
    // Both kinds occur: a"b'c is written as a, the reference, then b'c, since a single quote is
    // harmless between double ones.
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"') continue;
        out.put(s.substr(run, i - run));
        out.put("&#x22;");
        run = i + 1;
    }
    out.put(s.substr(run));
    out.put('"');
}

}  // namespace tessel::save
