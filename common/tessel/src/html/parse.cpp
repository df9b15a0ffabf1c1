// The HTML parse driver: sniffing and decoding, the tokenizer and tree
// builder over the text, error delivery through the context, the default
// document type.
#include "html/parse.h"

#include <tessel/dict.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/error_internal.h"
#include "html/input.h"
#include "html/tokenizer.h"
#include "html/tree_builder.h"
#include "parser/internal.h"

namespace tessel::html {

namespace {

// Turns HTML bytes into a document tree and offers that to C callers for files, memory,
// descriptors, pushed chunks and fragments. The reading calls gather the whole input first and end
// in parseDocument, which settles an encoding, decodes where needed and runs the tokenizer and
// tree builder over the text, a second time if a guessed encoding is contradicted. During a run a
// Reporter stands in as the context's input, so that problems carry a line and column. Push
// contexts keep their buffered bytes behind the public context struct, in one larger block
// recognized by the value in the html field. Running out of memory during a parse gives a null
// document, not an exception crossing the C boundary.
constexpr const char *kDefaultPublic = "-//W3C//DTD HTML 4.0 Transitional//EN";
constexpr const char *kDefaultSystem = "http://www.w3.org/TR/REC-html40/loose.dtd";

// Reports problems of one parse through the context's channels, with the
// position as line, column and an excerpt of the decoded text.
class Reporter final : public ErrorListener {
  public:
    // Installs a pointer to its own member as the context's input, so the object must not move
    // (hence the deleted copies) and must be gone before the context is used elsewhere. The text
    // is only viewed, not copied, and has to outlive the reporter.
    Reporter(xmlParserCtxtPtr ctxt, std::string_view text, const char *file, int options)
        : ctxt_(ctxt), text_(text), options_(options) {
        std::memset(&input_, 0, sizeof input_);
        input_.filename = file;
        input_.base = reinterpret_cast<const xmlChar *>(text.data());
        input_.cur = input_.base;
        input_.end = input_.base + text.size();
        input_.line = 1;
        input_.col = 1;
        saved_ = ctxt->input;
        ctxt->input = &input_;
    }
    // Puts the former input back, also when an exception unwinds the parse; otherwise the context
    // would keep a pointer into a dead stack object.
    ~Reporter() { ctxt_->input = saved_; }
    Reporter(const Reporter &) = delete;
    Reporter &operator=(const Reporter &) = delete;

    void htmlError(const char *code, const char *detail, size_t offset) override {
        report(HTML_ERR_PARSE, XML_ERR_ERROR, code, detail, offset);
    }

