// docprobe: the parse stage, which reads one document in the input mode the
// run settings choose, and the generated document of --auto.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tessel/HTMLparser.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include <cstdio>
#include <cstring>

#include "docprobe.h"

namespace {

// The XML push mode feeds the parser in chunks of this size, whatever
// --pushsmall says (that only concerns the HTML push parser).
constexpr int xmlPushChunk = 1024;

bool isStandardInput(const char *filename) {
    return std::strcmp(filename, "-") == 0;
}

// A context of the caller's (the --repeat context) or a fresh one that is
// freed when the mode is done.
class ModeContext {
  public:
    explicit ModeContext(xmlParserCtxtPtr shared)
        : ctxt_(shared != nullptr ? shared : xmlNewParserCtxt()), owned_(shared == nullptr) {}
    ModeContext(const ModeContext &) = delete;
    ModeContext &operator=(const ModeContext &) = delete;
    ~ModeContext() {
        if (owned_ && ctxt_ != nullptr) xmlFreeParserCtxt(ctxt_);
    }
    xmlParserCtxtPtr get() const { return ctxt_; }

  private:
    xmlParserCtxtPtr ctxt_;
    bool owned_;
};

xmlDocPtr generatedDocument() {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc == nullptr) return nullptr;
    xmlNodePtr n = xmlNewDocNode(doc, nullptr, BAD_CAST "info", nullptr);
    if (n != nullptr) {
        xmlNodeSetContent(n, BAD_CAST "abc");
        xmlDocSetRootElement(doc, n);
    }
    return doc;
}

// Only a well-formed document survives the push mode, even when the library
// built a tree of what it could parse.
xmlDocPtr pushXml(const char *filename) {
    FILE *f = isStandardInput(filename) ? stdin : std::fopen(filename, "r");
    if (f == nullptr) return nullptr;
    xmlDocPtr doc = nullptr;
    char chars[xmlPushChunk];
    int res = static_cast<int>(std::fread(chars, 1, 4, f));
    if (res > 0) {
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, chars, res, filename);
        if (ctxt != nullptr) {
            xmlCtxtUseOptions(ctxt, options);
            while ((res = static_cast<int>(std::fread(chars, 1, xmlPushChunk, f))) > 0) {
                xmlParseChunk(ctxt, chars, res, 0);
            }
            xmlParseChunk(ctxt, chars, 0, 1);
            doc = ctxt->myDoc;
            ctxt->myDoc = nullptr;
            int wellFormed = ctxt->wellFormed;
            xmlFreeParserCtxt(ctxt);
            if (!wellFormed) {
                xmlFreeDoc(doc);
                doc = nullptr;
            }
        }
    }
    if (f != stdin) std::fclose(f);
    return doc;
}

// The HTML tree is kept whatever the parser reported: there is no
// well-formedness test for HTML. The option bits are not applied here.
xmlDocPtr pushHtml(const char *filename) {
    FILE *f = std::fopen(filename, "r");
    if (f == nullptr) return nullptr;
    xmlDocPtr doc = nullptr;
    char chars[4096];
    int res = static_cast<int>(std::fread(chars, 1, 4, f));
    if (res > 0) {
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, chars, res, filename,
                                                          XML_CHAR_ENCODING_NONE);
        if (ctxt != nullptr) {
            while ((res = static_cast<int>(
                        std::fread(chars, 1, static_cast<size_t>(pushsize), f))) > 0)
                htmlParseChunk(ctxt, chars, res, 0);
            htmlParseChunk(ctxt, chars, 0, 1);
            doc = ctxt->myDoc;
            ctxt->myDoc = nullptr;
            htmlFreeParserCtxt(ctxt);
        }
    }
    std::fclose(f);
    return doc;
}

xmlDocPtr readThroughCallbacks(const char *filename, xmlParserCtxtPtr rectxt) {
    if (isStandardInput(filename)) return xmlReadFd(0, nullptr, nullptr, options);
    FILE *f = std::fopen(filename, "r");
    if (f == nullptr) return nullptr;
    // From here on the library owns the stream and closes it through myClose.
    if (rectxt == nullptr) return xmlReadIO(myRead, myClose, f, filename, nullptr, options);
    return xmlCtxtReadIO(rectxt, myRead, myClose, f, filename, nullptr, options);
}

