// The tokenizer on its own, its tokens written as text: the test-only entry
// the tokenizer conformance runner drives.
#include <tessel/HTMLparser.h>
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <cstring>

#include "html/input.h"
#include "html/tokenizer.h"

namespace tessel::html {

namespace {

// Keeps the line format unambiguous: separators and line breaks inside the text become
// two-character codes, so "a=b|" is written as "a\eb\p". The backslash is escaped too, so a
// literal "\N" in the input comes out as "\\N" and stays distinct from the marker for a missing
// part. A NUL byte must become "\0" because the result is returned as a C string without a length.
void escapeInto(core::String &out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '|':
                out.append("\\p");
                break;
            case '=':
                out.append("\\e");
                break;
            case ';':
                out.append("\\s");
                break;
            case '\0':
                out.append("\\0");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
}

// One line per token (adjacent characters merged):
//   Character|text   Comment|text   EndTag|name
//   StartTag|name|selfclosing|name=value;name=value (sorted by name)
//   DOCTYPE|name|public|system|correct   (a missing part is \N)
class Recorder final : public TokenSink {
  public:
    core::String out;
    // Text received but not yet written to out, still unescaped.
    core::String chars;

    // Has to run before another kind of token is written, or the text would land after it. With
    // nothing pending it writes no line, so an extra call is harmless.
    void flushChars() {
        if (chars.empty()) return;
        out.append("Character|");
        escapeInto(out, chars);
        out.push_back('\n');
        chars.clear();
    }
    void token(Token &t) override {
        if (t.type == TokenType::Characters) {
            // The view is valid only during this call, so the characters are copied.
            chars.append(t.data);
            return;
        }
        flushChars();
        switch (t.type) {
            case TokenType::StartTag: {
                out.append("StartTag|");
                escapeInto(out, t.name);
                out.append(t.selfClosing ? "|1|" : "|0|");
                // Sorting pointers leaves the token's own attribute order alone. Attributes b=1
                // then a=2 on tag x give "StartTag|x|0|a=2;b=1".
                core::Vector<const Attribute *> attrs;
                for (const Attribute &a : t.attrs) attrs.push_back(&a);
                std::sort(attrs.begin(), attrs.end(),
                          [](const Attribute *a, const Attribute *b) { return a->name < b->name; });
                for (size_t i = 0; i < attrs.size(); ++i) {
                    if (i > 0) out.push_back(';');
                    escapeInto(out, attrs[i]->name);
                    out.push_back('=');
                    escapeInto(out, attrs[i]->value);
                }
                out.push_back('\n');
                break;
            }
            case TokenType::EndTag:
                out.append("EndTag|");
                escapeInto(out, t.name);
                out.push_back('\n');
                break;
            case TokenType::Comment:
                out.append("Comment|");
                escapeInto(out, t.data);
                out.push_back('\n');
                break;
            case TokenType::Doctype:
                out.append("DOCTYPE|");
                if (t.hasName)
                    escapeInto(out, t.name);
                else
                    out.append("\\N");
                out.push_back('|');
                // The flag, not the string, decides: a present but empty identifier leaves nothing
                // between the bars, while an absent one gives \N.
                if (t.hasPublic)
                    escapeInto(out, t.publicId);
                else
                    out.append("\\N");
                out.push_back('|');
                if (t.hasSystem)
                    escapeInto(out, t.systemId);
                else
                    out.append("\\N");
                // The last field is the inverse of forceQuirks, so 1 means a correct doctype.
                out.append(t.forceQuirks ? "|0\n" : "|1\n");
                break;
            // Eof writes no line of its own, but the pending text has already been flushed above.
            default:
                break;
        }
    }
    bool foreignContent() override { return false; }
    void parseError(const char *, size_t) override {}
};

// The match is exact and case-sensitive; any other name selects the data state.
State stateNamed(std::string_view name) {
    if (name == "PLAINTEXT state") return State::Plaintext;
    if (name == "RCDATA state") return State::Rcdata;
    if (name == "RAWTEXT state") return State::Rawtext;
    if (name == "Script data state") return State::ScriptData;
    if (name == "CDATA section state") return State::CdataSection;
    return State::Data;
}

}  // namespace

}  // namespace tessel::html

// Returns a NUL-terminated buffer from xmlMalloc that the caller must free, or null on null input,
// negative size, failed allocation or an exception. The last two arguments may be null.
extern "C" xmlChar *htmlTokenizeForTest(const char *input, int size, const char *initialState,
                                        const char *lastStartTag) {
    using namespace tessel::html;
    if (input == nullptr || size < 0) return nullptr;
    try {
        tessel::core::String text;
        decodeToUtf8(std::string_view(input, static_cast<size_t>(size)), "UTF-8", text);
        Recorder rec;
        // The tokenizer keeps a view of text and a reference to rec, so both must outlive it.
        Tokenizer tok(text, rec);
        if (initialState != nullptr) tok.setState(stateNamed(initialState));
        // In the RCDATA, RAWTEXT and script states an end tag counts only if it matches this name.
        if (lastStartTag != nullptr) tok.setLastStartTag(lastStartTag);
        tok.run();
        rec.flushChars();
        auto *result = static_cast<xmlChar *>(xmlMalloc(rec.out.size() + 1));
        if (result == nullptr) return nullptr;
        std::memcpy(result, rec.out.data(), rec.out.size());
        result[rec.out.size()] = 0;
        return result;
    } catch (...) {
        // No exception may cross into a C caller.
        return nullptr;
    }
}