    // Sets the context's state first, then builds the message, fills lastError and hands it on. It
    // is noexcept because it runs in the middle of tokenizing; the only allocation here that can
    // throw, the line index, is caught inside locate.
    void report(int errCode, xmlErrorLevel level, const char *code, const char *detail,
                size_t offset) noexcept {
        // These two come before the option checks, so a caller that silenced reports can still see
        // from the context that something was wrong.
        ctxt_->wellFormed = 0;
        ctxt_->errNo = errCode;
        if (level == XML_ERR_WARNING && (options_ & HTML_PARSE_NOWARNING)) return;
        // Suppressed reports leave only the code on the context.
        if (options_ & HTML_PARSE_NOERROR) return;
        // A problem at the end of input may carry an offset past the text. Clamping keeps locate
        // and the excerpt pointers within the buffer.
        offset = std::min(offset, text_.size());
        int line = 1, col = 1;
        locate(offset, line, col);
        // Words from the standard's code: "eof-in-tag" reads "End of file in tag".
        char msg[400];
        // The code is cut at 200 characters, which leaves room in the 400 byte buffer for the
        // longer "End of file" and for at least part of the detail.
        size_t n = 0;
        for (const char *p = code; *p && n < 200; ++p) {
            char c = *p == '-' ? ' ' : *p;
            if (n == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            msg[n++] = c;
        }
        msg[n] = 0;
        if (std::strncmp(msg, "Eof ", 4) == 0) {
            // Moves the tail with its terminator to make room for the longer words. For "Eof in
            // tag" n is 10, so 8 bytes, " in tag" and the zero, go from index 3 to index 11, and
            // the 11 letters of "End of file" fill the gap. The ranges can overlap, hence memmove.
            std::memmove(msg + 11, msg + 3, n - 2);
            std::memcpy(msg, "End of file", 11);
        }
        if (detail != nullptr && *detail)
            std::snprintf(msg + std::strlen(msg), sizeof msg - std::strlen(msg), ": %s", detail);
        xmlError &err = ctxt_->lastError;
        // Releases the strings of the previous error before the fields are overwritten. The new
        // ones are heap copies because msg lives on this stack frame while lastError stays
        // readable after the parse.
        xmlResetError(&err);
        err.domain = XML_FROM_HTML;
        err.code = errCode;
        err.level = level;
        err.message = xmlMemStrdup(msg);
        err.file = input_.filename ? xmlMemStrdup(input_.filename) : nullptr;
        err.line = line;
        err.int2 = col;
        err.str1 = xmlMemStrdup(code);
        err.ctxt = ctxt_;
        if (options_ & HTML_PARSE_NOERROR) return;
        core::ErrorSink sink;
        sink.ctxt = ctxt_;
        xmlSAXHandlerPtr sax = ctxt_->sax;
        if (sax != nullptr) {
            // A structured handler in the SAX block wins over the global one, and each gets its
            // own user data. The serror field is consulted only when the block is marked as SAX2,
            // since the field belongs to that version of the struct.
            if (sax->initialized == XML_SAX2_MAGIC && sax->serror != nullptr) {
                sink.structured = sax->serror;
                sink.structuredData = ctxt_->userData;
            } else if (*__xmlStructuredError() != nullptr) {
                sink.structured = *__xmlStructuredError();
                sink.structuredData = *__xmlStructuredErrorContext();
            }
            sink.warning = sax->warning;
            sink.error = sax->error;
            sink.data = ctxt_->userData;
        }
        input_.cur = input_.base + offset;
        input_.line = line;
        input_.col = col;
        core::ErrorDetails details;
        details.src.base = input_.base;
        details.src.cur = input_.cur;
        details.src.end = input_.end;
        core::deliverError(sink, err, details);
    }

  private:
    // Line starts are indexed on the first report, so that many reports
    // cost a binary search each.
    void locate(size_t offset, int &line, int &col) noexcept {
        // If the index cannot be allocated, the report still goes out, with line and column 0 in
        // place of a real position.
        try {
            if (lineStarts_.empty()) {
                lineStarts_.push_back(0);
                for (size_t i = 0; i < text_.size(); ++i)
                    if (text_[i] == '\n') lineStarts_.push_back(i + 1);
            }
        } catch (...) {
            line = 0;
            col = 0;
            return;
        }
        auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
        size_t idx = static_cast<size_t>(it - lineStarts_.begin()) - 1;
        line = static_cast<int>(idx + 1);
        // Columns count characters from the line start; reports come mostly
        // in order, so counting goes on from the previous one on the line.
        auto isLead = [this](size_t i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte
            // letter advances the column by one.
            return (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
        };
        size_t from = lineStarts_[idx];
        int counted = 1;
        if (idx == lastLine_ && offset < lastOffset_) {
            // A report about an earlier token counts back from the last one.
            counted = lastCol_;
            for (size_t i = offset; i < lastOffset_; ++i)
                if (isLead(i)) --counted;
            // With from equal to offset the forward loop below does nothing, and the column
            // counted backwards stands. From column 9, going back over three ASCII characters
            // gives 6.
            from = offset;
        } else if (idx == lastLine_) {
            from = lastOffset_;
            counted = lastCol_;
        }
        for (size_t i = from; i < offset; ++i)
            if (isLead(i)) ++counted;
        col = counted;
        lastLine_ = idx;
        lastOffset_ = offset;
        lastCol_ = counted;
    }

    xmlParserCtxtPtr ctxt_;
    std::string_view text_;
    int options_;
    xmlParserInput input_;
    xmlParserInputPtr saved_ = nullptr;
    core::Vector<size_t> lineStarts_;
    // No real line has this index, so the first report counts from its line start instead of going
    // on from a position that was never set.
    size_t lastLine_ = static_cast<size_t>(-1);
    size_t lastOffset_ = 0;
    int lastCol_ = 1;
};

// The form feed is included because HTML counts it as white space, unlike XML. An empty string is
// blank too.
bool isBlank(const xmlChar *s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\f') return false;
    return true;
}

// Drops white-space-only text outside the elements where white space is
// content, walking the tree without recursion.
void dropBlanks(xmlDocPtr doc) {
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        xmlNodePtr next = nullptr;
        // Elements in the exception list are stepped over whole, so nothing below a pre is looked
        // at either. The list holds only for nodes without a namespace; an SVG style element is
        // entered like others.
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr &&
            !(cur->ns == nullptr && (xmlStrEqual(cur->name, BAD_CAST "pre") ||
                                     xmlStrEqual(cur->name, BAD_CAST "textarea") ||
                                     xmlStrEqual(cur->name, BAD_CAST "script") ||
                                     xmlStrEqual(cur->name, BAD_CAST "style")))) {
            next = cur->children;
        } else {
            xmlNodePtr n = cur;
            // Without children to enter, climbs until a node has a following sibling. Reaching the
            // document means the walk is over; the document is compared by address because it is
            // the parent of the top-level nodes.
            while (n != nullptr && n->next == nullptr) {
                n = n->parent;
                if (n == reinterpret_cast<xmlNodePtr>(doc)) n = nullptr;
            }
            next = n ? n->next : nullptr;
        }
        // The successor was worked out above, while the links of cur were still intact; after the
        // free they could not be read.
        if (cur->type == XML_TEXT_NODE && isBlank(cur->content)) {
            xmlUnlinkNode(cur);
            xmlFreeNode(cur);
        }
        cur = next;
    }
}

// Makes an empty HTML document, or returns null with nothing left allocated. The context only
// lends its dictionary, so it may be freed before the document is.
xmlDocPtr newHtmlDoc(xmlParserCtxtPtr ctxt, const char *url) {
    xmlDocPtr doc = xmlNewDoc(nullptr);
    if (doc == nullptr) return nullptr;
    // xmlNewDoc fills in an XML version, which has no meaning for an HTML document.
    xmlFree(const_cast<xmlChar *>(doc->version));
    doc->version = nullptr;
    doc->type = XML_HTML_DOCUMENT_NODE;
    doc->properties = XML_DOC_HTML | XML_DOC_INTERNAL;
    doc->standalone = -1;
    // Takes a reference of the document's own on the shared dictionary. Callers such as readBytes
    // free the context while the document lives on, so borrowing the pointer without counting it
    // would leave it dangling.
    if (ctxt->dict != nullptr && xmlDictReference(ctxt->dict) == 0) {
        doc->dict = ctxt->dict;
    } else {
        doc->dict = xmlDictCreate();
    }
    if (doc->dict == nullptr) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    if (url != nullptr) {
        doc->URL = xmlStrdup(BAD_CAST url);
        if (doc->URL == nullptr) {
            xmlFreeDoc(doc);
            return nullptr;
        }
    }
    return doc;
}

// A missing or unknown namespace URI falls back to HTML; only the SVG and MathML URIs select
// foreign content.
Ns fragmentNs(const xmlChar *uri) {
    if (uri == nullptr) return Ns::Html;
    if (xmlStrEqual(uri, BAD_CAST kSvgNs)) return Ns::Svg;
    if (xmlStrEqual(uri, BAD_CAST kMathMlNs)) return Ns::MathMl;
    return Ns::Html;
}

}  // namespace

// The common end of the reading calls. Returns a document the caller must free, or null after an
// allocation failure with errNo set. Bad markup alone does not give null: it shows in wellFormed
// and errNo. A non-null fragment parses the bytes as UTF-8 content of that element, and work
// receives the builder's step count for the last run.
xmlDocPtr parseDocument(xmlParserCtxtPtr ctxt, std::string_view bytes, const char *url,
                        const char *encoding, int options, const FragmentContext *fragment,
                        unsigned long *work) {
    xmlDocPtr doc = nullptr;
    ctxt->wellFormed = 1;
    ctxt->errNo = 0;
    // An XML context lent to an HTML parse is an HTML one meanwhile.
    struct HtmlFlag {
        xmlParserCtxtPtr ctxt;
        int saved;
        ~HtmlFlag() { ctxt->html = saved; }
    } flag{ctxt, ctxt->html};
    // Only a zero is replaced. A context made here holds kOwnContext, and pushOf has to go on
    // recognizing it during the parse.
    if (ctxt->html == 0) ctxt->html = 1;
    try {
        Sniffed sniff;
        core::String text;
        if (fragment != nullptr) {
            sniff.encoding = "UTF-8";
            sniff.confidence = Confidence::Certain;
        } else {
            sniff = sniffEncoding(bytes, encoding);
        }
        // The encoding counts as a guess only if nothing named it: no caller argument, no byte
        // order mark, no meta found by the prescan. Fragments are excluded since their encoding is
        // fixed.
        bool guessed =
            fragment == nullptr && !sniff.fromMeta && sniff.bomLength == 0 && encoding == nullptr;
        // A guessed encoding may be corrected by a meta element met after
        // the prescan: the input is then read again with the one declared.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string_view body = bytes.substr(sniff.bomLength);
            std::string_view input = body;
            bool known = true;
            text.clear();
            // Clean UTF-8 is tokenized where it lies, without a copy.
            if (!readableAsIs(body, sniff.encoding)) {
                // The decoded text sits in a string declared outside the loop, because the
                // reporter and tokenizer hold views into it until the inner block ends.
                known = decodeToUtf8(body, sniff.encoding, text);
                input = text;
            }
            doc = newHtmlDoc(ctxt, url);
            if (doc == nullptr) throw std::bad_alloc();
            doc->parseFlags = options;
            // Records the encoding only when it was declared in some way and could be decoded. On
            // the first attempt a mere guess leaves the field null, which htmlSniffEncodingForTest
            // relies on.
            if (fragment == nullptr &&
                (sniff.fromMeta || sniff.bomLength > 0 || encoding != nullptr || attempt > 0) &&
                known) {
                doc->encoding = xmlStrdup(BAD_CAST sniff.encoding.c_str());
                if (doc->encoding == nullptr) throw std::bad_alloc();
            }
            core::String declared;
            {
                // The order of these objects matters: the tokenizer feeds the builder and the
                // builder reports to the reporter, so the reporter is made first and destroyed
                // last. The inner block restores the context's input before a second attempt
                // installs a new one.
                Reporter reporter(ctxt, input, url, options);
                if (!known)
                    reporter.report(HTML_ERR_ENCODING, XML_ERR_WARNING, "unsupported-encoding",
                                    sniff.encoding.c_str(), 0);
                TreeBuilder builder(doc, &reporter);
                Tokenizer tokenizer(input, builder);
                // Builder and tokenizer need each other, so the back pointer is set after both
                // exist. It and any fragment context must be in place before run reads the first
                // token.
                builder.setTokenizer(&tokenizer);
                if (fragment != nullptr)
                    builder.setFragmentContext(fragment->name, fragment->ns, tokenizer);
                tokenizer.run();
                builder.finish();
                // Copied out because the builder dies at the end of this block while the decision
                // below still needs the name.
                declared = builder.metaCharset();
                if (work != nullptr) *work = builder.counters().steps;
            }
            if (!guessed || attempt > 0 || declared.empty()) break;
            // Say the guess was windows-1252. If the late meta resolves to KOI8-R, the first tree
            // is dropped and attempt 1 reads the same bytes as KOI8-R. If it resolves to
            // windows-1252 too, or to no known encoding, the first tree stands. Attempt 1 ends at
            // the check above, so contradicting declarations cannot loop.
            core::String wanted = encodingForLabel(declared, true);
            if (wanted.empty() || wanted == sniff.encoding) break;
            xmlFreeDoc(doc);
            // Cleared at once, since an exception before the next document is made would otherwise
            // have the handler below free the old one twice.
            doc = nullptr;
            sniff.encoding = wanted;
            sniff.confidence = Confidence::Certain;
        }
        // The default type is added only where the input gave none, and not for fragments or when
        // the caller opted out.
        if (fragment == nullptr && doc->intSubset == nullptr && !(options & HTML_PARSE_NODEFDTD)) {
            if (xmlCreateIntSubset(doc, BAD_CAST "html", BAD_CAST kDefaultPublic,
                                   BAD_CAST kDefaultSystem) == nullptr)
                throw std::bad_alloc();
        }
        if (options & HTML_PARSE_NOBLANKS) dropBlanks(doc);
    } catch (...) {
        if (doc != nullptr) xmlFreeDoc(doc);
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_HTML, "parsing an HTML document");
        ctxt->errNo = XML_ERR_NO_MEMORY;
        ctxt->wellFormed = 0;
        return nullptr;
    }
    return doc;
}

