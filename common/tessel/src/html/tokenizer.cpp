// The HTML tokenizer's state machine, character references included.
#include "html/tokenizer.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"
#include "html/entities.h"

namespace tessel::html {

namespace {

// Outside the 0 to 255 range that next() gives for real bytes, so a byte of 0xFF is not mistaken
// for the end of the input.
constexpr int kEof = -1;

// These tests take int, not char, so that kEof can be passed straight in: it fails each of them
// and falls through to the caller's own end check.
bool isAlpha(int c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) noexcept {
    return c >= '0' && c <= '9';
}
bool isAlnum(int c) noexcept {
    return isAlpha(c) || isDigit(c);
}
bool isHex(int c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Carriage return is not counted, so one left in the input would become part of a tag or attribute
// name instead of ending it.
bool isSpace(int c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}
// Folds ASCII letters only. Bytes of 0x80 and above pass through unchanged, which keeps multi-byte
// UTF-8 sequences in names whole.
char lower(int c) noexcept {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
}

// Replacements for numeric references to the C1 controls, as windows-1252
// reads those bytes.
constexpr char32_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                              0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Four bytes are the longest UTF-8 sequence a code point needs; the count returned by the encoder
// decides how many are appended.
void appendUtf8(String &out, char32_t cp) {
    unsigned char buf[4];
    int n = core::encodeUtf8(cp, buf);
    out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
}

// U+FFFD in UTF-8, put in place of a null byte in names, values, comments and the text of the
// non-data states.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Xors in each byte and then multiplies, wrapping modulo 2^64. Equal names give equal hashes, but
// different names may collide, so finishAttributeName still compares the names themselves.
std::uint64_t nameHash(std::string_view s) noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

}  // namespace

// Finds the longest entry that text, which starts just after the '&', begins with. It relies on
// the table being sorted by byte value, since both lookups are binary searches. Returns null when
// nothing matches; the entry's length says how many bytes the caller must skip, the semicolon
// included if the name has one.
const NamedReference *matchNamedReference(std::string_view text) noexcept {
    auto less = [](const NamedReference &r, std::string_view key) {
        return std::string_view(r.name, r.length) < key;
    };
    const NamedReference *begin = kNamedReferences;
    const NamedReference *end = kNamedReferences + kNamedReferenceCount;
    // The cap of 40 bounds the work on a long run of letters: at most one lookup with the
    // semicolon and 39 for the prefixes.
    size_t run = 0;
    while (run < text.size() && run < 40 && isAlnum(static_cast<unsigned char>(text[run]))) ++run;
    // Table names carry their semicolon, so the terminated form is looked up with it. It is tried
    // first because it is the longest possible match.
    if (run < text.size() && text[run] == ';') {
        std::string_view key = text.substr(0, run + 1);
        const NamedReference *r = std::lower_bound(begin, end, key, less);
        if (r != end && std::string_view(r->name, r->length) == key) return r;
    }
    // Falls back to the names that are valid without a semicolon, longest first. For "notit;"
    // there is no entry with the semicolon, then "notit" and "noti" fail, and "not" matches,
    // leaving "it;" as ordinary text.
    for (size_t k = run; k >= 2; --k) {
        std::string_view key = text.substr(0, k);
        const NamedReference *r = std::lower_bound(begin, end, key, less);
        if (r != end && std::string_view(r->name, r->length) == key) return r;
    }
    return nullptr;
}

// Returns the next byte as 0 to 255, or kEof. At the end pos_ still advances, to one past the
// size, so code that uses pos_ as an index or a start has to allow for that. Lines are counted as
// the newline is consumed.
int Tokenizer::next() noexcept {
    if (pos_ >= in_.size()) {
        ++pos_;  // so that reconsuming the end gives the end again
        return kEof;
    }
    unsigned char c = static_cast<unsigned char>(in_[pos_++]);
    if (c == '\n') ++line_;
    return c;
}

// Undoes exactly one next(), line count included. States use it to hand a byte to the state they
// switch to, so that the byte is judged by that state's rules. Stepping back from the end touches
// no newline, hence the bounds check.
void Tokenizer::reconsume() noexcept {
    --pos_;
    if (pos_ < in_.size() && in_[pos_] == '\n') --line_;
}

// Goes through next() rather than adding to pos_, so newlines in the skipped bytes are still
// counted.
void Tokenizer::skip(size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) next();
}

// Looks ahead without consuming. With foldCase only the input is folded, so s must be given in
// lower case. The min keeps the subtraction from wrapping when pos_ is one past the end.
bool Tokenizer::startsWith(std::string_view s, bool foldCase) const noexcept {
    if (in_.size() - std::min(pos_, in_.size()) < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = in_[pos_ + i];
        if (foldCase) c = lower(static_cast<unsigned char>(c));
        if (c != s[i]) return false;
    }
    return true;
}

// Text is gathered in text_ across many calls; only the first piece after a flush records where
// the run starts, later ones just extend it.
void Tokenizer::emitChar(char c) {
    if (text_.empty()) {
        textLine_ = line_ - (c == '\n' ? 1 : 0);
        textOffset_ = pos_ == 0 ? 0 : pos_ - 1;
    }
    text_.push_back(c);
}

void Tokenizer::emitText(std::string_view s) {
    if (text_.empty()) {
        textLine_ = line_;
        textOffset_ = pos_;
    }
    text_.append(s);
}

// Sends the gathered text as one Characters token, so plain runs, decoded references and
// given-back markup arrive joined. Does nothing when no text is pending, so no empty token is
// sent. The other emit methods call it first to keep text ahead of the token that follows it.
void Tokenizer::flushText() {
    if (text_.empty()) return;
    Token t;
    t.type = TokenType::Characters;
    // The token only views text_, which is cleared as soon as the sink returns, so the sink must
    // copy whatever it wants to keep.
    t.data = std::string_view(text_.data(), text_.size());
    t.line = textLine_;
    t.offset = textOffset_;
    sink_.token(t);
    text_.clear();
}

// Readies the shared tok_ for a new tag. Line and offset are left alone because they were set when
// the '<' was read.
void Tokenizer::startTag(bool end) {
    endTag_ = end;
    tok_.name.clear();
    tok_.attrs.clear();
    tok_.selfClosing = false;
    attrHashes_.clear();
    attrIndex_.clear();
    dropAttribute_ = false;
}

// Closes the previous attribute before opening the next. A duplicate is removed here and not when
// it was detected, because its value still had to be parsed into somewhere.
void Tokenizer::startAttribute() {
    finishAttributeName();
    if (dropAttribute_) tok_.attrs.pop_back();
    dropAttribute_ = false;
    tok_.attrs.emplace_back();
}

// A repeated attribute is dropped as the standard asks (once its value is
// read); a hash of each name keeps the check cheap however many attributes
// a tag has.
void Tokenizer::finishAttributeName() {
    // Makes the call repeatable. attrHashes_ has one entry per accepted name, so equal sizes mean
    // the last name is already checked, and a pending drop means its error is already reported.
    // While a name is open, attrs is one longer than attrHashes_.
    if (tok_.attrs.empty() || dropAttribute_ || attrHashes_.size() == tok_.attrs.size()) return;
    const String &name = tok_.attrs.back().name;
    std::uint64_t h = nameHash(name);
    size_t count = tok_.attrs.size() - 1;
    bool duplicate = false;
    // With few attributes a scan over the hashes is enough, and the names are compared only when
    // hashes agree.
    if (count < 16) {
        for (size_t i = 0; i < count && !duplicate; ++i)
            duplicate = attrHashes_[i] == h && tok_.attrs[i].name == name;
    } else {
        // The index is built on first need. At the 17th attribute count is 16, so the 16 earlier
        // hashes are copied in, and the new one joins them below.
        if (attrIndex_.empty())
            for (size_t i = 0; i < count; ++i) attrIndex_.emplace(attrHashes_[i], i);
        // Different names can share a hash, so each entry found is confirmed by comparing names
        // before the attribute is called a duplicate.
        auto range = attrIndex_.equal_range(h);
        for (auto it = range.first; it != range.second && !duplicate; ++it)
            duplicate = tok_.attrs[it->second].name == name;
    }
    if (duplicate) {
        error("duplicate-attribute");
        dropAttribute_ = true;
        // The hash is not recorded for a duplicate, so once the attribute is popped attrHashes_
        // and attrs are the same length again.
        return;
    }
    if (!attrIndex_.empty() || count >= 16) attrIndex_.emplace(h, count);
    attrHashes_.push_back(h);
}

// Completes the tag in tok_ and sends it. The callers set state_ to Data beforehand, so a state
// chosen during the sink call is not overwritten afterwards.
void Tokenizer::emitTag() {
    finishAttributeName();
    if (dropAttribute_) tok_.attrs.pop_back();
    dropAttribute_ = false;
    flushText();
    tok_.type = endTag_ ? TokenType::EndTag : TokenType::StartTag;
    if (endTag_) {
        // Attributes and a trailing '/' on an end tag are only reported; the token still goes to
        // the sink with them.
        if (!tok_.attrs.empty()) error("end-tag-with-attributes");
        if (tok_.selfClosing) error("end-tag-with-trailing-solidus");
    } else {
        // A separate copy is needed because startTag reuses tok_ for each possible end tag, and
        // appropriateEndTag has to compare that one with the start tag before it.
        lastStartTag_.assign(tok_.name);
    }
    sink_.token(tok_);
}

// The data is a view of comment_, which holds until the next comment is started. Line and offset
// are still those of the '<' that opened it.
void Tokenizer::emitComment() {
    flushText();
    Token &t = tok_;
    t.type = TokenType::Comment;
    t.data = std::string_view(comment_.data(), comment_.size());
    sink_.token(t);
}

void Tokenizer::emitDoctype() {
    flushText();
    tok_.type = TokenType::Doctype;
    sink_.token(tok_);
}

// A doctype cut off by the end of input is still delivered, with whatever was read and with quirks
// forced. The Eof token is sent too, so the caller has to return from run() straight away.
void Tokenizer::eofInDoctype() {
    error("eof-in-doctype");
    tok_.forceQuirks = true;
    emitDoctype();
    emitEof();
}

// An unclosed comment is delivered with the text read so far and followed by the Eof token, so the
// caller must return at once.
void Tokenizer::eofInComment() {
    error("eof-in-comment");
    emitComment();
    emitEof();
}

void Tokenizer::emitEof() {
    flushText();
    Token t;
    t.type = TokenType::Eof;
    t.line = line_;
    // Uses the input size instead of pos_, which is already one past it after next() has reported
    // the end.
    t.offset = in_.size();
    sink_.token(t);
}

// Decides whether an end tag closes the raw text being read: only one named like the last start
// tag does. Inside a title, "</b>" is therefore text. With no start tag yet, nothing qualifies.
bool Tokenizer::appropriateEndTag() const noexcept {
    return endTag_ && !lastStartTag_.empty() && tok_.name == lastStartTag_;
}

void Tokenizer::emitCodePoint(char32_t cp, String &to) {
    appendUtf8(to, cp);
}

// Consumes a character reference after its '&' and appends what it stands
// for to the text or to the current attribute value.
void Tokenizer::charRef(bool inAttribute) {
    // Both kinds of output share the code below; only text needs a recorded start. An attribute
    // reference requires that an attribute is already open.
    String &out = inAttribute ? tok_.attrs.back().value : text_;
    if (!inAttribute && text_.empty()) {
        textLine_ = line_;
        // The '&' has been consumed already, so the text starts one byte back.
        textOffset_ = pos_ - 1;
    }
    std::string_view rest = in_.substr(std::min(pos_, in_.size()));
    if (!rest.empty() && isAlnum(static_cast<unsigned char>(rest[0]))) {
        const NamedReference *r = matchNamedReference(rest);
        if (r == nullptr) {
            // No name matches, so the '&' and the whole alphanumeric run are kept as written. A
            // semicolon makes it a reference by intent and is worth an error; without one it is
            // just text. The semicolon itself is left for the current state to read.
            size_t run = 0;
            while (run < rest.size() && isAlnum(static_cast<unsigned char>(rest[run]))) ++run;
            out.push_back('&');
            out.append(rest.substr(0, run));
            skip(run);
            if (run < rest.size() && rest[run] == ';') error("unknown-named-character-reference");
            return;
        }
        bool semicolon = r->name[r->length - 1] == ';';
        // Keeps query strings intact. In the value "?a=1&copy=2" the name "copy" matches without a
        // semicolon, but '=' follows, so "&copy" stays literal. With "&copy;" or "&copy " the
        // reference is decoded. In text this exception does not apply.
        if (inAttribute && !semicolon && r->length < rest.size()) {
            int after = static_cast<unsigned char>(rest[r->length]);
            if (after == '=' || isAlnum(after)) {
                out.push_back('&');
                out.append(rest.substr(0, r->length));
                skip(r->length);
                return;
            }
        }
        skip(r->length);
        if (!semicolon) error("missing-semicolon-after-character-reference");
        appendUtf8(out, r->first);
        // Some names stand for two code points; zero marks those with only one.
        if (r->second != 0) appendUtf8(out, r->second);
        return;
    }
    // A lone '&', as in "a & b", is ordinary text and is not an error. Nothing after it is
    // consumed.
    if (rest.empty() || rest[0] != '#') {
        out.push_back('&');
        return;
    }
    // Tells "&#x41;" from "&#65;". In the first, the digits start at index 2 and give 4 * 16 + 1 =
    // 65; in the second they start at index 1. Both append 'A'.
    bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    size_t i = hex ? 2 : 1;
    size_t digitsStart = i;
    std::uint32_t value = 0;
    bool overflow = false;
    while (i < rest.size() && (hex ? isHex(static_cast<unsigned char>(rest[i]))
                                   : isDigit(static_cast<unsigned char>(rest[i])))) {
        int c = static_cast<unsigned char>(rest[i]);
        int d = isDigit(c) ? c - '0' : (lower(c) - 'a' + 10);
        // Once the value is over the limit it is no longer updated, though the remaining digits
        // are still consumed. The largest value reached is 0x10FFFF * 16 + 15, which fits in 32
        // bits, so the sum cannot wrap back into range.
        if (!overflow) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            if (value > 0x10FFFF) overflow = true;
        }
        ++i;
    }
    // No digits were found: for "&#x;" i is 2, so "&#x" is kept as text and the ';' is read next
    // as an ordinary character.
    if (i == digitsStart) {
        skip(i);  // the '#' (and 'x'), given back as text
        error("absence-of-digits-in-numeric-character-reference");
        out.push_back('&');
        out.append(rest.substr(0, i));
        return;
    }
    skip(i);
    if (i < rest.size() && rest[i] == ';') {
        skip(1);
    } else {
        error("missing-semicolon-after-character-reference");
    }
    // On overflow one past the last code point is used, which sends the value to the out-of-range
    // branch below.
    char32_t cp = overflow ? 0x110000 : value;
    if (cp == 0) {
        error("null-character-reference");
        cp = 0xFFFD;
    } else if (cp > 0x10FFFF) {
        error("character-reference-outside-unicode-range");
        cp = 0xFFFD;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        error("surrogate-character-reference");
        cp = 0xFFFD;
    } else if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) {
        error("noncharacter-character-reference");
    } else if (cp == 0x0D || (cp < 0x20 && !isSpace(static_cast<int>(cp))) ||
               (cp >= 0x7F && cp <= 0x9F)) {
        error("control-character-reference");
        // Only 0x80 to 0x9F are remapped: "&#x80;" takes index 0 and becomes U+20AC, the euro
        // sign. The other control characters are reported and appended as they are.
        if (cp >= 0x80 && cp <= 0x9F) cp = kC1[cp - 0x80];
    }
    appendUtf8(out, cp);
}

