// Encoding sniffing and decoding of HTML input.
#include "html/input.h"

#include <tessel/encoding.h>

#include <cstring>

#include "core/utf8.h"

namespace tessel::html {

namespace {

using core::String;

// Adds 32 to the 26 ASCII capitals, so 'M' (77) becomes 'm' (109), and passes other bytes through,
// those from 0x80 up included. It ignores the locale, so labels and tag names match the same way
// everywhere.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// encodingForLabel lower-cases its input and compares with ==, so a label written here with a
// capital would not match. The names "UTF-8" and "windows-1252" are also compared literally in
// readableAsIs and decodeToUtf8, so their spelling must stay the same in all three places.
struct Label {
    const char *label;
    const char *name;
};

// The labels of the encoding standard for the encodings tessel reads,
// mapped to the names its converters know.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"greek", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
    {"windows-874", "CP874"},
    {"iso-8859-11", "CP874"},
    {"tis-620", "CP874"},
    {"windows-1250", "CP1250"},
    {"cp1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"cp1251", "CP1251"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"iso-8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"gbk", "GB18030"},
    {"gb2312", "GB18030"},
    {"chinese", "GB18030"},
    {"x-gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "SHIFT_JIS"},
    {"sjis", "SHIFT_JIS"},
    {"windows-31j", "SHIFT_JIS"},
    {"x-sjis", "SHIFT_JIS"},
    {"euc-kr", "CP949"},
    {"ks_c_5601-1987", "CP949"},
    {"windows-949", "CP949"},
    {"utf-16be", "UTF-16BE"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"x-user-defined", "windows-1252"},
};

// windows-1252 bytes 0x80 to 0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Four bytes hold the longest UTF-8 form. Byte 0x80 of windows-1252, for example, arrives as
// U+20AC and leaves as E2 82 AC.
void putUtf8(String &out, char32_t cp) {
    unsigned char buf[4];
    int n = core::encodeUtf8(cp, buf);
    out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
}

// Appends UTF-8 text with line ends normalised; `pendingCr` carries a CR
// seen at the end of the previous piece.
void appendNormalised(String &out, const char *p, size_t n, bool &pendingCr) {
    // start marks the first byte not yet copied, so text between line ends goes out in one append.
    // For a, CR, LF, b: the CR flushes "a" and writes an LF, the LF is dropped because pendingCr
    // is set, and the last append writes "b".
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\r') {
            out.append(p + start, i - start);
            out.push_back('\n');
            start = i + 1;
            pendingCr = true;
            continue;
        }
        // The CR has already been written as an LF, so this one is skipped. As pendingCr outlives
        // the call, this also holds when the CR ends one piece and the LF opens the next.
        if (c == '\n' && pendingCr) {
            out.append(p + start, i - start);
            start = i + 1;
        }
        pendingCr = false;
    }
    out.append(p + start, n - start);
}

// Checked UTF-8 with every ill-formed sequence replaced, as the encoding
// standard's decoder does (one U+FFFD per maximal invalid subpart).
void decodeUtf8(std::string_view in, String &out) {
    // Well-formed bytes are only stepped over; they are copied as a run from runStart once an
    // ill-formed sequence or the end is reached. cr links the runs, and is cleared after a U+FFFD
    // so that an LF following it stays a line end of its own.
    bool cr = false;
    size_t i = 0, n = in.size();
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    size_t runStart = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        // The bounds of the next continuation byte. Four lead bytes narrow the second one: E0 and
        // F0 raise lo to exclude overlong forms, ED lowers hi to exclude surrogates, and F4 lowers
        // it to exclude values above U+10FFFF. Lead bytes outside the three ranges leave len at 0.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // k ends as the number of bytes to step over when the sequence is bad. E2 82 41 stops at
        // 41 with k 2, so one U+FFFD replaces E2 82 and 41 is read again as a character. A byte
        // that cannot lead gives k 1, so the scan still advances.
        size_t k = 1;
        if (len != 0) {
            for (; k < len && i + k < n; ++k) {
                unsigned char d = s[i + k];
                if (d < lo || d > hi) break;
                lo = 0x80;
                hi = 0xBF;
                cp = (cp << 6) | (d & 0x3F);
            }
        }
        if (len != 0 && k == len) {
            i += len;
            continue;
        }
        appendNormalised(out, in.data() + runStart, i - runStart, cr);
        out.append("\xEF\xBF\xBD");
        cr = false;
        i += k;
        runStart = i;
    }
    appendNormalised(out, in.data() + runStart, n - runStart, cr);
}

