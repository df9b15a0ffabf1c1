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
// Called by xmlHashScan with each payload, the caller's data and the entry's first key.
typedef void (*xmlHashScanner)(void *payload, void *data, const xmlChar *name);
// Called by xmlHashScanFull with each payload, data and all three keys (unused ones null).
typedef void (*xmlHashScannerFull)(void *payload, void *data, const xmlChar *name,
                                   const xmlChar *name2, const xmlChar *name3);

// A new table (size is a hint) the caller frees with xmlHashFree, or null. Keys are copied.
xmlHashTablePtr xmlHashCreate(int size);
// The same, keys interned in dict (the table holds a reference to it).
xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict);
// Frees the table, calling f on each payload when f is non-null.
void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator f);
// Adds an entry; 0 on success, -1 if the key exists already or on failure.
int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata);
// The same with a two-part key (name2 null is a key part of its own).
int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     void *userdata);
// The same with a three-part key.
int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3, void *userdata);
// Adds or replaces (calling f on the old payload); 0 on success, -1 on failure.
int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata,
                       xmlHashDeallocator f);
// The same with a two-part key.
int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        void *userdata, xmlHashDeallocator f);
// The same with a three-part key.
int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, void *userdata, xmlHashDeallocator f);
// The payload for a key, or null.
void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name);
// The payload for a two-part key, or null.
void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2);
// The payload for a three-part key, or null.
void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3);
// The payload for prefix:name keys, comparing the qualified forms.
void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name);
// The same for a two-part key given as (prefix, name) pairs.
void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                      const xmlChar *prefix2, const xmlChar *name2);
// Removes an entry (calling f on its payload); 0 on success, -1 if absent.
int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name, xmlHashDeallocator f);
// The same with a two-part key.
int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        xmlHashDeallocator f);
// The same with a three-part key.
int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, xmlHashDeallocator f);
// Number of entries, -1 on null.
int xmlHashSize(xmlHashTablePtr table);
// Visits every entry in insertion order. f may remove the entry it is given.
void xmlHashScan(xmlHashTablePtr table, xmlHashScanner f, void *data);
// The same, handing the scanner all three keys. Entries added during the scan are not visited.
void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull f, void *data);
// A copy of the table with each payload copied by f, or null.
xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier f);
// The deallocator that frees a payload with xmlFree.
void xmlHashDefaultDeallocator(void *payload, const xmlChar *name);

#ifdef __cplusplus
}
#endif
#endif