// The data state's plain text, taken a run at a time.
void Tokenizer::dataRun() {
    size_t start = pos_;
    size_t n = in_.size();
    const char *p = in_.data();
    size_t i = start;
    // Newlines are counted apart and added only after textLine_ is set, so that a run spanning
    // several lines is recorded at the line it starts on.
    int lines = 0;
    while (i < n) {
        char c = p[i];
        if (c == '<' || c == '&' || c == 0) break;
        if (c == '\n') ++lines;
        ++i;
    }
    if (i > start) {
        if (text_.empty()) {
            textLine_ = line_;
            textOffset_ = start;
        }
        text_.append(p + start, i - start);
        line_ += lines;
        pos_ = i;
    }
}

// The end tag name states of RCDATA, RAWTEXT and script data share their
// steps; `text` is the state to go back to.
void Tokenizer::textEndTagName(State text, int c) {
    if (isSpace(c) && appropriateEndTag()) {
        state_ = State::BeforeAttrName;
    } else if (c == '/' && appropriateEndTag()) {
        state_ = State::SelfClosingStartTag;
    } else if (c == '>' && appropriateEndTag()) {
        state_ = State::Data;
        emitTag();
    } else if (isAlpha(c)) {
        tok_.name.push_back(lower(c));
        temp_.push_back(static_cast<char>(c));
    } else {
        // Not the end tag being waited for. Space, '/' and '>' after a wrong name also land here,
        // since they are not letters. "</TI>" inside a title comes back as the text "</TI" with
        // its original case, and the '>' is read again as text.
        emitText("</");
        emitText(temp_);
        state_ = text;
        reconsume();
    }
}

