// Fuzz target: dumps, canonical XML and validation with one allocation refused part way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tessel/c14n.h>
#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/valid.h>
#include <tessel/xmlmemory.h>

#include "fuzz_common.h"

namespace {

// The countdown: the allocation that brings it to zero is refused, and so
// is every later one when persistent is set. Zero left means disarmed.
long gLeft = 0;
bool gPersistent = false;
bool gRefused = false;

bool refuse() {
    if (gLeft == 0) return gPersistent && gRefused;
    if (--gLeft > 0) return false;
    gRefused = true;
    return true;
}

void *failingMalloc(size_t n) {
    return refuse() ? nullptr : std::malloc(n);
}
void *failingRealloc(void *p, size_t n) {
    return refuse() ? nullptr : std::realloc(p, n);
}
char *failingStrdup(const char *s) {
    if (refuse()) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(std::malloc(n));
    if (d != nullptr) std::memcpy(d, s, n);
    return d;
}

void arm(long nth, bool persistent) {
    gLeft = nth;
    gPersistent = persistent;
    gRefused = false;
}
void disarm() {
    gLeft = 0;
    gPersistent = false;
}

std::string take(xmlChar *mem, int len) {
    std::string s;
    if (mem != nullptr && len >= 0)
        s.assign(reinterpret_cast<char *>(mem), static_cast<size_t>(len));
    xmlFree(mem);
    return s;
}

// What one pass over the document gives; under a refusal each part either
// failed or is what a pass without one gave.
struct Outcome {
    bool dumped = false;
    std::string dump;
    bool canonical = false;
    std::string c14n;
    int valid = 0;
};

Outcome pass(xmlDocPtr doc, const char *encoding, int mode) {
    Outcome o;
    xmlChar *mem = nullptr;
    int len = -1;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &len, encoding, 0);
    o.dumped = mem != nullptr && len >= 0;
    o.dump = take(mem, len);
    mem = nullptr;
    len = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &mem);
    o.canonical = mem != nullptr && len >= 0;
    o.c14n = take(mem, len);
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    if (v != nullptr) {
        v->error = fuzzxml::silence;
        v->warning = fuzzxml::silence;
        o.valid = xmlValidateDocument(v, doc);
        xmlFreeValidCtxt(v);
    }
    static std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) xmlDebugDumpDocument(sink, doc);
    return o;
}

const char *const kEncodings[] = {nullptr, "UTF-8", "ISO-8859-1", "UTF-16", "US-ASCII"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool installed = [] {
        fuzzxml::setUp();
        return xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup) == 0;
    }();
    if (!installed || size < 3 || size > 1 << 20) return 0;
    // Two bytes pick the allocation to refuse and how; the rest is the document.
    long nth = 1 + ((data[0] | data[1] << 8) & 0x7FFF) % 3000;
    bool persistent = (data[1] & 0x80) != 0;
    const char *encoding = kEncodings[data[0] % 5];
    int mode = data[0] % 3 == 0   ? XML_C14N_1_0
               : data[0] % 3 == 1 ? XML_C14N_EXCLUSIVE_1_0
                                  : XML_C14N_1_1;
    const char *doctext = reinterpret_cast<const char *>(data + 2);
    int options = fuzzxml::optionsFrom(data + 2, size - 2) & ~XML_PARSE_DTDVALID;

    // The parse is left alone: its own refusals are the parser target's
    // matter, and the document is the same for both passes.
    xmlDocPtr doc =
        xmlReadMemory(doctext, static_cast<int>(size - 2), "fuzz.xml", nullptr, options);
    if (doc == nullptr) return 0;
    Outcome clean = pass(doc, encoding, mode);
    arm(nth, persistent);
    Outcome hurt = pass(doc, encoding, mode);
    disarm();
    if (hurt.dumped && (!clean.dumped || hurt.dump != clean.dump)) std::abort();
    if (hurt.canonical && (!clean.canonical || hurt.c14n != clean.c14n)) std::abort();
    if (hurt.valid != 0 && clean.valid == 0) std::abort();
    // The document must still be whole: a third pass sees what the first did.
    Outcome after = pass(doc, encoding, mode);
    if (after.dump != clean.dump || after.c14n != clean.c14n || after.valid != clean.valid)
        std::abort();
    xmlFreeDoc(doc);
    return 0;
}
