// docprobe: the SAX-only run of --sax, which parses a document through the
// trace handlers without building a tree.
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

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

}  // namespace

// The XML Schema branch (validating while the document streams through the
// same handlers) joins once the schema module exists; until then every
// document takes the plain parse below.
void testSAX(const char *filename) {
    xmlSAXHandlerPtr handler = chooseHandler();

    // A document that cannot be opened is skipped without a word and without
    // touching the exit status, so the quiet variant is used: the library
    // would otherwise report the failure on its generic channel.
    xmlParserInputBufferPtr buf =
        xmlParserInputBufferCreateFilenameQuiet(filename, XML_CHAR_ENCODING_NONE, nullptr);
    if (buf == nullptr) return;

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
            // Well-formedness errors reach us only as trace lines of the error
            // handlers; they do not change the exit status.
            MutedChannel muted(handler == emptySAXHandler);
            xmlParseDocument(ctxt);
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
