// tessel reader: making readers over a file, memory or a built tree, feeding their parser, and
// freeing them.
#include <tessel/buf.h>
#include <tessel/encoding.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>

#include <climits>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "parser/internal.h"
#include "reader_internal.h"
#include "tree/internal.h"

namespace tessel::reader {
namespace {

// Big enough that the per-call cost of the parser vanishes, small enough
// that the nodes one piece builds stay a few hundred kilobytes.
constexpr int kChunk = 64 * 1024;
constexpr size_t kNodeChunk = 256 * 1024;

xmlTextReaderPtr newReader() {
    try {
        return core::newObject<xmlTextReader>();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// A parser context with options in force, before it has an input.
bool makeContext(xmlTextReaderPtr r, int options) {
    r->ctxt = xmlNewParserCtxt();
    if (r->ctxt == nullptr) return false;
    r->options = options;
    xmlCtxtUseOptions(r->ctxt, options);
    r->stream = true;
    return true;
}

// Turns the context into a push parser over nothing yet, named filename.
bool startPush(xmlTextReaderPtr r, const char *filename, const char *encoding) {
    if (xmlCtxtResetPush(r->ctxt, nullptr, 0, filename, encoding) < 0) return false;
    xmlCtxtUseOptions(r->ctxt, r->options);
    return true;
}

}  // namespace

bool parseMore(xmlTextReaderPtr r) {
    if (r->pos == Position::Failed || r->broken) return false;
    if (r->fedAll || r->ctxt == nullptr) return false;
    char buf[kChunk];
    const char *chunk = nullptr;
    int len = 0;
    if (r->file != nullptr && r->file->buffer != nullptr && xmlBufUse(r->file->buffer) > 0) {
        // Bytes the loader read ahead go first.
        size_t have = xmlBufUse(r->file->buffer);
        len = have < static_cast<size_t>(kChunk) ? static_cast<int>(have) : kChunk;
        std::memcpy(buf, xmlBufContent(r->file->buffer), static_cast<size_t>(len));
        xmlBufShrink(r->file->buffer, static_cast<size_t>(len));
        chunk = buf;
    } else if (r->file != nullptr) {
        len = r->file->readcallback != nullptr
                  ? r->file->readcallback(r->file->context, buf, kChunk)
                  : 0;
        if (len < 0) {
            parser::reportError(r->ctxt, XML_FROM_IO, XML_IO_READ_FAILED, XML_ERR_FATAL,
                                "Read error while reading %s",
                                r->ctxt->input && r->ctxt->input->filename
                                    ? r->ctxt->input->filename
                                    : "the document");
            r->broken = true;
            return false;
        }
        chunk = buf;
    } else {
        len = r->memLeft < static_cast<size_t>(kChunk) ? static_cast<int>(r->memLeft) : kChunk;
        chunk = r->mem;
        r->mem += len;
        r->memLeft -= static_cast<size_t>(len);
    }
    bool last = len == 0 || (r->file == nullptr && r->memLeft == 0);
    int err = xmlParseChunk(r->ctxt, chunk, len, last ? 1 : 0);
    if (last) r->fedAll = true;
    if (r->doc == nullptr && r->ctxt->myDoc != nullptr) {
        r->doc = r->ctxt->myDoc;
        // Its nodes are freed as the reader passes them, so small chunks
        // serve: a few of them hold what is alive at any time.
        tree::limitDocChunks(r->doc, kNodeChunk);
    }
    bool broken = err != 0 || r->ctxt->wellFormed == 0 || r->ctxt->errNo == XML_ERR_NO_MEMORY;
    if (broken && !(r->ctxt->recovery && r->ctxt->errNo != XML_ERR_NO_MEMORY)) {
        // What was built before the error can still be read; the reader
        // fails where it would need more.
        r->broken = true;
        return false;
    }
    return true;
}

bool isOpen(const xmlTextReader *r, const xmlNode *elem, int d) {
    // After an error the stack shows what was left open; after a clean end
    // nothing is.
    if (!r->stream || r->ctxt == nullptr || (r->fedAll && !r->broken)) return false;
    const xmlParserCtxt *c = r->ctxt;
    // The builder's stack holds exactly the open elements, the root first.
    return d >= 0 && d < c->nodeNr && c->nodeTab[d] == elem;
}

int fail(xmlTextReaderPtr r) {
    r->pos = Position::Failed;
    r->attr = nullptr;
    r->nsAttr = nullptr;
    return -1;
}

void clearScratch(xmlTextReaderPtr r) {
    if (r->scratch != nullptr) xmlFree(r->scratch);
    if (r->scratch2 != nullptr) xmlFree(r->scratch2);
    r->scratch = nullptr;
    r->scratch2 = nullptr;
}

}  // namespace tessel::reader

using namespace tessel::reader;

extern "C" {

xmlTextReaderPtr xmlReaderForFile(const char *filename, const char *encoding, int options) {
    if (filename == nullptr) return nullptr;
    xmlTextReaderPtr r = newReader();
    if (r == nullptr) return nullptr;
    if (!makeContext(r, options)) {
        xmlFreeTextReader(r);
        return nullptr;
    }
    // Opened through the entity loader, as a tree parse opens it, so search
    // paths, catalogs and the messages for a missing file are the same.
    xmlParserInputPtr in = xmlLoadExternalEntity(filename, nullptr, r->ctxt);
    if (in != nullptr) {
        r->file = in->buf;
        in->buf = nullptr;
        xmlFreeInputStream(in);
    }
    if (r->file == nullptr || !startPush(r, filename, encoding)) {
        xmlFreeTextReader(r);
        return nullptr;
    }
    return r;
}

xmlTextReaderPtr xmlReaderForMemory(const char *buffer, int size, const char *URL,
                                    const char *encoding, int options) {
    if (buffer == nullptr || size < 0) return nullptr;
    xmlTextReaderPtr r = newReader();
    if (r == nullptr) return nullptr;
    r->mem = buffer;
    r->memLeft = static_cast<size_t>(size);
    if (!makeContext(r, options) || !startPush(r, URL, encoding)) {
        xmlFreeTextReader(r);
        return nullptr;
    }
    return r;
}

xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc) {
    if (doc == nullptr) return nullptr;
    xmlTextReaderPtr r = newReader();
    if (r == nullptr) return nullptr;
    r->doc = doc;
    r->fedAll = true;
    return r;
}

void xmlFreeTextReader(xmlTextReaderPtr reader) {
    if (reader == nullptr) return;
    clearScratch(reader);
    if (reader->validator.release != nullptr) reader->validator.release(reader->validator.data);
    releasePassed(reader);
    if (reader->ctxt != nullptr) {
        xmlDocPtr doc = reader->ctxt->myDoc;
        reader->ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(reader->ctxt);
        if (doc != nullptr) xmlFreeDoc(doc);
    }
    if (reader->file != nullptr) xmlFreeParserInputBuffer(reader->file);
    tessel::core::deleteObject(reader);
}

int xmlTextReaderSetParserProp(xmlTextReaderPtr reader, int prop, int value) {
    if (reader == nullptr || !reader->stream || reader->pos != Position::Start) return -1;
    int bit = 0;
    switch (prop) {
        case XML_PARSER_LOADDTD:
            bit = XML_PARSE_DTDLOAD;
            break;
        case XML_PARSER_DEFAULTATTRS:
            bit = XML_PARSE_DTDATTR;
            break;
        case XML_PARSER_VALIDATE:
            bit = XML_PARSE_DTDVALID;
            break;
        case XML_PARSER_SUBST_ENTITIES:
            bit = XML_PARSE_NOENT;
            break;
        default:
            return -1;
    }
    xmlParserCtxtPtr c = reader->ctxt;
    if (value != 0) {
        reader->options |= bit;
        xmlCtxtUseOptions(c, reader->options);
        return 0;
    }
    // Options only ever switch things on; switching off is done by hand.
    reader->options &= ~bit;
    switch (prop) {
        case XML_PARSER_LOADDTD:
            if (!(reader->options & (XML_PARSE_DTDVALID | XML_PARSE_DTDATTR)))
                c->loadsubset &= ~tessel::parser::kLoadExternalSubset;
            break;
        case XML_PARSER_DEFAULTATTRS:
            c->loadsubset &= ~tessel::parser::kLoadCompleteAttrs;
            break;
        case XML_PARSER_VALIDATE:
            c->validate = 0;
            break;
        default:
            c->replaceEntities = 0;
            break;
    }
    c->options = reader->options;
    return 0;
}

int xmlTextReaderGetParserProp(xmlTextReaderPtr reader, int prop) {
    if (reader == nullptr) return -1;
    const xmlParserCtxt *c = reader->ctxt;
    switch (prop) {
        case XML_PARSER_LOADDTD:
            return c != nullptr && (c->loadsubset & tessel::parser::kLoadExternalSubset) ? 1 : 0;
        case XML_PARSER_DEFAULTATTRS:
            return c != nullptr && (c->loadsubset & tessel::parser::kLoadCompleteAttrs) ? 1 : 0;
        case XML_PARSER_VALIDATE:
            return c != nullptr && c->validate ? 1 : 0;
        case XML_PARSER_SUBST_ENTITIES:
            return c != nullptr && c->replaceEntities ? 1 : 0;
        default:
            return -1;
    }
}

int xmlTextReaderIsValid(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (reader->pos == Position::Failed) return 0;
    bool any = false;
    bool ok = true;
    if (reader->ctxt != nullptr && reader->ctxt->validate) {
        any = true;
        ok = reader->ctxt->valid != 0 && reader->ctxt->wellFormed != 0;
    }
    if (reader->validator.valid != nullptr) {
        any = true;
        // The schema's end-of-document checks run once the document ended.
        ok =
            ok && reader->validatorOk &&
            (reader->pos != Position::Done || reader->validator.valid(reader->validator.data) == 1);
    }
    return any && ok ? 1 : 0;
}

}  // extern "C"
