// Fuzz target: parse, serialise and parse again; once a tree has been
// through the serialiser, another round gives the same tree.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

const int kOptions = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD;

// Trees HTML syntax cannot write: nothing can follow plaintext (its end
// tag and what comes after read back as text), and a form inside a form
// reads back as one form.
bool unwritable(xmlDocPtr doc) {
    xmlNodePtr n = xmlDocGetRootElement(doc);
    int forms = 0;
    while (n != nullptr) {
        bool element = n->type == XML_ELEMENT_NODE && n->ns == nullptr;
        if (element && xmlStrEqual(n->name, BAD_CAST "plaintext")) return true;
        bool form = element && xmlStrEqual(n->name, BAD_CAST "form");
        if (form && forms > 0) return true;
        if (n->children != nullptr && n->type == XML_ELEMENT_NODE) {
            forms += form;
            n = n->children;
            continue;
        }
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == nullptr || n->type != XML_ELEMENT_NODE) return false;
            if (n->ns == nullptr && xmlStrEqual(n->name, BAD_CAST "form")) --forms;
        }
        if (n != nullptr) n = n->next;
    }
    return false;
}

// Parses bytes and returns the serialisation of the tree (null on failure
// or when the tree is one HTML syntax cannot write).
xmlBufPtr round(const char *bytes, size_t size) {
    xmlDocPtr doc = htmlReadMemory(bytes, static_cast<int>(size), nullptr, "UTF-8", kOptions);
    if (doc == nullptr) return nullptr;
    if (unwritable(doc)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    xmlBufPtr buf = xmlBufCreate();
    if (buf != nullptr) htmlNodeDump(buf, doc, reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    xmlBufPtr first = round(reinterpret_cast<const char *>(data), size);
    if (first == nullptr) return 0;
    xmlBufPtr second =
        round(reinterpret_cast<const char *>(xmlBufContent(first)), xmlBufUse(first));
    xmlBufPtr third =
        second ? round(reinterpret_cast<const char *>(xmlBufContent(second)), xmlBufUse(second))
               : nullptr;
    if (second != nullptr && third != nullptr &&
        (xmlBufUse(second) != xmlBufUse(third) ||
         std::memcmp(xmlBufContent(second), xmlBufContent(third), xmlBufUse(second)) != 0))
        __builtin_trap();
    xmlBufFree(first);
    xmlBufFree(second);
    xmlBufFree(third);
    return 0;
}
