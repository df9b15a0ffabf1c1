// docprobe: the output stage, which writes each tree in the one form the settings choose.
#include <unistd.h>

#include <tessel/HTMLtree.h>
#include <tessel/c14n.h>
#include <tessel/debug.h>
#include <tessel/save.h>
#include <tessel/xmlmemory.h>

#include <cstdio>

#include "docprobe.h"

namespace {

// Save-context options the checker may set.
constexpr int saveFormat = 1;         // indent element content
constexpr int saveWhiteSpace = 0x80;  // format by white space inside tags only
constexpr int saveAsXml = 0x20;       // XML syntax for an HTML tree

// The name library calls taking a file name get: "-" is standard output.
const char *targetName() {
    return output != nullptr ? output : "-";
}

// Forms written straight to descriptor 1 must come after whatever an
// earlier document left in the standard output stream's buffer.
void flushStdout() {
    std::fflush(stdout);
}

// One write of a whole library buffer to descriptor 1. A short write is
// not chased: only an outright failure is reported.
void writeToStdout(const xmlChar *bytes, int size) {
    flushStdout();
    if (size < 0) size = 0;
    if (write(1, bytes, static_cast<size_t>(size)) == -1) {
        std::fprintf(stderr, "Can't write data\n");
    }
}

void debugDump(xmlDocPtr doc) {
    FILE *stream = stdout;
    if (output != nullptr) {
        stream = std::fopen(output, "wb");
        if (stream == nullptr) {
            std::fprintf(stderr, "failed to open %s\n", output);
            progresult = DOCPROBE_ERR_OUT;
            return;
        }
    }
    xmlDebugDumpDocument(stream, doc);
    if (stream != stdout) std::fclose(stream);
}

void canonicalForm(xmlDocPtr doc, int mode) {
    xmlChar *result = nullptr;
    // The whole document, no inclusive prefixes, comments kept.
    int size = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &result);
    if (size >= 0) {
        writeToStdout(result, size);
        xmlFree(result);
    } else {
        std::fprintf(stderr, "Failed to canonicalize\n");
        progresult = DOCPROBE_ERR_OUT;
    }
}

// Only style 1 formats here: style 2 has no meaning for a whole-document
// dump, so it writes the tree as it is.
void memoryDump(xmlDocPtr doc) {
    xmlChar *result = nullptr;
    int len = 0;
    if (encoding != nullptr) {
        if (format == 1) {
            xmlDocDumpFormatMemoryEnc(doc, &result, &len, encoding, 1);
        } else {
            xmlDocDumpMemoryEnc(doc, &result, &len, encoding);
        }
    } else if (format == 1) {
        xmlDocDumpFormatMemory(doc, &result, &len, 1);
    } else {
        xmlDocDumpMemory(doc, &result, &len);
    }
    if (result == nullptr) {
        std::fprintf(stderr, "Failed to save\n");
        progresult = DOCPROBE_ERR_OUT;
        return;
    }
    writeToStdout(result, len);
    xmlFree(result);
}

// The compression level is library-wide (set by --compress), so the plain
// file save is what compresses; encoding and format do not apply.
void compressedSave(xmlDocPtr doc) {
    flushStdout();
    if (xmlSaveFile(targetName(), doc) < 0) {
        std::fprintf(stderr, "failed save to %s\n", targetName());
        progresult = DOCPROBE_ERR_OUT;
    }
}

void htmlForm(xmlDocPtr doc) {
    if (compress) {
        htmlSaveFile(targetName(), doc);
    } else if (encoding != nullptr) {
        htmlSaveFileFormat(targetName(), doc, encoding, format == 1 ? 1 : 0);
    } else if (format == 1) {
        htmlSaveFileFormat(targetName(), doc, nullptr, 1);
    } else {
        FILE *out = output == nullptr ? stdout : std::fopen(output, "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "failed to open %s\n", output);
            progresult = DOCPROBE_ERR_OUT;
            return;
        }
        if (htmlDocDump(out, doc) < 0) progresult = DOCPROBE_ERR_OUT;
        if (out != stdout) std::fclose(out);
    }
}

void saveContext(xmlDocPtr doc) {
    int saveOpts = 0;
    if (format == 1) {
        saveOpts |= saveFormat;
    } else if (format == 2) {
        saveOpts |= saveWhiteSpace;
    }
    if (xmlout) saveOpts |= saveAsXml;

    xmlSaveCtxtPtr ctxt = nullptr;
    if (output == nullptr) {
        flushStdout();
        ctxt = xmlSaveToFd(1, encoding, saveOpts);
    } else {
        ctxt = xmlSaveToFilename(output, encoding, saveOpts);
    }
    if (ctxt == nullptr) {
        // The library has nothing to write to (or no such encoding); it
        // is the exit status that tells.
        progresult = DOCPROBE_ERR_OUT;
        return;
    }
    if (xmlSaveDoc(ctxt, doc) < 0) {
        std::fprintf(stderr, "failed save to %s\n", targetName());
        progresult = DOCPROBE_ERR_OUT;
    }
    xmlSaveClose(ctxt);
}

void writeDocument(xmlDocPtr doc) {
    if (html && !xmlout) {
        flushStdout();
        htmlForm(doc);
    } else if (canonical) {
        canonicalForm(doc, XML_C14N_1_0);
    } else if (canonical_11) {
        canonicalForm(doc, XML_C14N_1_1);
    } else if (exc_canonical) {
        canonicalForm(doc, XML_C14N_EXCLUSIVE_1_0);
    } else if (memory) {
        memoryDump(doc);
    } else if (compress) {
        compressedSave(doc);
    } else {
        saveContext(doc);
    }
}

}  // namespace

void outputStage(xmlDocPtr doc) {
    if (noout) return;
    if (debug) {
        debugDump(doc);
        return;
    }
    if (stageTimed()) startTimer();
    writeDocument(doc);
    if (stageTimed()) endTimer("Saving");
}