xmlDocPtr readWithHtmlReporters(const char *filename, xmlParserCtxtPtr rectxt) {
    ModeContext ctxt(rectxt);
    xmlParserCtxtPtr c = ctxt.get();
    if (c == nullptr) return nullptr;
    if (c->sax != nullptr) {
        c->sax->error = xmlHTMLError;
        c->sax->warning = xmlHTMLWarning;
        // Well-formedness errors arrive through fatalError in this parser;
        // they are parse errors like the others.
        c->sax->fatalError = xmlHTMLError;
    }
    c->vctxt.error = xmlHTMLValidityError;
    c->vctxt.warning = xmlHTMLValidityWarning;
    // The reporters take their first argument for the parser context.
    c->vctxt.userData = c;
    return xmlCtxtReadFile(c, filename, nullptr, options);
}

xmlDocPtr readValidating(const char *filename, xmlParserCtxtPtr rectxt) {
    ModeContext ctxt(rectxt);
    xmlParserCtxtPtr c = ctxt.get();
    if (c == nullptr) return nullptr;
    xmlDocPtr doc = xmlCtxtReadFile(c, filename, nullptr, options);
    // Invalid while parsing is a read failure; the tree still goes on.
    if (c->valid == 0) progresult = DOCPROBE_ERR_RDFILE;
    return doc;
}

// The parser (HTML or XML) reads straight from a mapping of the file. False when the file
// cannot be mapped: the document is then dropped without a word.
bool readMapped(const char *filename, xmlParserCtxtPtr rectxt, xmlDocPtr *doc) {
    struct stat info;
    if (stat(filename, &info) < 0) return false;
    int fd = open(filename, O_RDONLY);
    if (fd < 0) return false;
    size_t size = static_cast<size_t>(info.st_size);
    void *base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return false;
    }
    const char *bytes = static_cast<const char *>(base);
    int length = static_cast<int>(info.st_size);
    if (html) {
        *doc = htmlReadMemory(bytes, length, filename, nullptr, options);
    } else if (rectxt == nullptr) {
        *doc = xmlReadMemory(bytes, length, filename, nullptr, options);
    } else {
        *doc = xmlCtxtReadMemory(rectxt, bytes, length, filename, nullptr, options);
    }
    munmap(base, size);
    close(fd);
    return true;
}

}  // namespace

int myRead(void *f, char *buf, int len) {
    if (len <= 0) return 0;
    return static_cast<int>(std::fread(buf, 1, static_cast<size_t>(len), static_cast<FILE *>(f)));
}

int myClose(void *f) {
    FILE *stream = static_cast<FILE *>(f);
    if (stream != stdin) std::fclose(stream);
    return 0;
}

namespace {

bool parseInMode(const char *filename, xmlParserCtxtPtr rectxt, xmlDocPtr *doc) {
    *doc = nullptr;
    if (filename == nullptr) {
        if (generate) *doc = generatedDocument();
    } else if (html && push) {
        *doc = pushHtml(filename);
    } else if (html && memory) {
        return readMapped(filename, rectxt, doc);
    } else if (html) {
        *doc = htmlReadFile(filename, nullptr, options);
    } else if (push) {
        *doc = pushXml(filename);
    } else if (testIO) {
        *doc = readThroughCallbacks(filename, rectxt);
    } else if (htmlout) {
        *doc = readWithHtmlReporters(filename, rectxt);
    } else if (memory) {
        return readMapped(filename, rectxt, doc);
    } else if (valid) {
        *doc = readValidating(filename, rectxt);
    } else if (rectxt != nullptr) {
        *doc = xmlCtxtReadFile(rectxt, filename, nullptr, options);
    } else if (sax1) {
        *doc = xmlParseFile(filename);
    } else {
        *doc = xmlReadFile(filename, nullptr, options);
    }
    return true;
}

}  // namespace

// A validating read that built a tree the parser did not find valid is a
// read failure in every XML mode, as it is for the plain validating read
// (the HTML reporters set their own status).
static void noteInvalidRead(xmlDocPtr doc) {
    if (valid && !htmlout && doc != nullptr && (doc->properties & XML_DOC_DTDVALID) == 0)
        progresult = DOCPROBE_ERR_RDFILE;
}

bool parseDocument(const char *filename, xmlParserCtxtPtr rectxt, xmlDocPtr *doc) {
    bool read = parseInMode(filename, rectxt, doc);
    if (filename != nullptr && !html) noteInvalidRead(*doc);
    return read;
}
