// The document prolog: encoding detection, the XML and text declarations,
// comments/PIs/white space around the root element, and the document type
// declaration with the loading of the external subset.
#include <tessel/dict.h>
#include <tessel/sax2.h>
#include <tessel/xmlmemory.h>

#include <strings.h>
#include <new>

#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

xmlSAXLocator kLocator = {xmlSAX2GetPublicId, xmlSAX2GetSystemId, xmlSAX2GetLineNumber,
                          xmlSAX2GetColumnNumber};

bool isUtf8Name(const char *n) {
    return strcasecmp(n, "UTF-8") == 0 || strcasecmp(n, "UTF8") == 0;
}

bool isWideName(const char *n) {
    return strncasecmp(n, "UTF-16", 6) == 0 || strcasecmp(n, "UTF16") == 0 ||
           strncasecmp(n, "UCS-2", 5) == 0 || strncasecmp(n, "UCS-4", 5) == 0 ||
           strncasecmp(n, "ISO-10646-UCS", 13) == 0 || strcasecmp(n, "UTF-32") == 0;
}

// Whether a declared encoding fits the one the byte order showed: the same
// width, and the same order when the name gives one.
bool namesDetectedForm(const char *n, int detected) {
    // A name that only begins like one of them names no encoding at all.
    if (!isWideName(n) || xmlParseCharEncoding(n) == XML_CHAR_ENCODING_ERROR) return false;
    const bool utf16 = strncasecmp(n, "UTF-16", 6) == 0 || strcasecmp(n, "UTF16") == 0 ||
                       strncasecmp(n, "UCS-2", 5) == 0 ||
                       strncasecmp(n, "ISO-10646-UCS-2", 15) == 0;
    switch (detected) {
        case XML_CHAR_ENCODING_UTF16LE:
            return utf16 && strcasecmp(n, "UTF-16BE") != 0;
        case XML_CHAR_ENCODING_UTF16BE:
            return utf16 && strcasecmp(n, "UTF-16LE") != 0;
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
            return !utf16;
        default:
            return true;
    }
}

// The declared encoding of an EBCDIC document, read by decoding the first
// bytes with a default EBCDIC code page (the declaration itself uses only
// characters common to all of them).
xmlCharEncodingHandlerPtr ebcdicHandler(const xmlChar *raw, size_t n) {
    xmlCharEncodingHandlerPtr def = xmlGetCharEncodingHandler(XML_CHAR_ENCODING_EBCDIC);
    if (def == nullptr) return nullptr;
    unsigned char out[400];
    size_t outlen = sizeof out - 1, inlen = n < 200 ? n : 200;
    xmlCharEncInput(def, out, &outlen, raw, &inlen, 0);
    out[outlen] = 0;
    const char *s = reinterpret_cast<const char *>(out);
    const char *e = std::strstr(s, "encoding");
    if (e == nullptr || std::strstr(s, "?>") == nullptr || e > std::strstr(s, "?>")) return def;
    e += 8;
    while (*e == ' ' || *e == '=') ++e;
    if (*e != '"' && *e != '\'') return def;
    char q = *e++;
    const char *f = std::strchr(e, q);
    if (f == nullptr || f - e > 60) return def;
    char name[64];
    std::memcpy(name, e, static_cast<size_t>(f - e));
    name[f - e] = 0;
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(name);
    if (h == nullptr) return def;
    xmlCharEncCloseFunc(def);
    return h;
}

}  // namespace

// "<?" and "<!--" read the same in the prolog, the epilog and the DTD.
bool Parser::piOrComment(const xmlChar *p) {
    if (p[1] == '?') {
        commit(parsePI(p));
        return true;
    }
    if (p[1] == '!' && startsWith(p, "<!--")) {
        commit(parseComment(p));
        return true;
    }
    return false;
}

void Parser::startDocumentEvent() {
    if (ctxt->sax && ctxt->sax->startDocument && events()) ctxt->sax->startDocument(ud());
    checkStop();
}