// Appends to out until end of file and does not close the descriptor, which stays with the caller.
// On a read error it returns false, and out may hold the part read so far. Growing the string may
// throw.
bool readWholeFd(int fd, core::String &out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool readWholeFile(xmlParserCtxtPtr ctxt, const char *filename, core::String &out) {
    (void)ctxt;
    // A lone dash means standard input, as is usual for command line tools.
    if (std::strcmp(filename, "-") == 0) return readWholeFd(0, out);
    const char *path = filename;
    if (std::strncmp(path, "file://", 7) == 0) path += 7;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        core::ErrorSink sink;
        core::reportError(sink, XML_FROM_IO, 1549, XML_ERR_ERROR, nullptr, 0, 0, nullptr,
                          "failed to load \"%s\": %s", filename, std::strerror(errno));
        return false;
    }
    bool ok = readWholeFd(fd, out);
    close(fd);
    return ok;
}

}  // namespace tessel::html

using namespace tessel;
using namespace tessel::html;

namespace {

// A context made here: the parser context followed by the push state.
struct PushState {
    core::String bytes;
    core::String encoding;
    core::String filename;
    // Tells an empty file name from none at all, so that the parse gets a null URL only when no
    // name was given.
    bool hasFilename = false;
};

// The parser context must stay the first member: the public pointer to it is cast back to this
// struct, and the whole block is released through that pointer.
struct HtmlContext {
    xmlParserCtxt ctxt;
    PushState *push;
};

// Contexts made by this module carry this in `html`.
constexpr int kOwnContext = 2;

// Returns null for contexts made elsewhere, whose memory does not extend to the push field, and
// for contexts made here that were not created for pushing. The html check has to come before the
// cast.
PushState *pushOf(xmlParserCtxtPtr ctxt) {
    if (ctxt->html != kOwnContext) return nullptr;
    return reinterpret_cast<HtmlContext *>(ctxt)->push;
}

htmlParserCtxtPtr newContext(const xmlSAXHandler *sax, void *userData) {
    xmlInitParser();
    auto *h = static_cast<HtmlContext *>(xmlMalloc(sizeof(HtmlContext)));
    if (h == nullptr) return nullptr;
    // Set before anything can fail or look at it, because xmlMalloc does not clear memory and
    // htmlFreeParserCtxt would take a stray value for a push state.
    h->push = nullptr;
    if (tessel::parser::initContext(&h->ctxt, sax, userData) < 0) {
        xmlFreeParserCtxt(&h->ctxt);
        return nullptr;
    }
    h->ctxt.html = kOwnContext;
    h->ctxt.linenumbers = 1;
    return &h->ctxt;
}

// Parses with the given context, or with a temporary one if ctxt is null. The temporary is freed
// before returning, which the document survives thanks to its own dictionary reference.
xmlDocPtr readBytes(xmlParserCtxtPtr ctxt, std::string_view bytes, const char *url,
                    const char *encoding, int options) {
    if (ctxt != nullptr) {
        ctxt->options = options;
        return parseDocument(ctxt, bytes, url, encoding, options);
    }
    htmlParserCtxtPtr own = newContext(nullptr, nullptr);
    if (own == nullptr) return nullptr;
    own->options = options;
    xmlDocPtr doc = parseDocument(own, bytes, url, encoding, options);
    htmlFreeParserCtxt(own);
    return doc;
}

// Reads the file completely before parsing, and uses the name as the document's URL as well. The
// handler covers the growing buffer; parseDocument deals with its own allocation failures.
xmlDocPtr readFile(xmlParserCtxtPtr ctxt, const char *filename, const char *encoding, int options) {
    if (filename == nullptr) return nullptr;
    try {
        core::String bytes;
        if (!readWholeFile(ctxt, filename, bytes)) return nullptr;
        return readBytes(ctxt, bytes, filename, encoding, options);
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_HTML, "reading an HTML document");
        return nullptr;
    }
}

