// UTF-16, UCS-2 and UCS-4 in each fixed byte order, to and from UTF-8.
#include "encoding/codecs.h"
#include "encoding/utf8.h"

namespace tessel::encoding {

namespace {

// Converts UTF-16, UCS-2 and UCS-4 to and from UTF-8 for byte orders fixed at compile time. The
// two public functions pass a generic lambda to dispatchWide, which turns the runtime codec into
// an empty tag type; overloads on that tag then pick the matching 16-bit or 32-bit loop. No state
// is kept between calls: each loop reports how much it consumed and produced, always stopping
// between whole characters, and the caller presents the unconsumed bytes again.
constexpr bool isSurrogate(char32_t cp) noexcept {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Builds the unit from single bytes, so neither the alignment of p nor the host's byte order
// matters. The bytes AC 20 load as 0x20AC when LE is true and as 0xAC20 otherwise.
template <bool LE>
inline char32_t load16(const uint8_t *p) noexcept {
    return LE ? static_cast<char32_t>(p[0] | (p[1] << 8))
              : static_cast<char32_t>((p[0] << 8) | p[1]);
}

// Expects v to fit in 16 bits; higher bits would be lost without notice, so encode16 splits
// supplementary characters first.
template <bool LE>
inline void store16(uint8_t *p, char32_t v) noexcept {
    p[LE ? 0 : 1] = static_cast<uint8_t>(v & 0xFF);
    p[LE ? 1 : 0] = static_cast<uint8_t>(v >> 8);
}

// A 32-bit byte order given by the position of each byte, most significant
// first: 1234 is big-endian, 4321 little-endian, 2143 and 3412 the two mixed
// orders XML's detection rules name.
template <int M1, int M2, int M3, int M4>
struct Order32 {
    // The template arguments are offsets into p, most significant byte first. For U+1F600, O2143
    // reads the bytes 01 00 00 F6 and O3412 reads F6 00 00 01.
    static char32_t load(const uint8_t *p) noexcept {
        // Each byte is widened before shifting, because a byte promoted to int and shifted by 24
        // could reach the sign bit.
        return (static_cast<char32_t>(p[M1]) << 24) | (static_cast<char32_t>(p[M2]) << 16) |
               (static_cast<char32_t>(p[M3]) << 8) | static_cast<char32_t>(p[M4]);
    }
    static void store(uint8_t *p, char32_t v) noexcept {
        p[M1] = static_cast<uint8_t>(v >> 24);
        p[M2] = static_cast<uint8_t>((v >> 16) & 0xFF);
        p[M3] = static_cast<uint8_t>((v >> 8) & 0xFF);
        p[M4] = static_cast<uint8_t>(v & 0xFF);
    }
};
using Be32 = Order32<0, 1, 2, 3>;
using Le32 = Order32<3, 2, 1, 0>;
using O2143 = Order32<1, 0, 3, 2>;
using O3412 = Order32<2, 3, 0, 1>;

// Surrogates is true for UTF-16 (pairs decode to supplementary characters)
// and false for UCS-2 (any surrogate unit is an error).
template <bool LE, bool Surrogates>
int decode16(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen, bool final) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    // Needs a whole unit, so an odd last byte stays unread and is judged after the loop.
    while (i + 2 <= n) {
        char32_t cp = load16<LE>(in + i);
        if (cp < 0x80) {
            if (o >= room) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
            out[o++] = static_cast<uint8_t>(cp);
            i += 2;
            continue;
        }
        size_t step = 2;
        if (isSurrogate(cp)) {
            // A low surrogate (0xDC00 and up) cannot start a pair, so it is an error here even for
            // UTF-16.
            if (!Surrogates || cp >= 0xDC00) return finish(inlen, i, outlen, o, XML_ENC_ERR_INPUT);
            // The high half is left unconsumed, so the next call sees the pair from its start.
            // Only when no more input can come is it an error.
            if (i + 4 > n) {
                return finish(inlen, i, outlen, o, final ? XML_ENC_ERR_INPUT : XML_ENC_ERR_PARTIAL);
            }
            const char32_t low = load16<LE>(in + i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return finish(inlen, i, outlen, o, XML_ENC_ERR_INPUT);
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            step = 4;
        }
        // Checked before anything is written, so a UTF-8 sequence is never split across two output
        // buffers.
        if (room - o < utf8Length(cp)) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
        o += encodeUtf8(cp, out + o);
        i += step;
    }
    int rc = XML_ENC_ERR_SUCCESS;
    if (i < n) rc = final ? XML_ENC_ERR_INPUT : XML_ENC_ERR_PARTIAL;
    return finish(inlen, i, outlen, o, rc);
}

template <class Order>
int decode32(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen, bool final) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    while (i + 4 <= n) {
        const char32_t cp = Order::load(in + i);
        // Rejecting these values first ensures that utf8Length and encodeUtf8 get the scalar value
        // they require.
        if (cp > 0x10FFFF || isSurrogate(cp)) {
            return finish(inlen, i, outlen, o, XML_ENC_ERR_INPUT);
        }
        if (room - o < utf8Length(cp)) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
        o += encodeUtf8(cp, out + o);
        i += 4;
    }
    int rc = XML_ENC_ERR_SUCCESS;
    // One to three bytes are left over here, too few for a unit.
    if (i < n) rc = final ? XML_ENC_ERR_INPUT : XML_ENC_ERR_PARTIAL;
    return finish(inlen, i, outlen, o, rc);
}

template <bool LE, bool Surrogates>
int encode16(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
             int *codepoint) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    int rc = XML_ENC_ERR_SUCCESS;
    while (i < n) {
        if (in[i] < 0x80) {
            if (room - o < 2) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
            store16<LE>(out + o, in[i]);
            o += 2;
            ++i;
            continue;
        }
        char32_t cp = 0;
        // On a length of 0 the reason is already in rc, and the final return passes it on with the
        // counts so far.
        const size_t len = readUtf8ForEncoder(in + i, n - i, cp, rc);
        if (len == 0) break;
        if (cp >= 0x10000) {
            // UCS-2 has no pairs, so the character is handed back through codepoint and left
            // unconsumed for the caller to deal with.
            if (!Surrogates) {
                if (codepoint != nullptr) *codepoint = static_cast<int>(cp);
                return finish(inlen, i, outlen, o, XML_ENC_ERR_UNENCODABLE);
            }
            if (room - o < 4) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
            // Reverses the arithmetic in decode16: 0x1F600 leaves v = 0xF600, whose top ten bits
            // give 0xD83D and low ten bits 0xDE00.
            const char32_t v = cp - 0x10000;
            store16<LE>(out + o, 0xD800 + (v >> 10));
            store16<LE>(out + o + 2, 0xDC00 + (v & 0x3FF));
            o += 4;
        } else {
            if (room - o < 2) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
            store16<LE>(out + o, cp);
            o += 2;
        }
        i += len;
    }
    return finish(inlen, i, outlen, o, rc);
}

template <class Order>
int encode32(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen, int *) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    int rc = XML_ENC_ERR_SUCCESS;
    while (i < n) {
        // Each character takes four bytes, so room can be checked before decoding. With a full
        // output this reports lack of space even if the next input is malformed.
        if (room - o < 4) return finish(inlen, i, outlen, o, XML_ENC_ERR_SPACE);
        char32_t cp = in[i];
        size_t len = 1;
        if (cp >= 0x80) {
            len = readUtf8ForEncoder(in + i, n - i, cp, rc);
            if (len == 0) break;
        }
        Order::store(out + o, cp);
        o += 4;
        i += len;
    }
    return finish(inlen, i, outlen, o, rc);
}

