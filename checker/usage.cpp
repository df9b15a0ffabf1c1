// docprobe: the usage text and the version report.
#include <tessel/version.h>

#include <cstdio>

#include "docprobe.h"

namespace {

// The default XML catalog named by the usage text.
constexpr const char *defaultXmlCatalog = "file:///etc/xml/catalog";

// Usage lines in print order. Line 1 takes the program name and line 52 the
// default XML catalog; the two project lines close the text.
const char *const usageLines[] = {
    "Usage : %s [options] XMLfiles ...\n",
    "\tParse the XML files and output the result of the parsing\n",
    "\t--version : display the version of the XML library used\n",
    "\t--debug : dump a debug tree of the in-memory document\n",
    "\t--shell : run a navigating shell\n",
    "\t--debugent : debug the entities defined in the document\n",
    "\t--copy : used to test the internal copy implementation\n",
    "\t--recover : output what was parsable on broken XML documents\n",
    "\t--huge : remove any internal arbitrary parser limits\n",
    "\t--noent : substitute entity references by their value\n",
    "\t--noenc : ignore any encoding specified inside the document\n",
    "\t--noout : don't output the result tree\n",
    "\t--path 'paths': provide a set of paths for resources\n",
    "\t--load-trace : print trace of all external entites loaded\n",
    "\t--nonet : refuse to fetch DTDs or entities over network\n",
    "\t--nocompact : do not generate compact text nodes\n",
    "\t--htmlout : output results as HTML\n",
    "\t--nowrap : do not put HTML doc wrapper\n",
    "\t--valid : validate the document in addition to std well-formed check\n",
    "\t--postvalid : do a posteriori validation, i.e after parsing\n",
    "\t--dtdvalid URL : do a posteriori validation against a given DTD\n",
    "\t--dtdvalidfpi FPI : same but name the DTD with a Public Identifier\n",
    "\t--timing : print some timings\n",
    "\t--output file or -o file: save to a given file\n",
    "\t--repeat : repeat 100 times, for timing or profiling\n",
    "\t--insert : ad-hoc test for valid insertions\n",
    "\t--compress : turn on gzip compression of output\n",
    "\t--html : use the HTML parser\n",
    "\t--xmlout : force to use the XML serializer when using --html\n",
    "\t--nodefdtd : do not default HTML doctype\n",
    "\t--push : use the push mode of the parser\n",
    "\t--pushsmall : use the push mode of the parser using tiny increments\n",
    "\t--memory : parse from memory\n",
    "\t--maxmem nbbytes : limits memory allocation to nbbytes bytes\n",
    "\t--nowarning : do not emit warnings from parser/validator\n",
    "\t--noblanks : drop (ignorable?) blanks spaces\n",
    "\t--nocdata : replace cdata section with text nodes\n",
    "\t--format : reformat/reindent the input\n",
    "\t--encode encoding : output in the given encoding\n",
    "\t--dropdtd : remove the DOCTYPE of the input docs\n",
    "\t--pretty STYLE : pretty-print in a particular style\n",
    "\t                 0 Do not pretty print\n",
    "\t                 1 Format the XML content, as --format\n",
    "\t                 2 Add whitespace inside tags, preserving content\n",
    "\t--c14n : save in W3C canonical format v1.0 (with comments)\n",
    "\t--c14n11 : save in W3C canonical format v1.1 (with comments)\n",
    "\t--exc-c14n : save in W3C exclusive canonical format (with comments)\n",
    "\t--nsclean : remove redundant namespace declarations\n",
    "\t--testIO : test user I/O support\n",
    "\t--catalogs : use SGML catalogs from $SGML_CATALOG_FILES\n",
    "\t             otherwise XML Catalogs starting from \n",
    "\t         %s are activated by default\n",
    "\t--nocatalogs: deactivate all catalogs\n",
    "\t--auto : generate a small doc on the fly\n",
    "\t--xinclude : do XInclude processing\n",
    "\t--noxincludenode : same but do not generate XInclude nodes\n",
    "\t--nofixup-base-uris : do not fixup xml:base uris\n",
    "\t--loaddtd : fetch external DTD\n",
    "\t--dtdattr : loaddtd + populate the tree with inherited attributes \n",
    "\t--stream : use the streaming interface to process very large files\n",
    "\t--walker : create a reader and walk though the resulting doc\n",
    "\t--pattern pattern_value : test the pattern support\n",
    "\t--chkregister : verify the node registration code\n",
    "\t--relaxng schema : do RelaxNG validation against the schema\n",
    "\t--schema schema : do validation against the WXS schema\n",
    "\t--schematron schema : do validation against a schematron\n",
    "\t--sax1: use the old SAX1 interfaces for processing\n",
    "\t--sax: do not build a tree but work just at the SAX level\n",
    "\t--oldxml10: use XML-1.0 parsing rules before the 5th edition\n",
    "\t--xpath expr: evaluate the XPath expression, imply --noout\n",
    "\nTessel project home page: https://tessel.dev/\n",
    "To report bugs or get some help check: https://tessel.dev/bugs\n",
};

// The count ties the table to the two indexes below: adding or removing a usage line stops the
// build here until the number is changed, which is the moment to recheck catalogLine. Moving a
// line keeps the count at 72, so a reordering passes this check and the indexes must then be
// checked by hand.
static_assert(sizeof(usageLines) / sizeof(usageLines[0]) == 72, "the usage text has 72 lines");

constexpr int programNameLine = 0;
// Entry 51 is the 52nd string, the last of the three --catalogs lines. With a stale value that
// string would go through fputs and show a bare %s to the user.
constexpr int catalogLine = 51;

// Pairs a library feature code with the text printed when the library has it, so reporting another
// feature takes only a new table row.
struct FeatureWord {
    xmlFeature feature;
    // Ends with a space, which is the only separator between the words in the report.
    const char *word;
};

// Features in report order; XML_WITH_ICU has no word.
const FeatureWord featureWords[] = {
    {XML_WITH_THREAD, "Threads "},
    {XML_WITH_TREE, "Tree "},
    {XML_WITH_OUTPUT, "Output "},
    {XML_WITH_PUSH, "Push "},
    {XML_WITH_READER, "Reader "},
    {XML_WITH_PATTERN, "Patterns "},
    {XML_WITH_WRITER, "Writer "},
    {XML_WITH_SAX1, "SAXv1 "},
    {XML_WITH_FTP, "FTP "},
    {XML_WITH_HTTP, "HTTP "},
    {XML_WITH_VALID, "DTDValid "},
    {XML_WITH_HTML, "HTML "},
    {XML_WITH_LEGACY, "Legacy "},
    {XML_WITH_C14N, "C14N "},
    {XML_WITH_CATALOG, "Catalog "},
    {XML_WITH_XPATH, "XPath "},
    {XML_WITH_XPTR, "XPointer "},
    {XML_WITH_XINCLUDE, "XInclude "},
    {XML_WITH_ICONV, "Iconv "},
    {XML_WITH_ISO8859X, "ISO8859X "},
    {XML_WITH_UNICODE, "Unicode "},
    {XML_WITH_REGEXP, "Regexps "},
    {XML_WITH_AUTOMATA, "Automata "},
    {XML_WITH_EXPR, "Expr "},
    {XML_WITH_SCHEMAS, "Schemas "},
    {XML_WITH_SCHEMATRON, "Schematron "},
    {XML_WITH_MODULES, "Modules "},
    {XML_WITH_DEBUG, "Debug "},
    {XML_WITH_DEBUG_MEM, "MemDebug "},
    {XML_WITH_DEBUG_RUN, "RunDebug "},
    {XML_WITH_ZLIB, "Zlib "},
    {XML_WITH_LZMA, "Lzma "},
};

}  // namespace