// As readFile, but for an open descriptor, which is left open for the caller to close.
xmlDocPtr readFd(xmlParserCtxtPtr ctxt, int fd, const char *url, const char *encoding,
                 int options) {
    if (fd < 0) return nullptr;
    try {
        core::String bytes;
        if (!readWholeFd(fd, bytes)) return nullptr;
        return readBytes(ctxt, bytes, url, encoding, options);
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_HTML, "reading an HTML document");
        return nullptr;
    }
}

}  // namespace

extern "C" {

htmlDocPtr htmlReadFile(const char *URL, const char *encoding, int options) {
    return readFile(nullptr, URL, encoding, options);
}

htmlDocPtr htmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                          int options) {
    if (buffer == nullptr || size < 0) return nullptr;
    return readBytes(nullptr, std::string_view(buffer, static_cast<size_t>(size)), URL, encoding,
                     options);
}

// The length comes from the terminating zero, so input with zero bytes inside, such as UTF-16
// text, has to go through htmlReadMemory with its size.
htmlDocPtr htmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options) {
    if (cur == nullptr) return nullptr;
    return readBytes(nullptr, reinterpret_cast<const char *>(cur), URL, encoding, options);
}

htmlDocPtr htmlReadFd(int fd, const char *URL, const char *encoding, int options) {
    return readFd(nullptr, fd, URL, encoding, options);
}

