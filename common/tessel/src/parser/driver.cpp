// The parse driver: one construct at a time from the current input, retried
// when the document input runs dry (read more in pull mode, wait for the
// next chunk in push mode), and the end-of-document work.
#include <tessel/sax2.h>
#include <tessel/xmlmemory.h>

#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {
bool generalOnly = false;
}  // namespace

void setGeneralPathsOnly(bool on) {
    generalOnly = on;
}

bool generalPathsOnly() {
    return generalOnly;
}

Hooks &hooks() {
    static Hooks h{};
    return h;
}

void Parser::step() {
    switch (stage) {
        case Stage::Start:
            parseStart();
            break;
        case Stage::Misc:
        case Stage::Prolog:
        case Stage::Epilog:
            parseMisc();
            break;
        case Stage::Subset:
            parseSubsetStep();
            break;
        case Stage::SubsetEnd:
            parseSubsetEnd();
            break;
        case Stage::Content:
            parseContentStep();
            break;
        case Stage::Done:
            break;
    }
}

void Parser::resync(const xmlChar *at, const Mark &before) {
    xmlParserInputPtr cur = ctxt->input;
    if (cur == nullptr) {
        halted = true;
        throw Halt{};
    }
    if (++resyncs > limits::kMaxResyncs) {
        error(cur->cur, XML_ERR_RESOURCE_LIMIT, XML_ERR_FATAL, XML_FROM_PARSER, "%s",
              "Too many errors while recovering, parsing stopped");
        halted = true;
        throw Halt{};
    }
    // The position may point into an input that was popped meanwhile; only
    // a position ahead in the current input is a place to resume from.
    if (at != nullptr && at > cur->cur && at <= cur->end) {
        while (at < cur->end && (*at & 0xC0) == 0x80) ++at;
        commit(at);
    }
    Mark now = mark();
    if (now.id != before.id || now.depth != before.depth || now.offset != before.offset) return;
    // Nothing was consumed: step over one character so the next attempt
    // starts elsewhere, or stop when the input has nothing left.
    if (cur->cur < cur->end) {
        const xmlChar *p = cur->cur + 1;
        while (p < cur->end && (*p & 0xC0) == 0x80) ++p;
        commit(p);
        return;
    }
    halted = true;
    throw Halt{};
}

void Parser::parseSteps() {
    while (stage != Stage::Done) {
        stepStart = mark();
        bool same = stepStart.id == attemptInput && stepStart.offset == attemptStart;
        if (!same) attemptDelivered.clear();
        try {
            if (stage == Stage::Content)
                parseContentRun();
            else
                step();
        } catch (NeedMore &) {
            // stepStart is where the construct that ran dry began.
            attemptInput = stepStart.id;
            attemptStart = stepStart.offset;
            throw;
        } catch (RecoverSkip &r) {
            if (stage == Stage::Start) stage = Stage::Misc;
            resync(r.at, stepStart);
        }
        attemptDelivered.clear();
        attemptStart = ~0ul;
        checkStop();
    }
}

// Pull mode: parse to the end, reading the document input as needed.
int Parser::run() {
    if (ctxt->inputNr < 1 || ctxt->input == nullptr) return -1;
    try {
        prepare();
    } catch (...) {
        reportOutOfMemory(ctxt);
        halted = true;
    }
    while (!halted) {
        try {
            parseSteps();
            break;
        } catch (NeedMore &) {
            xmlParserInputPtr in = ctxt->inputTab[0];
            if (ctxt->input != in) {
                // Only the document input can run dry.
                ex(ctxt->input)->final = true;
                continue;
            }
            size_t avail = static_cast<size_t>(in->end - in->cur);
            size_t want = avail < 4096 ? 4096 : 2 * avail;
            while (!ex(in)->final && static_cast<size_t>(in->end - in->cur) < want) {
                if (!refill(in) && !ex(in)->settled) {
                    // Undecoded bytes only grow the raw buffer.
                    if (ex(in)->final) break;
                }
                if (!ex(in)->settled) break;
            }
        } catch (Halt &) {
            break;
        } catch (RecoverSkip &) {
            break;
        } catch (std::bad_alloc &) {
            reportOutOfMemory(ctxt);
            halted = true;
            break;
        }
    }
    try {
        finish();
    } catch (...) {
        reportOutOfMemory(ctxt);
    }
    return ctxt->wellFormed ? 0 : -1;
}

