// The HTML serialiser's entry points: documents and nodes to streams,
// files, memory and output buffers, in an encoding of the caller's choice.
#include <tessel/HTMLtree.h>
#include <tessel/encoding.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <cstring>

#include "core/error_internal.h"
#include "html/serialize.h"

using namespace tessel;

namespace {

const char *outputEncoding(xmlDocPtr doc, const char *encoding) {
    if (encoding != nullptr) return encoding;
    if (doc != nullptr && doc->encoding != nullptr)
        return reinterpret_cast<const char *>(doc->encoding);
    return "UTF-8";
}

// The converter for an output encoding: null for UTF-8 (and in *failed
// when the name is unknown).
xmlCharEncodingHandlerPtr encoderFor(const char *encoding, bool *failed) {
    *failed = false;
    if (xmlStrcasecmp(BAD_CAST encoding, BAD_CAST "UTF-8") == 0 ||
        xmlStrcasecmp(BAD_CAST encoding, BAD_CAST "UTF8") == 0)
        return nullptr;
    xmlCharEncodingHandlerPtr h = nullptr;
    int found = xmlLookupCharEncodingHandler(encoding, &h);
    if (found == XML_ERR_NO_MEMORY) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_OUTPUT, encoding);
        *failed = true;
    } else if (h == nullptr) {
        core::ErrorSink sink;
        core::reportError(sink, XML_FROM_OUTPUT, XML_ERR_UNSUPPORTED_ENCODING, XML_ERR_ERROR,
                          nullptr, 0, 0, nullptr, "unknown encoding %s", encoding);
        *failed = true;
    }
    return h;
}

// Serialises node into out (which takes care of the encoding); bytes
// written as out reports them on closing, or -1.
int writeTo(xmlOutputBufferPtr out, xmlNodePtr node, const char *charset, bool format,
            bool endLine = true) {
    if (out == nullptr) return -1;
    try {
        core::String text;
        html::SerializeOptions opts;
        opts.format = format;
        opts.charset = charset;
        html::serializeNode(node, opts, text);
        // A document ends its last line.
        if (endLine && (node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_NODE) &&
            (text.empty() || text.back() != '\n'))
            text.push_back('\n');
        if (xmlOutputBufferWrite(out, static_cast<int>(text.size()), text.data()) < 0) {
            xmlOutputBufferClose(out);
            return -1;
        }
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_OUTPUT, "serialising HTML");
        xmlOutputBufferClose(out);
        return -1;
    }
    return xmlOutputBufferClose(out);
}

int saveToFile(const char *filename, xmlDocPtr doc, const char *encoding, bool format) {
    if (filename == nullptr || doc == nullptr) return -1;
    const char *enc = outputEncoding(doc, encoding);
    bool failed;
    xmlCharEncodingHandlerPtr h = encoderFor(enc, &failed);
    if (failed) return -1;
    xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(filename, h, xmlGetCompressMode());
    return writeTo(out, reinterpret_cast<xmlNodePtr>(doc), enc, format);
}

void dumpMemory(xmlDocPtr doc, xmlChar **mem, int *size, bool format) {
    if (mem != nullptr) *mem = nullptr;
    if (size != nullptr) *size = 0;
    if (doc == nullptr || mem == nullptr || size == nullptr) return;
    const char *enc = outputEncoding(doc, nullptr);
    bool failed;
    xmlCharEncodingHandlerPtr h = encoderFor(enc, &failed);
    if (failed) return;
    xmlBufPtr buf = xmlBufCreate();
    if (buf == nullptr) {
        if (h != nullptr) xmlCharEncCloseFunc(h);
        return;
    }
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, h);
    if (writeTo(out, reinterpret_cast<xmlNodePtr>(doc), enc, format) >= 0) {
        size_t n = xmlBufUse(buf);
        auto *copy = static_cast<xmlChar *>(xmlMalloc(n + 1));
        if (copy != nullptr) {
            std::memcpy(copy, xmlBufContent(buf), n);
            copy[n] = 0;
            *mem = copy;
            *size = static_cast<int>(n);
        }
    }
    xmlBufFree(buf);
}

}  // namespace

