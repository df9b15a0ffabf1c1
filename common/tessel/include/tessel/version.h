// tessel: library version and feature queries.
#ifndef TESSEL_VERSION_H
#define TESSEL_VERSION_H

#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Version of the interface a program is built against: major*10000 + minor*100 + patch.
#define TESSEL_VERSION 100
// The same as a string, as __xmlParserVersion designates it.
#define TESSEL_VERSION_STRING "100"
// Human-readable dotted form.
#define TESSEL_DOTTED_VERSION "0.1.0"

// Checks that the library linked is compatible with the version a program was
// built against; prints a warning on the generic error channel when it is not.
void xmlCheckVersion(int version);

// Pointer to the library's version string (the same text as TESSEL_VERSION_STRING).
const char *const *__xmlParserVersion(void);

// Feature numbers for xmlHasFeature.
typedef enum {
    XML_WITH_THREAD = 1,
    XML_WITH_TREE = 2,
    XML_WITH_OUTPUT = 3,
    XML_WITH_PUSH = 4,
    XML_WITH_READER = 5,
    XML_WITH_PATTERN = 6,
    XML_WITH_WRITER = 7,
    XML_WITH_SAX1 = 8,
    XML_WITH_FTP = 9,
    XML_WITH_HTTP = 10,
    XML_WITH_VALID = 11,
    XML_WITH_HTML = 12,
    XML_WITH_LEGACY = 13,
    XML_WITH_C14N = 14,
    XML_WITH_CATALOG = 15,
    XML_WITH_XPATH = 16,
    XML_WITH_XPTR = 17,
    XML_WITH_XINCLUDE = 18,
    XML_WITH_ICONV = 19,
    XML_WITH_ISO8859X = 20,
    XML_WITH_UNICODE = 21,
    XML_WITH_REGEXP = 22,
    XML_WITH_AUTOMATA = 23,
    XML_WITH_EXPR = 24,
    XML_WITH_SCHEMAS = 25,
    XML_WITH_SCHEMATRON = 26,
    XML_WITH_MODULES = 27,
    XML_WITH_DEBUG = 28,
    XML_WITH_DEBUG_MEM = 29,
    XML_WITH_DEBUG_RUN = 30,
    XML_WITH_ZLIB = 31,
    XML_WITH_ICU = 32,
    XML_WITH_LZMA = 33,
    XML_WITH_NONE = 99999
} xmlFeature;

// Non-zero when the library has the feature and it works in this build.
int xmlHasFeature(xmlFeature feature);

#ifdef __cplusplus
}
#endif
#endif
