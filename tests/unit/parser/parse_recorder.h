// A handler table that records every parser event as one line of text, for the parser's tests.
#ifndef TESSEL_TESTS_PARSE_RECORDER_H
#define TESSEL_TESTS_PARSE_RECORDER_H

#include <tessel/parser.h>
#include <tessel/sax2.h>

#include <string>

namespace parsetest {

// Events of one parse, one per line; diagnostics as "error(CODE line:col) MESSAGE".
struct Recorder {
    std::string events;
    int errors = 0;
};

// A SAX2 table (or SAX1 when sax1 is set) whose handlers append to the
// Recorder passed as user data. Entities are looked up in a document the
// recorder keeps through the default tree handlers when withEntities is set.
xmlSAXHandler recorderTable(bool sax1);

// Parses text in memory with the table; returns the recorded events.
std::string recordMemory(const std::string &text, int options, bool sax1 = false);
// Pushes text in chunks of the given size.
std::string recordPush(const std::string &text, int options, size_t chunk, bool sax1 = false);

}  // namespace parsetest

#endif
