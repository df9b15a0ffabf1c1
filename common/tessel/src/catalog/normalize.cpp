// Normalisation of identifiers before they are compared: public identifiers
// (white space), system identifiers and URIs (percent-encoding), and the
// unwrapping of urn:publicid: URNs.
#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns -1 for a character that is not a hexadecimal digit, which callers rule out before they
// use the value as an index.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) noexcept {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

String normalizePublic(std::string_view id) {
    String out;
    out.reserve(id.size());
    bool pendingSpace = false;
    for (char c : id) {
        if (isBlank(c)) {
            // The space is held back until another character follows. Runs of blanks thus shrink
            // to one space, and those at either end vanish: "  -//A   B " becomes "-//A B".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

// Blanks around a system literal are never part of the address, so they go
// before encoding; everything a URI cannot carry as it stands is escaped,
// and existing escapes are upper-cased so that both spellings compare equal.
String normalizeSystem(std::string_view id) {
    std::size_t b = 0, e = id.size();
    while (b < e && isBlank(id[b])) ++b;
    while (e > b && isBlank(id[e - 1])) --e;
    id = id.substr(b, e - b);
    String out;
    out.reserve(id.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        // As a plain char, a byte above 0x7F could be negative, which would upset both the range
        // test and the table index below.
        auto c = static_cast<unsigned char>(id[i]);
        // An escape is kept and not decoded, only its digits change: %2f becomes %2F. A percent
        // sign without two hexadecimal digits after it falls through and is copied as it is, since
        // it is not in the list below.
        if (c == '%' && i + 2 < id.size() && hexValue(id[i + 1]) >= 0 && hexValue(id[i + 2]) >= 0) {
            out += '%';
            out += kHex[hexValue(id[i + 1])];
            out += kHex[hexValue(id[i + 2])];
            i += 2;
            continue;
        }
        // Bytes are escaped one at a time, so a two-byte UTF-8 character such as C3 A9 becomes
        // %C3%A9, and a space inside the identifier becomes %20.
        bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
                      c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// RFC 3151 transcription, reversed.
bool unwrapUrn(std::string_view id, String &out) {
    // The prefix is accepted in either case. Without it the function returns false and leaves out
    // untouched, and callers go on with the identifier as given.
    constexpr std::string_view kPrefix = "urn:publicid:";
    if (!startsWithNoCase(id, kPrefix)) return false;
    std::string_view rest = id.substr(kPrefix.size());
    String text;
    text.reserve(rest.size() + 8);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '+') {
            text += ' ';
        } else if (c == ':') {
            // For example, urn:publicid:-:A:DTD+B:EN unwraps to -//A//DTD B//EN.
            text += "//";
        } else if (c == ';') {
            text += "::";
        } else if (c == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
                   hexValue(rest[i + 2]) >= 0) {
            int v = hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]);
            // Only the escapes for characters the transcription itself reserves are decoded. For
            // another one, such as %41, just the percent sign is added here and the digits follow
            // in the next rounds, so it stays as written.
            switch (v) {
                case 0x2B:
                case 0x3A:
                case 0x2F:
                case 0x3B:
                case 0x27:
                case 0x3F:
                case 0x23:
                case 0x25:
                    text += static_cast<char>(v);
                    i += 2;
                    break;
                default:
                    text += c;
                    break;
            }
        } else {
            text += c;
        }
    }
    // The result takes the form of a public entry key, so lookups can compare it directly.
    out = normalizePublic(text);
    return true;
}

// Makes the stored key that lookups compare with, so it must normalise just as resolveExternal and
// resolveUri do, or equal identifiers would stop matching. Doctype, entity, linktype and notation
// names are kept exactly as given.
String entryKey(Kind kind, std::string_view name) {
    if (keyIsPublicId(kind)) return normalizePublic(name);
    switch (kind) {
        case Kind::Doctype:
        case Kind::Entity:
        case Kind::Linktype:
        case Kind::Notation:
            return String(name);
        default:
            return normalizeSystem(name);
    }
}

}  // namespace tessel::catalog
