// save: output converters and the guarded document and node writers.
#include "save/encoder.h"

#include <tessel/error.h>
#include <tessel/globals.h>

#include <new>

#include "core/error_internal.h"
#include "save/output.h"

namespace tessel::save {

namespace {
// Turns an encoding name into a converter and runs a document or node write through an Out and a
// Serializer, giving back one error code. findEncoder supplies the converter, writeDocument
// settles the encoding before the tree is walked, and writeNode takes a converter and options its
// caller has already settled. The installed HTML writer is a process-wide pointer that
// writeDocument reads on each HTML save.
HtmlDocWriter gHtmlWriter = nullptr;
}

void setHtmlDocWriter(HtmlDocWriter writer) {
    gHtmlWriter = writer;
}
HtmlDocWriter htmlDocWriter() {
    return gHtmlWriter;
}

bool findEncoder(const char *name, xmlCharEncodingHandlerPtr *handler) {
    *handler = nullptr;
    if (name == nullptr) return true;
    if (xmlParseCharEncoding(name) == XML_CHAR_ENCODING_UTF8) return true;
    xmlCharEncodingHandlerPtr h = nullptr;
    int found = xmlLookupCharEncodingHandler(name, &h);
    if (found == XML_ERR_NO_MEMORY) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_OUTPUT, name);
        return false;
    }
    if (h == nullptr) {
        core::reportError(core::ErrorSink{}, XML_FROM_OUTPUT, XML_SAVE_UNKNOWN_ENCODING,
                          XML_ERR_ERROR, nullptr, 0, 0, nullptr, "unknown encoding %s", name);
        return false;
    }
    // A name that xmlParseCharEncoding does not map to UTF-8 can still yield a handler whose own
    // name is UTF-8. It is closed here, since a null converter already means that no conversion is
    // needed.
    const char *canon = xmlCharEncodingHandlerName(h);
    if (canon != nullptr && xmlParseCharEncoding(canon) == XML_CHAR_ENCODING_UTF8) {
        xmlCharEncCloseFunc(h);
        return true;
    }
    *handler = h;
    return true;
}

int writeDocument(xmlOutputBufferPtr buf, const xmlDoc *doc, const char *encoding,
                  xmlCharEncodingHandlerPtr handler, WriteOptions opts) {
    const char *enc =
        encoding != nullptr ? encoding : reinterpret_cast<const char *>(doc->encoding);
    xmlCharEncodingHandlerPtr own = nullptr;
    if (buf->encoder != nullptr) {
        // The caller's output buffer converts; hand it UTF-8.
        if (enc == nullptr) enc = xmlCharEncodingHandlerName(buf->encoder);
        handler = nullptr;
    } else if (handler == nullptr && !findEncoder(enc, &own)) {
        return XML_SAVE_UNKNOWN_ENCODING;
    }
    xmlCharEncodingHandlerPtr use = handler != nullptr ? handler : own;
    opts.encoding = enc;
    // With no name from the argument, the document or the buffer's converter, the output declares
    // no encoding, so non-ASCII text must go out as references.
    opts.asciiOnly = enc == nullptr;
    int err = 0;
    try {
        Out out(buf, use);
        // The HTML writer is a plug-in: a tree built by hand and saved before
        // any parse must find it installed too.
        const bool html = doc->type == XML_HTML_DOCUMENT_NODE && !opts.asXml;
        if (html) xmlInitParser();
        // The plug-in writes straight to buf and gets the encoding by name only; out stays empty
        // and merely carries the error.
        if (html && gHtmlWriter != nullptr) {
            if (gHtmlWriter(buf, const_cast<xmlDocPtr>(doc), enc, opts.format ? 1 : 0) < 0)
                out.fail(buf->error != 0 ? buf->error : XML_IO_WRITE_FAILED);
        } else {
            Serializer s(out, opts);
            s.document(doc);
        }
        out.finish();
        err = out.error();
    } catch (const std::bad_alloc &) {
        err = XML_ERR_NO_MEMORY;
    }
    // Out's destructor flushes through the converter, so own may be closed only after the try
    // block has ended and out is gone, on the exception path too.
    if (own != nullptr) xmlCharEncCloseFunc(own);
    if (err == 0 && buf->error != 0) err = buf->error;
    return err;
}

int writeNode(xmlOutputBufferPtr buf, const xmlNode *node, int level, const WriteOptions &opts,
              xmlCharEncodingHandlerPtr handler) {
    try {
        Out out(buf, handler);
        Serializer s(out, opts);
        s.subtree(node, level);
        out.finish();
        if (out.error() != 0) return out.error();
    } catch (const std::bad_alloc &) {
        return XML_ERR_NO_MEMORY;
    }
    return buf->error;
}

}  // namespace tessel::save
