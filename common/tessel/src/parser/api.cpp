// The parser's entry points: reading documents from files, memory,
// descriptors and callbacks (fresh or reused contexts), push parsing, and
// the SAX convenience calls.
#include <tessel/dict.h>
#include <tessel/globals.h>
#include <tessel/sax2.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>

#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

// Turns a file, memory block, descriptor or callback stream into a parser input, runs the parser
// on it, and returns a tree, a status or a context still to be run. The read calls meet in
// bufferInput and readDoc, which free a context made for the read but leave a reused one with the
// caller. The creator calls only push an input; parseAndTake or saxUserParse then runs the context
// and frees it. Push parsing starts from an empty input that xmlParseChunk fills, and needs a last
// call with terminate set to finish the document.
bool isTreeBuilder(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->sax == nullptr) return false;
    // One matching handler is enough, so a table that replaces some callbacks but keeps the
    // library's characters handler still counts as a tree builder.
    return ctxt->sax->startElementNs == xmlSAX2StartElementNs ||
           ctxt->sax->startElement == xmlSAX2StartElement ||
           ctxt->sax->characters == xmlSAX2Characters;
}

namespace {

// Forces an encoding named by the caller on the document input.
bool forceEncoding(xmlParserCtxtPtr ctxt, xmlParserInputBufferPtr buf, const char *encoding) {
    if (encoding == nullptr) return true;
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(encoding);
    if (h == nullptr) {
        reportError(ctxt, XML_FROM_PARSER, XML_ERR_UNSUPPORTED_ENCODING, XML_ERR_FATAL,
                    "Unsupported encoding %s", encoding);
        return false;
    }
    const char *hn = xmlCharEncodingHandlerName(h);
    // The handler's own name is compared, not the caller's spelling, so an alias that finds the
    // UTF-8 handler lands here too. Nothing has to be converted then, and the handler is closed
    // instead of going to the buffer.
    if (hn != nullptr && (strcasecmp(hn, "UTF-8") == 0)) {
        xmlCharEncCloseFunc(h);
    } else if (xmlParserInputBufferSwitchEncoding(buf, h, 0) < 0) {
        return false;
    }
    // Set for UTF-8 as well, since the caller's choice counts even when no converter is installed.
    // The name is interned in the context's dictionary, so ctxt->encoding does not depend on the
    // caller's string staying alive.
    parserOf(ctxt)->forcedEncoding = true;
    ctxt->encoding = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar *>(encoding), -1);
    return true;
}

xmlParserInputPtr bufferInput(xmlParserCtxtPtr ctxt, xmlParserInputBufferPtr buf, const char *URL) {
    // With a buffer in hand only memory can fail here; say so, or the
    // caller is left with a null tree and no reason.
    xmlParserInputPtr in = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
    if (in == nullptr) {
        if (ctxt->errNo != XML_ERR_NO_MEMORY) reportOutOfMemory(ctxt);
        return nullptr;
    }
    if (URL != nullptr) {
        in->filename = xmlMemStrdup(URL);
        in->directory = xmlParserGetDirectory(URL);
        // A null directory is a failure only when the URL has one to copy: "doc.xml" may leave it
        // null, while for "a/doc.xml" null means that memory ran out.
        bool hasDirectory = std::strchr(URL, '/') != nullptr;
        if (in->filename == nullptr || (hasDirectory && in->directory == nullptr)) {
            reportOutOfMemory(ctxt);
            xmlFreeInputStream(in);
            return nullptr;
        }
    }
    return in;
}

