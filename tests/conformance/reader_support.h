// Reader traces for the conformance runners: one line per node, as docprobe --debug prints it.
#ifndef TESSEL_TEST_CONFORMANCE_READER_SUPPORT_H
#define TESSEL_TEST_CONFORMANCE_READER_SUPPORT_H

#include <tessel/xmlreader.h>

#include <string>

namespace readertest {

// Reads reader to its end, appending a trace line per node to trace.
// Returns the last read's result (0 at a clean end).
inline int traceAll(xmlTextReaderPtr reader, std::string &trace) {
    int ret;
    while ((ret = xmlTextReaderRead(reader)) == 1) {
        const xmlChar *name = xmlTextReaderConstName(reader);
        const xmlChar *value = xmlTextReaderConstValue(reader);
        trace += std::to_string(xmlTextReaderDepth(reader)) + " " +
                 std::to_string(xmlTextReaderNodeType(reader)) + " " +
                 (name ? reinterpret_cast<const char *>(name) : "--") + " " +
                 std::to_string(xmlTextReaderIsEmptyElement(reader)) + " " +
                 std::to_string(xmlTextReaderHasValue(reader));
        if (value != nullptr) trace += " " + std::string(reinterpret_cast<const char *>(value));
        trace += "\n";
    }
    return ret;
}

}  // namespace readertest

#endif
