// Fuzz target: parse, serialise in a way picked by the input, and parse the output again.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <tessel/buf.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// Output encodings; null keeps the document's own.
const char *const kEncodings[] = {nullptr,       "UTF-8",     "ISO-8859-1", "US-ASCII",
                                  "UTF-16",      "UTF-16BE",  "UCS-4",      "ISO-8859-7",
                                  "ISO-2022-JP", "Shift_JIS", "EBCDIC",     "windows-1252"};
constexpr unsigned kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

// Parses the output again. Without the recover option, what the serialiser
// wrote for a well-formed document must be well formed too.
void reparse(const xmlChar *mem, int size, int options, bool mustBeWellFormed) {
    if (mem == nullptr) return;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(mem), size, "fuzz.xml",
                                      nullptr, options);
    int wellFormed = ctxt->wellFormed;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (mustBeWellFormed && !wellFormed) std::abort();
}

// True for the encodings a reader recognises that hold every character. In
// any other one a character the encoding lacks can only be written as a
// reference, which a name or a comment cannot hold, so such output may
// legitimately not parse (and UTF-7 hides the declaration itself).
bool holdsEverything(const char *encoding) {
    if (encoding == nullptr) return true;
    if (strncasecmp(encoding, "UCS", 3) == 0) return true;
    if (strncasecmp(encoding, "UTF", 3) != 0) return false;
    std::string_view rest(encoding + 3);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '_')) rest.remove_prefix(1);
    return rest.substr(0, 1) == "8" || rest.substr(0, 2) == "16" || rest.substr(0, 2) == "32";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    int options = fuzzxml::optionsFrom(data, size);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return 0;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(data),
                                      static_cast<int>(size), "fuzz.xml", nullptr, options);
    // A reference to a parameter entity in the internal subset can turn an
    // undeclared entity into a validity error; the tree keeps the
    // declarations the reference brought, not the reference, so the output
    // of such a document may rightly be refused.
    bool clean =
        ctxt->wellFormed != 0 && (options & XML_PARSE_RECOVER) == 0 &&
        (doc == nullptr || doc->intSubset == nullptr || doc->intSubset->pentities == nullptr);
    xmlFreeParserCtxt(ctxt);
    if (doc == nullptr) return 0;

    uint8_t pick = size > 0 ? data[size - 1] : 0;
    const char *encoding = kEncodings[pick % kEncodingCount];
    int saveOptions =
        (pick >> 4) & (XML_SAVE_FORMAT | XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_WSNONSIG);
    // Without a declaration the reader cannot know a foreign encoding.
    bool decodable = encoding == nullptr || (saveOptions & XML_SAVE_NO_DECL) == 0;

    xmlChar *mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &mem, &len);
    const char *own = reinterpret_cast<const char *>(doc->encoding);
    reparse(mem, len, options, clean && holdsEverything(own));
    xmlFree(mem);

    mem = nullptr;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &len, encoding, pick & 1);
    const char *used = encoding != nullptr ? encoding : own;
    reparse(mem, len, options, clean && holdsEverything(used));
    xmlFree(mem);

    xmlBufPtr buf = xmlBufCreate();
    if (buf != nullptr) {
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, encoding, saveOptions);
        if (save != nullptr) {
            xmlSaveDoc(save, doc);
            xmlSaveClose(save);
            reparse(xmlBufContent(buf), static_cast<int>(xmlBufUse(buf)), options,
                    clean && decodable && holdsEverything(used));
        }
        xmlBufFree(buf);
    }
    xmlFreeDoc(doc);
    return 0;
}