// Cannot fail, as each byte has a code point: below 0x80 it stays in the run, 0x80 to 0x9F go
// through kCp1252High, and from 0xA0 the byte value is the code point. The table maps five bytes,
// such as 0x81, to themselves.
void decodeCp1252(std::string_view in, String &out) {
    bool cr = false;
    size_t runStart = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) continue;
        appendNormalised(out, in.data() + runStart, i - runStart, cr);
        putUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
        cr = false;
        runStart = i + 1;
    }
    appendNormalised(out, in.data() + runStart, in.size() - runStart, cr);
}

// The UTF-8 is gathered in a local string, so out is untouched when this returns false. Line ends
// are normalised in one pass at the end, since a CR and its LF may come out of different rounds of
// the loop.
bool decodeWithConverter(std::string_view in, std::string_view name, String &out) {
    String cname(name);
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(cname.c_str());
    if (h == nullptr) return false;
    // Closes the handler on every way out, including an exception thrown by an append.
    struct Closer {
        xmlCharEncodingHandlerPtr h;
        ~Closer() { xmlCharEncCloseFunc(h); }
    } closer{h};
    String utf8;
    unsigned char buf[8192];
    size_t pos = 0;
    bool ok = true;
    while (pos < in.size()) {
        size_t inlen = in.size() - pos;
        size_t outlen = sizeof buf;
        int r = xmlCharEncInput(
            h, buf, &outlen, reinterpret_cast<const unsigned char *>(in.data()) + pos, &inlen, 1);
        // After the call outlen holds the bytes written and inlen the bytes read, so both are
        // applied before the result is judged. XML_ENC_ERR_SPACE means that buf was full; the loop
        // carries on with the remaining input.
        utf8.append(reinterpret_cast<const char *>(buf), outlen);
        pos += inlen;
        if (r == XML_ENC_ERR_SUCCESS) continue;
        if (r == XML_ENC_ERR_SPACE) continue;
        if (r == XML_ENC_ERR_INPUT || r == XML_ENC_ERR_PARTIAL) {
            utf8.append("\xEF\xBF\xBD");
            ++pos;
            continue;
        }
        // After another kind of error the loop goes on while the converter makes progress, and
        // gives up when it neither read nor wrote a byte, as the same call would then repeat.
        if (inlen == 0 && outlen == 0) {
            ok = false;
            break;
        }
    }
    if (!ok) return false;
    bool cr = false;
    appendNormalised(out, utf8.data(), utf8.size(), cr);
    return true;
}

// The prescan's "get an attribute": name and value of the next attribute
// at p, or false at the end of the tag.
bool getAttribute(std::string_view s, size_t &p, String &name, String &value) {
    // Name and value are lower-cased while collected, so prescan can compare them with ==. p stops
    // on the closing '>' and not past it, which makes the next call return false. Input that ends
    // inside an attribute also gives false, so a half-read value is not used.
    name.clear();
    value.clear();
    while (p < s.size() && (isSpaceByte(s[p]) || s[p] == '/')) ++p;
    if (p >= s.size() || s[p] == '>') return false;
    for (;;) {
        if (p >= s.size()) return false;
        char c = s[p];
        // An '=' separates name from value only once the name has a character; a leading one
        // becomes part of the name.
        if (c == '=' && !name.empty()) {
            ++p;
            break;
        }
        if (isSpaceByte(c)) {
            while (p < s.size() && isSpaceByte(s[p])) ++p;
            if (p >= s.size() || s[p] != '=') return true;
            ++p;
            break;
        }
        if (c == '/' || c == '>') return true;
        name.push_back(lowerAscii(c));
        ++p;
    }
    while (p < s.size() && isSpaceByte(s[p])) ++p;
    if (p >= s.size()) return false;
    char q = s[p];
    if (q == '"' || q == '\'') {
        ++p;
        while (p < s.size() && s[p] != q) value.push_back(lowerAscii(s[p++]));
        if (p >= s.size()) return false;
        ++p;
        return true;
    }
    if (q == '>') return true;
    while (p < s.size() && !isSpaceByte(s[p]) && s[p] != '>') value.push_back(lowerAscii(s[p++]));
    return p < s.size();
}

