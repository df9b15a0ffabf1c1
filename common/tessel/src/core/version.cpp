// tessel core: the version check, the version string and the feature table.
#include <tessel/error.h>
#include <tessel/version.h>

namespace {

const char *const kVersionString = TESSEL_VERSION_STRING;

struct FeatureRow {
    xmlFeature feature;
    bool present;
};

// What this build can really do. A row says yes only once the module behind
// it works; flip it in the same change that lands the module.
constexpr FeatureRow kFeatures[] = {
    {XML_WITH_THREAD, false},      // no thread-local state or locking of contexts yet
    {XML_WITH_TREE, true},         // node structures and tree building
    {XML_WITH_OUTPUT, true},       // the serialiser and save contexts
    {XML_WITH_PUSH, true},         // push parsing of XML
    {XML_WITH_READER, true},        // the streaming text reader and the tree walker
    {XML_WITH_PATTERN, true},      // patterns and their stream matcher
    {XML_WITH_WRITER, false},      // no text writer in tessel
    {XML_WITH_SAX1, true},         // the SAX1 event interface
    {XML_WITH_FTP, false},         // no network access by design
    {XML_WITH_HTTP, false},        // no network access by design
    {XML_WITH_VALID, true},        // DTD validation, while and after parsing
    {XML_WITH_HTML, true},         // the HTML parser and serialiser
    {XML_WITH_LEGACY, false},      // no deprecated interfaces
    {XML_WITH_C14N, true},         // canonical XML 1.0, 1.1 and exclusive
    {XML_WITH_CATALOG, true},      // XML and SGML catalogs
    {XML_WITH_XPATH, true},        // XPath 1.0
    {XML_WITH_XPTR, true},         // XPointer for XInclude
    {XML_WITH_XINCLUDE, true},     // XInclude 1.0
    {XML_WITH_ICONV, true},        // other encodings through iconv
    {XML_WITH_ISO8859X, true},     // the ISO-8859 family
    {XML_WITH_UNICODE, false},     // no Unicode character-class tables of their own
    {XML_WITH_REGEXP, true},       // XML Schema regular expressions on automata
    {XML_WITH_AUTOMATA, true},     // symbol automata with counters for content models
    {XML_WITH_EXPR, false},        // no expression engine
    {XML_WITH_SCHEMAS, true},      // RELAX NG and W3C XML Schema 1.0
    {XML_WITH_SCHEMATRON, true},   // Schematron 1.5 and ISO Schematron
    {XML_WITH_MODULES, false},     // no dynamic modules
    {XML_WITH_DEBUG, true},
    {XML_WITH_DEBUG_MEM, true},    // the counting debug allocator
    {XML_WITH_DEBUG_RUN, false},   // no run-time debugging hooks
    {XML_WITH_ZLIB, true},         // gzip input and output through zlib
    {XML_WITH_ICU, false},         // no ICU
    {XML_WITH_LZMA, false},        // no lzma
};

}  // namespace

extern "C" {

void xmlCheckVersion(int version) {
    constexpr int kMajor = TESSEL_VERSION / 10000;
    int major = version / 10000;
    if (major != kMajor) {
        (*__xmlGenericError())(*__xmlGenericErrorContext(),
                               "Fatal: program compiled against tessel %d using tessel %d\n", major,
                               kMajor);
        return;
    }
    if (version > TESSEL_VERSION) {
        (*__xmlGenericError())(*__xmlGenericErrorContext(),
                               "Warning: program compiled against tessel %d using older %d\n",
                               version, TESSEL_VERSION);
    }
}

const char *const *__xmlParserVersion(void) {
    return &kVersionString;
}

int xmlHasFeature(xmlFeature feature) {
    for (const FeatureRow &row : kFeatures)
        if (row.feature == feature) return row.present ? 1 : 0;
    return 0;
}

}  // extern "C"
