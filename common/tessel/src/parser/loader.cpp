// The external entity loader: the replaceable loader, the default one (local
// files and file: URIs only, through the catalog hook) and the parser inputs
// made from files, buffers and strings.
#include <tessel/globals.h>
#include <tessel/io.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>

#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

bool hasForeignScheme(const char *url) {
    // scheme ":" where scheme is ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
    const char *p = url;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
           *p == '+' || *p == '-' || *p == '.')
        ++p;
    if (*p != ':' || p - url < 2) return false;  // "C:" style drive letters stay paths
    return !(p - url == 4 && strncasecmp(url, "file", 4) == 0);
}

void loadError(xmlParserCtxtPtr ctxt, int code, const char *fmt, const char *arg) {
    if (ctxt == nullptr) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, fmt, arg);
        xmlGenericErrorFunc fn = *__xmlGenericError();
        if (fn) fn(*__xmlGenericErrorContext(), "I/O warning : %s\n", buf);
        return;
    }
    xmlErrorLevel level = ctxt->validate ? XML_ERR_ERROR : XML_ERR_WARNING;
    // A load failure is the loader's news, not a well-formedness error: keep
    // wellFormed as it is.
    int wf = ctxt->wellFormed;
    reportError(ctxt, XML_FROM_IO, code, level, fmt, arg);
    ctxt->wellFormed = wf;
}

// A file that exists but cannot be opened or read: the I/O reason in the text.
void ioFailure(xmlParserCtxtPtr ctxt, int code, const char *filename) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "failed to load \"%s\": %s", filename,
                  xmlIOErrorString(code != 0 ? code : XML_IO_LOAD_ERROR));
    loadError(ctxt, code != 0 ? code : XML_IO_LOAD_ERROR, "%s", buf);
}

xmlParserInputPtr loadLocal(const char *URL, const char *ID, xmlParserCtxtPtr ctxt, bool nonet) {
    // The catalogs are asked first: an entity known only by its public
    // identifier can still be mapped to a file. A loader called before any
    // parse finds them installed too.
    xmlInitParser();
    core::Owned<xmlChar> mapped;
    if (hooks().resolveResource != nullptr && (URL != nullptr || ID != nullptr)) {
        mapped.reset(hooks().resolveResource(ctxt, URL, ID));
        if (mapped) URL = reinterpret_cast<const char *>(mapped.get());
    }
    if (URL == nullptr) {
        if (ID != nullptr)
            loadError(ctxt, XML_IO_LOAD_ERROR, "failed to load external entity \"%s\"", ID);
        return nullptr;
    }
    if (hasForeignScheme(URL)) {
        loadError(ctxt, XML_IO_NETWORK_ATTEMPT,
                  nonet ? "Attempt to load network entity %s"
                        : "Attempt to load network entity %s: only local files are read",
                  URL);
        return nullptr;
    }
    return xmlNewInputFromFile(ctxt, URL);
}

xmlParserInputPtr defaultLoader(const char *URL, const char *ID, xmlParserCtxtPtr ctxt) {
    bool nonet = ctxt != nullptr && (ctxt->options & XML_PARSE_NONET);
    return loadLocal(URL, ID, ctxt, nonet);
}

xmlExternalEntityLoader g_loader = defaultLoader;

}  // namespace

}  // namespace tessel::parser

using namespace tessel;
using namespace tessel::parser;

