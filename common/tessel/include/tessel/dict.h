// tessel: the name dictionary. Interned strings live as long as the dictionary
// and compare equal exactly when their pointers are equal.
#ifndef TESSEL_DICT_H
#define TESSEL_DICT_H

#include <stddef.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;

// A new empty dictionary with reference count 1, or null.
xmlDictPtr xmlDictCreate(void);
// A new dictionary that looks names up in sub first (sub gains a reference).
xmlDictPtr xmlDictCreateSub(xmlDictPtr sub);
// Adds a reference; 0 on success, -1 on null.
int xmlDictReference(xmlDictPtr dict);
// Drops a reference; frees the dictionary and its strings on the last one.
void xmlDictFree(xmlDictPtr dict);
// The interned copy of the first len bytes of name (len < 0: to the NUL), or null.
const xmlChar *xmlDictLookup(xmlDictPtr dict, const xmlChar *name, int len);
// The interned copy if present, else null; never adds.
const xmlChar *xmlDictExists(xmlDictPtr dict, const xmlChar *name, int len);
// The interned form of prefix:name (name alone when prefix is null).
const xmlChar *xmlDictQLookup(xmlDictPtr dict, const xmlChar *prefix, const xmlChar *name);
// 1 when str is a string owned by dict (or its sub-dictionary), 0 if not, -1 on null.
int xmlDictOwns(xmlDictPtr dict, const xmlChar *str);
// Number of strings interned, -1 on null.
int xmlDictSize(xmlDictPtr dict);
// Sets a limit on the bytes the dictionary may hold (0: none); returns the old one.
size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit);
// Bytes of string storage the dictionary holds.
size_t xmlDictGetUsage(xmlDictPtr dict);

#ifdef __cplusplus
}
#endif
#endif
