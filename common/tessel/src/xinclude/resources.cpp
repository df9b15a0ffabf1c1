// Reading included resources through the external entity loader: XML
// documents parsed with the caller's options, text decoded and checked.
#include <tessel/buf.h>
#include <tessel/encoding.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/xmlstring.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "core/utf8.h"
#include "xinclude/internal.h"

namespace tessel::xinclude {

namespace {

// Frees the context on every way out.
struct CtxtHolder {
    // Null until newContext succeeds, so a throw from newContext leaves nothing for the destructor
    // to free.
    xmlParserCtxtPtr ctxt = nullptr;
    ~CtxtHolder() {
        if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
    }
};

// Gives a context the caller must free and never returns null, since a failed allocation throws.
// Both loaders keep the result in a CtxtHolder.
xmlParserCtxtPtr newContext(int flags) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) throw std::bad_alloc();
    // Nested inclusions are the processor's own work, with loop checks.
    xmlCtxtUseOptions(ctxt, flags & ~XML_PARSE_XINCLUDE);
    return ctxt;
}

// The Char rule of XML 1.0: tab, line feed and carriage return are the only controls allowed below
// 0x20, and surrogates, 0xFFFE and 0xFFFF are left out. So 0xB fails, and 0xFFFE falls between the
// last two ranges.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Reads the whole source into the buffer's decoded UTF-8.
bool drain(xmlParserInputBufferPtr buf) {
    for (;;) {
        int n = xmlParserInputBufferGrow(buf, 64 * 1024);
        if (n < 0) return false;
        // Zero means the source is used up, but that alone is not success. The flush must work and
        // the buffer must hold no error, or the text would be taken as whole after a failed
        // decode.
        if (n == 0) return xmlParserInputBufferFlush(buf) >= 0 && buf->error == 0;
    }
}

}  // namespace

