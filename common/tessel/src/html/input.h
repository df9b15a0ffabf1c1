// Bytes to text for the HTML parser: the encoding sniffing of the standard
// (byte order mark, meta prescan, windows-1252 default) and decoding to
// UTF-8 with line ends normalised.
#ifndef TESSEL_SRC_HTML_INPUT_H
#define TESSEL_SRC_HTML_INPUT_H

#include <string_view>

#include "core/alloc.h"

namespace tessel::html {

enum class Confidence { Tentative, Certain };

struct Sniffed {
    core::String encoding;  // canonical name: "UTF-8", "windows-1252", an iconv name
    Confidence confidence = Confidence::Tentative;
    size_t bomLength = 0;
    bool fromMeta = false;  // found by the prescan
};

// The canonical name of a WHATWG encoding label, or empty when the label
// names no encoding. UTF-16 labels met in a document map to UTF-8 when
// fromDocument is set, as the standard asks.
core::String encodingForLabel(std::string_view label, bool fromDocument);

// The encoding to read bytes with: forced (may be null), else the BOM, else
// the meta prescan, else windows-1252.
Sniffed sniffEncoding(std::string_view bytes, const char *forced);

// The charset named by a meta element's content attribute ("text/html;
// charset=..."), or empty.
core::String charsetFromContent(std::string_view content);

// Whether bytes in encoding already are the parser's text: UTF-8 (or
// ASCII) without invalid sequences or carriage returns.
bool readableAsIs(std::string_view bytes, std::string_view encoding);

// Decodes bytes (after the BOM) into UTF-8 text with CR LF and CR turned
// into LF; invalid sequences become U+FFFD. False when the encoding has no
// converter (the text is then read as windows-1252).
bool decodeToUtf8(std::string_view bytes, std::string_view encoding, core::String &out);

}  // namespace tessel::html

#endif