// Push mode: parse what the chunks so far allow.
int Parser::pushStep(bool terminate) {
    xmlParserInputPtr in = ctxt->inputTab[0];
    if (terminate) ex(in)->final = true;
    size_t avail = static_cast<size_t>(in->end - in->cur);
    if (!terminate && avail < retryAt && !halted) return 0;
    if (!halted && stage != Stage::Done) {
        try {
            parseSteps();
        } catch (NeedMore &) {
            xmlParserInputPtr d = ctxt->inputTab[0];
            size_t a = static_cast<size_t>(d->end - d->cur);
            if (!ex(d)->settled) a = xmlBufUse(d->buf->buffer);
            retryAt = a < 2 ? 2 : 2 * a;
        } catch (Halt &) {
        } catch (RecoverSkip &) {
        } catch (std::bad_alloc &) {
            reportOutOfMemory(ctxt);
            halted = true;
        }
    }
    if (terminate || halted) {
        try {
            finish();
        } catch (...) {
            reportOutOfMemory(ctxt);
        }
    }
    return 0;
}

void Parser::prepare() {
    if (prepared) return;
    prepared = true;
    xmlParserInputPtr in = ctxt->inputTab[0];
    if (in->impl == nullptr) in->impl = core::newObject<InputExtra>();
    auto *x = ex(in);
    x->incremental = true;
    if (in->buf == nullptr) {
        x->final = true;
        x->settled = true;
    }
    internNames();
    if (in->buf != nullptr && !x->push && (xmlBufUse(in->buf->buffer) == 0 || in->buf->eof))
        refill(in);
    rebase(in);
}

void Parser::finish() {
    if (finished) return;
    finished = true;
    if (!halted && stage != Stage::Done) {
        // The input ended in the middle of the document.
        try {
            if (stage == Stage::Content && !elems.empty()) {
                const ElemFrame &f = elems.back();
                fatal(ctxt->input ? ctxt->input->cur : nullptr, XML_ERR_TAG_NOT_FINISHED,
                      "Premature end of data in tag %s line %d",
                      reinterpret_cast<const char *>(f.qname), f.line);
            } else if (stage == Stage::Start || stage == Stage::Misc || stage == Stage::Prolog) {
                fatal(ctxt->input ? ctxt->input->cur : nullptr, XML_ERR_DOCUMENT_EMPTY, "%s",
                      "Document is empty");
            } else if (stage == Stage::Subset || stage == Stage::SubsetEnd) {
                fatal(ctxt->input ? ctxt->input->cur : nullptr, XML_ERR_SYNTAX, "%s",
                      "Premature end of data in the document type declaration");
            }
        } catch (...) {
        }
    }
    stage = Stage::Done;
    // Close what is still open when recovering, so the tree is complete.
    if (recovering()) {
        while (!elems.empty()) {
            size_t n = elems.size();
            try {
                emitEnd();
            } catch (...) {
                // emitEnd pops before it can stop the parse; pop only when
                // it failed earlier.
                if (elems.size() == n) elems.pop_back();
            }
        }
    }
    if (ctxt->sax && ctxt->sax->endDocument && events()) {
        try {
            ctxt->sax->endDocument(ud());
        } catch (...) {
        }
    }
    xmlDocPtr doc = ctxt->myDoc;
    if (ctxt->validate) {
        if (hooks().validateDocument != nullptr) {
            if (doc != nullptr && ctxt->wellFormed) {
                int ok = hooks().validateDocument(ctxt, doc, validating);
                if (!ok) ctxt->valid = 0;
            } else if (doc == nullptr) {
                // Nothing to validate without a tree; the result is unknown.
                ctxt->valid = 0;
            }
        } else {
            ctxt->valid = 0;
            if (!validatorMissingReported) {
                validatorMissingReported = true;
                reportError(ctxt, XML_FROM_VALID, XML_DTD_NO_DTD, XML_ERR_ERROR, "%s",
                            "DTD validation is not available in this build");
            }
        }
    }
    // Whatever the element-by-element validation kept refers to this
    // document, which the caller may free next.
    releaseValidation(ctxt);
    if (doc != nullptr) {
        if (ctxt->wellFormed) doc->properties |= XML_DOC_WELLFORMED;
        if (nsWellFormed) doc->properties |= XML_DOC_NSVALID;
        if (old10) doc->properties |= XML_DOC_OLD10;
        if (ctxt->validate && ctxt->valid) doc->properties |= XML_DOC_DTDVALID;
        doc->parseFlags = ctxt->options;
    }
}

}  // namespace tessel::parser