// Comments, tags and declarations are skipped whole, so a meta written inside a comment or a
// quoted value is not taken for a tag. The first meta with a known encoding wins; one with an
// unknown label is passed over and the search goes on.
String prescan(std::string_view s) {
    size_t p = 0;
    String name, value;
    while (p < s.size()) {
        if (s.compare(p, 4, "<!--") == 0) {
            // Searching from p + 2 lets the opener's dashes serve as the closer's, so an opener
            // followed at once by '>' is a complete comment.
            size_t e = s.find("-->", p + 2);
            if (e == std::string_view::npos) return {};
            p = e + 3;
            continue;
        }
        if (s.size() - p >= 6 && lowerAscii(s[p + 1]) == 'm' && s[p] == '<' &&
            lowerAscii(s[p + 2]) == 'e' && lowerAscii(s[p + 3]) == 't' &&
            lowerAscii(s[p + 4]) == 'a' && (isSpaceByte(s[p + 5]) || s[p + 5] == '/')) {
            p += 6;
            bool gotPragma = false, seenHttpEquiv = false, seenContent = false, seenCharset = false;
            // Records where charset came from. With 1 a charset attribute gave it and it stands
            // alone; with 2 a content attribute gave it and it counts only beside http-equiv set
            // to content-type. A charset attribute replaces a value from content, while content
            // does not replace a non-empty charset.
            int needPragma = 0;  // 0 null, 1 false, 2 true
            String charset;
            while (getAttribute(s, p, name, value)) {
                if (name == "http-equiv" && !seenHttpEquiv) {
                    seenHttpEquiv = true;
                    if (value == "content-type") gotPragma = true;
                } else if (name == "content" && !seenContent) {
                    seenContent = true;
                    String c = charsetFromContent(value);
                    if (!c.empty() && charset.empty()) {
                        charset = c;
                        needPragma = 2;
                    }
                } else if (name == "charset" && !seenCharset) {
                    seenCharset = true;
                    charset = value;
                    needPragma = 1;
                }
            }
            if (needPragma == 0 || (needPragma == 2 && !gotPragma)) continue;
            String enc = encodingForLabel(charset, true);
            if (!enc.empty()) return enc;
            continue;
        }
        if (s[p] == '<' && p + 1 < s.size() &&
            ((s[p + 1] >= 'a' && s[p + 1] <= 'z') || (s[p + 1] >= 'A' && s[p + 1] <= 'Z') ||
             (s[p + 1] == '/' && p + 2 < s.size() &&
              ((s[p + 2] | 32) >= 'a' && (s[p + 2] | 32) <= 'z')))) {
            p += s[p + 1] == '/' ? 2 : 1;
            while (p < s.size() && !isSpaceByte(s[p]) && s[p] != '>') ++p;
            // Reading attribute by attribute, instead of searching for '>', keeps a '>' inside a
            // quoted value from ending the tag.
            while (getAttribute(s, p, name, value)) {
            }
            ++p;
            continue;
        }
        if (s.compare(p, 2, "<!") == 0 || s.compare(p, 2, "</") == 0 ||
            s.compare(p, 2, "<?") == 0) {
            size_t e = s.find('>', p + 2);
            if (e == std::string_view::npos) return {};
            p = e + 1;
            continue;
        }
        ++p;
    }
    return {};
}

bool validUtf8(std::string_view in, bool &nonAscii) {
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    nonAscii = false;
    for (size_t i = 0; i < in.size() && !nonAscii; ++i) nonAscii = p[i] >= 0x80;
    return !nonAscii || core::isValidUtf8(p, in.size());
}

// Pure ASCII gives false, since it says nothing about the encoding; sniffEncoding then settles on
// windows-1252, which reads ASCII alike.
bool looksLikeUtf8(std::string_view in) {
    bool nonAscii = false;
    return validUtf8(in, nonAscii) && nonAscii;
}

}  // namespace