// Each pass performs one step of the state in state_. The returns at the end of input come after
// an Eof token has been sent; the return on stopped_ sends neither Eof nor the pending text.
void Tokenizer::run() {
    for (;;) {
        if (stopped_) return;
        int c;
        switch (state_) {
            case State::Data:
                // dataRun leaves only '<', '&', a null byte or the end for next() to return, which
                // is why there is no branch for other characters.
                dataRun();
                c = next();
                if (c == '&') {
                    charRef(false);
                } else if (c == '<') {
                    // The position is noted now because it is not yet known whether a tag, comment
                    // or doctype follows, and tok_ serves all three.
                    tok_.line = line_;
                    tok_.offset = pos_ - 1;
                    state_ = State::TagOpen;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    // In this state the null byte is passed on to the sink as it is, while the raw
                    // text states below replace it with U+FFFD.
                    emitChar(0);
                } else if (c == kEof) {
                    emitEof();
                    return;
                }
                break;
            case State::Rcdata:
            case State::Rawtext:
            case State::ScriptData:
            // These states differ only in which bytes are special: '&' counts in RCDATA alone, and
            // '<' in each of them except plaintext, which therefore runs to the end of input.
            case State::Plaintext: {
                c = next();
                if (c == '&' && state_ == State::Rcdata) {
                    charRef(false);
                } else if (c == '<' && state_ != State::Plaintext) {
                    tok_.line = line_;
                    tok_.offset = pos_ - 1;
                    state_ = state_ == State::Rcdata    ? State::RcdataLessThan
                             : state_ == State::Rawtext ? State::RawtextLessThan
                                                        : State::ScriptLessThan;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    emitText(kReplacement);
                } else if (c == kEof) {
                    emitEof();
                    return;
                } else {
                    // Emitting the first byte this way records the start of the text, so the rest
                    // of the run can be appended directly.
                    emitChar(static_cast<char>(c));
                    // Plain runs need no state change: take them at once.
                    size_t i = pos_;
                    // Stops at '<' and '&' even where they are plain text; the next pass then
                    // emits such a byte through the branch above and goes on.
                    while (i < in_.size() && in_[i] != '<' && in_[i] != '&' && in_[i] != 0) {
                        if (in_[i] == '\n') ++line_;
                        ++i;
                    }
                    text_.append(in_.data() + pos_, i - pos_);
                    pos_ = i;
                }
                break;
            }
            case State::TagOpen:
                c = next();
                if (c == '!') {
                    state_ = State::MarkupDeclarationOpen;
                } else if (c == '/') {
                    state_ = State::EndTagOpen;
                } else if (isAlpha(c)) {
                    // The letter is given back so that TagName lower-cases and stores it like the
                    // others.
                    startTag(false);
                    state_ = State::TagName;
                    reconsume();
                } else if (c == '?') {
                    error("unexpected-question-mark-instead-of-tag-name");
                    comment_.clear();
                    state_ = State::BogusComment;
                    // The '?' is given back to become part of the comment: "<?xml ?>" yields a
                    // comment with the text "?xml ?".
                    reconsume();
                } else if (c == kEof) {
                    error("eof-before-tag-name");
                    emitChar('<');
                    // Gives the end back, so that the data state meets it again and sends the Eof
                    // token after the '<'.
                    reconsume();
                    state_ = State::Data;
                } else {
                    // In "a < b" the '<' is kept as text and the space is read again by the data
                    // state, so the whole phrase stays one run of text.
                    error("invalid-first-character-of-tag-name");
                    emitChar('<');
                    reconsume();
                    state_ = State::Data;
                }
                break;
            case State::EndTagOpen:
                c = next();
                if (isAlpha(c)) {
                    startTag(true);
                    state_ = State::TagName;
                    reconsume();
                } else if (c == '>') {
                    // "</>" is dropped entirely: no tag, text or comment comes of it.
                    error("missing-end-tag-name");
                    state_ = State::Data;
                } else if (c == kEof) {
                    error("eof-before-tag-name");
                    emitText("</");
                    reconsume();
                    state_ = State::Data;
                } else {
                    error("invalid-first-character-of-tag-name");
                    // Something like "</3>" becomes a comment, here with the text "3".
                    comment_.clear();
                    state_ = State::BogusComment;
                    reconsume();
                }
                break;
            case State::TagName:
                c = next();
                if (isSpace(c)) {
                    state_ = State::BeforeAttrName;
                } else if (c == '/') {
                    state_ = State::SelfClosingStartTag;
                } else if (c == '>') {
                    state_ = State::Data;
                    emitTag();
                } else if (c == 0) {
                    error("unexpected-null-character");
                    tok_.name.append(kReplacement);
                } else if (c == kEof) {
                    // The unfinished tag is discarded. Only the text gathered before it and the
                    // Eof token reach the sink; the same goes for the other eof-in-tag cases.
                    error("eof-in-tag");
                    emitEof();
                    return;
                } else {
                    tok_.name.push_back(lower(c));
                }
                break;
            case State::RcdataLessThan:
            case State::RawtextLessThan:
                c = next();
                if (c == '/') {
                    // textEndTagName appends to temp_, so leftovers from an earlier attempt would
                    // show up in the text given back.
                    temp_.clear();
                    state_ = state_ == State::RcdataLessThan ? State::RcdataEndTagOpen
                                                             : State::RawtextEndTagOpen;
                } else {
                    emitChar('<');
                    state_ = state_ == State::RcdataLessThan ? State::Rcdata : State::Rawtext;
                    reconsume();
                }
                break;
            case State::RcdataEndTagOpen:
            case State::RawtextEndTagOpen:
            case State::ScriptEndTagOpen:
            case State::ScriptEscapedEndTagOpen: {
                // The state to return to if this is not an end tag; it also selects the matching
                // end tag name state.
                State text = state_ == State::RcdataEndTagOpen    ? State::Rcdata
                             : state_ == State::RawtextEndTagOpen ? State::Rawtext
                             : state_ == State::ScriptEndTagOpen  ? State::ScriptData
                                                                  : State::ScriptEscaped;
                c = next();
                if (isAlpha(c)) {
                    startTag(true);
                    state_ = text == State::Rcdata       ? State::RcdataEndTagName
                             : text == State::Rawtext    ? State::RawtextEndTagName
                             : text == State::ScriptData ? State::ScriptEndTagName
                                                         : State::ScriptEscapedEndTagName;
                    reconsume();
                } else {
                    emitText("</");
                    state_ = text;
                    reconsume();
                }
                break;
            }
            case State::RcdataEndTagName:
                textEndTagName(State::Rcdata, next());
                break;
            case State::RawtextEndTagName:
                textEndTagName(State::Rawtext, next());
                break;
            case State::ScriptEndTagName:
                textEndTagName(State::ScriptData, next());
                break;
            case State::ScriptEscapedEndTagName:
                textEndTagName(State::ScriptEscaped, next());
                break;
            // Script text has one more case than the other raw text: "<!" may start an escaped
            // section, in which "<script" and its end tag can nest.
            case State::ScriptLessThan:
                c = next();
                if (c == '/') {
                    temp_.clear();
                    state_ = State::ScriptEndTagOpen;
                } else if (c == '!') {
                    emitText("<!");
                    state_ = State::ScriptEscapeStart;
                } else {
                    emitChar('<');
                    state_ = State::ScriptData;
                    reconsume();
                }
                break;
            case State::ScriptEscapeStart:
            case State::ScriptEscapeStartDash:
                c = next();
                if (c == '-') {
                    emitChar('-');
                    // Two dashes after "<!" enter the escaped part at its dash-dash state and not
                    // at its base, so "<!-->" closes again immediately.
                    state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash
                                                                : State::ScriptEscapedDashDash;
                } else {
                    state_ = State::ScriptData;
                    reconsume();
                }
                break;
            case State::ScriptEscaped:
            case State::ScriptEscapedDash:
            case State::ScriptEscapedDashDash:
            case State::ScriptDoubleEscaped:
            case State::ScriptDoubleEscapedDash:
            case State::ScriptDoubleEscapedDashDash: {
                // The escaped and double-escaped states differ only in where
                // they return to and in what '<' starts.
                bool twice = state_ == State::ScriptDoubleEscaped ||
                             state_ == State::ScriptDoubleEscapedDash ||
                             state_ == State::ScriptDoubleEscapedDashDash;
                State base = twice ? State::ScriptDoubleEscaped : State::ScriptEscaped;
                State dash = twice ? State::ScriptDoubleEscapedDash : State::ScriptEscapedDash;
                State dashDash =
                    twice ? State::ScriptDoubleEscapedDashDash : State::ScriptEscapedDashDash;
                c = next();
                if (c == '-') {
                    emitChar('-');
                    // A further dash in the dash-dash state stays there, so "--->" ends the
                    // section just as "-->" does.
                    state_ = state_ == base ? dash : dashDash;
                } else if (c == '<') {
                    // When double-escaped, '<' cannot start a tag and is emitted at once. When
                    // escaped once it is held back, because a real end tag may follow and its '<'
                    // must not appear in the text.
                    if (twice) emitChar('<');
                    state_ =
                        twice ? State::ScriptDoubleEscapedLessThan : State::ScriptEscapedLessThan;
                } else if (c == '>' && state_ == dashDash) {
                    emitChar('>');
                    state_ = State::ScriptData;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    emitText(kReplacement);
                    state_ = base;
                } else if (c == kEof) {
                    error("eof-in-script-html-comment-like-text");
                    emitEof();
                    return;
                } else {
                    emitChar(static_cast<char>(c));
                    state_ = base;
                }
                break;
            }
            case State::ScriptEscapedLessThan:
                c = next();
                if (c == '/') {
                    temp_.clear();
                    state_ = State::ScriptEscapedEndTagOpen;
                } else if (isAlpha(c)) {
                    temp_.clear();
                    emitChar('<');
                    state_ = State::ScriptDoubleEscapeStart;
                    reconsume();
                } else {
                    emitChar('<');
                    state_ = State::ScriptEscaped;
                    reconsume();
                }
                break;
            case State::ScriptDoubleEscapeStart:
            case State::ScriptDoubleEscapeEnd:
                c = next();
                if (isSpace(c) || c == '/' || c == '>') {
                    // The word "script" switches between the two levels. In
                    // "<!--<script></script></script>" the first end tag only leaves the
                    // double-escaped level and is emitted as text; the second is read in the
                    // escaped state and ends the element.
                    bool isScript = temp_ == "script";
                    if (state_ == State::ScriptDoubleEscapeStart)
                        state_ = isScript ? State::ScriptDoubleEscaped : State::ScriptEscaped;
                    else
                        state_ = isScript ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                    emitChar(static_cast<char>(c));
                } else if (isAlpha(c)) {
                    temp_.push_back(lower(c));
                    emitChar(static_cast<char>(c));
                } else {
                    state_ = state_ == State::ScriptDoubleEscapeStart ? State::ScriptEscaped
                                                                      : State::ScriptDoubleEscaped;
                    reconsume();
                }
                break;
            case State::ScriptDoubleEscapedLessThan:
                // The '<' itself was already emitted on entry, so only the '/' is added here.
                c = next();
                if (c == '/') {
                    temp_.clear();
                    emitChar('/');
                    state_ = State::ScriptDoubleEscapeEnd;
                } else {
                    state_ = State::ScriptDoubleEscaped;
                    reconsume();
                }
                break;
            case State::BeforeAttrName:
                c = next();
                if (isSpace(c)) break;
                // Leaves these three to AfterAttrName, which already knows how to end the tag,
                // start a self-closing one or report the end of input.
                if (c == '/' || c == '>' || c == kEof) {
                    state_ = State::AfterAttrName;
                    reconsume();
                } else if (c == '=') {
                    // An '=' with no name before it becomes the first character of a name: "<a
                    // =b>" has an attribute called "=b" with an empty value.
                    error("unexpected-equals-sign-before-attribute-name");
                    startAttribute();
                    tok_.attrs.back().name.push_back('=');
                    state_ = State::AttrName;
                } else {
                    startAttribute();
                    state_ = State::AttrName;
                    reconsume();
                }
                break;
            case State::AttrName:
                c = next();
                if (isSpace(c) || c == '/' || c == '>' || c == kEof) {
                    // The name is complete here, so a duplicate is reported at its name, before
                    // the value is read.
                    finishAttributeName();
                    state_ = State::AfterAttrName;
                    reconsume();
                } else if (c == '=') {
                    finishAttributeName();
                    state_ = State::BeforeAttrValue;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    tok_.attrs.back().name.append(kReplacement);
                } else {
                    if (c == '"' || c == '\'' || c == '<')
                        error("unexpected-character-in-attribute-name");
                    tok_.attrs.back().name.push_back(lower(c));
                }
                break;
            case State::AfterAttrName:
                c = next();
                if (isSpace(c)) break;
                if (c == '/') {
                    state_ = State::SelfClosingStartTag;
                } else if (c == '=') {
                    // Spaces are allowed around the sign: in "a = b" the value still belongs to
                    // the attribute opened before the space.
                    state_ = State::BeforeAttrValue;
                } else if (c == '>') {
                    state_ = State::Data;
                    emitTag();
                } else if (c == kEof) {
                    error("eof-in-tag");
                    emitEof();
                    return;
                } else {
                    // Another name starts without an '=' in between, so the previous attribute
                    // keeps its empty value.
                    startAttribute();
                    state_ = State::AttrName;
                    reconsume();
                }
                break;
            case State::BeforeAttrValue:
                c = next();
                if (isSpace(c)) break;
                if (c == '"') {
                    state_ = State::AttrValueDouble;
                } else if (c == '\'') {
                    state_ = State::AttrValueSingle;
                } else if (c == '>') {
                    // "<a b=>" still emits the tag, with b left empty.
                    error("missing-attribute-value");
                    state_ = State::Data;
                    emitTag();
                } else {
                    // The end of input goes this way too; the unquoted state reports it.
                    state_ = State::AttrValueUnquoted;
                    reconsume();
                }
                break;
            case State::AttrValueDouble:
            case State::AttrValueSingle: {
                char quote = state_ == State::AttrValueDouble ? '"' : '\'';
                String &v = tok_.attrs.back().value;
                size_t i = pos_;
                // Copies the plain part of the value in one go. Unlike in the doctype identifiers,
                // '>' is ordinary inside the quotes.
                while (i < in_.size() && in_[i] != quote && in_[i] != '&' && in_[i] != 0) {
                    if (in_[i] == '\n') ++line_;
                    ++i;
                }
                v.append(in_.data() + std::min(pos_, in_.size()), i > pos_ ? i - pos_ : 0);
                if (i > pos_) pos_ = i;
                c = next();
                if (c == quote) {
                    state_ = State::AfterAttrValueQuoted;
                } else if (c == '&') {
                    // The state does not change, so the value simply continues after the
                    // reference, which was appended to the same string.
                    charRef(true);
                } else if (c == 0) {
                    error("unexpected-null-character");
                    v.append(kReplacement);
                } else if (c == kEof) {
                    error("eof-in-tag");
                    emitEof();
                    return;
                }
                break;
            }
            // '/' is not special here: "<a href=/x/>" gives the value "/x/" and a tag that is not
            // self-closing.
            case State::AttrValueUnquoted:
                c = next();
                if (isSpace(c)) {
                    state_ = State::BeforeAttrName;
                } else if (c == '&') {
                    charRef(true);
                } else if (c == '>') {
                    state_ = State::Data;
                    emitTag();
                } else if (c == 0) {
                    error("unexpected-null-character");
                    tok_.attrs.back().value.append(kReplacement);
                } else if (c == kEof) {
                    error("eof-in-tag");
                    emitEof();
                    return;
                } else {
                    // These characters hint at a missing quote or space. They are reported but
                    // still added to the value.
                    if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`')
                        error("unexpected-character-in-unquoted-attribute-value");
                    tok_.attrs.back().value.push_back(static_cast<char>(c));
                }
                break;
            case State::AfterAttrValueQuoted:
                c = next();
                if (isSpace(c)) {
                    state_ = State::BeforeAttrName;
                } else if (c == '/') {
                    state_ = State::SelfClosingStartTag;
                } else if (c == '>') {
                    state_ = State::Data;
                    emitTag();
                } else if (c == kEof) {
                    error("eof-in-tag");
                    emitEof();
                    return;
                } else {
                    // In 'a="1"b="2"' the missing space is reported and b is read as a separate
                    // attribute.
                    error("missing-whitespace-between-attributes");
                    state_ = State::BeforeAttrName;
                    reconsume();
                }
                break;
            case State::SelfClosingStartTag:
                c = next();
                // The flag is set only when '>' follows the '/' directly. Otherwise the '/' is
                // ignored and reading goes on with the next attribute, as in "<br/ id=x>".
                if (c == '>') {
                    tok_.selfClosing = true;
                    state_ = State::Data;
                    emitTag();
                } else if (c == kEof) {
                    error("eof-in-tag");
                    emitEof();
                    return;
                } else {
                    error("unexpected-solidus-in-tag");
                    state_ = State::BeforeAttrName;
                    reconsume();
                }
                break;
            case State::BogusComment:
                c = next();
                if (c == '>') {
                    state_ = State::Data;
                    emitComment();
                } else if (c == kEof) {
                    // No error is raised here, since each way into this state has already reported
                    // one.
                    emitComment();
                    emitEof();
                    return;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    comment_.append(kReplacement);
                } else {
                    comment_.push_back(static_cast<char>(c));
                }
                break;
            // Looks ahead instead of calling next(), so when nothing matches the bogus comment
            // starts with the first byte after "<!".
            case State::MarkupDeclarationOpen:
                if (startsWith("--", false)) {
                    skip(2);
                    comment_.clear();
                    state_ = State::CommentStart;
                } else if (startsWith("doctype", true)) {
                    skip(7);
                    state_ = State::Doctype;
                } else if (startsWith("[CDATA[", false)) {
                    skip(7);
                    // CDATA sections exist only in SVG and MathML content, and just the sink knows
                    // which element is open. Its answer must reflect the tags sent so far.
                    if (sink_.foreignContent()) {
                        state_ = State::CdataSection;
                    } else {
                        error("cdata-in-html-content");
                        // The marker has been skipped already, so it is put back by hand: in HTML
                        // content "<![CDATA[x]]>" becomes a comment with the text "[CDATA[x]]".
                        comment_.assign("[CDATA[");
                        state_ = State::BogusComment;
                    }
                } else {
                    error("incorrectly-opened-comment");
                    comment_.clear();
                    state_ = State::BogusComment;
                }
                break;
            case State::CommentStart:
                c = next();
                if (c == '-') {
                    state_ = State::CommentStartDash;
                } else if (c == '>') {
                    // "<!-->" is a complete, empty comment; the state after it does the same for
                    // "<!--->".
                    error("abrupt-closing-of-empty-comment");
                    state_ = State::Data;
                    emitComment();
                } else {
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::CommentStartDash:
                c = next();
                if (c == '-') {
                    state_ = State::CommentEnd;
                } else if (c == '>') {
                    error("abrupt-closing-of-empty-comment");
                    state_ = State::Data;
                    emitComment();
                } else if (c == kEof) {
                    eofInComment();
                    return;
                } else {
                    // The dash was held back in case it began the closing marker. It did not, so
                    // it is added to the text before going on.
                    comment_.push_back('-');
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::Comment:
                c = next();
                if (c == '<') {
                    comment_.push_back('<');
                    state_ = State::CommentLessThan;
                } else if (c == '-') {
                    // The dash is not stored yet; the end states either drop it as part of "-->"
                    // or put it back.
                    state_ = State::CommentEndDash;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    comment_.append(kReplacement);
                } else if (c == kEof) {
                    eofInComment();
                    return;
                } else {
                    comment_.push_back(static_cast<char>(c));
                }
                break;
            // This state and the three after it exist only to notice "<!--" inside a comment. The
            // '<' and '!' are stored as they come, and the dashes are treated as a possible end.
            case State::CommentLessThan:
                c = next();
                if (c == '!') {
                    comment_.push_back('!');
                    state_ = State::CommentLessThanBang;
                } else if (c == '<') {
                    comment_.push_back('<');
                } else {
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::CommentLessThanBang:
                c = next();
                state_ = c == '-' ? State::CommentLessThanBangDash : State::Comment;
                if (c != '-') reconsume();
                break;
            case State::CommentLessThanBangDash:
                c = next();
                // One dash is pending and not stored, so other characters go to CommentEndDash,
                // which adds it. Going straight to Comment would lose the dash.
                state_ = c == '-' ? State::CommentLessThanBangDashDash : State::CommentEndDash;
                if (c != '-') reconsume();
                break;
            case State::CommentLessThanBangDashDash:
                c = next();
                // A '>' here closes the comment normally: "<!--<!-->" yields the text "<!" without
                // a nesting error.
                if (c != '>' && c != kEof) error("nested-comment");
                state_ = State::CommentEnd;
                reconsume();
                break;
            case State::CommentEndDash:
                c = next();
                if (c == '-') {
                    state_ = State::CommentEnd;
                } else if (c == kEof) {
                    eofInComment();
                    return;
                } else {
                    comment_.push_back('-');
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::CommentEnd:
                c = next();
                if (c == '>') {
                    state_ = State::Data;
                    emitComment();
                } else if (c == '!') {
                    state_ = State::CommentEndBang;
                } else if (c == '-') {
                    // Of three or more dashes the last two belong to the closing marker, so one is
                    // stored for each extra: "<!--a--->" yields "a-".
                    comment_.push_back('-');
                } else if (c == kEof) {
                    eofInComment();
                    return;
                } else {
                    // Two dashes were held back and did not close the comment, so both return to
                    // the text.
                    comment_.append("--");
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::CommentEndBang:
                c = next();
                if (c == '-') {
                    // The "--!" turned out to be text, but the dash just read may begin a new
                    // closing marker, so it stays pending.
                    comment_.append("--!");
                    state_ = State::CommentEndDash;
                } else if (c == '>') {
                    // "--!>" closes the comment with an error; none of its four characters end up
                    // in the text.
                    error("incorrectly-closed-comment");
                    state_ = State::Data;
                    emitComment();
                } else if (c == kEof) {
                    eofInComment();
                    return;
                } else {
                    comment_.append("--!");
                    state_ = State::Comment;
                    reconsume();
                }
                break;
            case State::Doctype:
                // tok_ is shared with tags and comments, and startTag does not reset the
                // identifiers or these flags, so leftovers of an earlier doctype have to be
                // cleared here.
                tok_.name.clear();
                tok_.publicId.clear();
                tok_.systemId.clear();
                tok_.hasName = tok_.hasPublic = tok_.hasSystem = tok_.forceQuirks = false;
                c = next();
                if (isSpace(c)) {
                    state_ = State::BeforeDoctypeName;
                } else if (c == '>') {
                    // Given back so that the next state reports the missing name and forces
                    // quirks.
                    state_ = State::BeforeDoctypeName;
                    reconsume();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    error("missing-whitespace-before-doctype-name");
                    state_ = State::BeforeDoctypeName;
                    reconsume();
                }
                break;
            case State::BeforeDoctypeName:
                c = next();
                if (isSpace(c)) break;
                if (c == '>') {
                    error("missing-doctype-name");
                    tok_.forceQuirks = true;
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    // Kept apart from the name itself, so that a doctype without a name can be
                    // told from one that has it.
                    tok_.hasName = true;
                    if (c == 0) {
                        error("unexpected-null-character");
                        tok_.name.append(kReplacement);
                    } else {
                        tok_.name.push_back(lower(c));
                    }
                    state_ = State::DoctypeName;
                }
                break;
            case State::DoctypeName:
                c = next();
                if (isSpace(c)) {
                    state_ = State::AfterDoctypeName;
                } else if (c == '>') {
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == 0) {
                    error("unexpected-null-character");
                    tok_.name.append(kReplacement);
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    tok_.name.push_back(lower(c));
                }
                break;
            case State::AfterDoctypeName:
                c = next();
                if (isSpace(c)) break;
                if (c == '>') {
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    // Steps back so that startsWith sees the keyword from its first letter.
                    reconsume();
                    if (startsWith("public", true)) {
                        skip(6);
                        state_ = State::AfterDoctypePublicKeyword;
                    } else if (startsWith("system", true)) {
                        skip(6);
                        state_ = State::AfterDoctypeSystemKeyword;
                    } else {
                        // This and the reconsume below cancel out; the error is raised with the
                        // offending character consumed, as in the other states.
                        next();
                        error("invalid-character-sequence-after-doctype-name");
                        tok_.forceQuirks = true;
                        state_ = State::BogusDoctype;
                        reconsume();
                    }
                }
                break;
            case State::AfterDoctypePublicKeyword:
            case State::AfterDoctypeSystemKeyword:
            case State::BeforeDoctypePublicId:
            case State::BeforeDoctypeSystemId: {
                // Four states share these steps. The keyword pair, directly after PUBLIC or
                // SYSTEM, differs in reporting a quote that comes without a space and in moving on
                // once a space is seen.
                bool isPublic = state_ == State::AfterDoctypePublicKeyword ||
                                state_ == State::BeforeDoctypePublicId;
                bool keyword = state_ == State::AfterDoctypePublicKeyword ||
                               state_ == State::AfterDoctypeSystemKeyword;
                c = next();
                if (isSpace(c)) {
                    if (keyword)
                        state_ =
                            isPublic ? State::BeforeDoctypePublicId : State::BeforeDoctypeSystemId;
                } else if (c == '"' || c == '\'') {
                    if (keyword)
                        error(isPublic ? "missing-whitespace-after-doctype-public-keyword"
                                       : "missing-whitespace-after-doctype-system-keyword");
                    if (isPublic) {
                        // Set at the opening quote, so an empty identifier counts as present and
                        // differs from a missing one.
                        tok_.hasPublic = true;
                        tok_.publicId.clear();
                        state_ =
                            c == '"' ? State::DoctypePublicIdDouble : State::DoctypePublicIdSingle;
                    } else {
                        tok_.hasSystem = true;
                        tok_.systemId.clear();
                        state_ =
                            c == '"' ? State::DoctypeSystemIdDouble : State::DoctypeSystemIdSingle;
                    }
                } else if (c == '>') {
                    error(isPublic ? "missing-doctype-public-identifier"
                                   : "missing-doctype-system-identifier");
                    tok_.forceQuirks = true;
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    error(isPublic ? "missing-quote-before-doctype-public-identifier"
                                   : "missing-quote-before-doctype-system-identifier");
                    tok_.forceQuirks = true;
                    state_ = State::BogusDoctype;
                    reconsume();
                }
                break;
            }
            case State::DoctypePublicIdDouble:
            case State::DoctypePublicIdSingle:
            case State::DoctypeSystemIdDouble:
            case State::DoctypeSystemIdSingle: {
                bool isPublic = state_ == State::DoctypePublicIdDouble ||
                                state_ == State::DoctypePublicIdSingle;
                char quote = (state_ == State::DoctypePublicIdDouble ||
                              state_ == State::DoctypeSystemIdDouble)
                                 ? '"'
                                 : '\'';
                String &id = isPublic ? tok_.publicId : tok_.systemId;
                c = next();
                if (c == quote) {
                    state_ = isPublic ? State::AfterDoctypePublicId : State::AfterDoctypeSystemId;
                } else if (c == 0) {
                    error("unexpected-null-character");
                    id.append(kReplacement);
                } else if (c == '>') {
                    error(isPublic ? "abrupt-doctype-public-identifier"
                                   : "abrupt-doctype-system-identifier");
                    tok_.forceQuirks = true;
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    id.push_back(static_cast<char>(c));
                }
                break;
            }
            case State::AfterDoctypePublicId:
            case State::BetweenDoctypeIds:
                c = next();
                if (isSpace(c)) {
                    state_ = State::BetweenDoctypeIds;
                } else if (c == '>') {
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == '"' || c == '\'') {
                    // Only a quote directly after the public identifier lacks its space; in
                    // BetweenDoctypeIds one has been read.
                    if (state_ == State::AfterDoctypePublicId)
                        error("missing-whitespace-between-doctype-public-and-system-identifiers");
                    tok_.hasSystem = true;
                    tok_.systemId.clear();
                    state_ = c == '"' ? State::DoctypeSystemIdDouble : State::DoctypeSystemIdSingle;
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    error("missing-quote-before-doctype-system-identifier");
                    tok_.forceQuirks = true;
                    state_ = State::BogusDoctype;
                    reconsume();
                }
                break;
            case State::AfterDoctypeSystemId:
                c = next();
                if (isSpace(c)) break;
                if (c == '>') {
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == kEof) {
                    eofInDoctype();
                    return;
                } else {
                    // Unlike the other ways into BogusDoctype, this one does not force quirks,
                    // because both the name and the identifiers were read in full.
                    error("unexpected-character-after-doctype-system-identifier");
                    state_ = State::BogusDoctype;
                    reconsume();
                }
                break;
            // Skips to '>' without storing anything. The doctype is sent as it was built up before
            // the bad part, with forceQuirks as the earlier states left it.
            case State::BogusDoctype:
                c = next();
                if (c == '>') {
                    state_ = State::Data;
                    emitDoctype();
                } else if (c == 0) {
                    error("unexpected-null-character");
                } else if (c == kEof) {
                    emitDoctype();
                    emitEof();
                    return;
                }
                break;
            case State::CdataSection: {
                size_t i = pos_;
                // '<' and '&' have no meaning in a CDATA section, so ']' is the only byte that
                // needs a closer look.
                while (i < in_.size() && in_[i] != ']') {
                    if (in_[i] == '\n') ++line_;
                    ++i;
                }
                if (i > pos_) {
                    emitText(in_.substr(pos_, i - pos_));
                    pos_ = i;
                }
                c = next();
                if (c == ']') {
                    state_ = State::CdataSectionBracket;
                } else if (c == kEof) {
                    error("eof-in-cdata");
                    emitEof();
                    return;
                }
                break;
            }
            case State::CdataSectionBracket:
                c = next();
                if (c == ']') {
                    state_ = State::CdataSectionEnd;
                } else {
                    // A single ']' was held back as a possible end; it is text after all.
                    emitChar(']');
                    state_ = State::CdataSection;
                    reconsume();
                }
                break;
            case State::CdataSectionEnd:
                c = next();
                if (c == ']') {
                    // With three brackets or more, the oldest is text and the last two stay
                    // pending: "a]]]>" gives "a]".
                    emitChar(']');
                } else if (c == '>') {
                    // No token is sent here: the section's text stays in text_ and joins whatever
                    // text follows it.
                    state_ = State::Data;
                } else {
                    emitText("]]");
                    state_ = State::CdataSection;
                    reconsume();
                }
                break;
        }
    }
}

}  // namespace tessel::html
