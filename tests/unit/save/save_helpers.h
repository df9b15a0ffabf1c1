// Helpers for the serialiser tests: owning document handles and dumps as std::string.
#ifndef TESSEL_TESTS_SAVE_HELPERS_H
#define TESSEL_TESTS_SAVE_HELPERS_H

#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <memory>
#include <string>

namespace tessel::test {

struct DocDeleter {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

inline const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// The document as xmlDocDumpFormatMemoryEnc gives it; "<null>" when it fails.
inline std::string dumpDoc(xmlDocPtr doc, const char *encoding = nullptr, int format = 0) {
    xmlChar *mem = nullptr;
    int size = -1;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, encoding, format);
    if (mem == nullptr) return "<null>";
    std::string s(reinterpret_cast<const char *>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    return s;
}

// A document through a buffer save context with the given options.
inline std::string saveDoc(xmlDocPtr doc, int options, const char *encoding = nullptr) {
    xmlBufPtr buf = xmlBufCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, encoding, options);
    if (ctxt == nullptr) {
        xmlBufFree(buf);
        return "<null>";
    }
    long r = xmlSaveDoc(ctxt, doc);
    int c = xmlSaveClose(ctxt);
    std::string s(reinterpret_cast<const char *>(xmlBufContent(buf) ? xmlBufContent(buf) : X("")),
                  xmlBufUse(buf));
    xmlBufFree(buf);
    if (r < 0 || c < 0) return "<failed>" + s;
    return s;
}

}  // namespace tessel::test

#endif
