// save: save contexts (descriptor, file, buffer, callbacks) and their operations.
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/save.h>
#include <tessel/xmlmemory.h>

#include <new>

#include "save/encoder.h"
#include "save/serializer.h"

// Implements the public save contexts: each bundles an output buffer, the options, an owned
// encoding name with its converter, optional escape functions and the first error. The functions
// that open a context differ in the buffer they create and share openContext; xmlSaveDoc and
// xmlSaveTree then write through the context, as often as wanted, and record failures in it.
// xmlSaveClose ends the context and frees it, so the error must be read before that call.
struct _xmlSaveCtxt {
    xmlOutputBufferPtr buf = nullptr;
    int options = 0;
    char *encoding = nullptr;  // the requested name, owned; null for the document's own
    xmlCharEncodingHandlerPtr handler = nullptr;  // converter for encoding, owned; null: UTF-8
    xmlCharEncodingOutputFunc escape = nullptr;
    xmlCharEncodingOutputFunc escapeAttr = nullptr;
    int error = 0;
};

namespace {

using tessel::save::findEncoder;

void recordError(xmlSaveCtxtPtr ctxt, int code) {
    if (code != 0 && ctxt->error == 0) ctxt->error = code;
}

// Makes a context around the output buffer that make() returns. The buffer
// gets no converter: the context converts, so a document's own encoding can
// apply to a context opened without one.
template <class Make>
xmlSaveCtxtPtr openContext(const char *encoding, int options, Make make) {
    xmlCharEncodingHandlerPtr handler = nullptr;
    // The encoding is checked first and make() runs last, so an unknown name or a failed
    // allocation returns before the output buffer has been created. Until the context is complete,
    // each failure path releases by hand what was obtained so far.
    if (!findEncoder(encoding, &handler)) return nullptr;
    void *mem = xmlMalloc(sizeof(_xmlSaveCtxt));
    if (mem == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return nullptr;
    }
    auto *ctxt = ::new (mem) _xmlSaveCtxt();
    ctxt->options = options;
    if (encoding != nullptr) {
        ctxt->encoding = xmlMemStrdup(encoding);
        if (ctxt->encoding == nullptr) {
            if (handler != nullptr) xmlCharEncCloseFunc(handler);
            xmlFree(mem);
            return nullptr;
        }
    }
    ctxt->buf = make();
    if (ctxt->buf == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        if (ctxt->encoding != nullptr) xmlFree(ctxt->encoding);
        xmlFree(mem);
        return nullptr;
    }
    ctxt->handler = handler;
    return ctxt;
}

// encoding and asciiOnly are not set here: writeDocument works them out itself, while xmlSaveTree
// must fill them in for writeNode.
tessel::save::WriteOptions contextOptions(const xmlSaveCtxt *ctxt) {
    tessel::save::WriteOptions o = tessel::save::optionsFromFlags(ctxt->options);
    o.escape = ctxt->escape;
    o.escapeAttr = ctxt->escapeAttr;
    return o;
}

}  // namespace

extern "C" {

xmlSaveCtxtPtr xmlSaveToFd(int fd, const char *encoding, int options) {
    if (fd < 0) return nullptr;
    return openContext(encoding, options, [fd] { return xmlOutputBufferCreateFd(fd, nullptr); });
}

xmlSaveCtxtPtr xmlSaveToFilename(const char *filename, const char *encoding, int options) {
    if (filename == nullptr) return nullptr;
    return openContext(encoding, options,
                       [filename] { return xmlOutputBufferCreateFilename(filename, nullptr, 0); });
}

xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufPtr buffer, const char *encoding, int options) {
    if (buffer == nullptr) return nullptr;
    return openContext(encoding, options,
                       [buffer] { return xmlOutputBufferCreateBuffer(buffer, nullptr); });
}

xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                           void *ioctx, const char *encoding, int options) {
    if (iowrite == nullptr) return nullptr;
    return openContext(encoding, options,
                       [=] { return xmlOutputBufferCreateIO(iowrite, ioclose, ioctx, nullptr); });
}

long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr) return -1;
    if (ctxt->buf == nullptr) return -1;
    // A context opened with an encoding has its converter already; the
    // document's own encoding applies only to contexts opened without one.
    int err = tessel::save::writeDocument(ctxt->buf, doc, ctxt->encoding, ctxt->handler,
                                          contextOptions(ctxt));
    recordError(ctxt, err);
    return err == 0 ? 0 : -1;
}

long xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) {
    if (ctxt == nullptr || node == nullptr || ctxt->buf == nullptr) return -1;
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
        return xmlSaveDoc(ctxt, reinterpret_cast<xmlDocPtr>(node));
    tessel::save::WriteOptions opts = contextOptions(ctxt);
    opts.encoding = ctxt->encoding;
    // The node's document is not asked for its encoding, unlike in xmlSaveDoc: in a context opened
    // without a name, U+00E9 in text goes out as "&#xE9;" unless an escape function takes over.
    opts.asciiOnly = ctxt->encoding == nullptr;
    int err = tessel::save::writeNode(ctxt->buf, node, 0, opts, ctxt->handler);
    recordError(ctxt, err);
    return err == 0 ? 0 : -1;
}

int xmlSaveFlush(xmlSaveCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->buf == nullptr) return -1;
    // A save leaves its output in the buffer; this passes it on to the destination, so a write
    // error may show up only now.
    int ret = xmlOutputBufferFlush(ctxt->buf);
    if (ret < 0) recordError(ctxt, ctxt->buf->error != 0 ? ctxt->buf->error : XML_IO_WRITE_FAILED);
    return ret;
}

int xmlSaveClose(xmlSaveCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    int ret = -1;
    if (ctxt->buf != nullptr) ret = xmlOutputBufferClose(ctxt->buf);
    // An error recorded by an earlier save or flush makes the result -1 even when the buffer
    // itself closes without trouble.
    if (ctxt->error != 0) ret = -1;
    if (ctxt->encoding != nullptr) xmlFree(ctxt->encoding);
    if (ctxt->handler != nullptr) xmlCharEncCloseFunc(ctxt->handler);
    // The struct was built by placement new in memory from xmlMalloc, so it is torn down in two
    // steps and not with delete.
    ctxt->~_xmlSaveCtxt();
    xmlFree(ctxt);
    return ret;
}

int xmlSaveGetError(xmlSaveCtxtPtr ctxt) {
    if (ctxt == nullptr) return XML_ERR_ARGUMENT;
    return ctxt->error;
}

// The function is read at each save, so it can be changed between saves; null brings back the
// built-in table. It is given text content only, not CDATA sections, comments or textnoenc nodes.
int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape) {
    if (ctxt == nullptr) return -1;
    ctxt->escape = escape;
    return 0;
}

// Besides attribute values, the function also receives namespace names, because Serializer::nsDecl
// writes them through attrValue.
int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape) {
    if (ctxt == nullptr) return -1;
    ctxt->escapeAttr = escape;
    return 0;
}

}  // extern "C"
