// tessel: character encodings. Built-in converters for UTF-8, UTF-16, UCS-4,
// ISO-8859-1 and US-ASCII; every other name through iconv; an alias table.
#ifndef TESSEL_ENCODING_H
#define TESSEL_ENCODING_H

#include <stddef.h>
#include <tessel/error.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    XML_CHAR_ENCODING_ERROR = -1,   // no such encoding
    XML_CHAR_ENCODING_NONE = 0,     // not known yet: detect
    XML_CHAR_ENCODING_UTF8 = 1,
    XML_CHAR_ENCODING_UTF16LE = 2,
    XML_CHAR_ENCODING_UTF16BE = 3,
    XML_CHAR_ENCODING_UCS4LE = 4,
    XML_CHAR_ENCODING_UCS4BE = 5,
    XML_CHAR_ENCODING_EBCDIC = 6,
    XML_CHAR_ENCODING_UCS4_2143 = 7,
    XML_CHAR_ENCODING_UCS4_3412 = 8,
    XML_CHAR_ENCODING_UCS2 = 9,
    XML_CHAR_ENCODING_8859_1 = 10,
    XML_CHAR_ENCODING_8859_2 = 11,
    XML_CHAR_ENCODING_8859_3 = 12,
    XML_CHAR_ENCODING_8859_4 = 13,
    XML_CHAR_ENCODING_8859_5 = 14,
    XML_CHAR_ENCODING_8859_6 = 15,
    XML_CHAR_ENCODING_8859_7 = 16,
    XML_CHAR_ENCODING_8859_8 = 17,
    XML_CHAR_ENCODING_8859_9 = 18,
    XML_CHAR_ENCODING_2022_JP = 19,
    XML_CHAR_ENCODING_SHIFT_JIS = 20,
    XML_CHAR_ENCODING_EUC_JP = 21,
    XML_CHAR_ENCODING_ASCII = 22
} xmlCharEncoding;

// Encoding module codes (range 6000-6099).
enum {
    XML_I18N_NO_NAME = 6000,        // no encoding name given
    XML_I18N_NO_HANDLER = 6001,     // encoding not supported
    XML_I18N_EXCESS_HANDLER = 6002,
    XML_I18N_CONV_FAILED = 6003,    // invalid input sequence or unencodable character
    XML_I18N_NO_OUTPUT = 6004
};

// A converter. Opaque apart from its name; made by the lookup functions and
// released with xmlCharEncCloseFunc, whichever function made it.
// Byte order of "UTF-16", "UCS-2", "UCS-4" and "UTF-32" (no order in the
// name): reading, a byte order mark decides and is consumed; without one, a
// first unit shaped like an ASCII character decides; otherwise big-endian
// (RFC 2781). Writing: a byte order mark, then little-endian. Those handlers,
// and every iconv one, keep state and belong to the caller; the others are
// shared and never freed.
typedef struct _xmlCharEncodingHandler xmlCharEncodingHandler;
typedef xmlCharEncodingHandler *xmlCharEncodingHandlerPtr;

// The canonical name of the handler's encoding ("UTF-8", "ISO-8859-1", ...);
// for an iconv handler the name asked for, upper-cased (after user aliases).
const char *xmlCharEncodingHandlerName(const xmlCharEncodingHandler *handler);

// Detects the encoding from the first bytes (len >= 4 for a full answer):
// byte order marks, then the '<?xm' pattern in each byte order and EBCDIC.
xmlCharEncoding xmlDetectCharEncoding(const unsigned char *in, int len);
// Length of the byte order mark at in, 0 if none.
int xmlEncodingBOMLength(const unsigned char *in, int len);
// Encoding number for a name (case-insensitive, aliases applied), or ERROR.
xmlCharEncoding xmlParseCharEncoding(const char *name);
// Canonical name of an encoding number, or null.
const char *xmlGetCharEncodingName(xmlCharEncoding enc);

// A handler for a name (aliases applied, case-insensitive), or null when the
// encoding is not supported or memory ran out. The handler must be released
// with xmlCharEncCloseFunc.
xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name);
// The same, telling why none was found: XML_ERR_OK with *out set,
// XML_ERR_UNSUPPORTED_ENCODING for a name no converter serves,
// XML_ERR_NO_MEMORY when memory ran out (*out null then).
int xmlLookupCharEncodingHandler(const char *name, xmlCharEncodingHandlerPtr *out);
// A handler for a detected encoding number, or null (null too for UTF-8 and NONE,
// which need no conversion). For EBCDIC it reads code page 037, enough for the
// XML declaration; switch to the declared page after it.
xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc);
// Releases a handler (built-in handlers are shared and not freed); 0 on success.
int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler);

// Conversion results.
enum {
    XML_ENC_ERR_SUCCESS = 0,
    XML_ENC_ERR_SPACE = -1,    // output full: call again with more room
    XML_ENC_ERR_INPUT = -2,    // invalid input sequence (input decoding)
    XML_ENC_ERR_PARTIAL = -3,  // input ends inside a sequence (more input needed)
    XML_ENC_ERR_UNENCODABLE = -4, // character not representable (output encoding)
    XML_ENC_ERR_INTERNAL = -5
};

// Decodes *inlen bytes of in into UTF-8 at out (room *outlen). On return *inlen
// and *outlen hold the bytes consumed and produced. Returns XML_ENC_ERR_SUCCESS
// when all input was consumed, or the reason it stopped; on INPUT, in+*inlen is
// the offending sequence. final != 0 means no more input follows (a trailing
// partial sequence is then an INPUT error).
int xmlCharEncInput(xmlCharEncodingHandler *handler, unsigned char *out, size_t *outlen,
                    const unsigned char *in, size_t *inlen, int final);
// Encodes UTF-8 in into the handler's encoding at out. On UNENCODABLE, in+*inlen
// is the character that cannot be written and *codepoint its value, so the
// caller can write a character reference and go on after it (encode the
// reference too: the target may not be ASCII-compatible). A stateful
// encoding (ISO-2022-JP) is back in its initial state at every return but
// SPACE. An iconv handler needs more than 8 bytes of room to make progress.
// A sequence cut short at the end of in is left unconsumed (PARTIAL).
int xmlCharEncOutput(xmlCharEncodingHandler *handler, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t *inlen, int *codepoint);

// Alias table: alias names an encoding; names compare case-insensitively.
int xmlAddEncodingAlias(const char *name, const char *alias);
// Removes an alias; 0 on success, -1 when it is not registered.
int xmlDelEncodingAlias(const char *alias);
// The name an alias stands for, or null.
const char *xmlGetEncodingAlias(const char *alias);
// Forgets every registered alias.
void xmlCleanupEncodingAliases(void);

// Whole-buffer helpers: Latin-1 <-> UTF-8. Return the bytes written, or
// XML_ENC_ERR_SPACE (-1) when out filled first, XML_ENC_ERR_INPUT (-2) for bad
// or cut-short UTF-8 or a character above U+00FF, XML_ENC_ERR_INTERNAL for bad
// arguments; *inlen and *outlen hold the bytes consumed and written.
int isolat1ToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);
// The reverse: UTF-8 to Latin-1, with the same results; a character Latin-1
// lacks stops the conversion as invalid input.
int UTF8Toisolat1(unsigned char *out, int *outlen, const unsigned char *in, int *inlen);

// Nothing to set up (built-in handlers are constant data); clean-up empties
// the alias table.
void xmlInitCharEncodingHandlers(void);
// Releases the process-wide converter tables.
void xmlCleanupCharEncodingHandlers(void);

#ifdef __cplusplus
}
#endif
#endif
