// tessel: the replaceable memory functions and the counting debug allocator.
#ifndef TESSEL_XMLMEMORY_H
#define TESSEL_XMLMEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Releases a block (null must be accepted).
typedef void (*xmlFreeFunc)(void *mem);
// Allocates size bytes; null on failure.
typedef void *(*xmlMallocFunc)(size_t size);
// Resizes a block (null: a new one); null on failure, the block then untouched.
typedef void *(*xmlReallocFunc)(void *mem, size_t size);
// A copy of str in a new block; null on failure.
typedef char *(*xmlStrdupFunc)(const char *str);

// The installed memory functions. Every allocation the library makes goes
// through these; a null result is a failed allocation.
// Frees what xmlMalloc, xmlRealloc, xmlMemStrdup and every library call documented as
// returning a new string or block allocated.
extern xmlFreeFunc xmlFree;
// Allocates; null when memory ran out.
extern xmlMallocFunc xmlMalloc;
// The same, for blocks that hold no pointers (xmlMemSetup installs its malloc here too).
extern xmlMallocFunc xmlMallocAtomic;
// Resizes a block from xmlMalloc; null on failure, the block then untouched.
extern xmlReallocFunc xmlRealloc;
// A copy of a C string in a block freed with xmlFree; null on failure.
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
