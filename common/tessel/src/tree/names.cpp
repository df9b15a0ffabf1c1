// Qualified names: splitting and building them, and checking Name, NCName, QName and Nmtoken
// syntax.
#include "tree/internal.h"

#include "core/xmlchars.h"

#include <tessel/xmlmemory.h>

#include <cstring>

namespace tessel::tree {
namespace {

// NameStartChar of XML 1.0 fifth edition, section 2.3 (the colon handled by callers).
bool isNameStart(int c) noexcept {
    // Zero and negative codes from next also land here and fail every range, so neither the end of
    // the string nor a bad sequence counts as a name character.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return core::isNameStartBeyondAscii(c);
}

// NameChar ::= NameStartChar | "-" | "." | [0-9] | #xB7 | [#x0300-#x036F] | [#x203F-#x2040]
bool isNameChar(int c) noexcept {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
               c == '.' || (c >= '0' && c <= '9');
    return core::isNameCharBeyondAscii(c);
}

bool isBlank(int c) noexcept {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

// Decodes the character at p; 0 at the end, -1 on a bad sequence.
int next(const xmlChar *&p) noexcept {
    if (*p == 0) return 0;
    if (*p < 0x80) return *p++;
    // len goes in as the number of bytes the decoder may read and comes back as the number the
    // character took. p moves only on success, so after a 0 or -1 it still points at the same
    // byte.
    int len = 4;
    int c = xmlGetUTF8Char(p, &len);
    if (c < 0) return -1;
    p += len;
    return c;
}

enum class Syntax { Name, NCName, QName, Nmtoken };

// Returns 0 for a match, 1 for a mismatch and -1 for a null value. With space nonzero, blanks
// around the name are allowed, but not inside it. For "a:b", Name, QName and Nmtoken give 0, while
// NCName stops at the colon and gives 1.
int validate(const xmlChar *value, int space, Syntax syntax) noexcept {
    if (value == nullptr) return -1;
    const xmlChar *p = value;
    if (space != 0)
        while (isBlank(*p)) ++p;
    int c = next(p);
    // An empty string fails for every syntax, and so does one of blanks alone when space is set.
    if (c <= 0) return 1;
    bool colonOk = syntax == Syntax::Name || syntax == Syntax::Nmtoken;
    if (syntax == Syntax::Nmtoken) {
        if (!(isNameChar(c) || c == ':')) return 1;
    } else if (!(isNameStart(c) || (colonOk && c == ':'))) {
        return 1;
    }
    int colons = 0;
    for (;;) {
        // Kept so that p can go back to a character that ends the name. The checks after the loop
        // must see that character: in "ab " p returns to the blank, which passes if space is set
        // and fails otherwise.
        const xmlChar *save = p;
        c = next(p);
        if (c == 0) break;
        if (c < 0) return 1;
        if (c == ':') {
            if (colonOk) continue;
            if (syntax != Syntax::QName || ++colons > 1) {
                p = save;
                break;
            }
            // The local part must start like an NCName.
            const xmlChar *peek = p;
            // Reads through a copy of p, so the loop still visits this character itself.
            int d = next(peek);
            if (d <= 0 || !isNameStart(d)) return 1;
            continue;
        }
        if (!isNameChar(c)) {
            p = save;
            break;
        }
    }
    if (space != 0)
        while (isBlank(*p)) ++p;
    return *p == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" int xmlValidateNCName(const xmlChar *value, int space) {
    return validate(value, space, Syntax::NCName);
}

extern "C" int xmlValidateQName(const xmlChar *value, int space) {
    return validate(value, space, Syntax::QName);
}

extern "C" int xmlValidateName(const xmlChar *value, int space) {
    return validate(value, space, Syntax::Name);
}

extern "C" int xmlValidateNMToken(const xmlChar *value, int space) {
    return validate(value, space, Syntax::Nmtoken);
}

// Splits at the first colon: "svg:rect" returns "rect" and sets *prefix to "svg". Both are new
// strings that the caller must free. Null with a null *prefix means there was nothing to split (no
// colon, or one at either end) or memory ran out.
extern "C" xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix) {
    if (prefix == nullptr) return nullptr;
    *prefix = nullptr;
    if (name == nullptr || name[0] == ':') return nullptr;
    const xmlChar *colon = xmlStrchr(name, ':');
    if (colon == nullptr || colon[1] == 0) return nullptr;
    xmlChar *local = xmlStrdup(colon + 1);
    if (local == nullptr) return nullptr;
    *prefix = xmlStrndup(name, static_cast<int>(colon - name));
    if (*prefix == nullptr) {
        xmlFree(local);
        return nullptr;
    }
    return local;
}

// Allocates nothing: for "svg:rect" it sets *len to 3 and returns a pointer to "rect" inside name,
// valid as long as name is.
extern "C" const xmlChar *xmlSplitQName3(const xmlChar *name, int *len) {
    if (name == nullptr || len == nullptr) return nullptr;
    *len = 0;
    if (name[0] == ':') return nullptr;
    const xmlChar *colon = xmlStrchr(name, ':');
    if (colon == nullptr || colon[1] == 0) return nullptr;
    *len = static_cast<int>(colon - name);
    return colon + 1;
}

// The result may be ncname itself, the caller's memory or a new block, so the caller must compare
// it with the first two before freeing it.
extern "C" xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix, xmlChar *memory,
                                  int len) {
    if (ncname == nullptr) return nullptr;
    if (prefix == nullptr) return const_cast<xmlChar *>(ncname);
    // A negative len would turn into a huge size_t below and pass the size test, so the buffer is
    // dropped first.
    if (len < 0) memory = nullptr;
    size_t lenn = std::strlen(reinterpret_cast<const char *>(ncname));
    size_t lenp = std::strlen(reinterpret_cast<const char *>(prefix));
    // The 2 covers the colon and the terminator: "svg" and "rect" need 3 + 4 + 2 = 9 bytes.
    size_t total = lenn + lenp + 2;
    xmlChar *ret = memory;
    if (ret == nullptr || static_cast<size_t>(len) < total) {
        ret = static_cast<xmlChar *>(xmlMalloc(total));
        if (ret == nullptr) {
            reportOutOfMemory("building a qualified name");
            return nullptr;
        }
    }
    std::memcpy(ret, prefix, lenp);
    ret[lenp] = ':';
    std::memcpy(ret + lenp + 1, ncname, lenn);
    ret[total - 1] = 0;
    return ret;
}