// Prints the table to standard output and returns; ending the run is left to the caller. name
// fills the %s of the first line, so it must be a valid string.
void usage(const char *name) {
    int line = 0;
    // The range loop gives the text but not its position, so line counts along with it and has to
    // advance once for each entry, whichever branch printed it.
    for (const char *text : usageLines) {
        if (line == programNameLine) {
            // The table entry itself is the format here, so it must hold exactly one %s and no
            // other conversion.
            std::printf(text, name);
        } else if (line == catalogLine) {
            std::printf(text, defaultXmlCatalog);
        } else {
            // The other lines are written verbatim, so a percent sign in an option's help would
            // print as itself. fputs adds no newline, which is why each table entry carries its
            // own.
            std::fputs(text, stdout);
        }
        line++;
    }
}

// Writes to standard error, unlike usage, so the report stays out of anything sent to standard
// output.
void showVersion(const char *name) {
    // The result is a pointer to a string pointer, so either level could be null; both are tested
    // before the string is used, and an empty version is printed in place of a null one.
    const char *const *version = __xmlParserVersion();
    std::fprintf(stderr, "%s: using tessel version %s\n", name,
                 (version != nullptr && *version != nullptr) ? *version : "");
    std::fprintf(stderr, "   compiled with: ");
    // Table order decides the order of the words. If the library had only threads, the tree and
    // XPath, the line would read "compiled with: Threads Tree XPath" with a trailing space.
    for (const FeatureWord &row : featureWords) {
        if (xmlHasFeature(row.feature)) std::fputs(row.word, stderr);
    }
    std::fprintf(stderr, "\n");
}
