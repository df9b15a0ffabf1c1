// tessel: hash tables keyed by up to three strings. Scans visit entries in
// insertion order, so dumps and declarations come out in document order.
#ifndef TESSEL_HASH_H
#define TESSEL_HASH_H

#include <tessel/dict.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlHashTable xmlHashTable;
typedef xmlHashTable *xmlHashTablePtr;

// Frees one payload when the table is freed or an entry removed.
typedef void (*xmlHashDeallocator)(void *payload, const xmlChar *name);
// A copy of a payload for xmlHashCopy.
typedef void *(*xmlHashCopier)(void *payload, const xmlChar *name);
typedef void (*xmlHashScanner)(void *payload, void *data, const xmlChar *name);
typedef void (*xmlHashScannerFull)(void *payload, void *data, const xmlChar *name,
                                   const xmlChar *name2, const xmlChar *name3);

// A new table (size is a hint), or null. With a dictionary, keys are interned in it.
xmlHashTablePtr xmlHashCreate(int size);
xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict);
// Frees the table, calling f on each payload when f is non-null.
void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator f);
// Adds an entry; 0 on success, -1 if the key exists already or on failure.
int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata);
int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     void *userdata);
int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3, void *userdata);
// Adds or replaces (calling f on the old payload); 0 on success, -1 on failure.
int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata,
                       xmlHashDeallocator f);
int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        void *userdata, xmlHashDeallocator f);
int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, void *userdata, xmlHashDeallocator f);
// The payload for a key, or null.
void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name);
void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2);
void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3);
// The payload for prefix:name keys, comparing the qualified forms.
void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name);
void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                      const xmlChar *prefix2, const xmlChar *name2);
// Removes an entry (calling f on its payload); 0 on success, -1 if absent.
int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name, xmlHashDeallocator f);
int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        xmlHashDeallocator f);
int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, xmlHashDeallocator f);
// Number of entries, -1 on null.
int xmlHashSize(xmlHashTablePtr table);
// Visits every entry in insertion order. f may remove the entry it is given.
void xmlHashScan(xmlHashTablePtr table, xmlHashScanner f, void *data);
void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull f, void *data);
// A copy of the table with each payload copied by f, or null.
xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier f);
// The deallocator that frees a payload with xmlFree.
void xmlHashDefaultDeallocator(void *payload, const xmlChar *name);

#ifdef __cplusplus
}
#endif
#endif
