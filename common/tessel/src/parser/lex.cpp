// Lexical pieces shared by every part of the grammar: blanks, names, QNames,
// character references, literals and external identifiers.
#include <tessel/dict.h>

#include <cstring>

#include "parser/state.h"

namespace tessel::parser {

const xmlChar *Parser::intern(const xmlChar *s, size_t len) {
    const xmlChar *r = xmlDictLookup(ctxt->dict, s, static_cast<int>(len));
    if (r == nullptr) throw std::bad_alloc();
    return r;
}

const xmlChar *Parser::internNameMiss(NameSlot &e, const xmlChar *s, size_t len, uint64_t head) {
    if (ctxt->dict != nameCacheDict) {
        // A dictionary the cache has not seen: start afresh.
        std::memset(nameCache, 0, sizeof nameCache);
        nameCacheDict = ctxt->dict;
    }
    const xmlChar *r = intern(s, len);
    e = NameSlot{head, r, len};
    return r;
}

bool Parser::startsWith(const xmlChar *p, const char *s) {
    for (; *s; ++s, ++p) {
        if (*p == 0 && p >= ctxt->input->end) {
            if (atEof(p)) return false;
        }
        if (*p != static_cast<xmlChar>(*s)) return false;
    }
    return true;
}

const xmlChar *Parser::expect(const xmlChar *p, const char *s) {
    if (!startsWith(p, s)) fatal(p, XML_ERR_SYNTAX, "'%s' expected", s);
    return p + std::strlen(s);
}

const xmlChar *Parser::skipBlanks(const xmlChar *p) {
    for (;;) {
        while (kByteClass[*p] & kBlank) ++p;
        if (*p == 0 && p >= ctxt->input->end) {
            atEof(p);  // may ask for more
        }
        return p;
    }
}

const xmlChar *Parser::ws(const xmlChar *p, bool *saw) {
    if (peAware) return skipBlanksPE(p, saw);
    const xmlChar *q = skipBlanks(p);
    if (saw) *saw = q != p;
    return q;
}

const xmlChar *Parser::needBlanks(const xmlChar *p, const char *where) {
    bool saw = false;
    const xmlChar *q = ws(p, &saw);
    if (!saw) fatal(p, XML_ERR_SPACE_REQUIRED, "Space required %s", where);
    return q;
}

const xmlChar *Parser::parseNameSlow(const xmlChar *p, const xmlChar **name, bool nmtoken) {
    const xmlChar *s = p;
    *name = nullptr;
    int c, l;
    const xmlChar *end = ctxt->input->end;
    if (!nmtoken) {
        if (kByteClass[*p] & kNameStart) {
            ++p;
        } else if (*p >= 0x80) {
            l = decodeUtf8(p, &c);
            if (!isNameStartCp(c, old10)) return s;
            p += l;
        } else {
            if (*p == 0 && p >= end) atEof(p);
            return s;
        }
    }
    for (;;) {
        while (kByteClass[*p] & kName) ++p;
        if (*p >= 0x80) {
            l = decodeUtf8(p, &c);
            if (isNameCp(c, old10)) {
                p += l;
                continue;
            }
        } else if (*p == 0 && p >= end) {
            atEof(p);
        }
        break;
    }
    if (p == s) return s;
    if (static_cast<size_t>(p - s) > maxName) fatal(s, XML_ERR_NAME_TOO_LONG, "Name too long");
    *name = internName(s, static_cast<size_t>(p - s));
    return p;
}

const xmlChar *Parser::parseNCName(const xmlChar *p, const xmlChar **name) {
    const xmlChar *q = parseName(p, name);
    if (*name != nullptr && std::strchr(reinterpret_cast<const char *>(*name), ':') != nullptr)
        nsError(p, XML_NS_ERR_COLON, "colons are forbidden from names: '%s'",
                reinterpret_cast<const char *>(*name));
    return q;
}

// A name of the DTD that stands for an element or attribute name must be a
// QName when namespaces are on: the same rule as for the tags.
void Parser::checkQName(const xmlChar *at, const xmlChar *name) {
    if (name == nullptr || !sax2()) return;
    const char *s = reinterpret_cast<const char *>(name);
    const char *colon = std::strchr(s, ':');
    if (colon == nullptr) return;
    const char *rest = colon + 1;
    bool ok = colon != s && *rest != 0 && std::strchr(rest, ':') == nullptr;
    if (ok) {
        int c;
        decodeUtf8(reinterpret_cast<const xmlChar *>(rest), &c);
        ok = isNameStartCp(c, old10);
    }
    if (!ok) nsError(at, XML_NS_ERR_QNAME, "Failed to parse QName '%s'", s);
}

// QName ::= PrefixedName | UnprefixedName. A Name that is not a valid QName
// is kept whole as the local name after a namespace error.
const xmlChar *Parser::parseQName(const xmlChar *p, const xmlChar **prefix, const xmlChar **local,
                                  const xmlChar **qname) {
    const xmlChar *q = parseName(p, qname);
    *prefix = nullptr;
    *local = *qname;
    if (*qname == nullptr) return q;
    // The name's bytes are [p, q) of the input.
    const xmlChar *colon = p;
    while (colon < q && *colon != ':') ++colon;
    if (colon == q) return q;
    const xmlChar *rest = colon + 1;
    bool ok =
        colon != p && rest < q && std::memchr(rest, ':', static_cast<size_t>(q - rest)) == nullptr;
    if (ok) {
        int c;
        decodeUtf8(rest, &c);
        ok = isNameStartCp(c, old10);
    }
    if (!ok) {
        nsError(p, XML_NS_ERR_QNAME, "Failed to parse QName '%s'",
                reinterpret_cast<const char *>(*qname));
        return q;
    }
    *prefix = internName(p, static_cast<size_t>(colon - p));
    *local = internName(rest, static_cast<size_t>(q - rest));
    return q;
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'   (p at '&#')
const xmlChar *Parser::parseCharRef(const xmlChar *p, int *value) {
    const xmlChar *s = p;
    p += 2;
    long v = 0;
    bool hex = false, any = false, overflow = false;
    need(p, "character reference");
    if (*p == 'x') {
        hex = true;
        ++p;
    }
    for (;;) {
        need(p, "character reference");
        xmlChar c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        any = true;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF) {
            overflow = true;
            v = 0x110000;
        }
        ++p;
    }
    if (!any || *p != ';') {
        fatal(p, hex ? XML_ERR_INVALID_HEX_CHARREF : XML_ERR_INVALID_DEC_CHARREF, "%s",
              hex ? "invalid hexadecimal character value" : "invalid decimal character value");
    }
    ++p;
    if (overflow || !isXmlChar(static_cast<int>(v), xml11)) {
        fatal(s, XML_ERR_INVALID_CHAR, "xmlParseCharRef: invalid xmlChar value %ld", v);
    }
    *value = static_cast<int>(v);
    return p;
}

// SystemLiteral ::= ('"' [^"]* '"') | ("'" [^']* "'")
const xmlChar *Parser::parseQuoted(const xmlChar *p, XString &out, const char *what) {
    out.clear();
    need(p, what);
    xmlChar q = *p;
    if (q != '"' && q != '\'') fatal(p, XML_ERR_SYNTAX, "%s started, quote expected", what);
    const xmlChar *s = ++p;
    for (;;) {
        const void *e = std::memchr(p, q, static_cast<size_t>(ctxt->input->end - p));
        if (e == nullptr) {
            p = ctxt->input->end;
            if (atEof(p)) fatal(s, XML_ERR_SYNTAX, "Unfinished %s", what);
            continue;
        }
        p = static_cast<const xmlChar *>(e);
        break;
    }
    if (static_cast<size_t>(p - s) > maxText) fatal(s, XML_ERR_SYNTAX, "%s too long", what);
    // The literal is used as a string: a NUL in it would end it early.
    if (const void *nul = std::memchr(s, 0, static_cast<size_t>(p - s)))
        fatal(static_cast<const xmlChar *>(nul), XML_ERR_INVALID_CHAR,
              "Invalid character 0x0 in %s", what);
    out.assign(s, p);
    return p + 1;
}

// PubidLiteral ::= '"' PubidChar* '"' | "'" (PubidChar - "'")* "'"
const xmlChar *Parser::parsePubidLiteral(const xmlChar *p, XString &out) {
    const xmlChar *s = p;
    p = parseQuoted(p, out, "PubidLiteral");
    for (size_t i = 0; i < out.size(); ++i) {
        if (!isPubidChar(out[i]))
            fatal(s + 1 + i, XML_ERR_SYNTAX, "Invalid character 0x%X in public identifier", out[i]);
    }
    // Public identifiers compare with white space normalised.
    size_t w = 0;
    bool space = true;
    for (size_t r = 0; r < out.size(); ++r) {
        xmlChar c = out[r];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!space) out[w++] = ' ';
            space = true;
        } else {
            out[w++] = c;
            space = false;
        }
    }
    if (w > 0 && out[w - 1] == ' ') --w;
    out.resize(w);
    return p;
}

// ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
// With strict false (notations) the system literal may be absent.
const xmlChar *Parser::parseExternalID(const xmlChar *p, const xmlChar **publicId,
                                       const xmlChar **systemId, bool strict) {
    *publicId = nullptr;
    *systemId = nullptr;
    if (startsWith(p, "SYSTEM")) {
        p = needBlanks(p + 6, "after 'SYSTEM'");
        p = parseQuoted(p, lit, "SystemLiteral");
        *systemId = intern(lit.data(), lit.size());
        return p;
    }
    if (startsWith(p, "PUBLIC")) {
        p = needBlanks(p + 6, "after 'PUBLIC'");
        p = parsePubidLiteral(p, lit);
        *publicId = intern(lit.data(), lit.size());
        bool saw = false;
        const xmlChar *q = ws(p, &saw);
        if (!strict && (*q != '"' && *q != '\'')) return q;
        if (!saw) fatal(p, XML_ERR_SPACE_REQUIRED, "Space required after the Public Identifier");
        if (*q != '"' && *q != '\'') {
            need(q, "external identifier");
            fatal(q, XML_ERR_SYNTAX, "SystemLiteral \" or ' expected");
        }
        p = parseQuoted(q, lit, "SystemLiteral");
        *systemId = intern(lit.data(), lit.size());
        return p;
    }
    return p;
}

}  // namespace tessel::parser
