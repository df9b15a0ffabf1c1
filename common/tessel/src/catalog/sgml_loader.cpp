// Reading TR9401 (SGML Open) catalog text: keywords with their parameters,
// quoted literals, "--" comments, and BASE and OVERRIDE as they take effect.
#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

// Splits SGML Open catalog text into tokens and turns them into entries appended to the file's
// list. The loader pulls tokens one by one: an unquoted token that names a known kind starts an
// entry, and the next one or two tokens become its name and value. A running base URL and a
// running preference start from the file's URL and the caller's choice, change as BASE and
// OVERRIDE entries go by, and are stamped on later entries, so order in the text matters.
bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) noexcept : text_(text) {}

    // The next keyword or parameter, comments skipped; false at the end.
    // A quoted literal loses its quotes; an unclosed one ends the text.
    bool next(std::string_view &tok, bool &quoted) {
        for (;;) {
            while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) return false;
            // A comment is recognised only where a token would start, so "a--b" stays one bare
            // token. An unclosed comment swallows the rest of the text.
            if (text_.compare(pos_, 2, "--") == 0) {
                std::size_t end = text_.find("--", pos_ + 2);
                pos_ = end == std::string_view::npos ? text_.size() : end + 2;
                continue;
            }
            char c = text_[pos_];
            if (c == '"' || c == '\'') {
                std::size_t end = text_.find(c, pos_ + 1);
                if (end == std::string_view::npos) {
                    pos_ = text_.size();
                    return false;
                }
                tok = text_.substr(pos_ + 1, end - pos_ - 1);
                quoted = true;
                pos_ = end + 1;
                return true;
            }
            std::size_t start = pos_;
            while (pos_ < text_.size() && !isBlank(text_[pos_])) ++pos_;
            tok = text_.substr(start, pos_ - start);
            quoted = false;
            return true;
        }
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool loadSgmlCatalog(std::string_view text, CatalogFile &file, Prefer prefer) {
    Tokenizer tz(text);
    String base = file.url;
    std::string_view tok;
    bool quoted = false;
    while (tz.next(tok, quoted)) {
        std::optional<Kind> kind;
        // A quoted literal is never taken as a keyword, even when its text spells one.
        if (!quoted) kind = kindFromSgmlKeyword(tok);
        if (!kind) {
            // Unknown keywords and stray parameters are passed over one
            // token at a time, so the entries after them still count.
            debugf(2, "Skipping '%.*s' in catalog %s\n", static_cast<int>(tok.size()), tok.data(),
                   file.url.c_str());
            continue;
        }
        Entry e;
        e.kind = *kind;
        if (!singleValued(*kind)) {
            // Text that ends in the middle of an entry drops that entry but keeps those already
            // stored, and the load still succeeds.
            if (!tz.next(tok, quoted)) break;
            e.name = String(tok);
            e.key = entryKey(*kind, e.name);
        }
        if (!tz.next(tok, quoted)) break;
        e.value = String(tok);
        switch (*kind) {
            case Kind::Override:
                if (equalsNoCase(e.value, "YES"))
                    prefer = Prefer::Public;
                else if (equalsNoCase(e.value, "NO"))
                    prefer = Prefer::System;
                e.resolved = e.value;
                break;
            case Kind::Base:
                // Each BASE is resolved against the file's URL and not against the base before it,
                // so two relative BASE entries do not add up.
                base = absolutize(e.value, file.url);
                e.resolved = base;
                break;
            default:
                e.resolved = absolutize(e.value, base);
                break;
        }
        // Stamped after the switch, so an OVERRIDE entry carries the preference it has just set. A
        // value other than YES or NO leaves the running preference as it was.
        e.prefer = prefer;
        file.entries.push_back(std::move(e));
    }
    file.format = Format::Sgml;
    return true;
}

}  // namespace tessel::catalog