// ResourceError means nothing could be fetched, while FatalError means the content arrived but did
// not parse; XInclude lets a fallback stand in only for the former. On Ok the caller owns the
// document in *out, which is null on any other result.
Fetch loadXml(xmlNodePtr inc, const char *url, int flags, xmlDocPtr *out) {
    *out = nullptr;
    CtxtHolder h;
    h.ctxt = newContext(flags);
    xmlParserInputPtr in = xmlLoadExternalEntity(url, nullptr, h.ctxt);
    if (in == nullptr) {
        // The loader returns null both for a missing resource and for lack of memory. The
        // context's error number tells them apart, so a memory failure is not mistaken for an
        // absent file.
        if (h.ctxt->errNo == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        return Fetch::ResourceError;
    }
    if (inputPush(h.ctxt, in) < 0) throw std::bad_alloc();
    xmlParseDocument(h.ctxt);
    xmlDocPtr doc = h.ctxt->myDoc;
    // Detaching the tree leaves doc as its one owner, so each path below must free it or pass it
    // to *out.
    h.ctxt->myDoc = nullptr;
    if (h.ctxt->errNo == XML_ERR_NO_MEMORY) {
        xmlFreeDoc(doc);
        throw std::bad_alloc();
    }
    // With recovery switched on, a tree from malformed input is still accepted; without it, the
    // partial tree is dropped.
    if (doc == nullptr || (!h.ctxt->wellFormed && !h.ctxt->recovery)) {
        xmlFreeDoc(doc);
        report(inc, XML_XINCLUDE_BUILD_FAILED, XML_ERR_ERROR,
               "could not parse \"%s\" as XML: it is not well formed", url);
        return Fetch::FatalError;
    }
    if (doc->URL == nullptr) {
        // A loader may hand over an input without a name; the document's
        // base is still the URL it was asked for.
        doc->URL = xmlStrdup(reinterpret_cast<const xmlChar *>(url));
        if (doc->URL == nullptr) {
            xmlFreeDoc(doc);
            throw std::bad_alloc();
        }
    }
    *out = doc;
    return Fetch::Ok;
}

// With no encoding given, the text is taken as UTF-8 unless its first bytes say otherwise. Use
// *out only after Ok: a forbidden character is found after the text was stored, and that path
// leaves it there.
Fetch loadText(xmlNodePtr inc, const char *url, const char *encoding, int flags,
               core::XString *out) {
    out->clear();
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (encoding != nullptr) {
        // Looked up before loading, so an unknown name is reported without fetching anything.
        handler = xmlFindCharEncodingHandler(encoding);
        if (handler == nullptr) {
            report(inc, XML_XINCLUDE_UNKNOWN_ENCODING, XML_ERR_ERROR,
                   "encoding \"%s\" is not known", encoding);
            return Fetch::FatalError;
        }
    }
    CtxtHolder h;
    try {
        h.ctxt = newContext(flags);
    } catch (...) {
        // The handler has no holder of its own, so it must be closed by hand before the exception
        // goes on.
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        throw;
    }
    xmlParserInputPtr in = xmlLoadExternalEntity(url, nullptr, h.ctxt);
    if (in == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        if (h.ctxt->errNo == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        return Fetch::ResourceError;
    }
    // Unlike in loadXml, the input is never pushed onto the context, so it needs its own owner.
    // Being declared after h, it is released before the context.
    struct InputHolder {
        xmlParserInputPtr in;
        ~InputHolder() { xmlFreeInputStream(in); }
    } ih{in};

    if (in->buf == nullptr) {
        out->assign(in->cur, in->end);
    } else {
        xmlParserInputBufferPtr buf = in->buf;
        if (handler == nullptr) {
            // No encoding named: a byte-order mark, or the first characters
            // of an XML declaration, may still say which one it is.
            if (xmlParserInputBufferGrow(buf, 4) < 0) throw std::bad_alloc();
            size_t n = xmlBufUse(buf->buffer);
            // Detection needs at least two bytes and looks at no more than four. A file starting
            // FF FE is recognised as UTF-16, while a one-byte file skips detection and is read as
            // UTF-8.
            xmlCharEncoding enc = n >= 2 ? xmlDetectCharEncoding(xmlBufContent(buf->buffer),
                                                                 static_cast<int>(n < 4 ? n : 4))
                                         : XML_CHAR_ENCODING_NONE;
            if (enc != XML_CHAR_ENCODING_NONE && enc != XML_CHAR_ENCODING_UTF8 &&
                enc != XML_CHAR_ENCODING_ERROR)
                handler = xmlGetCharEncodingHandler(enc);
        }
        // The switch must come before drain, so that the rest of the source passes through the
        // decoder.
        if (handler != nullptr && xmlParserInputBufferSwitchEncoding(buf, handler, 0) < 0) {
            if (buf->error == XML_ERR_NO_MEMORY) throw std::bad_alloc();
            report(inc, XML_XINCLUDE_UNKNOWN_ENCODING, XML_ERR_ERROR,
                   "cannot decode \"%s\" as %s", url, encoding != nullptr ? encoding : "UTF-16");
            return Fetch::FatalError;
        }
        bool whole = drain(buf);
        if (!whole) {
            if (buf->error == XML_ERR_NO_MEMORY) throw std::bad_alloc();
            report(inc, XML_XINCLUDE_INVALID_CHAR, XML_ERR_ERROR,
                   "\"%s\" is not valid text in %s", url,
                   encoding != nullptr ? encoding : "UTF-8");
            return Fetch::FatalError;
        }
        const xmlChar *p = xmlBufContent(buf->buffer);
        // The bytes are copied because the buffer goes away with the input when ih is destroyed.
        out->assign(p, p + xmlBufUse(buf->buffer));
    }

    // A byte-order mark is a signature, not text.
    std::size_t start = 0;
    if (out->size() >= 3 && (*out)[0] == 0xEF && (*out)[1] == 0xBB && (*out)[2] == 0xBF) start = 3;
    const auto *bytes = reinterpret_cast<const unsigned char *>(out->data());
    for (std::size_t i = start; i < out->size();) {
        std::uint32_t cp = 0;
        int len = core::decodeUtf8(bytes + i, out->size() - i, cp);
        // A length of zero or less marks a malformed sequence. Rejecting it here also guarantees
        // that i moves forward on each pass.
        if (len <= 0 || !isXmlChar(cp)) {
            report(inc, XML_XINCLUDE_INVALID_CHAR, XML_ERR_ERROR,
                   "\"%s\" holds a character that XML does not allow (at byte %zu)", url, i);
            return Fetch::FatalError;
        }
        i += static_cast<std::size_t>(len);
    }
    // Removed only after the check, so reported offsets count the mark: a bad character right
    // behind it is at byte 3, not 0.
    if (start != 0) out->erase(0, start);
    return Fetch::Ok;
}

}  // namespace tessel::xinclude
