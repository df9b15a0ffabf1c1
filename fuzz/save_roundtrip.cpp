// Fuzz target: parse, serialise in a way picked by the input, and parse the output again.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <tessel/buf.h>
#include <tessel/c14n.h>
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

// The document's canonical form (1.0 with comments), the fingerprint two
// trees are compared by; empty when it has none (a relative namespace name).
std::string canonical(xmlDocPtr doc) {
    xmlChar *out = nullptr;
    int len = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &out);
    std::string s;
    if (len > 0 && out != nullptr)
        s.assign(reinterpret_cast<char *>(out), static_cast<size_t>(len));
    xmlFree(out);
    return s;
}

// Parses the output again. Without the recover option, what the serialiser
// wrote for a well-formed document must be well formed too; when same is
// given, it must also read as the same tree.
void reparse(const xmlChar *mem, int size, int options, bool mustBeWellFormed,
             const std::string *same = nullptr) {
    if (mem == nullptr) return;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(mem), size, "fuzz.xml",
                                      nullptr, options);
    int wellFormed = ctxt->wellFormed;
    if (mustBeWellFormed && !wellFormed) std::abort();
    if (mustBeWellFormed && same != nullptr && !same->empty() && doc != nullptr &&
        canonical(doc) != *same)
        std::abort();
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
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

    // Output that is not reformatted must read back as the same tree. A
    // document read ignoring its declared encoding is written in that
    // encoding, which the reread then ignores too; blank text that came
    // from character references is written as plain blanks, which dropping
    // blanks then drops.
    std::string before;
    if (clean && (options & (XML_PARSE_IGNORE_ENC | XML_PARSE_NOBLANKS)) == 0)
        before = canonical(doc);

    xmlChar *mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &mem, &len);
    const char *own = reinterpret_cast<const char *>(doc->encoding);
    reparse(mem, len, options, clean && holdsEverything(own), &before);
    xmlFree(mem);

    mem = nullptr;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &len, encoding, pick & 1);
    const char *used = encoding != nullptr ? encoding : own;
    reparse(mem, len, options, clean && holdsEverything(used), (pick & 1) ? nullptr : &before);
    xmlFree(mem);

    xmlBufPtr buf = xmlBufCreate();
    if (buf != nullptr) {
        xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, encoding, saveOptions);
        if (save != nullptr) {
            xmlSaveDoc(save, doc);
            xmlSaveClose(save);
            reparse(xmlBufContent(buf), static_cast<int>(xmlBufUse(buf)), options,
                    clean && decodable && holdsEverything(used),
                    (saveOptions & XML_SAVE_FORMAT) ? nullptr : &before);
        }
        xmlBufFree(buf);
    }
    // Subtrees on their own: the root's first child element at a depth, and
    // the whole root through a save context, which take other paths than a
    // document does (no declaration, namespaces declared further up).
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root != nullptr) {
        xmlNodePtr inner = root->children;
        while (inner != nullptr && inner->type != XML_ELEMENT_NODE) inner = inner->next;
        xmlBufPtr nodeBuf = xmlBufCreate();
        if (nodeBuf != nullptr) {
            xmlNodeDump(nodeBuf, doc, inner != nullptr ? inner : root, pick & 7, pick & 1);
            xmlSaveCtxtPtr save = xmlSaveToBuffer(nodeBuf, encoding, saveOptions);
            if (save != nullptr) {
                xmlSaveTree(save, root);
                xmlSaveClose(save);
            }
            xmlBufFree(nodeBuf);
        }
    }
    xmlFreeDoc(doc);
    return 0;
}
