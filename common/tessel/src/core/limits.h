// Every resource limit of the library, in one place: the parser's, and the
// bounds the tree and the validator put on the structures the parser
// accepted. XML_PARSE_HUGE switches each parser limit to its huge value. The
// public macros of parser.h are the same numbers; a test keeps them equal.
#ifndef TESSEL_CORE_LIMITS_H
#define TESSEL_CORE_LIMITS_H

#include <cstddef>

namespace tessel::limits {

// Element nesting. Real documents rarely pass a few hundred levels; ten
// thousand leaves room for generated data while keeping the name and
// namespace stacks (which grow with depth) small. Huge mode allows a million.
inline constexpr int kMaxDepth = 10000;
inline constexpr int kMaxDepthHuge = 1000000;

// Nesting of entity references inside entity replacement text. Legitimate
// DTDs nest a handful of levels; 40 keeps the explicit expansion stack tiny.
// Code that walks a finished tree through its entities (text content, the
// validator) uses the huge value: the parser has already refused anything
// deeper than the options allowed, and a tree built in huge mode must be
// walked whole.
inline constexpr int kMaxEntityDepth = 40;
inline constexpr int kMaxEntityDepthHuge = 1024;

// Bytes in one name. Names are interned whole; 50000 is far beyond any
// real element or entity name and bounds the dictionary's worst case.
inline constexpr size_t kMaxNameLength = 50000;
inline constexpr size_t kMaxNameLengthHuge = 10000000;

// Bytes in one text node, attribute value, comment, PI, CDATA section or
// literal. Ten MB holds any hand-written content; huge mode allows 1 GB.
inline constexpr size_t kMaxTextLength = 10000000;
inline constexpr size_t kMaxTextLengthHuge = 1000000000;

// Entity amplification: bytes produced by expanding entities may exceed
// the bytes read from the input by this factor, once they pass the
// threshold below. Ordinary documents stay well under 5x; the classic
// billion-laughs and quadratic-blowup attacks reach thousands.
inline constexpr unsigned long long kAmplificationFactor = 10;
// Expansion below this many bytes is never refused, so that small documents
// with a few large entities parse. It stays below kMaxTextLength so that an
// attack inside one attribute value or text node is reported as
// amplification rather than as an over-long value.
inline constexpr unsigned long long kAmplificationThreshold = 8ull * 1024 * 1024;

// Resynchronisations of a recovering parse: each skips past a construct
// that could not be parsed. Broken real-world documents need a few hundred
// at most; past this many the input is noise and the parse stops, which
// bounds the re-scanning an unterminated construct can cause.
inline constexpr int kMaxResyncs = 10000;

// Largest piece of character data handed to one characters() call. Runs
// are split at this size counted from the run start (on a character
// boundary), never at input chunk boundaries, so every chunking gives the
// same events; 64 KiB keeps the event rate low and the buffer small.
inline constexpr size_t kTextPiece = 65536;

// Bytes read from a file or callback at a time.
inline constexpr int kReadChunk = 65536;

// Consumed input kept before the buffer is compacted. Compacting costs a
// move of the unread tail, so it is done only once this much was consumed.
inline constexpr size_t kShrinkThreshold = 65536;

}  // namespace tessel::limits

namespace tessel::parser {
namespace limits = tessel::limits;
}

#endif
