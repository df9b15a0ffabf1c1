// The HTML tokenizer: the states of the standard's tokenization stage over a
// decoded UTF-8 buffer, handing each token to a sink.
#ifndef TESSEL_SRC_HTML_TOKENIZER_H
#define TESSEL_SRC_HTML_TOKENIZER_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/alloc.h"

namespace tessel::html {

using core::String;

struct Attribute {
    String name;
    String value;
};

enum class TokenType : std::uint8_t { Doctype, StartTag, EndTag, Comment, Characters, Eof };

struct Token {
    TokenType type = TokenType::Eof;
    String name;  // tag name (lower case) or document type name
    core::Vector<Attribute> attrs;
    bool selfClosing = false;
    std::string_view data;  // comment text or characters (valid during the call)
    String publicId, systemId;
    bool hasName = false, hasPublic = false, hasSystem = false, forceQuirks = false;
    int line = 0;       // line of the token's first character
    size_t offset = 0;  // byte offset of the token's first character
};

enum class State : std::uint8_t {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    RcdataLessThan,
    RcdataEndTagOpen,
    RcdataEndTagName,
    RawtextLessThan,
    RawtextEndTagOpen,
    RawtextEndTagName,
    ScriptLessThan,
    ScriptEndTagOpen,
    ScriptEndTagName,
    ScriptEscapeStart,
    ScriptEscapeStartDash,
    ScriptEscaped,
    ScriptEscapedDash,
    ScriptEscapedDashDash,
    ScriptEscapedLessThan,
    ScriptEscapedEndTagOpen,
    ScriptEscapedEndTagName,
    ScriptDoubleEscapeStart,
    ScriptDoubleEscaped,
    ScriptDoubleEscapedDash,
    ScriptDoubleEscapedDashDash,
    ScriptDoubleEscapedLessThan,
    ScriptDoubleEscapeEnd,
    BeforeAttrName,
    AttrName,
    AfterAttrName,
    BeforeAttrValue,
    AttrValueDouble,
    AttrValueSingle,
    AttrValueUnquoted,
    AfterAttrValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicId,
    DoctypePublicIdDouble,
    DoctypePublicIdSingle,
    AfterDoctypePublicId,
    BetweenDoctypeIds,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemId,
    DoctypeSystemIdDouble,
    DoctypeSystemIdSingle,
    AfterDoctypeSystemId,
    BogusDoctype,
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd
};

// Receives the tokens and tells the tokenizer what only tree construction
// knows.
class TokenSink {
  public:
    virtual void token(Token &t) = 0;
    // Whether the adjusted current node is an element outside HTML, where
    // <![CDATA[ opens a CDATA section.
    virtual bool foreignContent() = 0;
    // A parse error named by the standard's code at a byte offset.
    virtual void parseError(const char *code, size_t offset) = 0;

  protected:
    ~TokenSink() = default;
};

class Tokenizer {
  public:
    Tokenizer(std::string_view input, TokenSink &sink) : in_(input), sink_(sink) {}
    void setState(State s) noexcept { state_ = s; }
    void setLastStartTag(std::string_view name) { lastStartTag_.assign(name); }
    // Runs to the end of the input; the last token is Eof.
    void run();
    // Stops after the current token (the sink asked to).
    void stop() noexcept { stopped_ = true; }
    int line() const noexcept { return line_; }
    size_t offset() const noexcept { return pos_; }

  private:
    int next() noexcept;
    void reconsume() noexcept;
    bool startsWith(std::string_view s, bool foldCase) const noexcept;
    void skip(size_t n) noexcept;
    void error(const char *code) { sink_.parseError(code, pos_ == 0 ? 0 : pos_ - 1); }
    void emitChar(char c);
    void emitText(std::string_view s);
    void emitCodePoint(char32_t cp, String &to);
    void flushText();
    void startTag(bool end);
    void startAttribute();
    void finishAttributeName();
    void emitTag();
    void emitComment();
    void emitDoctype();
    void emitEof();
    void eofInDoctype();
    void eofInComment();
    bool appropriateEndTag() const noexcept;
    void charRef(bool inAttribute);
    void textEndTagName(State text, int c);
    void dataRun();

    std::string_view in_;
    TokenSink &sink_;
    size_t pos_ = 0;
    int line_ = 1;
    State state_ = State::Data;
    bool stopped_ = false;
    String text_;
    int textLine_ = 0;
    size_t textOffset_ = 0;
    Token tok_;
    bool endTag_ = false;
    String comment_;
    String temp_;
    String lastStartTag_;
    bool dropAttribute_ = false;
    core::Vector<std::uint64_t> attrHashes_;
    std::unordered_multimap<std::uint64_t, size_t, std::hash<std::uint64_t>,
                            std::equal_to<std::uint64_t>,
                            core::Allocator<std::pair<const std::uint64_t, size_t>>>
        attrIndex_;
};

}  // namespace tessel::html

#endif