extern "C" {

void xmlSetExternalEntityLoader(xmlExternalEntityLoader f) {
    g_loader = f ? f : defaultLoader;
}

xmlExternalEntityLoader xmlGetExternalEntityLoader(void) {
    return g_loader;
}

xmlParserInputPtr xmlLoadExternalEntity(const char *URL, const char *ID, xmlParserCtxtPtr ctxt) {
    if (URL == nullptr && ID == nullptr) return nullptr;
    try {
        return g_loader(URL, ID, ctxt);
    } catch (...) {
        if (ctxt) reportOutOfMemory(ctxt);
        return nullptr;
    }
}

xmlParserInputPtr xmlNoNetExternalEntityLoader(const char *URL, const char *ID,
                                               xmlParserCtxtPtr ctxt) {
    try {
        return loadLocal(URL, ID, ctxt, true);
    } catch (...) {
        if (ctxt) reportOutOfMemory(ctxt);
        return nullptr;
    }
}

xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt, const char *filename) {
    if (filename == nullptr) return nullptr;
    // Check the file first so a missing one is reported once, through the
    // context (where a caller's loader can silence it).
    if (std::strcmp(filename, "-") != 0) {
        char *path = xmlURIToFilePath(filename);
        const char *check = path ? path : filename;
        int ok = xmlCheckFilename(check);
        if (path) xmlFree(path);
        if (ok == 0) {
            loadError(ctxt, XML_IO_LOAD_ERROR, "failed to load external entity \"%s\"", filename);
            return nullptr;
        }
    }
    // Quietly: the failure goes through the context's own channel, which the
    // caller may have silenced, not through the generic one.
    int code = 0;
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateFilenameQuiet(filename, XML_CHAR_ENCODING_NONE, &code);
    if (buf == nullptr) {
        if (code == XML_ERR_NO_MEMORY && ctxt != nullptr) {
            reportOutOfMemory(ctxt);
            return nullptr;
        }
        ioFailure(ctxt, code, filename);
        return nullptr;
    }
    xmlParserInputPtr in = nullptr;
    try {
        in = newInput(ctxt);
    } catch (...) {
        xmlFreeParserInputBuffer(buf);
        if (ctxt) reportOutOfMemory(ctxt);
        return nullptr;
    }
    in->buf = buf;
    in->filename = xmlMemStrdup(filename);
    in->directory = xmlParserGetDirectory(filename);
    // Without its name the input would resolve what it refers to against
    // nothing, and the document would be blamed for the missing files.
    if (in->filename == nullptr ||
        (std::strchr(filename, '/') != nullptr && in->directory == nullptr)) {
        xmlFreeInputStream(in);
        if (ctxt) reportOutOfMemory(ctxt);
        return nullptr;
    }
    static const xmlChar kEmpty[1] = {0};
    in->base = in->cur = in->end = kEmpty;
    if (xmlBufContent(buf->buffer) != nullptr) {
        in->base = in->cur = xmlBufContent(buf->buffer);
        in->end = in->base + xmlBufUse(buf->buffer);
        in->base = nullptr;
        in->cur = nullptr;
        in->base = in->cur = xmlBufContent(buf->buffer);
    }
    return in;
}

xmlParserInputPtr xmlNewIOInputStream(xmlParserCtxtPtr ctxt, xmlParserInputBufferPtr input,
                                      xmlCharEncoding enc) {
    if (input == nullptr) return nullptr;
    xmlParserInputPtr in = nullptr;
    try {
        in = newInput(ctxt);
    } catch (...) {
        xmlFreeParserInputBuffer(input);
        if (ctxt) reportOutOfMemory(ctxt);
        return nullptr;
    }
    in->buf = input;
    static const xmlChar kEmpty[1] = {0};
    in->base = in->cur = in->end = kEmpty;
    if (enc != XML_CHAR_ENCODING_NONE && enc != XML_CHAR_ENCODING_UTF8) {
        xmlCharEncodingHandlerPtr h = xmlGetCharEncodingHandler(enc);
        if (h != nullptr && xmlParserInputBufferSwitchEncoding(input, h, 0) == 0 && ctxt &&
            ctxt->impl)
            parserOf(ctxt)->forcedEncoding = true;
    }
    return in;
}

xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt, const xmlChar *buffer) {
    if (buffer == nullptr) return nullptr;
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateMem(
        reinterpret_cast<const char *>(buffer), xmlStrlen(buffer), XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;
    return xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
}

xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt, xmlEntityPtr entity) {
    if (ctxt == nullptr || entity == nullptr) return nullptr;
    try {
        if (entity->etype == XML_INTERNAL_GENERAL_ENTITY ||
            entity->etype == XML_INTERNAL_PARAMETER_ENTITY ||
            entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            if (entity->content == nullptr) return nullptr;
            xmlParserInputPtr in =
                newStringInput(ctxt, entity->content, static_cast<size_t>(entity->length));
            in->entity = entity;
            return in;
        }
        const xmlChar *sys = entity->URI ? entity->URI : entity->SystemID;
        xmlParserInputPtr in =
            xmlLoadExternalEntity(reinterpret_cast<const char *>(sys),
                                  reinterpret_cast<const char *>(entity->ExternalID), ctxt);
        if (in) in->entity = entity;
        return in;
    } catch (...) {
        reportOutOfMemory(ctxt);
        return nullptr;
    }
}

void xmlFreeInputStream(xmlParserInputPtr input) {
    freeInput(input);
}

int inputPush(xmlParserCtxtPtr ctxt, xmlParserInputPtr value) {
    if (value == nullptr) return -1;
    if (ctxt == nullptr || ctxt->impl == nullptr) {
        freeInput(value);
        return -1;
    }
    try {
        adoptInput(value);  // frees value when it cannot
    } catch (...) {
        reportOutOfMemory(ctxt);
        return -1;
    }
    try {
        parserOf(ctxt)->pushInput(value);  // frees value when it cannot push it
    } catch (...) {
        reportOutOfMemory(ctxt);
        return -1;
    }
    return ctxt->inputNr;
}

xmlParserInputPtr inputPop(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->inputNr <= 0) return nullptr;
    xmlParserInputPtr in = ctxt->inputTab[--ctxt->inputNr];
    ctxt->inputTab[ctxt->inputNr] = nullptr;
    ctxt->input = ctxt->inputNr > 0 ? ctxt->inputTab[ctxt->inputNr - 1] : nullptr;
    return in;
}
}
