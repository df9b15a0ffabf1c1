// save: one-call dumps of documents and nodes to memory, streams and files.
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/save.h>
#include <tessel/xmlmemory.h>

#include "save/encoder.h"
#include "save/serializer.h"

namespace {

using tessel::save::WriteOptions;

// Any nonzero format, negative values included, sets XML_SAVE_FORMAT; zero leaves every flag
// clear.
WriteOptions formatOptions(int format) {
    WriteOptions o = tessel::save::optionsFromFlags(format != 0 ? XML_SAVE_FORMAT : 0);
    return o;
}

// Closes buf and turns the outcome into the dump functions' result.
int finish(xmlOutputBufferPtr buf, int err) {
    // The close runs even when err is already set, because it also flushes and frees buf. A write
    // error then overrides whatever the close returned, so callers must not touch buf afterwards.
    int ret = xmlOutputBufferClose(buf);
    return err != 0 ? -1 : ret;
}

// The gzip level for files: the library-wide setting, else the level the
// document was read with.
int compressionFor(const xmlDoc *doc) {
    // The document's level counts only when the global setting is zero or less and its own is
    // positive. With a setting of 0, a document level of 12 is capped to 9; with -1 and a document
    // level of 0, the result is 0.
    int level = xmlGetCompressMode();
    if (level <= 0 && doc->compression > 0) level = doc->compression;
    if (level > 9) level = 9;
    return level < 0 ? 0 : level;
}

}  // namespace

extern "C" {

void xmlDocDumpFormatMemoryEnc(xmlDocPtr cur, xmlChar **mem, int *size, const char *encoding,
                               int format) {
    // The outputs are cleared before the arguments are checked, so every early return below leaves
    // the caller with null and 0.
    if (mem != nullptr) *mem = nullptr;
    if (size != nullptr) *size = 0;
    if (cur == nullptr || mem == nullptr || size == nullptr) return;
    xmlBufPtr store = xmlBufCreate();
    if (store == nullptr) return;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateBuffer(store, nullptr);
    if (buf == nullptr) {
        xmlBufFree(store);
        return;
    }
    int err = tessel::save::writeDocument(buf, cur, encoding, nullptr, formatOptions(format));
    // finish has to run before the size is read, since closing buf pushes pending bytes into
    // store. Closing does not release store, so each exit from here on frees it.
    if (finish(buf, err) < 0 || store->error != 0) {
        xmlBufFree(store);
        return;
    }
    size_t use = xmlBufUse(store);
    // The size is reported as an int, so content above 2147483647 bytes is dropped and the outputs
    // stay null and 0.
    if (use > static_cast<size_t>(0x7FFFFFFF)) {
        xmlBufFree(store);
        return;
    }
    // Detaching takes the text out of store, so it survives the free below and passes to the
    // caller.
    xmlChar *content = xmlBufDetach(store);
    xmlBufFree(store);
    if (content == nullptr) {
        // Nothing was written (no declaration, empty document): an empty string.
        content = static_cast<xmlChar *>(xmlMalloc(1));
        if (content == nullptr) return;
        content[0] = 0;
        use = 0;
    }
    *mem = content;
    *size = static_cast<int>(use);
}

void xmlDocDumpFormatMemory(xmlDocPtr cur, xmlChar **mem, int *size, int format) {
    xmlDocDumpFormatMemoryEnc(cur, mem, size, nullptr, format);
}

void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size) {
    xmlDocDumpFormatMemoryEnc(cur, mem, size, nullptr, 0);
}

void xmlDocDumpMemoryEnc(xmlDocPtr cur, xmlChar **mem, int *size, const char *encoding) {
    xmlDocDumpFormatMemoryEnc(cur, mem, size, encoding, 0);
}

int xmlDocFormatDump(FILE *f, xmlDocPtr cur, int format) {
    if (f == nullptr || cur == nullptr) return -1;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFile(f, nullptr);
    if (buf == nullptr) return -1;
    int err = tessel::save::writeDocument(buf, cur, nullptr, nullptr, formatOptions(format));
    return finish(buf, err);
}

