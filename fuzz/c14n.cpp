// Fuzz target: canonical XML in its three forms, of whole documents and of node subsets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tessel/c14n.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include "fuzz_common.h"

namespace {

constexpr int kModes[] = {XML_C14N_1_0, XML_C14N_EXCLUSIVE_1_0, XML_C14N_1_1};

// Hides the nodes whose name or text hashes to a value the seed picks, so a
// subset depends on the document alone and stays the same across calls.
int visible(void *seedp, xmlNodePtr node, xmlNodePtr) {
    if (node == nullptr) return 1;
    unsigned seed = *static_cast<unsigned *>(seedp);
    const xmlChar *key = node->name;
    if (node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE) key = node->content;
    unsigned h = seed;
    if (key != nullptr)
        for (const xmlChar *p = key; *p != 0; p++) h = h * 31 + *p;
    h ^= static_cast<unsigned>(node->type) * 0x9E3779B9u;
    return (h >> 7) % 4 != 0;
}

// Canonical output parsed again and canonicalised again gives the same bytes:
// a canonical document is its own canonical form.
void checkFixedPoint(const xmlChar *out, int len, int mode, int comments) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return;
    xmlDocPtr again =
        xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(out), len, "fuzz.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    if (again == nullptr) {
        // What the canonicaliser wrote for a document must read back.
        if (!wellFormed) std::abort();
        return;
    }
    xmlChar *out2 = nullptr;
    int len2 = xmlC14NDocDumpMemory(again, nullptr, mode, nullptr, comments, &out2);
    if (len2 >= 0 && (len2 != len || std::memcmp(out, out2, static_cast<size_t>(len)) != 0))
        std::abort();
    xmlFree(out2);
    xmlFreeDoc(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    // Canonical XML is defined on a document with its entities replaced and
    // its defaults applied; the other bits vary.
    int options = fuzzxml::optionsFrom(data, size) | XML_PARSE_NOENT | XML_PARSE_DTDATTR;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return 0;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char *>(data),
                                      static_cast<int>(size), "fuzz.xml", nullptr, options);
    // Canonical output carries no XML declaration, so it reads as XML 1.0:
    // a 1.1 document's control characters and line ends need not come back.
    bool clean = ctxt->wellFormed != 0 && (options & XML_PARSE_RECOVER) == 0 && doc != nullptr &&
                 (doc->version == nullptr || xmlStrEqual(doc->version, BAD_CAST "1.0"));
    xmlFreeParserCtxt(ctxt);
    if (doc == nullptr) return 0;

    uint8_t pick = size > 0 ? data[size - 1] : 0;
    xmlChar prefA[] = "a";
    xmlChar prefDefault[] = "#default";
    xmlChar *prefixes[] = {prefA, prefDefault, nullptr};
    for (int mode : kModes) {
        int comments = (pick >> mode) & 1;
        xmlChar *out = nullptr;
        xmlChar **incl = mode == XML_C14N_EXCLUSIVE_1_0 && (pick & 8) ? prefixes : nullptr;
        int len = xmlC14NDocDumpMemory(doc, nullptr, mode, incl, comments, &out);
        if (len >= 0 && out != nullptr && clean && incl == nullptr)
            checkFixedPoint(out, len, mode, comments);
        xmlFree(out);
    }

    // A subset, through a visibility callback, into a memory output.
    unsigned seed = pick;
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (buf != nullptr) {
        xmlC14NExecute(doc, visible, &seed, kModes[pick % 3], nullptr, (pick >> 2) & 1, buf);
        xmlOutputBufferClose(buf);
    }
    xmlFreeDoc(doc);
    return 0;
}