// Parses the context's document input and hands the tree over.
xmlDocPtr readDoc(xmlParserCtxtPtr ctxt, xmlParserInputPtr in, const char *encoding, int options,
                  bool reuse) {
    xmlDocPtr ret = nullptr;
    // A source that could not be opened arrives here as null, so the entry points pass their input
    // on without a test. As on the other early returns, a context made for this read is freed and
    // a reused one is left alone.
    if (in == nullptr) {
        if (!reuse) xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (inputPush(ctxt, in) < 0) {
        if (!reuse) xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, options);
    // Forced before run, so that nothing is parsed ahead of the conversion. An input without a
    // buffer ignores the name.
    if (encoding != nullptr && in->buf != nullptr && !forceEncoding(ctxt, in->buf, encoding)) {
        if (!reuse) xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    parserOf(ctxt)->run();
    ret = ctxt->myDoc;
    // The tree now belongs to the caller; with the pointer cleared, freeing or reusing the context
    // cannot reach it.
    ctxt->myDoc = nullptr;
    // The source is closed when the read returns, also for a kept context.
    clearInputs(ctxt);
    // An ill-formed document can still leave a partial tree, which is handed out only in recovery
    // mode.
    if (ret != nullptr && !ctxt->wellFormed && !ctxt->recovery) {
        xmlFreeDoc(ret);
        ret = nullptr;
    }
    // Inclusions work on the finished tree, after an unwanted one has been dropped and while the
    // context that the hook takes is still alive.
    if (ret != nullptr && (options & XML_PARSE_XINCLUDE) && hooks().processInclusions != nullptr)
        hooks().processInclusions(ctxt, ret);
    if (!reuse) xmlFreeParserCtxt(ctxt);
    return ret;
}

// Turns an exception from the reset into false, with the error already reported on the context, so
// that the C entry points can simply return.
bool prepReuse(xmlParserCtxtPtr ctxt) {
    try {
        resetContext(ctxt);
        return true;
    } catch (...) {
        reportOutOfMemory(ctxt);
        return false;
    }
}

}  // namespace

}  // namespace tessel::parser

using namespace tessel;
using namespace tessel::parser;

extern "C" {

xmlDocPtr xmlReadFile(const char *URL, const char *encoding, int options) {
    if (URL == nullptr) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    // Options are set before the load so that they are in force while the entity loader runs;
    // readDoc applies them again before parsing.
    xmlCtxtUseOptions(ctxt, options);
    xmlParserInputPtr in = xmlLoadExternalEntity(URL, nullptr, ctxt);
    return readDoc(ctxt, in, encoding, options, false);
}

// A size of 0 passes the check and is left for the parser to judge. The memory has to last only
// for this call, because readDoc parses to the end and clears the inputs before returning.
xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                        int options) {
    if (buffer == nullptr || size < 0) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateStatic(buffer, size, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        reportOutOfMemory(ctxt);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, false);
}

// The length runs to the first zero byte, so text in an encoding that contains zero bytes, such as
// UTF-16, has to go through xmlReadMemory.
xmlDocPtr xmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options) {
    if (cur == nullptr) return nullptr;
    return xmlReadMemory(reinterpret_cast<const char *>(cur), xmlStrlen(cur), URL, encoding,
                         options);
}

xmlDocPtr xmlReadFd(int fd, const char *URL, const char *encoding, int options) {
    if (fd < 0) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, false);
}

xmlDocPtr xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose, void *ioctx,
                    const char *URL, const char *encoding, int options) {
    // This call takes over the stream even when it refuses its arguments, so the caller must not
    // close ioctx after a null result.
    if (ioread == nullptr) {
        if (ioclose != nullptr) ioclose(ioctx);
        return nullptr;
    }
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;  // the buffer closed the stream
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        // The buffer holds the stream by now, so the buffer is freed and ioclose is not called
        // directly, which could close the stream twice.
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, false);
}

xmlDocPtr xmlCtxtReadFile(xmlParserCtxtPtr ctxt, const char *filename, const char *encoding,
                          int options) {
    if (ctxt == nullptr || filename == nullptr) return nullptr;
    // The reset comes before the options and the load, so that they apply to a context rid of the
    // previous document.
    if (!prepReuse(ctxt)) return nullptr;
    xmlCtxtUseOptions(ctxt, options);
    xmlParserInputPtr in = xmlLoadExternalEntity(filename, nullptr, ctxt);
    return readDoc(ctxt, in, encoding, options, true);
}

xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char *buffer, int size, const char *URL,
                            const char *encoding, int options) {
    if (ctxt == nullptr || buffer == nullptr || size < 0) return nullptr;
    if (!prepReuse(ctxt)) return nullptr;
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateStatic(buffer, size, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) {
        reportOutOfMemory(ctxt);
        return nullptr;
    }
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, true);
}

xmlDocPtr xmlCtxtReadDoc(xmlParserCtxtPtr ctxt, const xmlChar *cur, const char *URL,
                         const char *encoding, int options) {
    if (cur == nullptr) return nullptr;
    return xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(cur), xmlStrlen(cur), URL,
                             encoding, options);
}

xmlDocPtr xmlCtxtReadFd(xmlParserCtxtPtr ctxt, int fd, const char *URL, const char *encoding,
                        int options) {
    if (ctxt == nullptr || fd < 0) return nullptr;
    if (!prepReuse(ctxt)) return nullptr;
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, true);
}

xmlDocPtr xmlCtxtReadIO(xmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                        xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                        const char *encoding, int options) {
    if (ctxt == nullptr || ioread == nullptr) {
        if (ioclose != nullptr) ioclose(ioctx);
        return nullptr;
    }
    if (!prepReuse(ctxt)) {
        // No buffer exists yet, so the stream has to be closed by hand; once
        // xmlParserInputBufferCreateIO has been called, the buffer answers for it.
        if (ioclose != nullptr) ioclose(ioctx);
        return nullptr;
    }
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return nullptr;
    return readDoc(ctxt, bufferInput(ctxt, buf, URL), encoding, options, true);
}

xmlParserCtxtPtr xmlCreateFileParserCtxt(const char *filename) {
    return xmlCreateURLParserCtxt(filename, 0);
}

