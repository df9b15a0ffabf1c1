// Whether a document type token puts the document in quirks mode.
#ifndef TESSEL_SRC_HTML_QUIRKS_H
#define TESSEL_SRC_HTML_QUIRKS_H

#include "html/tokenizer.h"

namespace tessel::html {

// True for quirks mode; limited quirks changes no tree, so it reads false.
bool isQuirksDoctype(const Token &t) noexcept;

}  // namespace tessel::html

#endif
