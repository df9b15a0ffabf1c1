// Fuzz target: the streaming reader over memory with random properties, checked against the walk of
// the same bytes' tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>

#include "fuzz_common.h"

namespace {

// Reads to the end, touching every query and some of the content calls.
std::string readAll(xmlTextReaderPtr r, int *ret, uint32_t pick) {
    std::string trace;
    long count = 0;
    while ((*ret = xmlTextReaderRead(r)) == 1 && count++ < 1000000) {
        const xmlChar *name = xmlTextReaderConstName(r);
        const xmlChar *value = xmlTextReaderConstValue(r);
        trace += std::to_string(xmlTextReaderDepth(r)) + " " +
                 std::to_string(xmlTextReaderNodeType(r)) + " " +
                 (name ? reinterpret_cast<const char *>(name) : "--") + " " +
                 std::to_string(xmlTextReaderIsEmptyElement(r)) +
                 (value ? reinterpret_cast<const char *>(value) : "") + "\n";
        xmlTextReaderConstLocalName(r);
        xmlTextReaderConstNamespaceUri(r);
        xmlTextReaderConstPrefix(r);
        if ((pick >> (count % 29)) & 1) {
            while (xmlTextReaderMoveToNextAttribute(r) == 1) xmlTextReaderConstValue(r);
            xmlTextReaderMoveToElement(r);
        }
        if (count % 7 == static_cast<long>(pick % 7)) xmlFree(xmlTextReaderReadOuterXml(r));
        if (count % 11 == static_cast<long>(pick % 11)) xmlFree(xmlTextReaderReadString(r));
    }
    return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 20) return 0;
    int options = fuzzxml::optionsFrom(data, size) & ~XML_PARSE_RECOVER;
    uint32_t pick = static_cast<uint32_t>(options) * 2246822519u + static_cast<uint32_t>(size);
    const char *text = reinterpret_cast<const char *>(data);
    xmlTextReaderPtr r =
        xmlReaderForMemory(text, static_cast<int>(size), "fuzz.xml", nullptr, options);
    if (r == nullptr) return 0;
    // Random property settings, each on or off; the tree parse below gets
    // the same settings as option bits.
    static const int kBits[] = {0, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR, XML_PARSE_DTDVALID,
                                XML_PARSE_NOENT};
    int effective = options;
    for (int prop = XML_PARSER_LOADDTD; prop <= XML_PARSER_SUBST_ENTITIES; prop++) {
        bool on = (pick >> prop) & 1;
        xmlTextReaderSetParserProp(r, prop, on ? 1 : 0);
        effective = on ? (effective | kBits[prop]) : (effective & ~kBits[prop]);
    }
    int sret = 0;
    std::string streamed = readAll(r, &sret, pick);
    xmlTextReaderIsValid(r);
    xmlFreeTextReader(r);

    // A document the tree parse accepts walks to the same trace.
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(size), "fuzz.xml", nullptr, effective);
    if (doc != nullptr) {
        xmlTextReaderPtr w = xmlReaderWalker(doc);
        int wret = 0;
        std::string walked = w ? readAll(w, &wret, pick) : std::string();
        xmlFreeTextReader(w);
        if (sret == 0 && wret == 0 && walked != streamed) std::abort();
        xmlFreeDoc(doc);
    }
    return 0;
}
