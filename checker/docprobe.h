// docprobe: run settings, exit statuses and the functions the checker's files share.
#ifndef DOCPROBE_DOCPROBE_H
#define DOCPROBE_DOCPROBE_H

#include <tessel/parser.h>
#include <tessel/pattern.h>
#include <tessel/xmlreader.h>
#include <tessel/relaxng.h>
#include <tessel/schematron.h>
#include <tessel/xmlschemas.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#include <stddef.h>

// Exit status of a run; the last failure written wins.
enum DocprobeReturnCode {
    DOCPROBE_RETURN_OK = 0,
    DOCPROBE_ERR_UNCLASS = 1,     // a document could not be parsed, or anything unclassified
    DOCPROBE_ERR_DTD = 2,         // a named DTD could not be parsed
    DOCPROBE_ERR_VALID = 3,       // a document does not validate
    DOCPROBE_ERR_RDFILE = 4,      // a document is invalid while parsing with --valid
    DOCPROBE_ERR_SCHEMACOMP = 5,  // a schema does not compile
    DOCPROBE_ERR_OUT = 6,         // a document could not be written
    DOCPROBE_ERR_SCHEMAPAT = 7,   // the pattern does not compile
    DOCPROBE_ERR_RDREGIS = 8,     // node registration count off
    DOCPROBE_ERR_MEM = 9,         // out of memory (the ceiling refused an allocation)
    DOCPROBE_ERR_XPATH = 10       // XPath evaluation failed
};

// Search directories given with --path: at most this many are kept.
constexpr int MAX_PATHS = 64;

// Parse-option bits every run starts with (compact text nodes and the bit
// the library reserves for big line numbers).
constexpr int DOCPROBE_DEFAULT_OPTIONS = 0x410000;

// Run settings: filled by the option scan, read by every stage. Counters are
// only ever tested for non-zero; text settings point into argv.
extern int shell;
extern int debugent;
extern int debug;
extern int maxmem;
extern int copy;
extern int noent;
extern int noout;
extern int nowrap;
extern int format;
extern const char *output;
extern int compress;
extern int valid;
extern int postvalid;
extern const char *dtdvalid;
extern const char *dtdvalidfpi;
extern const char *relaxng;
extern const char *schema;
extern const char *schematron;
extern int repeat;
extern int insert;
extern int html;
extern int xmlout;
extern int htmlout;
extern int push;
extern int pushsize;
extern int memory;
extern int testIO;
extern const char *encoding;
extern int xinclude;
extern int dtdattrs;
extern int loaddtd;
extern int progresult;
extern int timing;
extern int generate;
extern int dropdtd;
extern int catalogs;
extern int nocatalogs;
extern int canonical;
extern int canonical_11;
extern int exc_canonical;
extern int stream;
extern int walker;
extern int chkregister;
extern int nbregister;
extern int sax1;
extern const char *pattern;
extern const char *xpathquery;
extern int options;
extern int sax;
extern xmlChar *paths[MAX_PATHS + 1];
extern int nbpaths;
extern int load_trace;
extern xmlExternalEntityLoader defaultEntityLoader;
// Compiled once for the run by the driver and freed at its end; the
// streaming run and the walk replace patternc per document.
extern xmlSchematronPtr wxschematron;
extern xmlRelaxNGPtr relaxngschemas;
extern xmlSchemaPtr wxschemas;
extern xmlPatternPtr patternc;
extern xmlStreamCtxtPtr patstream;

// Option scan (options.cpp). Returns normally when the run should go on;
// ends the program itself on an empty command line or an unknown option.
// *version is set to 1 when --version was seen.
void scanOptions(int argc, char **argv, int *version);
// True when arg is one of the forms of an option that takes a value; the
// driver's document pass skips such an option together with its value.
bool optionTakesValue(const char *arg);

// Usage text and version report (usage.cpp).
void usage(const char *name);
void showVersion(const char *name);

// Memory ceiling (memlimit.cpp), installed by --maxmem.
void *myMallocFunc(size_t size);
void *myReallocFunc(void *mem, size_t size);
char *myStrdupFunc(const char *str);
void myFreeFunc(void *mem);
void OOM(void);

