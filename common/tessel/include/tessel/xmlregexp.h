// tessel: XML Schema regular expressions, compiled to automata and matched in
// time linear in the input (no backtracking), and push-style execution of the
// symbol automata that <tessel/xmlautomata.h> builds.
#ifndef TESSEL_XMLREGEXP_H
#define TESSEL_XMLREGEXP_H

#include <tessel/error.h>
#include <tessel/xmlstring.h>

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Regexp module codes (range 1300-1349), in the XML_FROM_REGEXP domain.
enum {
    XML_REGEXP_COMPILE_ERROR = 1300,  // the pattern is not a regular expression
    XML_REGEXP_TOO_LARGE = 1301,      // the compiled automaton would pass the size limit
    XML_REGEXP_EXEC_LIMIT = 1302      // the run would pass the size limit for this input
};

// Limits. A counted repetition is expanded into automaton states; the whole
// expansion may hold at most XML_REGEXP_MAX_STATES positions. Repetitions
// whose bounds pass that are kept symbolic and expanded per input, with each
// bound cut to what the input's length can reach, under the same limit; a
// pattern too big even with every bound cut to one is refused at compile time
// (XML_REGEXP_TOO_LARGE).
#define XML_REGEXP_MAX_STATES 200000
// Patterns may nest groups and classes at most this deep.
#define XML_REGEXP_MAX_DEPTH 200

// A compiled regular expression or symbol automaton. Opaque.
typedef struct _xmlRegexp xmlRegexp;
typedef xmlRegexp *xmlRegexpPtr;

// Compiles an XML Schema regular expression (implicitly anchored at both
// ends). Returns the expression, freed with xmlRegFreeRegexp, or null when
// the pattern is refused or memory runs out; the reason, with the character
// position in the pattern, goes to the generic error channel (XML_FROM_REGEXP).
xmlRegexpPtr xmlRegexpCompile(const xmlChar *regexp);

// Like xmlRegexpCompile over `len` bytes of UTF-8, reporting nothing. On
// failure *message (when message is not null) receives a new string freed
// with xmlFree ("at position 3: ..."), *position (when not null) the 0-based
// character position of the fault, and *code the module code
// (XML_REGEXP_COMPILE_ERROR, XML_REGEXP_TOO_LARGE or XML_ERR_NO_MEMORY).
xmlRegexpPtr xmlRegexpCompileEx(const xmlChar *regexp, size_t len, char **message, int *position,
                                int *code);

// Matches the whole of the NUL-terminated UTF-8 string `value`. Returns 1
// when it matches, 0 when it does not, -1 on a bad argument, bad UTF-8, out
// of memory, a symbol automaton (use an exec context for those), or an input
// so long that the pattern's counted repetitions would pass the size limit
// for it (reported as XML_REGEXP_EXEC_LIMIT). An expression caches matcher
// states as it runs: match with one expression from one thread at a time.
int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *value);

// Like xmlRegexpExec over `len` bytes. When steps is not null it receives the
// number of automaton steps the match took (a work counter for tests).
int xmlRegexpExecLen(xmlRegexpPtr comp, const xmlChar *value, size_t len, size_t *steps);

// 1 when the automaton is deterministic (no state has two transitions that
// accept a common symbol and lead to different places), 0 when it is not,
// -1 on a null argument.
int xmlRegexpIsDeterminist(xmlRegexpPtr comp);

// Frees a compiled expression or automaton; null is allowed.
void xmlRegFreeRegexp(xmlRegexpPtr regexp);

// Writes a readable dump of the pattern and its automaton to output.
void xmlRegexpPrint(FILE *output, xmlRegexpPtr regexp);

// ---- push-style execution of symbol automata ----------------------------

// A run over a compiled symbol automaton, fed one symbol at a time. Opaque.
typedef struct _xmlRegExecCtxt xmlRegExecCtxt;
typedef xmlRegExecCtxt *xmlRegExecCtxtPtr;

// Starts a run over an automaton from xmlAutomataCompile; the automaton must
// outlive the run. Returns null on a bad argument (also a character pattern)
// or out of memory. Free with xmlRegFreeExecCtxt.
xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp);

// Frees a run; null is allowed.
void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec);

// Feeds one symbol: a local name and namespace URI (null for no namespace).
// Returns 0 when the symbol is accepted, 1 when it is accepted and the run
// could now end (final), -1 when it is not allowed here (the run then stays
// where it was, so expected-symbol queries describe what was wanted), -2 on a
// bad argument, out of memory or passing the run's configuration limit.
// When data is not null it receives the data pointer of the transition taken
// (null when several transitions with different data are still possible).
int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar *name, const xmlChar *ns,
                          void **data);

// Same as xmlRegExecPushString2 with no namespace.
int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar *name, void **data);

// 1 when the run may end here (the input so far is accepted), 0 when more
// symbols are needed, -1 on a null argument.
int xmlRegExecIsFinal(xmlRegExecCtxtPtr exec);

// Lists the symbols the run would accept next, for messages: fills at most
// max entries of names and nss. names[i] is a local name or "*" for any
// name; nss[i] is its namespace (null for none), "*" for any namespace, or
// "##other" for any namespace other than a wildcard's own and none. Strings
// stay owned by the automaton. Returns the number of entries filled, or -1 on
// a bad argument. *more (when not null) is set to 1 when there were more
// than max.
int xmlRegExecExpected(xmlRegExecCtxtPtr exec, const xmlChar **names, const xmlChar **nss, int max,
                       int *more);

#ifdef __cplusplus
}
#endif
#endif
