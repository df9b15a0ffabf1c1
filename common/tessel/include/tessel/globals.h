// tessel: library-wide defaults. Each acts on every parser context and tree
// made after it is changed.
#ifndef TESSEL_GLOBALS_H
#define TESSEL_GLOBALS_H

#ifdef __cplusplus
extern "C" {
#endif

// Warnings emitted by new parser contexts (1 by default).
int *__xmlGetWarningsDefaultValue(void);
// Entity debugging (0 by default).
int *__xmlParserDebugEntities(void);
// Loading of external DTDs by new contexts: bit 2 load, bit 4 default
// attributes, bit 1 detect IDs (0 by default).
int *__xmlLoadExtDtdDefaultValue(void);
// Validation while parsing by new contexts (0 by default).
int *__xmlDoValidityCheckingDefaultValue(void);
// Indentation used when formatting output ("  " by default). The library does
// not copy or free the text it points to.
const char **__xmlTreeIndentString(void);
// Indentation of formatted output on (1, default) or off.
int *__xmlIndentTreeOutput(void);
// Empty elements written as start and end tag instead of <a/> (0 by default).
int *__xmlSaveNoEmptyTags(void);

// Setters returning the previous value.
int xmlPedanticParserDefault(int val);
// Keep blank text nodes (1, the default) or drop ignorable ones (0).
int xmlKeepBlanksDefault(int val);
// Replace entity references by their content (1) or keep them (0, the default).
int xmlSubstituteEntitiesDefault(int val);
// Record line numbers in new nodes (1) or not (0).
int xmlLineNumbersDefault(int val);
// SAX version for new contexts: 1 or 2 (default 2); returns the previous one,
// -1 for anything else.
int xmlSAXDefaultVersion(int version);

// Reads of the plain defaults (for the parser's context set-up).
int xmlGetPedanticDefault(void);
// The blank-text default.
int xmlGetKeepBlanksDefault(void);
// The entity-substitution default.
int xmlGetSubstituteEntitiesDefault(void);
// The line-number default.
int xmlGetLineNumbersDefault(void);
// The SAX version new contexts get.
int xmlGetSAXDefaultVersion(void);

// Compression level for files the library saves: 0 (none) to 9.
void xmlSetCompressMode(int mode);
// The current compression level.
int xmlGetCompressMode(void);

// Library start and end. xmlInitParser is called by every entry point that
// needs it; xmlCleanupParser frees every process-wide table (catalogs,
// encoding aliases, ...). Both may be called more than once.
void xmlInitParser(void);
// Frees every process-wide table; the library builds them again when next needed.
void xmlCleanupParser(void);

// Module clean-up hooks run by xmlCleanupParser, in reverse order of
// registration. Modules register their own at first use.
typedef void (*xmlCleanupHook)(void);
// Registers a hook; 0 on success, -1 when memory runs out.
int xmlRegisterCleanupHook(xmlCleanupHook hook);

#ifdef __cplusplus
}
#endif
#endif