// Gives a context whose input is pushed but not parsed, ready for xmlParseDocument.
xmlParserCtxtPtr xmlCreateURLParserCtxt(const char *filename, int options) {
    if (filename == nullptr) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    if (options) xmlCtxtUseOptions(ctxt, options);
    xmlParserInputPtr in = xmlLoadExternalEntity(filename, nullptr, ctxt);
    if (in == nullptr || inputPush(ctxt, in) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // A directory that loading has already set is kept.
    if (ctxt->directory == nullptr) ctxt->directory = xmlParserGetDirectory(filename);
    return ctxt;
}

xmlParserCtxtPtr xmlCreateMemoryParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateMem(buffer, size, XML_CHAR_ENCODING_NONE);
    // A missing buffer and a failed bufferInput both end as a null input, which leaves one cleanup
    // path.
    xmlParserInputPtr in = buf ? bufferInput(ctxt, buf, nullptr) : nullptr;
    if (in == nullptr || inputPush(ctxt, in) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

xmlParserCtxtPtr xmlCreateDocParserCtxt(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    return xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(cur), xmlStrlen(cur));
}

xmlParserCtxtPtr xmlCreateIOParserCtxt(xmlSAXHandlerPtr sax, void *user_data,
                                       xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                       void *ioctx, xmlCharEncoding enc) {
    if (ioread == nullptr) {
        if (ioclose) ioclose(ioctx);
        return nullptr;
    }
    xmlParserInputBufferPtr buf = xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, enc);
    if (buf == nullptr) return nullptr;
    xmlParserCtxtPtr ctxt = makeContext(sax, user_data);
    if (ctxt == nullptr) {
        xmlFreeParserInputBuffer(buf);
        return nullptr;
    }
    // The caller's encoding goes to both the buffer and the input, whereas the read calls pass
    // XML_CHAR_ENCODING_NONE and force a named encoding later.
    xmlParserInputPtr in = xmlNewIOInputStream(ctxt, buf, enc);
    if (in == nullptr || inputPush(ctxt, in) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

// Returns 0 for a well-formed document and -1 otherwise, also when no input has been pushed.
// Context and tree stay with the caller.
int xmlParseDocument(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->impl == nullptr) return -1;
    if (ctxt->inputNr < 1) return -1;
    try {
        parserOf(ctxt)->run();
    } catch (...) {
        // An exception must not pass through a C caller, so it ends here as an out-of-memory
        // report.
        reportOutOfMemory(ctxt);
    }
    return ctxt->wellFormed ? 0 : -1;
}

// Parses the document of a context made for it and hands back the tree;
// without recovery an ill-formed document gives none. The context goes.
static xmlDocPtr parseAndTake(xmlParserCtxtPtr ctxt, bool recover) {
    // Null is accepted so that a creator's result can be passed in directly.
    if (ctxt == nullptr) return nullptr;
    if (recover) ctxt->recovery = 1;
    xmlParseDocument(ctxt);
    xmlDocPtr ret = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if (ret != nullptr && !recover && !ctxt->wellFormed) {
        xmlFreeDoc(ret);
        ret = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}

xmlDocPtr xmlParseFile(const char *filename) {
    return parseAndTake(xmlCreateFileParserCtxt(filename), false);
}

xmlDocPtr xmlParseMemory(const char *buffer, int size) {
    return parseAndTake(xmlCreateMemoryParserCtxt(buffer, size), false);
}

xmlDocPtr xmlParseDoc(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    return xmlParseMemory(reinterpret_cast<const char *>(cur), xmlStrlen(cur));
}

xmlDocPtr xmlRecoverFile(const char *filename) {
    return parseAndTake(xmlCreateFileParserCtxt(filename), true);
}

xmlDocPtr xmlRecoverMemory(const char *buffer, int size) {
    return parseAndTake(xmlCreateMemoryParserCtxt(buffer, size), true);
}

// Gives 0 for a well-formed document, otherwise errNo, or -1 when errNo is still 0 or there is no
// context. The context is used up.
static int saxUserParse(xmlParserCtxtPtr ctxt, xmlSAXHandlerPtr sax, void *user_data) {
    if (ctxt == nullptr) return -1;
    xmlSAXHandlerPtr old = ctxt->sax;
    if (sax != nullptr) {
        ctxt->sax = sax;
        ctxt->sax2 = (sax->initialized == XML_SAX2_MAGIC) ? ctxt->sax2 : 0;
    }
    if (user_data != nullptr) ctxt->userData = user_data;
    xmlParseDocument(ctxt);
    int ret = ctxt->wellFormed ? 0 : (ctxt->errNo != 0 ? ctxt->errNo : -1);
    // Put back before the context is freed, so that freeing deals with the context's own table and
    // not with the caller's.
    ctxt->sax = old;
    if (ctxt->myDoc != nullptr) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}

// The file is opened before sax is installed, so one that cannot be opened gives -1 without a call
// to the caller's handlers.
int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data, const char *filename) {
    return saxUserParse(xmlCreateFileParserCtxt(filename), sax, user_data);
}

int xmlSAXUserParseMemory(xmlSAXHandlerPtr sax, void *user_data, const char *buffer, int size) {
    return saxUserParse(xmlCreateMemoryParserCtxt(buffer, size), sax, user_data);
}

xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename) {
    xmlParserCtxtPtr ctxt = makeContext(sax, user_data);
    if (ctxt == nullptr) return nullptr;
    if (xmlCtxtResetPush(ctxt, chunk, size, filename, nullptr) < 0) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    return ctxt;
}

// Stores the first chunk without parsing it; parsing starts in xmlParseChunk. On failure the
// context stays with the caller, which is why xmlCreatePushParserCtxt frees it.
int xmlCtxtResetPush(xmlParserCtxtPtr ctxt, const char *chunk, int size, const char *filename,
                     const char *encoding) {
    if (ctxt == nullptr) return -1;
    if (ctxt->inputNr > 0 || ctxt->myDoc != nullptr) {
        if (!prepReuse(ctxt)) return -1;
    }
    xmlParserInputBufferPtr buf = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return -1;
    xmlParserInputPtr in = bufferInput(ctxt, buf, filename);
    if (in == nullptr || inputPush(ctxt, in) < 0) return -1;
    static_cast<InputExtra *>(in->impl)->push = true;
    ctxt->progressive = 1;
    // Forced while the buffer is still empty, so that the first chunk already passes through the
    // converter.
    if (encoding != nullptr && !forceEncoding(ctxt, buf, encoding)) return -1;
    if (chunk != nullptr && size > 0) {
        if (xmlParserInputBufferPush(buf, size, chunk) < 0) return -1;
    }
    return 0;
}

