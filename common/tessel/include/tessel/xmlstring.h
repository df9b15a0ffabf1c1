// tessel: xmlChar strings (NUL-terminated UTF-8 bytes). Every function accepts
// null pointers and treats them as absent strings.
#ifndef TESSEL_XMLSTRING_H
#define TESSEL_XMLSTRING_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char xmlChar;

// Casts a C string literal to library text.
#define BAD_CAST (xmlChar *)

// A new copy (freed with xmlFree), or null on null input or out of memory.
xmlChar *xmlStrdup(const xmlChar *cur);
// A new copy of the first len bytes, NUL-terminated; null when len < 0.
xmlChar *xmlStrndup(const xmlChar *cur, int len);
// xmlStrdup of a C string.
xmlChar *xmlCharStrdup(const char *cur);
// xmlStrndup of the first len bytes of a C string.
xmlChar *xmlCharStrndup(const char *cur, int len);
// A new string of len bytes starting at byte start; null if out of range.
xmlChar *xmlStrsub(const xmlChar *str, int start, int len);
// Appends add to cur (reallocated with xmlRealloc); returns the new string.
// On failure cur is freed and null returned.
xmlChar *xmlStrcat(xmlChar *cur, const xmlChar *add);
// The same with at most len bytes of add. len < 0 is refused: cur is freed
// and null returned.
xmlChar *xmlStrncat(xmlChar *cur, const xmlChar *add, int len);
// A new string holding str1 followed by the first len bytes of str2.
xmlChar *xmlStrncatNew(const xmlChar *str1, const xmlChar *str2, int len);
// Length in bytes; 0 for null.
int xmlStrlen(const xmlChar *str);
// Byte-wise comparison; null sorts before every string.
int xmlStrcmp(const xmlChar *str1, const xmlChar *str2);
// The same over at most len bytes.
int xmlStrncmp(const xmlChar *str1, const xmlChar *str2, int len);
// ASCII case-insensitive comparisons.
int xmlStrcasecmp(const xmlChar *str1, const xmlChar *str2);
// The same over at most len bytes.
int xmlStrncasecmp(const xmlChar *str1, const xmlChar *str2, int len);
// 1 when equal (both null counts as equal), else 0.
int xmlStrEqual(const xmlChar *str1, const xmlChar *str2);
// 1 when str equals prefix ":" name.
int xmlStrQEqual(const xmlChar *pref, const xmlChar *name, const xmlChar *str);
// First occurrence of val, or null.
const xmlChar *xmlStrchr(const xmlChar *str, xmlChar val);
// First occurrence of the string val in str, or null.
const xmlChar *xmlStrstr(const xmlChar *str, const xmlChar *val);
// The same, ignoring ASCII case.
const xmlChar *xmlStrcasestr(const xmlChar *str, const xmlChar *val);
// printf into buf (at most len bytes including the NUL); bytes written or -1.
int xmlStrPrintf(xmlChar *buf, int len, const char *msg, ...);
// The same with a va_list.
int xmlStrVPrintf(xmlChar *buf, int len, const char *msg, va_list ap);

// UTF-8 helpers. Lengths count characters, sizes count bytes.
// Number of characters in a UTF-8 string, -1 if invalid.
int xmlUTF8Strlen(const xmlChar *utf);
// Bytes taken by the first len characters.
int xmlUTF8Strsize(const xmlChar *utf, int len);
// Byte length of the UTF-8 sequence starting at utf, or -1.
int xmlUTF8Size(const xmlChar *utf);
// A new copy of the first len characters.
xmlChar *xmlUTF8Strndup(const xmlChar *utf, int len);
// Pointer to the character at index pos, or null.
const xmlChar *xmlUTF8Strpos(const xmlChar *utf, int pos);
// Index of the character utfchar in utf, or -1.
int xmlUTF8Strloc(const xmlChar *utf, const xmlChar *utfchar);
// A new string of len characters from character start.
xmlChar *xmlUTF8Strsub(const xmlChar *utf, int start, int len);
// Decodes one character from utf (at most *len bytes available); sets *len to
// the bytes used and returns the code point, or -1 on an invalid sequence.
int xmlGetUTF8Char(const unsigned char *utf, int *len);
// 1 when the NUL-terminated utf is well-formed UTF-8, 0 otherwise (also for null).
int xmlCheckUTF8(const unsigned char *utf);
// Writes the UTF-8 form of val into out (at least 4 bytes); returns bytes written or 0.
int xmlCopyCharMultiByte(xmlChar *out, int val);

#ifdef __cplusplus
}
#endif
#endif