namespace tessel::html {

// The save contexts' writer for HTML documents: HTML syntax in the named
// encoding, with its charset meta. When buf has no converter of its own the
// text is encoded here first and handed over as bytes.
int writeHtmlDocument(xmlOutputBufferPtr buf, xmlDocPtr doc, const char *encoding, int format) {
    if (buf == nullptr || doc == nullptr) return -1;
    const char *enc = outputEncoding(doc, encoding);
    xmlCharEncodingHandlerPtr h = nullptr;
    if (buf->encoder == nullptr) {
        bool failed;
        h = encoderFor(enc, &failed);
        if (failed) return -1;
    }
    try {
        core::String text;
        SerializeOptions opts;
        opts.format = format == 1;
        opts.charset = enc;
        serializeNode(reinterpret_cast<xmlNodePtr>(doc), opts, text);
        if (text.empty() || text.back() != '\n') text.push_back('\n');
        if (h == nullptr)
            return xmlOutputBufferWrite(buf, static_cast<int>(text.size()), text.data()) < 0 ? -1
                                                                                             : 0;
        xmlOutputBufferPtr mem = xmlAllocOutputBuffer(h);
        if (mem == nullptr) return -1;
        int rc = -1;
        if (xmlOutputBufferWrite(mem, static_cast<int>(text.size()), text.data()) >= 0 &&
            xmlOutputBufferFlush(mem) >= 0) {
            const xmlChar *bytes = xmlOutputBufferGetContent(mem);
            size_t n = xmlOutputBufferGetSize(mem);
            rc = xmlOutputBufferWrite(buf, static_cast<int>(n),
                                      reinterpret_cast<const char *>(bytes)) < 0
                     ? -1
                     : 0;
        }
        xmlOutputBufferClose(mem);
        return rc;
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_OUTPUT, "serialising HTML");
        return -1;
    }
}

}  // namespace tessel::html

extern "C" {

int htmlDocDump(FILE *f, xmlDocPtr doc) {
    if (f == nullptr || doc == nullptr) return -1;
    const char *enc = outputEncoding(doc, nullptr);
    bool failed;
    xmlCharEncodingHandlerPtr h = encoderFor(enc, &failed);
    if (failed) return -1;
    return writeTo(xmlOutputBufferCreateFile(f, h), reinterpret_cast<xmlNodePtr>(doc), enc, false);
}

int htmlSaveFile(const char *filename, xmlDocPtr doc) {
    return saveToFile(filename, doc, nullptr, false);
}

int htmlSaveFileFormat(const char *filename, xmlDocPtr doc, const char *encoding, int format) {
    return saveToFile(filename, doc, encoding != nullptr ? encoding : "UTF-8", format == 1);
}

int htmlNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur) {
    (void)doc;
    if (buf == nullptr || cur == nullptr) return -1;
    size_t before = xmlBufUse(buf);
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, nullptr);
    if (writeTo(out, cur, nullptr, false, false) < 0) return -1;
    return static_cast<int>(xmlBufUse(buf) - before);
}

void htmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size) {
    dumpMemory(cur, mem, size, false);
}

void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar **mem, int *size, int format) {
    dumpMemory(cur, mem, size, format == 1);
}

void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding,
                                    int format) {
    htmlNodeDumpFormatOutput(buf, cur, reinterpret_cast<xmlNodePtr>(cur), encoding, format);
}

void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                              const char *encoding, int format) {
    (void)doc;
    if (buf == nullptr || cur == nullptr) return;
    try {
        core::String text;
        html::SerializeOptions opts;
        opts.format = format == 1;
        if (cur->type == XML_HTML_DOCUMENT_NODE || cur->type == XML_DOCUMENT_NODE)
            opts.charset = encoding != nullptr ? encoding : "UTF-8";
        html::serializeNode(cur, opts, text);
        xmlOutputBufferWrite(buf, static_cast<int>(text.size()), text.data());
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_OUTPUT, "serialising HTML");
    }
}

}  // extern "C"