htmlParserCtxtPtr htmlNewParserCtxt(void) {
    return newContext(nullptr, nullptr);
}

// The push state is destroyed here because the generic free call knows only the context at the
// front of the block. That has to happen first, as the block is gone afterwards.
void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    PushState *p = pushOf(ctxt);
    if (p != nullptr) core::deleteObject(p);
    if (ctxt->html == kOwnContext) reinterpret_cast<HtmlContext *>(ctxt)->push = nullptr;
    xmlFreeParserCtxt(ctxt);
}

int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options) {
    if (ctxt == nullptr) return -1;
    ctxt->options = options;
    return 0;
}

htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char *filename, const char *encoding,
                            int options) {
    if (ctxt == nullptr) return nullptr;
    return readFile(ctxt, filename, encoding, options);
}

htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char *buffer, int size, const char *URL,
                              const char *encoding, int options) {
    if (ctxt == nullptr || buffer == nullptr || size < 0) return nullptr;
    return readBytes(ctxt, std::string_view(buffer, static_cast<size_t>(size)), URL, encoding,
                     options);
}

htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar *cur, const char *URL,
                           const char *encoding, int options) {
    if (ctxt == nullptr || cur == nullptr) return nullptr;
    return readBytes(ctxt, reinterpret_cast<const char *>(cur), URL, encoding, options);
}

htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char *URL, const char *encoding,
                          int options) {
    if (ctxt == nullptr) return nullptr;
    return readFd(ctxt, fd, URL, encoding, options);
}

// Only stores the first chunk, the name and the encoding; nothing is parsed until htmlParseChunk
// is told to terminate. A null chunk is accepted when size is 0. The file name serves as the URL
// and is not opened.
htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *user_data,
                                           const char *chunk, int size, const char *filename,
                                           xmlCharEncoding enc) {
    if (size < 0 || (size > 0 && chunk == nullptr)) return nullptr;
    htmlParserCtxtPtr ctxt = newContext(sax, user_data);
    if (ctxt == nullptr) return nullptr;
    try {
        auto *state = core::newObject<PushState>();
        // Attached before it is filled, so that if a copy below throws, freeing the context also
        // frees the state.
        reinterpret_cast<HtmlContext *>(ctxt)->push = state;
        if (filename != nullptr) {
            state->filename.assign(filename);
            state->hasFilename = true;
        }
        if (enc != XML_CHAR_ENCODING_NONE) {
            const char *name = xmlGetCharEncodingName(enc);
            // An encoding value without a name leaves the string empty, which is later passed as
            // null and so leads to sniffing.
            if (name != nullptr) state->encoding.assign(name);
        }
        if (size > 0) state->bytes.append(chunk, static_cast<size_t>(size));
    } catch (...) {
        htmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    ctxt->progressive = 1;
    return ctxt;
}

// Returns 0 once the data is stored or, on terminate, a tree exists, even if markup problems were
// reported; -1 means bad arguments, a context without push state, or lack of memory. The finished
// tree is left in myDoc.
int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate) {
    if (ctxt == nullptr || size < 0 || (size > 0 && chunk == nullptr)) return -1;
    PushState *state = pushOf(ctxt);
    if (state == nullptr) return -1;
    // The input is kept until the end: tree construction may look back at
    // nothing, but the encoding found in the first kilobyte decides how
    // every byte reads, and a whole-input parse gives one tree for every
    // way of cutting the chunks.
    try {
        if (size > 0) state->bytes.append(chunk, static_cast<size_t>(size));
    } catch (...) {
        core::ErrorSink sink;
        core::reportOutOfMemory(sink, XML_FROM_HTML, "buffering HTML input");
        ctxt->errNo = XML_ERR_NO_MEMORY;
        return -1;
    }
    if (!terminate) return 0;
    // A repeated terminate call keeps the existing tree; parsing again would overwrite the pointer
    // and lose it.
    if (ctxt->myDoc != nullptr) return 0;
    ctxt->myDoc =
        parseDocument(ctxt, state->bytes, state->hasFilename ? state->filename.c_str() : nullptr,
                      state->encoding.empty() ? nullptr : state->encoding.c_str(), ctxt->options);
    // Only now can the buffer go, since parseDocument reads it through a view. Shrinking gives the
    // memory back while the context lives on.
    state->bytes.clear();
    state->bytes.shrink_to_fit();
    return ctxt->myDoc != nullptr ? 0 : -1;
}

