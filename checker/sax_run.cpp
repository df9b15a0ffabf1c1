// docprobe: the SAX-only run of --sax, which parses a document through the
// trace handlers without building a tree.
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlschemas.h>

#include <cstdarg>
#include <cstdio>

#include "docprobe.h"

namespace {

// Handed to the library as the handlers' first argument; the trace handlers
// never look at it, but a recognisable value shows up in a debugger.
char userDataText[] = "user_data";

// Discards whatever the library would report on its generic channel.
void silentChannel(void *ctx, const char *msg, ...) {}

// A quiet run is silent about the document too: with the empty table the
// library would send the document's errors and warnings to its generic
// channel instead, so that channel is muted for the parse and then restored.
class MutedChannel {
  public:
    explicit MutedChannel(bool mute)
        : mute_(mute), fn_(*__xmlGenericError()), ctx_(*__xmlGenericErrorContext()) {
        if (mute_) xmlSetGenericErrorFunc(nullptr, silentChannel);
    }
    ~MutedChannel() {
        if (mute_) xmlSetGenericErrorFunc(ctx_, fn_);
    }
    MutedChannel(const MutedChannel &) = delete;
    MutedChannel &operator=(const MutedChannel &) = delete;

  private:
    bool mute_;
    xmlGenericErrorFunc fn_;
    void *ctx_;
};

// Quiet wins over the SAX1 choice: a quiet run must trace nothing at all.
xmlSAXHandlerPtr chooseHandler() {
    if (noout) return emptySAXHandler;
    if (sax1) return debugSAXHandler;
    return debugSAX2Handler;
}

// The document streams through the validator, which hands every event on to
// the trace handlers. Under --repeat the result is not reported.
void validateStream(const char *filename, xmlParserInputBufferPtr buf, xmlSAXHandlerPtr handler) {
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(wxschemas);
    if (vctxt == nullptr) {
        xmlFreeParserInputBuffer(buf);
        if (repeat == 0) {
            std::fprintf(stderr, "%s validation generated an internal error\n", filename);
            progresult = DOCPROBE_ERR_VALID;
        }
        return;
    }
    xmlSchemaSetValidErrors(vctxt, printToStream, printToStream, stderr);
    xmlSchemaValidateSetFilename(vctxt, filename);
    int ret = xmlSchemaValidateStream(vctxt, buf, XML_CHAR_ENCODING_NONE, handler, userDataText);
    if (repeat == 0) {
        if (ret == 0) {
            std::fprintf(stderr, "%s validates\n", filename);
        } else if (ret > 0) {
            std::fprintf(stderr, "%s fails to validate\n", filename);
            progresult = DOCPROBE_ERR_VALID;
        } else {
            std::fprintf(stderr, "%s validation generated an internal error\n", filename);
            progresult = DOCPROBE_ERR_VALID;
        }
    }
    xmlSchemaFreeValidCtxt(vctxt);
}

}  // namespace

void testSAX(const char *filename) {
    xmlSAXHandlerPtr handler = chooseHandler();

    // A document that cannot be opened is skipped without a word and without
    // touching the exit status, so the quiet variant is used: the library
    // would otherwise report the failure on its generic channel.
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateFilenameQuiet(filename, XML_CHAR_ENCODING_NONE, nullptr);
    if (buf == nullptr) return;
    if (wxschemas != nullptr) {
        validateStream(filename, buf, handler);
        return;
    }

    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        xmlFreeParserInputBuffer(buf);
        return;
    }
    // The context's own table goes back before the context is freed: ours
    // are static and must not be released with it.
    xmlSAXHandlerPtr old_sax = ctxt->sax;
    ctxt->sax = handler;
    ctxt->userData = userDataText;

    // On failure the library has already released buf.
    xmlParserInputPtr inputStream = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_NONE);
    if (inputStream != nullptr) {
        // A failed push frees the input, and buf with it; the parse then
        // finds nothing to read.
        if (inputPush(ctxt, inputStream) >= 0) {
            // Well-formedness errors reach us as trace lines of the error
            // handlers (nothing when quiet); a document that is not well
            // formed still fails the run, or a script would take it as good.
            MutedChannel muted(handler == emptySAXHandler);
            resetTracedEntities();
            xmlParseDocument(ctxt);
            if (!ctxt->wellFormed && !stoppedOnUntracedEntity(ctxt))
                progresult = DOCPROBE_ERR_UNCLASS;
        }
        if (ctxt->myDoc != nullptr) {
            std::fprintf(stderr, "SAX generated a doc !\n");
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
    }

    ctxt->sax = old_sax;
    xmlFreeParserCtxt(ctxt);
}