// Detects the encoding of an input and reads its XML (or text) declaration.
// Returns false when more bytes are needed first.
bool Parser::settleEncoding(xmlParserInputPtr in, bool isEntity) {
    auto *x = ex(in);
    if (x->settled) return true;
    if (in->buf == nullptr) {
        x->settled = true;
        return true;
    }
    xmlBufPtr b = in->buf->buffer;
    if (xmlBufUse(b) < 4 && !x->final) return false;
    // A push parse may come back here after the decoder was installed; the
    // byte order found then still constrains the declared encoding.
    detectedForm = x->detectedForm;
    if (in->buf->encoder == nullptr && !(isEntity ? false : forcedEncoding)) {
        detectedForm = 0;
        const xmlChar *raw = xmlBufContent(b);
        int n = static_cast<int>(xmlBufUse(b));
        xmlCharEncoding enc = n > 0 ? xmlDetectCharEncoding(raw, n) : XML_CHAR_ENCODING_NONE;
        xmlCharEncodingHandlerPtr h = nullptr;
        switch (enc) {
            case XML_CHAR_ENCODING_UTF16LE:
            case XML_CHAR_ENCODING_UTF16BE:
            case XML_CHAR_ENCODING_UCS4LE:
            case XML_CHAR_ENCODING_UCS4BE:
            case XML_CHAR_ENCODING_UCS4_2143:
            case XML_CHAR_ENCODING_UCS4_3412:
                h = xmlGetCharEncodingHandler(enc);
                if (h == nullptr) {
                    rebase(in);
                    fatal(in->cur, XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding %s",
                          xmlGetCharEncodingName(enc));
                }
                break;
            case XML_CHAR_ENCODING_EBCDIC:
                h = ebcdicHandler(raw, static_cast<size_t>(n));
                break;
            default:
                break;
        }
        if (h != nullptr) {
            detectedForm = enc == XML_CHAR_ENCODING_EBCDIC ? 3 : 2;
            x->detectedEnc = enc == XML_CHAR_ENCODING_EBCDIC ? 0 : static_cast<int>(enc);
            x->detectedBom =
                n >= 2 &&
                ((raw[0] == 0xFE && raw[1] == 0xFF) || (raw[0] == 0xFF && raw[1] == 0xFE) ||
                 (n >= 4 && raw[0] == 0 && raw[1] == 0 &&
                  ((raw[2] == 0xFE && raw[3] == 0xFF) || (raw[2] == 0xFF && raw[3] == 0xFE))));
        } else if (n >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF)
            detectedForm = 1;
        if (h != nullptr) {
            if (xmlParserInputBufferSwitchEncoding(in->buf, h, 0) < 0) {
                rebase(in);
                fatal(in->cur, XML_ERR_UNSUPPORTED_ENCODING, "%s",
                      "Input conversion failed due to input error");
            }
            x->ownsBase = false;
        }
        x->detectedForm = detectedForm;
    }
    in->base = nullptr;
    in->cur = nullptr;
    rebase(in);
    // Skip a byte order mark (the decoders hand it over as U+FEFF).
    const xmlChar *p = in->cur;
    if (in->end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    in->cur = p;
    // The declaration, if any.
    const xmlChar *version = nullptr, *encoding = nullptr;
    int standalone = -2;
    bool hasDecl = false;
    if (startsWith(p, "<?xml") && (in->end - p) > 5) {
        if (isBlank(p[5])) hasDecl = true;
    } else if (!x->final && in->end - p < 6 && startsWith(p, "<?xml")) {
        throw NeedMore{};
    }
    if (!hasDecl && !x->final && in->end - p < 6) {
        // "<?xm" so far: cannot tell yet.
        const char *pre = "<?xml";
        bool prefix = true;
        for (const xmlChar *q = p; q < in->end; ++q)
            if (*q != static_cast<xmlChar>(pre[q - p])) prefix = false;
        if (prefix && in->end > p) throw NeedMore{};
    }
    if (hasDecl) {
        standalone = -1;
        try {
            p = parseXMLDecl(p, isEntity, &version, &encoding, &standalone);
        } catch (RecoverSkip &r) {
            // Recovering past a broken declaration: what follows is still
            // read in the detected encoding, and must be checked like any
            // other text before the grammar looks at it. Switching to the
            // declared encoding may decode into a new buffer, so the place
            // to resume from is carried over as an offset (the declaration
            // is ASCII, so its offsets are the same in both).
            const size_t atOff = r.at != nullptr && r.at >= in->base && r.at <= in->end
                                     ? static_cast<size_t>(r.at - in->base)
                                     : SIZE_MAX;
            if (encoding != nullptr)
                applyDeclaredEncoding(in, encoding, static_cast<size_t>(in->cur - in->base));
            if (!isEntity) {
                sawXmlDecl = true;
                ctxt->version =
                    version ? version : intern(reinterpret_cast<const xmlChar *>("1.0"), 3);
                if (encoding != nullptr && !forcedEncoding) ctxt->encoding = encoding;
            }
            x->settled = true;
            x->normEnd = static_cast<size_t>(in->cur - in->base);
            normalise(in);
            if (atOff != SIZE_MAX && atOff <= static_cast<size_t>(in->end - in->base))
                throw RecoverSkip{in->base + atOff};
            throw RecoverSkip{nullptr};
        }
        commit(p);
    }
    size_t keep = static_cast<size_t>(in->cur - in->base);
    if (encoding != nullptr) {
        if (!isEntity || true) applyDeclaredEncoding(in, encoding, keep);
    } else if (x->detectedEnc != 0 && !x->detectedBom) {
        // Without a byte order mark or a declaration an entity is UTF-8.
        fatal(in->cur, XML_ERR_INVALID_ENCODING,
              "Document in %s has neither a byte order mark nor an encoding declaration",
              xmlGetCharEncodingName(static_cast<xmlCharEncoding>(x->detectedEnc)));
    }
    bool versionMismatch =
        isEntity && version != nullptr && !xml11 && xmlStrEqual(version, BAD_CAST "1.1");
    if (hasDecl && version != nullptr) {
        if (in->version != nullptr) xmlFree(const_cast<xmlChar *>(in->version));
        in->version = xmlStrdup(version);
    }
    if (encoding != nullptr) {
        if (in->encoding != nullptr) xmlFree(const_cast<xmlChar *>(in->encoding));
        in->encoding = xmlStrdup(encoding);
    }
    if (!isEntity) {
        sawXmlDecl = hasDecl;
        ctxt->version = version ? version : intern(reinterpret_cast<const xmlChar *>("1.0"), 3);
        if (encoding != nullptr && !forcedEncoding) ctxt->encoding = encoding;
        ctxt->standalone = standalone;
        in->standalone = standalone;
    }
    // From here on the bytes are decoded UTF-8: check and normalise them.
    keep = static_cast<size_t>(in->cur - in->base);
    x->settled = true;
    x->normEnd = keep;
    normalise(in);
    // Reported once the input is settled, so a recovering parse goes on
    // with checked text.
    if (versionMismatch)
        fatal(in->cur, XML_ERR_VERSION_MISMATCH, "%s",
              "Version mismatch: an XML 1.1 entity in an XML 1.0 document");
    return true;
}

void Parser::applyDeclaredEncoding(xmlParserInputPtr in, const xmlChar *encoding, size_t keep) {
    auto *x = ex(in);
    if (ctxt->options & XML_PARSE_IGNORE_ENC) return;
    if (in == ctxt->inputTab[0] && forcedEncoding) return;
    if (in->buf == nullptr) return;
    const char *name = reinterpret_cast<const char *>(encoding);
    if (in->buf->encoder != nullptr) {
        // Detected from the byte order (UTF-16, UCS-4): a declaration must
        // name an encoding of that form.
        if (detectedForm == 2 && !namesDetectedForm(name, x->detectedEnc))
            fatal(in->cur, XML_ERR_INVALID_ENCODING,
                  "Encoding declaration '%s' contradicts the byte order of the document", name);
        return;
    }
    if (isUtf8Name(name)) return;
    if (detectedForm == 1)
        fatal(in->cur, XML_ERR_INVALID_ENCODING,
              "Encoding declaration '%s' contradicts the UTF-8 byte order mark", name);
    if (isWideName(name)) {
        fatal(in->cur, XML_ERR_INVALID_ENCODING, "Document labelled %s but has UTF-8 content",
              name);
    }
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(name);
    if (h == nullptr) {
        fatal(in->cur, XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding %s", name);
    }
    const char *hn = xmlCharEncodingHandlerName(h);
    if (hn != nullptr && isUtf8Name(hn)) {
        xmlCharEncCloseFunc(h);
        return;
    }
    if (xmlParserInputBufferSwitchEncoding(in->buf, h, keep) < 0)
        fatal(in->cur, XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding %s", name);
    rebase(in);
}

// XMLDecl  ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'
// TextDecl ::= '<?xml' VersionInfo? EncodingDecl S? '?>'
const xmlChar *Parser::parseXMLDecl(const xmlChar *p, bool textDecl, const xmlChar **version,
                                    const xmlChar **encoding, int *standalone) {
    p += 5;
    auto attr = [&](const xmlChar *q, const char *nm, const xmlChar **val) -> const xmlChar * {
        size_t n = std::strlen(nm);
        if (!startsWith(q, nm)) return nullptr;
        q = skipBlanks(q + n);
        if (*q != '=') fatal(q, XML_ERR_EQUAL_REQUIRED, "%s", "Blank needed here");
        q = skipBlanks(q + 1);
        need(q, "XML declaration");
        xmlChar quote = *q;
        if (quote != '"' && quote != '\'')
            fatal(q, XML_ERR_SYNTAX, "String not started expecting ' or \"");
        const xmlChar *s = ++q;
        while (*q != quote) {
            if (*q == 0 && q >= ctxt->input->end) {
                atEof(q);
                fatal(s, XML_ERR_SYNTAX, "String not closed expecting \" or '");
            }
            if (*q == '<' || *q == '?' || *q == '>' || q - s > 200)
                fatal(q, XML_ERR_SYNTAX, "String not closed expecting \" or '");
            // No value of the declaration holds a control character, and a
            // NUL would cut the value short wherever it is read as a string.
            if (*q < 0x20)
                fatal(q, XML_ERR_INVALID_CHAR, "Invalid character 0x%X in the value of %s", *q, nm);
            ++q;
        }
        *val = intern(s, static_cast<size_t>(q - s));
        return q + 1;
    };
    bool saw = false;
    const xmlChar *q = skipBlanks(p);
    saw = q != p;
    p = q;
    const xmlChar *v = nullptr;
    const xmlChar *r = attr(p, "version", &v);
    if (r != nullptr) {
        if (!saw) fatal(p, XML_ERR_SPACE_REQUIRED, "%s", "Blank needed here");
        // VersionNum ::= '1.' [0-9]+
        const char *vs = reinterpret_cast<const char *>(v);
        bool ok = vs[0] == '1' && vs[1] == '.' && vs[2] != 0;
        for (const char *c = vs + 2; ok && *c; ++c)
            if (*c < '0' || *c > '9') ok = false;
        if (!ok) fatal(p, XML_ERR_VERSION_MISSING, "Malformed declaration expecting version");
        if (!textDecl) {
            if (std::strcmp(vs, "1.1") == 0) {
                xml11 = true;
            } else if (std::strcmp(vs, "1.0") != 0) {
                warning(p, XML_WAR_UNKNOWN_VERSION, "Unsupported version '%s'", vs);
            }
        }
        *version = v;
        p = r;
        q = skipBlanks(p);
        saw = q != p;
        p = q;
    } else if (!textDecl) {
        fatal(p, XML_ERR_VERSION_MISSING, "Malformed declaration expecting version");
    }
    const xmlChar *e = nullptr;
    r = attr(p, "encoding", &e);
    if (r != nullptr) {
        if (!saw) fatal(p, XML_ERR_SPACE_REQUIRED, "%s", "Blank needed here");
        // EncName ::= [A-Za-z] ([A-Za-z0-9._] | '-')*
        const xmlChar *c = e;
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        for (++c; ok && *c; ++c)
            if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                  (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' || *c == '-'))
                ok = false;
        if (!ok) fatal(p, XML_ERR_ENCODING_NAME, "%s", "Invalid XML encoding name");
        *encoding = e;
        p = r;
        q = skipBlanks(p);
        saw = q != p;
        p = q;
    } else if (textDecl) {
        fatal(p, XML_ERR_MISSING_ENCODING, "%s", "Missing encoding in text declaration");
    }
    if (!textDecl) {
        const xmlChar *sd = nullptr;
        r = attr(p, "standalone", &sd);
        if (r != nullptr) {
            if (!saw) fatal(p, XML_ERR_SPACE_REQUIRED, "%s", "Blank needed here");
            if (xmlStrEqual(sd, BAD_CAST "yes"))
                *standalone = 1;
            else if (xmlStrEqual(sd, BAD_CAST "no"))
                *standalone = 0;
            else
                fatal(p, XML_ERR_STANDALONE_VALUE, "%s", "standalone accepts only 'yes' or 'no'");
            p = skipBlanks(r);
        }
    }
    if (!startsWith(p, "?>")) {
        need(p, "XML declaration");
        fatal(p, XML_ERR_XMLDECL_NOT_FINISHED, "%s", "parsing XML declaration: '?>' expected");
    }
    return p + 2;
}

void Parser::parseStart() {
    xmlParserInputPtr in = ctxt->input;
    if (!settleEncoding(in, false)) throw NeedMore{};
    if (ctxt->sax && ctxt->sax->setDocumentLocator && events())
        ctxt->sax->setDocumentLocator(ud(), &kLocator);
    setEvent(in->cur);
    startDocumentEvent();
    stage = Stage::Misc;
}

// Misc ::= Comment | PI | S, before and after the document type
// declaration and after the root element.
void Parser::parseMisc() {
    xmlParserInputPtr in = ctxt->input;
    const xmlChar *p = in->cur;
    while (isBlank(*p)) ++p;
    if (p != in->cur) {
        commit(p);
        return;
    }
    if (*p == 0 && p >= in->end) {
        if (!atEof(p)) return;
        if (stage == Stage::Epilog) {
            stage = Stage::Done;
            return;
        }
        if (p == in->base && in->consumed == 0)
            fatal(p, XML_ERR_DOCUMENT_EMPTY, "%s", "Document is empty");
        fatal(p, XML_ERR_DOCUMENT_EMPTY, "%s", "Start tag expected, '<' not found");
    }
    setEvent(p);
    if (*p == '<') {
        need(p + 1, "markup");
        if (piOrComment(p)) return;
        if (p[1] == '!') {
            if (stage == Stage::Misc && startsWith(p, "<!DOCTYPE")) {
                parseDoctype(p);
                return;
            }
            if (stage == Stage::Epilog)
                fatal(p, XML_ERR_DOCUMENT_END, "%s", "Extra content at the end of the document");
            fatal(p, XML_ERR_DOCUMENT_START, "%s", "Start tag expected, '<' not found");
        }
        if (stage == Stage::Epilog)
            fatal(p, XML_ERR_DOCUMENT_END, "%s", "Extra content at the end of the document");
        commit(parseStartTag(p));
        return;
    }
    if (stage == Stage::Epilog) {
        fatalRecoverable(p, XML_ERR_DOCUMENT_END, "%s", "Extra content at the end of the document");
        // Recovering: the document is complete; what follows is not part of it.
        stage = Stage::Done;
        return;
    }
    fatalRecoverable(p, XML_ERR_DOCUMENT_START, "%s", "Start tag expected, '<' not found");
    // Recovering: skip the stray text up to the next markup.
    const void *lt = std::memchr(p, '<', static_cast<size_t>(in->end - p));
    commit(lt != nullptr ? static_cast<const xmlChar *>(lt) : in->end);
}

// doctypedecl ::= '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
void Parser::parseDoctype(const xmlChar *p) {
    p = needBlanks(p + 9, "after '<!DOCTYPE'");
    const xmlChar *name = nullptr;
    const xmlChar *nameAt = p;
    p = parseName(p, &name);
    if (name == nullptr)
        fatal(p, XML_ERR_NAME_REQUIRED, "%s", "xmlParseDocTypeDecl : no DOCTYPE name !");
    checkQName(nameAt, name);
    const xmlChar *pub = nullptr, *sys = nullptr;
    bool saw = false;
    const xmlChar *q = ws(p, &saw);
    if (saw && (startsWith(q, "SYSTEM") || startsWith(q, "PUBLIC"))) {
        q = parseExternalID(q, &pub, &sys, true);
        q = skipBlanks(q);
    }
    need(q, "DOCTYPE");
    bool subset = false;
    if (*q == '[') {
        subset = true;
    } else if (*q != '>') {
        fatal(q, XML_ERR_GT_REQUIRED, "%s", "DOCTYPE improperly terminated");
    }
    commit(q + 1);
    sawDoctype = true;
    ctxt->intSubName = name;
    if (ctxt->extSubURI) xmlFree(ctxt->extSubURI);
    if (ctxt->extSubSystem) xmlFree(ctxt->extSubSystem);
    ctxt->extSubURI = sys ? xmlStrdup(sys) : nullptr;
    ctxt->extSubSystem = pub ? xmlStrdup(pub) : nullptr;
    // A lost identifier would skip the external subset without a word.
    if ((sys != nullptr && ctxt->extSubURI == nullptr) ||
        (pub != nullptr && ctxt->extSubSystem == nullptr))
        throw std::bad_alloc();
    ctxt->hasExternalSubset = (pub != nullptr || sys != nullptr) ? 1 : 0;
    if (ctxt->sax && ctxt->sax->internalSubset && events())
        ctxt->sax->internalSubset(ud(), name, pub, sys);
    checkStop();
    if (subset) {
        ctxt->inSubset = 1;
        stage = Stage::Subset;
    } else {
        stage = Stage::SubsetEnd;
        parseSubsetEnd();
    }
}

// After the internal subset: S? '>' then the external subset.
void Parser::parseSubsetEnd() {
    xmlParserInputPtr in = ctxt->input;
    if (ctxt->inSubset == 1) {
        const xmlChar *p = skipBlanks(in->cur);
        need(p, "DOCTYPE");
        if (*p != '>') fatal(p, XML_ERR_GT_REQUIRED, "%s", "DOCTYPE improperly terminated");
        commit(p + 1);
    }
    ctxt->inSubset = 2;
    const xmlChar *pub = ctxt->extSubSystem, *sys = ctxt->extSubURI;
    if ((pub || sys) && ctxt->sax && ctxt->sax->externalSubset && events())
        ctxt->sax->externalSubset(ud(), ctxt->intSubName, pub, sys);
    checkStop();
    if ((pub || sys) && (ctxt->validate || ctxt->loadsubset) && !externalSubsetDone) {
        externalSubsetDone = true;
        loadExternalSubset(pub, sys);
    }
    ctxt->inSubset = 0;
    stage = Stage::Prolog;
}

void Parser::loadExternalSubset(const xmlChar *externalId, const xmlChar *systemId) {
    const char *base = nullptr;
    xmlParserInputPtr doc = ctxt->inputTab[0];
    if (doc != nullptr) base = doc->filename;
    xmlParserInputPtr in =
        openExternal(systemId, externalId, reinterpret_cast<const xmlChar *>(base), true);
    if (in == nullptr) return;
    parseExternalSubsetInput(in);
}

}  // namespace tessel::parser
