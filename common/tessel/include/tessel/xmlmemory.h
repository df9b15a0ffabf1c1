// tessel: the replaceable memory functions and the counting debug allocator.
#ifndef TESSEL_XMLMEMORY_H
#define TESSEL_XMLMEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*xmlFreeFunc)(void *mem);
typedef void *(*xmlMallocFunc)(size_t size);
typedef void *(*xmlReallocFunc)(void *mem, size_t size);
typedef char *(*xmlStrdupFunc)(const char *str);

// The installed memory functions. Every allocation the library makes goes
// through these; a null result is a failed allocation.
extern xmlFreeFunc xmlFree;
extern xmlMallocFunc xmlMalloc;
extern xmlMallocFunc xmlMallocAtomic;
extern xmlReallocFunc xmlRealloc;
extern xmlStrdupFunc xmlMemStrdup;

// Installs the four functions (all must be non-null); 0 on success, -1 otherwise.
int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc, xmlReallocFunc reallocFunc,
                xmlStrdupFunc strdupFunc);
// Reads back the installed functions; any argument may be null.
int xmlMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc, xmlReallocFunc *reallocFunc,
              xmlStrdupFunc *strdupFunc);

// The counting debug allocator. Each block carries a header with its size;
// totals are exact. xmlMemFree of a block not from xmlMemMalloc is reported.
void *xmlMemMalloc(size_t size);
// Resizes a block of the debug allocator (null: a new block); null on failure, the block then
// untouched.
void *xmlMemRealloc(void *ptr, size_t size);
// Frees a block of the debug allocator (null is ignored).
void xmlMemFree(void *ptr);
// A copy of str in a block of the debug allocator, or null.
char *xmlMemoryStrdup(const char *str);
// Size of a live block of the debug allocator, 0 for null or any other pointer.
size_t xmlMemSize(void *ptr);
// Bytes currently held through the debug allocator (a block just returned counts).
int xmlMemUsed(void);
// Number of blocks currently held through the debug allocator.
int xmlMemBlocks(void);
// Largest value xmlMemUsed has reached.
int xmlMemMaxUsed(void);
// Writes a short report of blocks still held to standard error, only when the
// debug allocator was used and something is still held.
void xmlMemoryDump(void);
// Sets up the library's memory subsystem; does nothing more than return 0 here.
int xmlInitMemory(void);
// Counterpart of xmlInitMemory; nothing to release.
void xmlCleanupMemory(void);

#ifdef __cplusplus
}
#endif
#endif