int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    if (ctxt == nullptr || ctxt->impl == nullptr || ctxt->inputNr < 1 || size < 0)
        return XML_ERR_ARGUMENT;
    Parser *ps = parserOf(ctxt);
    if (ps->finished) return ctxt->errNo ? ctxt->errNo : (ctxt->wellFormed ? 0 : -1);
    try {
        // New bytes belong to the document at the bottom of the stack, even while an entity's
        // input lies on top of it.
        xmlParserInputPtr in = ctxt->inputTab[0];
        auto *x = static_cast<InputExtra *>(in->impl);
        ps->prepare();
        if (chunk != nullptr && size > 0 && !ps->halted) {
            if (x->savedByte >= 0) {
                // The byte held in savedByte returns to its place at normEnd before the buffer
                // grows, so that new bytes follow the real data; -1 means that nothing is held.
                in->buf->buffer->content[x->normEnd] = static_cast<xmlChar>(x->savedByte);
                x->savedByte = -1;
            }
            if (ctxt->input == in && x->settled) ps->shrink(in);
            if (xmlParserInputBufferPush(in->buf, size, chunk) < 0 && x->badKind == 0)
                x->badKind = 3;
        }
        if (terminate) {
            // Tested again because a last call may bring no bytes, and then the restore above has
            // not run.
            if (x->savedByte >= 0) {
                in->buf->buffer->content[x->normEnd] = static_cast<xmlChar>(x->savedByte);
                x->savedByte = -1;
            }
            xmlParserInputBufferFlush(in->buf);
            if (in->buf->error != 0 && x->badKind == 0) x->badKind = 3;
            // Running out of bytes now means the end of the document instead of a wait for more,
            // so this is set before pushStep.
            x->final = true;
        }
        ps->normalise(in);
        ps->pushStep(terminate != 0);
    } catch (...) {
        reportOutOfMemory(ctxt);
        ps->halted = true;
        ps->finish();
    }
    // A recorded errNo is returned only once parsing has halted or the document is ill-formed.
    if (ps->halted || !ctxt->wellFormed) return ctxt->errNo ? ctxt->errNo : -1;
    return 0;
}

int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc) {
    if (ctxt == nullptr || ctxt->input == nullptr) return -1;
    xmlCharEncodingHandlerPtr h = xmlGetCharEncodingHandler(enc);
    // UTF-8 and "none" need no converter, so a missing handler is a success for them and a failure
    // for other encodings.
    if (h == nullptr)
        return (enc == XML_CHAR_ENCODING_UTF8 || enc == XML_CHAR_ENCODING_NONE) ? 0 : -1;
    return xmlSwitchToEncoding(ctxt, h);
}

int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt, xmlCharEncodingHandlerPtr handler) {
    if (ctxt == nullptr || ctxt->input == nullptr || handler == nullptr) return -1;
    xmlParserInputPtr in = ctxt->input;
    if (in->buf == nullptr) return -1;
    // The bytes already read, such as 40 when cur is base + 40; without a base it is 0.
    size_t keep = in->base ? static_cast<size_t>(in->cur - in->base) : 0;
    if (xmlParserInputBufferSwitchEncoding(in->buf, handler, keep) < 0) return -1;
    if (ctxt->impl) {
        parserOf(ctxt)->forcedEncoding = true;
        // The switch can change what the buffer holds, so the input's pointers are brought back in
        // line with it.
        parserOf(ctxt)->rebase(in);
    }
    return 0;
}
}