// Stopwatch (stopwatch.cpp).
void startTimer(void);
void endTimer(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Node registration check (registration.cpp), installed by --chkregister.
void registerNode(xmlNodePtr node);
void deregisterNode(xmlNodePtr node);

// Resource search path and external entity loader (entity_loader.cpp).
void parsePath(const xmlChar *path);
// Releases the search directories once no more documents are read, so that
// the library's report of memory still held at the end does not list them.
void freePaths(void);
xmlParserInputPtr docprobeExternalEntityLoader(const char *URL, const char *ID,
                                               xmlParserCtxtPtr ctxt);

// HTML-formatted reporters (html_report.cpp), installed for --htmlout.
void xmlHTMLError(void *ctx, const char *msg, ...);
void xmlHTMLWarning(void *ctx, const char *msg, ...);
void xmlHTMLValidityError(void *ctx, const char *msg, ...);
void xmlHTMLValidityWarning(void *ctx, const char *msg, ...);

// A printf-style receiver for the library's validity and compilation
// messages: stream is the FILE* they are printed on (standard error), as they
// come, with no HTML formatting whatever --htmlout says.
void printToStream(void *stream, const char *msg, ...) __attribute__((format(printf, 2, 3)));

// The generic error channel: the library's current function and context.
template <typename... Args>
inline void sendGeneric(const char *fmt, Args... args) {
    xmlGenericErrorFunc channel = *__xmlGenericError();
    if (channel != nullptr) channel(*__xmlGenericErrorContext(), fmt, args...);
}

// Parse stage (parse_stage.cpp): reads one document in the input mode the
// settings choose. Returns false when the document is to be dropped silently
// (a memory-mapped file that cannot be mapped); otherwise *doc is the tree, or
// null when none could be built.
bool parseDocument(const char *filename, xmlParserCtxtPtr rectxt, xmlDocPtr *doc);
// Stream callbacks of the test I/O mode; the context is a FILE*.
int myRead(void *f, char *buf, int len);
int myClose(void *f);

// The stages after the parse (tree_stage.cpp, output_stage.cpp,
// validation_stage.cpp). treeStage works on doc in place and returns the tree
// to go on with: a copy under --copy, or null when no copy could be made (the
// original is freed then). validationStage ends by freeing doc.
xmlDocPtr treeStage(const char *filename, xmlDocPtr doc);
void outputStage(xmlDocPtr doc);
void validationStage(const char *filename, xmlDocPtr doc);

// Per-file entry points: the tree pipeline (pipeline.cpp), the SAX-only run
// (sax_run.cpp) and the streaming reader run (stream_run.cpp).
void parseAndPrintFile(const char *filename, xmlParserCtxtPtr rectxt);
void testSAX(const char *filename);
void streamFile(const char *filename);
// The reader walk over a built tree (walker.cpp), which neither changes nor
// frees it.
void walkDoc(xmlDocPtr doc);
// The per-node step of both reader runs (stream_run.cpp): the trace line
// under --debug and the pattern match with its cross-check.
void processNode(xmlTextReaderPtr reader);
// Start and end of the pattern's stream matcher (patstream) for one document.
void startPatternMatching();
void endPatternMatching();

// SAX trace handler tables (sax_trace.cpp): the quiet one with no entries,
// and the SAX1 and SAX2 tables whose handlers trace every event on standard
// output. Static for the whole run; never left in a context that is freed.
extern xmlSAXHandler emptySAXHandlerStruct;
extern xmlSAXHandler debugSAXHandlerStruct;
extern xmlSAXHandler debugSAX2HandlerStruct;
extern xmlSAXHandlerPtr emptySAXHandler;
extern xmlSAXHandlerPtr debugSAXHandler;
extern xmlSAXHandlerPtr debugSAX2Handler;
// Forgets the entities the trace tables saw declared; called before each
// traced parse.
void resetTracedEntities(void);
// True when the traced parse stopped only because the trace tables, which
// keep no entities, could not supply one that the document declares.
bool stoppedOnUntracedEntity(xmlParserCtxtPtr ctxt);

// Stage timing: the pipeline times a stage only when it is asked for and the
// run does not repeat documents (the driver times the repetitions instead).
inline bool stageTimed() {
    return timing != 0 && repeat == 0;
}

#endif