// White space around the label is ignored, so " Latin1 " gives windows-1252. A UTF-16 label found
// in a document is turned into UTF-8 because it was read as single ASCII bytes, which UTF-16 text
// would not have allowed.
String encodingForLabel(std::string_view label, bool fromDocument) {
    while (!label.empty() && isSpaceByte(label.front())) label.remove_prefix(1);
    while (!label.empty() && isSpaceByte(label.back())) label.remove_suffix(1);
    String low;
    for (char c : label) low.push_back(lowerAscii(c));
    for (const Label &l : kLabels) {
        if (low == l.label) {
            std::string_view name = l.name;
            if (fromDocument && name.substr(0, 6) == "UTF-16") name = "UTF-8";
            return String(name);
        }
    }
    return {};
}

// When no '=' follows a "charset", the search resumes after it, so "charset charset=utf-8" gives
// "utf-8". An unclosed quote gives an empty result. The value is returned as written, and
// encodingForLabel must still resolve it.
String charsetFromContent(std::string_view content) {
    size_t p = 0;
    for (;;) {
        size_t found = std::string_view::npos;
        for (size_t i = p; i + 7 <= content.size(); ++i) {
            bool m = true;
            for (size_t k = 0; k < 7 && m; ++k) m = lowerAscii(content[i + k]) == "charset"[k];
            if (m) {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) return {};
        p = found + 7;
        while (p < content.size() && isSpaceByte(content[p])) ++p;
        if (p >= content.size() || content[p] != '=') continue;
        ++p;
        while (p < content.size() && isSpaceByte(content[p])) ++p;
        if (p >= content.size()) return {};
        char q = content[p];
        if (q == '"' || q == '\'') {
            size_t e = content.find(q, p + 1);
            if (e == std::string_view::npos) return {};
            return String(content.substr(p + 1, e - p - 1));
        }
        size_t e = p;
        while (e < content.size() && !isSpaceByte(content[e]) && content[e] != ';') ++e;
        return String(content.substr(p, e - p));
    }
}

// A byte order mark is tested before forced and therefore wins over it. A forced label missing
// from the table is kept as given, so a converter's own name can still reach decodeToUtf8. The
// prescan and the final guess leave confidence at Tentative.
Sniffed sniffEncoding(std::string_view bytes, const char *forced) {
    Sniffed r;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        r.encoding = "UTF-8";
        r.bomLength = 3;
        r.confidence = Confidence::Certain;
        return r;
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
        r.encoding = "UTF-16BE";
        r.bomLength = 2;
        r.confidence = Confidence::Certain;
        return r;
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        r.encoding = "UTF-16LE";
        r.bomLength = 2;
        r.confidence = Confidence::Certain;
        return r;
    }
    if (forced != nullptr) {
        String e = encodingForLabel(forced, false);
        if (e.empty()) e.assign(forced);
        r.encoding = e;
        r.confidence = Confidence::Certain;
        return r;
    }
    String meta = prescan(bytes.substr(0, 1024));
    if (!meta.empty()) {
        r.encoding = meta;
        r.fromMeta = true;
        return r;
    }
    // The standard lets a parser detect the encoding from the data before
    // falling back: text with non-ASCII bytes that is well-formed UTF-8
    // throughout is read as UTF-8.
    r.encoding = looksLikeUtf8(bytes) ? "UTF-8" : "windows-1252";
    return r;
}

// For windows-1252 only pure ASCII qualifies, because a byte from 0x80 up takes two or more bytes
// in UTF-8.
bool readableAsIs(std::string_view bytes, std::string_view encoding) {
    if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr) return false;
    bool nonAscii = false;
    if (!validUtf8(bytes, nonAscii)) return false;
    return encoding == "UTF-8" || (!nonAscii && encoding == "windows-1252");
}

// The decoders append, so out should come in empty. The reserve adds an eighth and 16 bytes, 9016
// for 8000 bytes of input; text dense in non-ASCII bytes may still outgrow it. A false result
// still leaves usable text in out.
bool decodeToUtf8(std::string_view bytes, std::string_view encoding, String &out) {
    out.reserve(bytes.size() + bytes.size() / 8 + 16);
    if (encoding == "UTF-8") {
        decodeUtf8(bytes, out);
        return true;
    }
    if (encoding == "windows-1252") {
        decodeCp1252(bytes, out);
        return true;
    }
    if (decodeWithConverter(bytes, encoding, out)) return true;
    out.clear();
    decodeCp1252(bytes, out);
    return false;
}

}  // namespace tessel::html
