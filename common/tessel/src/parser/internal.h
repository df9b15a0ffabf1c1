// Parser internals shared by the grammar, the tree builder (sax2*.cpp) and
// the modules that plug into parsing later (validator, catalogs).
#ifndef TESSEL_SRC_PARSER_INTERNAL_H
#define TESSEL_SRC_PARSER_INTERNAL_H

#include <tessel/error.h>
#include <tessel/parser.h>

namespace tessel::parser {

// Bits of ctxt->loadsubset: the external subset is read (DTDLOAD), and the
// attributes a DTD defaults are added to the start tags (DTDATTR). The
// reader clears them to choose what it loads.
constexpr int kLoadExternalSubset = 2;
constexpr int kLoadCompleteAttrs = 4;

// Line of the start of the markup being reported (the '<' of a start tag,
// the first character of a text run). The tree builder stores it in
// node->line when ctxt->linenumbers is set.
int eventLine(xmlParserCtxtPtr ctxt);
// Column (1-based, in characters) matching eventLine.
int eventColumn(xmlParserCtxtPtr ctxt);
// Column of the current input's position (what a locator reports); also
// brings ctxt->input->col up to date.
int currentColumn(xmlParserCtxtPtr ctxt);

// For tests: the steps the parser's searches took so far on this thread
// (see countSteps in state.h).
unsigned long long searchSteps();

// For tests: with true, parses started afterwards take the general path for
// every construct, so that a test can check the fast paths give exactly the
// same events and diagnostics.
void setGeneralPathsOnly(bool on);

// True while the parser itself delivers a start-element event (SAX2): the
// element's and attributes' names (local names, prefixes) are then strings
// of ctxt->dict. A handler called by other code gets false.
bool startNamesInterned(xmlParserCtxtPtr ctxt);

// True when the context's handler table is the default tree builder (its
// startElementNs/startElement entries are the xmlSAX2 ones), so the parser
// may rely on ctxt->myDoc/ctxt->node reflecting what it reported.
bool isTreeBuilder(xmlParserCtxtPtr ctxt);

// Raises a diagnostic on the context: records it in ctxt->lastError (and
// the process-wide last error), delivers it through the context's channel
// (sax->serror, else warning/error/fatalError, else the generic channel)
// honouring NOERROR/NOWARNING, and updates the context state:
//   - XML_FROM_VALID errors clear ctxt->valid;
//   - XML_FROM_PARSER/XML_FROM_NAMESPACE errors and fatal errors clear
//     ctxt->wellFormed; a fatal error also stops content events
//     (disableSAX = 1) unless recovering;
//   - XML_ERR_NO_MEMORY always stops the parse.
// The format is printf-style; the message carries no trailing newline.
void reportError(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *fmt,
                 ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
// Reports an allocation failure on the context (fatal, stops the parse).
void reportOutOfMemory(xmlParserCtxtPtr ctxt);

// The declared type of attribute attrQName on element elemQName (both
// qualified names as written, e.g. "x:id"), from the parser's own
// attribute-declaration table; 0 when undeclared. The parser keeps this
// table whether or not the handlers store declarations.
int attributeType(xmlParserCtxtPtr ctxt, const xmlChar *elemQName, const xmlChar *attrQName);
// The same for names known to be strings of ctxt->dict (no lookup first).
int attributeTypeInterned(xmlParserCtxtPtr ctxt, const xmlChar *elemQName,
                          const xmlChar *attrQName);

// Attribute values handed to startElementNs / startElement:
//   - ctxt->replaceEntities != 0: fully expanded and normalised; any '&' in
//     the value is a literal ampersand.
//   - ctxt->replaceEntities == 0: every '&' in the value is markup. A
//     reference to a declared, non-predefined general entity is left as
//     written ("&name;"); character references and predefined entities are
//     expanded, except that a resulting literal '&' is written "&#38;" (and
//     a literal '<' from &#60; stays '<'). So a value containing no '&' is
//     plain text, and one containing '&' can be split with
//     xmlStringLenGetNodeList into text and entity-reference nodes.
// Defaulted attributes (the last nb_defaulted) follow the same rule.

// Delivers a validity message (already formatted) located at the start of
// the markup being reported: the '<' of the tag, the first character of a
// text run. An error clears ctxt->valid.
void reportValidity(xmlParserCtxtPtr ctxt, int code, xmlErrorLevel level, const char *msg);

// What the validator is told about content while a validating parse builds
// a tree (see Hooks::validateText).
enum class TextKind { Blank, Data, CData };

// Hooks filled by modules built after the parser. Null until set; setting
// one to null removes it.
struct Hooks {
    // Validates the document just parsed when ctxt->validate is on (called
    // once, after endDocument, when ctxt->myDoc is set). When the elements
    // were validated while parsing (elementsDone) only the document-level
    // checks are left; otherwise the whole tree is validated. Returns 1
    // valid, 0 invalid; the hook reports its own messages through
    // ctxt->vctxt. While no validator is installed a validating parse
    // reports that validation is unavailable and leaves ctxt->valid at 0.
    int (*validateDocument)(xmlParserCtxtPtr ctxt, xmlDocPtr doc, bool elementsDone);
    // Element-by-element validation while a tree is built: a start tag
    // (elem is the node just built), content of the open element, an end
    // tag, and a reference whose entity content (ent->children) stands in
    // the open element without being parsed again. entityContent(true/false)
    // brackets the one parse of an entity's content for its children, whose
    // top level belongs to no element yet.
    void (*validateStart)(xmlParserCtxtPtr ctxt, xmlNodePtr elem, const xmlChar *qname);
    void (*validateText)(xmlParserCtxtPtr ctxt, TextKind kind);
    void (*validateEnd)(xmlParserCtxtPtr ctxt, const xmlChar *qname);
    void (*validateReference)(xmlParserCtxtPtr ctxt, xmlEntityPtr ent);
    void (*validateEntityContent)(xmlParserCtxtPtr ctxt, bool begin);
    // Frees what the validator keeps in ctxt->vctxt.impl (a parse that
    // stopped before its end, a context reset or freed).
    void (*releaseValidation)(xmlValidCtxtPtr vctxt);
    // Maps a (system URL, public ID) pair to the URL to load, e.g. through
    // catalogs; returns a new string (xmlFree) or null for "no mapping".
    // Called by the default entity loaders before opening anything.
    xmlChar *(*resolveResource)(xmlParserCtxtPtr ctxt, const char *URL, const char *ID);
    // Processes the inclusions of a document just read with
    // XML_PARSE_XINCLUDE among its options; reports its own messages.
    void (*processInclusions)(xmlParserCtxtPtr ctxt, xmlDocPtr doc);
};
Hooks &hooks();

// Name characters, with XML 1.0's older (before the fifth edition) classes
// when old10 is set; the regular-expression escapes \i and \c use them too.
bool isNameStartCp(int c, bool old10);
bool isNameCp(int c, bool old10);

// Sets up a parser context in place over sax (null: the default handlers);
// the HTML parser builds its contexts on it. -1 when memory ran out.
int initContext(xmlParserCtxtPtr ctxt, const xmlSAXHandler *sax, void *userData);

}  // namespace tessel::parser

#endif