htmlDocPtr htmlParseFragmentDoc(const char *buffer, int size, const xmlChar *context,
                                const xmlChar *contextNs, int options) {
    if (buffer == nullptr || size < 0 || context == nullptr) return nullptr;
    htmlParserCtxtPtr ctxt = newContext(nullptr, nullptr);
    if (ctxt == nullptr) return nullptr;
    FragmentContext frag;
    frag.name = reinterpret_cast<const char *>(context);
    frag.ns = fragmentNs(contextNs);
    xmlDocPtr doc = parseDocument(ctxt, std::string_view(buffer, static_cast<size_t>(size)),
                                  nullptr, nullptr, options | HTML_PARSE_NODEFDTD, &frag);
    htmlFreeParserCtxt(ctxt);
    return doc;
}

// Returns a pointer to a static string, so the caller must not free it. Names missing from the
// table come back as "other", and null means bad arguments or lack of memory.
const char *htmlSniffEncodingForTest(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    // The names the parser settles on, kept so the answer outlives the call.
    static const char *const known[] = {
        "UTF-8",      "UTF-16LE",   "UTF-16BE",   "windows-1252", "ISO-8859-2",  "ISO-8859-3",
        "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",   "ISO-8859-8",  "EUC-JP",
        "SHIFT_JIS",  "GB18030",    "BIG5-HKSCS", "CP949",        "ISO-2022-JP", "KOI8-R"};
    std::string_view bytes(buffer, static_cast<size_t>(size));
    core::String name;
    try {
        name = sniffEncoding(bytes, nullptr).encoding;
    } catch (...) {
        return nullptr;
    }
    // A meta element met later may have corrected the guess.
    xmlDocPtr doc =
        htmlReadMemory(buffer, size, nullptr, nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // A guess that stood leaves doc->encoding null, and then the name sniffed above remains the
    // answer.
    if (doc != nullptr && doc->encoding != nullptr)
        name.assign(reinterpret_cast<const char *>(doc->encoding));
    xmlFreeDoc(doc);
    for (const char *k : known)
        if (name == k) return k;
    return "other";
}

// Returns the tree builder's step count as a measure of effort, or -1 on failure. Passing "UTF-8"
// explicitly rules out a second attempt, so the count covers exactly one run.
long htmlParseWorkForTest(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return -1;
    htmlParserCtxtPtr ctxt = newContext(nullptr, nullptr);
    if (ctxt == nullptr) return -1;
    unsigned long work = 0;
    xmlDocPtr doc =
        parseDocument(ctxt, std::string_view(buffer, static_cast<size_t>(size)), nullptr, "UTF-8",
                      HTML_PARSE_NOERROR | HTML_PARSE_NODEFDTD, nullptr, &work);
    htmlFreeParserCtxt(ctxt);
    if (doc == nullptr) return -1;
    xmlFreeDoc(doc);
    return static_cast<long>(work);
}

// Makes a document without content. The internal subset is created if at least one identifier is
// given; with both null there is none. The context serves only to supply a dictionary.
htmlDocPtr htmlNewDocNoDtD(const xmlChar *URI, const xmlChar *ExternalID) {
    htmlParserCtxtPtr ctxt = newContext(nullptr, nullptr);
    if (ctxt == nullptr) return nullptr;
    xmlDocPtr doc = newHtmlDoc(ctxt, nullptr);
    htmlFreeParserCtxt(ctxt);
    if (doc == nullptr) return nullptr;
    // The order of the identifiers changes here: xmlCreateIntSubset takes the external one before
    // the system URI.
    if ((URI != nullptr || ExternalID != nullptr) &&
        xmlCreateIntSubset(doc, BAD_CAST "html", ExternalID, URI) == nullptr) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

// Fills in the default identifiers only if both are missing. With just one given, the other stays
// null and is not completed from the defaults.
htmlDocPtr htmlNewDoc(const xmlChar *URI, const xmlChar *ExternalID) {
    if (URI == nullptr && ExternalID == nullptr)
        return htmlNewDocNoDtD(BAD_CAST kDefaultSystem, BAD_CAST kDefaultPublic);
    return htmlNewDocNoDtD(URI, ExternalID);
}

}  // extern "C"
