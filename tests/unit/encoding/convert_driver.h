// Test driver for the streaming converters: input fed in chosen pieces, output and errors kept.
#ifndef TESSEL_TEST_ENCODING_CONVERT_DRIVER_H
#define TESSEL_TEST_ENCODING_CONVERT_DRIVER_H

#include <tessel/encoding.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tessel::test {

// What a whole conversion gave: the result of the call that stopped it
// (SUCCESS when the input was used up), the output so far, and for a stop
// the absolute input offset of the offending sequence.
struct Converted {
    int rc = XML_ENC_ERR_SUCCESS;
    std::string bytes;
    size_t offset = 0;
    int codepoint = -1;
};

// Input cut into pieces at the given offsets (ascending, each <= size).
inline std::vector<std::string> piecesAt(const std::string &input,
                                         const std::vector<size_t> &cuts) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.push_back(input.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(input.substr(from));
    return pieces;
}

inline std::vector<std::string> piecesOf(const std::string &input, size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < input.size(); at += size) cuts.push_back(at);
    return piecesAt(input, cuts);
}

// Decodes the pieces in turn, the way an input buffer does: unconsumed bytes
// are kept and put in front of the next piece; the last piece is final.
// room is the output space offered per call.
inline Converted decodePieces(xmlCharEncodingHandler *h, const std::vector<std::string> &pieces,
                              size_t room = 64) {
    Converted result;
    std::string pending;
    size_t base = 0;
    std::vector<unsigned char> out(room);
    for (size_t p = 0; p < pieces.size(); ++p) {
        pending += pieces[p];
        const bool final = p + 1 == pieces.size();
        for (;;) {
            size_t inlen = pending.size();
            size_t outlen = room;
            const int rc = xmlCharEncInput(h, out.data(), &outlen,
                                           reinterpret_cast<const unsigned char *>(pending.data()),
                                           &inlen, final ? 1 : 0);
            result.bytes.append(reinterpret_cast<const char *>(out.data()), outlen);
            pending.erase(0, inlen);
            base += inlen;
            if (rc == XML_ENC_ERR_SUCCESS) break;
            if (rc == XML_ENC_ERR_SPACE && (inlen > 0 || outlen > 0)) continue;
            if (rc == XML_ENC_ERR_PARTIAL && !final) break;
            result.rc = rc;
            result.offset = base;
            return result;
        }
    }
    if (!pending.empty()) {
        result.rc = XML_ENC_ERR_INTERNAL;  // input left over after a final call
        result.offset = base;
    }
    return result;
}

inline Converted decodeAll(xmlCharEncodingHandler *h, const std::string &input, size_t room = 64) {
    return decodePieces(h, {input}, room);
}

// What an encoder's caller does with a character the target cannot hold.
enum class Refs {
    Stop,     // stop and report it
    Encoded,  // write a decimal character reference through the encoder
    Raw,      // write the reference's ASCII bytes straight into the output
};

// Encodes UTF-8 pieces the way an output buffer does.
inline Converted encodePieces(xmlCharEncodingHandler *h, const std::vector<std::string> &pieces,
                              Refs refs = Refs::Encoded, size_t room = 64) {
    Converted result;
    std::string pending;
    size_t base = 0;
    std::vector<unsigned char> out(room);
    for (const std::string &piece : pieces) {
        pending += piece;
        for (;;) {
            size_t inlen = pending.size();
            size_t outlen = room;
            int cp = -1;
            const int rc = xmlCharEncOutput(h, out.data(), &outlen,
                                            reinterpret_cast<const unsigned char *>(pending.data()),
                                            &inlen, &cp);
            result.bytes.append(reinterpret_cast<const char *>(out.data()), outlen);
            pending.erase(0, inlen);
            base += inlen;
            if (rc == XML_ENC_ERR_SUCCESS) break;
            if (rc == XML_ENC_ERR_SPACE && (inlen > 0 || outlen > 0)) continue;
            if (rc == XML_ENC_ERR_PARTIAL) break;
            if (rc == XML_ENC_ERR_UNENCODABLE && refs != Refs::Stop) {
                const unsigned char lead = static_cast<unsigned char>(pending[0]);
                const size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const std::string ref = "&#" + std::to_string(cp) + ";";
                if (refs == Refs::Raw) {
                    result.bytes += ref;
                    pending.erase(0, len);
                    base += len;
                } else {
                    pending.replace(0, len, ref);
                    base = base + len - ref.size();  // offsets are not tracked in this mode
                }
                continue;
            }
            result.rc = rc;
            result.offset = base;
            result.codepoint = cp;
            return result;
        }
    }
    if (!pending.empty()) {
        result.rc = XML_ENC_ERR_PARTIAL;
        result.offset = base;
    }
    return result;
}

inline Converted encodeAll(xmlCharEncodingHandler *h, const std::string &input,
                           Refs refs = Refs::Encoded, size_t room = 64) {
    return encodePieces(h, {input}, refs, room);
}

// Owns a handler for the duration of a test.
struct HandlerHolder {
    xmlCharEncodingHandler *h;
    explicit HandlerHolder(xmlCharEncodingHandler *handler) : h(handler) {}
    ~HandlerHolder() {
        if (h != nullptr) xmlCharEncCloseFunc(h);
    }
    HandlerHolder(const HandlerHolder &) = delete;
    HandlerHolder &operator=(const HandlerHolder &) = delete;
};

}  // namespace tessel::test

#endif