int xmlDocDump(FILE *f, xmlDocPtr cur) {
    return xmlDocFormatDump(f, cur, 0);
}

int xmlSaveFormatFileEnc(const char *filename, xmlDocPtr cur, const char *encoding, int format) {
    if (filename == nullptr || cur == nullptr) return -1;
    // Refuse an unknown encoding before the file is created.
    xmlCharEncodingHandlerPtr probe = nullptr;
    const char *enc =
        encoding != nullptr ? encoding : reinterpret_cast<const char *>(cur->encoding);
    // The probe falls back to the document's own encoding, but only the lookup result matters
    // here: the handler is closed at once and writeDocument gets the caller's original argument.
    if (!tessel::save::findEncoder(enc, &probe)) return -1;
    if (probe != nullptr) xmlCharEncCloseFunc(probe);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateFilename(filename, nullptr, compressionFor(cur));
    if (buf == nullptr) return -1;
    int err = tessel::save::writeDocument(buf, cur, encoding, nullptr, formatOptions(format));
    return finish(buf, err);
}

int xmlSaveFile(const char *filename, xmlDocPtr cur) {
    // With a null encoding, the check made before opening the file applies to the document's own
    // encoding.
    return xmlSaveFormatFileEnc(filename, cur, nullptr, 0);
}

int xmlSaveFormatFile(const char *filename, xmlDocPtr cur, int format) {
    return xmlSaveFormatFileEnc(filename, cur, nullptr, format);
}

int xmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding) {
    return xmlSaveFormatFileEnc(filename, cur, encoding, 0);
}

// Consumes buf: any non-null buf is closed on each path, even when cur is null, so the caller must
// not use or close it again.
int xmlSaveFormatFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding, int format) {
    if (buf == nullptr) return -1;
    if (cur == nullptr) {
        xmlOutputBufferClose(buf);
        return -1;
    }
    int err = tessel::save::writeDocument(buf, cur, encoding, nullptr, formatOptions(format));
    return finish(buf, err);
}

int xmlSaveFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding) {
    return xmlSaveFormatFileTo(buf, cur, encoding, 0);
}

void xmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format,
                       const char *encoding) {
    if (buf == nullptr || cur == nullptr) return;
    if (level < 0) level = 0;
    // A document node goes through the whole-document writer, where level plays no part. Either
    // way buf stays open for the caller to close.
    if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
        tessel::save::writeDocument(buf, reinterpret_cast<xmlDocPtr>(cur), encoding, nullptr,
                                    formatOptions(format));
        return;
    }
    WriteOptions opts = formatOptions(format);
    opts.encoding = encoding;
    tessel::save::writeNode(buf, cur, level, opts, nullptr);
}

int xmlNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format) {
    if (buf == nullptr || cur == nullptr) return -1;
    if (level < 0) level = 0;
    // The buffer may already hold text, so the result counts only what this call adds: 100 bytes
    // before and 140 after gives 40.
    size_t before = xmlBufUse(buf);
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, nullptr);
    if (out == nullptr) return -1;
    WriteOptions opts = formatOptions(format);
    int err = tessel::save::writeNode(out, cur, level, opts, nullptr);
    // The close comes first in the condition so that it runs even after a failed write, and so
    // that the flushed bytes are counted below.
    if (xmlOutputBufferClose(out) < 0 || err != 0 || buf->error != 0) return -1;
    size_t added = xmlBufUse(buf) - before;
    return added > static_cast<size_t>(0x7FFFFFFF) ? -1 : static_cast<int>(added);
}

void xmlElemDump(FILE *f, xmlDocPtr doc, xmlNodePtr cur) {
    if (f == nullptr || cur == nullptr) return;
    xmlOutputBufferPtr out = xmlOutputBufferCreateFile(f, nullptr);
    if (out == nullptr) return;
    // xmlNodeDumpOutput leaves the buffer open, so it is closed here.
    xmlNodeDumpOutput(out, doc, cur, 0, 0, nullptr);
    xmlOutputBufferClose(out);
}

}  // extern "C"
