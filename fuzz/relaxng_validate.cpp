// Fuzz target: a RELAX NG schema and a document (split at the first NUL byte), validated as a
// tree and as element events; the two must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

namespace {

// Compiles the bytes before the first NUL as a schema, parses the rest as a document, and judges
// that document twice with one validation context. The first pass takes the finished tree; the
// second has streamed walk the same tree and replay it as push, text and pop calls. Messages go to
// an empty handler, so only the return values count.
void quietRecord(void *, xmlErrorPtr) {}

// The element events of a tree, depth first with an explicit stack.
int streamed(xmlRelaxNGValidCtxtPtr v, xmlDocPtr doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc), n = root;
    while (n != nullptr) {
        if (n->type == XML_ELEMENT_NODE) {
            xmlRelaxNGValidatePushElement(v, doc, n);
            if (n->children != nullptr) {
                n = n->children;
                continue;
            }
        } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            xmlRelaxNGValidatePushCData(v, n->content, xmlStrlen(n->content));
        }
        // Climbs after a leaf or a finished subtree, popping each element whose children are done,
        // until a next sibling turns up. For <a><b/>t</a> the calls are push a, push b, pop b,
        // text t, pop a.
        while (n != nullptr) {
            if (n->type == XML_ELEMENT_NODE) xmlRelaxNGValidatePopElement(v, doc, n);
            // Tested before next, so that a comment or processing instruction after the root is
            // not walked.
            if (n == root) {
                n = nullptr;
            } else if (n->next != nullptr) {
                n = n->next;
                break;
            } else {
                n = n->parent;
            }
        }
    }
    return xmlRelaxNGValidateStreamEnd(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    const void *nul = std::memchr(text, 0, size);
    if (nul == nullptr) return 0;
    size_t schemaSize = static_cast<size_t>(static_cast<const char *>(nul) - text);
    xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewMemParserCtxt(text, static_cast<int>(schemaSize));
    if (pc == nullptr) return 0;
    xmlRelaxNGSetParserStructuredErrors(pc, quietRecord, nullptr);
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pc);
    xmlRelaxNGFreeParserCtxt(pc);
    if (schema == nullptr) return 0;
    const char *doctext = text + schemaSize + 1;
    // With abc, a NUL and <r/>, size is 8 and schemaSize 3, so the document is the 4 bytes from
    // offset 4.
    int docSize = static_cast<int>(size - schemaSize - 1);
    xmlDocPtr doc = xmlReadMemory(doctext, docSize, "fuzz.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc != nullptr) {
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        if (v != nullptr) {
            xmlRelaxNGSetValidStructuredErrors(v, quietRecord, nullptr);
            int tree = xmlRelaxNGValidateDoc(v, doc);
            int events = streamed(v, doc);
            // Only zero against non-zero counts as disagreement; a negative result on either side
            // skips the check.
            if (tree >= 0 && events >= 0 && (tree == 0) != (events == 0)) std::abort();
            xmlRelaxNGFreeValidCtxt(v);
        }
        xmlFreeDoc(doc);
    }
    xmlRelaxNGFree(schema);
    return 0;
}