// The forms as tag types, so one switch serves both directions.
template <bool LE, bool Surrogates>
struct Form16 {};
template <class Order>
struct Form32 {};

// Calls convert at most once and returns its result. A codec that has no case, such as Utf16Any
// with its open byte order, consumes and produces nothing and yields XML_ENC_ERR_INTERNAL. A new
// fixed form needs a case here to work in both directions.
template <class Convert>
int dispatchWide(Codec codec, size_t *inlen, size_t *outlen, Convert &&convert) noexcept {
    switch (codec) {
        case Codec::Utf16LE:
            return convert(Form16<true, true>{});
        case Codec::Utf16BE:
            return convert(Form16<false, true>{});
        case Codec::Ucs2LE:
            return convert(Form16<true, false>{});
        case Codec::Ucs2BE:
            return convert(Form16<false, false>{});
        case Codec::Ucs4LE:
            return convert(Form32<Le32>{});
        case Codec::Ucs4BE:
            return convert(Form32<Be32>{});
        case Codec::Ucs4_2143:
            return convert(Form32<O2143>{});
        case Codec::Ucs4_3412:
            return convert(Form32<O3412>{});
        default:
            return finish(inlen, 0, outlen, 0, XML_ENC_ERR_INTERNAL);
    }
}

// The unnamed tag carries no data; it only lets the compiler deduce LE and S from the argument.
template <bool LE, bool S>
int decodeForm(Form16<LE, S>, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               bool final) noexcept {
    return decode16<LE, S>(out, outlen, in, inlen, final);
}
template <class Order>
int decodeForm(Form32<Order>, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               bool final) noexcept {
    return decode32<Order>(out, outlen, in, inlen, final);
}
template <bool LE, bool S>
int encodeForm(Form16<LE, S>, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               int *codepoint) noexcept {
    return encode16<LE, S>(out, outlen, in, inlen, codepoint);
}
// The codepoint argument is passed on for a uniform signature, but encode32 never writes it, as a
// 32-bit unit can hold any character.
template <class Order>
int encodeForm(Form32<Order>, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               int *codepoint) noexcept {
    return encode32<Order>(out, outlen, in, inlen, codepoint);
}

}  // namespace

// The lambda captures by reference, which works because dispatchWide calls it before returning and
// does not keep it.
int decodeWide(Codec codec, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               bool final) noexcept {
    return dispatchWide(codec, inlen, outlen, [&](auto form) noexcept {
        return decodeForm(form, out, outlen, in, inlen, final);
    });
}

int encodeWide(Codec codec, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               int *codepoint) noexcept {
    return dispatchWide(codec, inlen, outlen, [&](auto form) noexcept {
        return encodeForm(form, out, outlen, in, inlen, codepoint);
    });
}

}  // namespace tessel::encoding
