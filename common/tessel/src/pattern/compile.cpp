// tessel pattern: parsing pattern text into location paths, with clear refusals of XPath outside
// the streamable subset.
#include <tessel/error.h>
#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#include <cstring>
#include <new>
#include <string_view>

#include "core/error_internal.h"
#include "pattern_internal.h"

namespace tessel::pattern {
namespace {

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

// Raised inside the compiler and caught at the boundary.
struct Refusal {
    int code;
};

// Recursive descent parser with one cursor, pos_, that run, path, step and nameTest share. Each
// leaves pos_ on the first character it did not consume, and the caller decides from there. text_
// is a view, so the pattern text must outlive the object.
class Compiler {
  public:
    Compiler(const xmlChar *text, const xmlChar **namespaces)
        : text_(reinterpret_cast<const char *>(text)), namespaces_(namespaces) {}

    // Pattern ::= Path ('|' Path)*
    void run(Compiled &out) {
        for (;;) {
            // The path is added before it is parsed, so an empty alternative as in "a||b" still
            // reaches path() and is refused there for lacking a name.
            out.paths.emplace_back();
            path(out.paths.back());
            blanks();
            if (at() == 0) break;
            if (at() != '|') fail(XML_PATTERN_SYNTAX, "'|' or the end");
            ++pos_;
        }
    }

  private:
    // Returns 0 past the end, so callers can test for the end of the text without a bounds check.
    char at() const { return pos_ < text_.size() ? text_[pos_] : 0; }
    bool looking(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    void blanks() {
        while (at() == ' ' || at() == '\t' || at() == '\n' || at() == '\r') ++pos_;
    }

    // For XML_PATTERN_UNSUPPORTED, expected names the construct that was met; for other codes it
    // names what should have stood at pos_.
    [[noreturn]] void fail(int code, const char *expected) {
        std::string_view rest = text_.substr(pos_);
        core::String found = rest.empty()
                                 ? core::String("the end")
                                 : core::String("'") + core::String(rest.substr(0, 1)) + "'";
        if (code == XML_PATTERN_UNSUPPORTED)
            core::reportError(core::ErrorSink{}, XML_FROM_PATTERN, code, XML_ERR_ERROR, nullptr, 0,
                              0, nullptr,
                              "Pattern \"%s\": %s at offset %zu is outside the streamable subset",
                              std::string(text_).c_str(), expected, pos_);
        else
            core::reportError(core::ErrorSink{}, XML_FROM_PATTERN, code, XML_ERR_ERROR, nullptr, 0,
                              0, nullptr, "Pattern \"%s\": expected %s at offset %zu, found %s",
                              std::string(text_).c_str(), expected, pos_, found.c_str());
        throw Refusal{code};
    }

    static bool delimiter(char c) {
        // The zero test comes first because strchr would also match the terminator of the list. A
        // dot is not a delimiter, so "a.b" reads as one name.
        return c == 0 || std::strchr("/|@*:[]()=!<>,\"'$+ \t\r\n", c) != nullptr;
    }

    core::XString ncname() {
        size_t start = pos_;
        while (!delimiter(at())) ++pos_;
        core::XString name(reinterpret_cast<const xmlChar *>(text_.data() + start), pos_ - start);
        if (name.empty() || xmlValidateNCName(name.c_str(), 0) != 0) {
            // Moves back so that the reported offset is the start of the bad name, not its end.
            pos_ = start;
            fail(XML_PATTERN_SYNTAX, "a name");
        }
        return name;
    }

    // The xml prefix is bound without consulting the caller's array. That array holds pairs of URI
    // then prefix and is read two entries at a time, so it must end with two nulls. Pairs with one
    // null are skipped, and the first matching prefix wins.
    void bind(Step &s, const core::XString &prefix) {
        if (prefix == BAD_CAST "xml") {
            s.ns.assign(reinterpret_cast<const xmlChar *>(kXmlNs.data()), kXmlNs.size());
            s.hasNs = true;
            return;
        }
        for (const xmlChar **p = namespaces_; p != nullptr && (p[0] != nullptr || p[1] != nullptr);
             p += 2) {
            if (p[1] != nullptr && p[0] != nullptr && prefix == p[1]) {
                s.ns = p[0];
                s.hasNs = true;
                return;
            }
        }
        core::reportError(
            core::ErrorSink{}, XML_FROM_PATTERN, XML_PATTERN_UNBOUND_PREFIX, XML_ERR_ERROR, nullptr,
            0, 0, nullptr, "Pattern \"%s\": the prefix %s is not bound to a namespace",
            std::string(text_).c_str(), reinterpret_cast<const char *>(prefix.c_str()));
        throw Refusal{XML_PATTERN_UNBOUND_PREFIX};
    }

    // NameTest ::= '*' | NCName (':' ('*' | NCName))?
    void nameTest(Step &s) {
        if (at() == '*') {
            ++pos_;
            s.wildcard = true;
            s.anyNs = true;
            return;
        }
        core::XString first = ncname();
        // A double colon is left unconsumed here so that "child::a" is refused below as an axis
        // instead of having "child" looked up as a prefix.
        if (at() == ':' && !looking("::")) {
            ++pos_;
            bind(s, first);
            if (at() == '*') {
                ++pos_;
                // anyNs stays unset, unlike for a bare '*', because "p:*" accepts any name but
                // only in the namespace just bound.
                s.wildcard = true;
            } else {
                s.name = ncname();
            }
            return;
        }
        if (looking("::")) fail(XML_PATTERN_UNSUPPORTED, "an axis");
        if (at() == '(') fail(XML_PATTERN_UNSUPPORTED, "a function or node test");
        s.name = std::move(first);
    }

    // Step ::= '.' | '@' NameTest | NameTest; false for '.', which selects
    // the node already reached.
    bool step(Step &s) {
        blanks();
        // Tested before the single dot: in ".." the second dot is no delimiter, so the text would
        // otherwise reach ncname and be reported as a syntax error.
        if (looking("..")) fail(XML_PATTERN_UNSUPPORTED, "the parent step");
        if (at() == '.' && delimiter(text_.size() > pos_ + 1 ? text_[pos_ + 1] : 0)) {
            ++pos_;
            return false;
        }
        if (at() == '@') {
            ++pos_;
            s.attribute = true;
        }
        nameTest(s);
        blanks();
        if (at() == '[') fail(XML_PATTERN_UNSUPPORTED, "a predicate");
        return true;
    }

    // Path ::= ('/' | '//')? Step (('/' | '//') Step)*, or '/' alone
    void path(Path &p) {
        blanks();
        bool descendant = true;  // a relative path matches at any depth
        if (looking("//")) {
            pos_ += 2;
            p.absolute = true;
        } else if (at() == '/') {
            ++pos_;
            p.absolute = true;
            descendant = false;
            blanks();
            if (at() == 0 || at() == '|') return;  // the document itself
        }
        bool any = false;
        for (;;) {
            Step s;
            // descendant belongs to the separator before the step. In "a//b/c" it is true for a,
            // since the path is relative, true for b and false for c.
            s.descendant = descendant;
            if (step(s)) {
                if (!p.steps.empty() && p.steps.back().attribute)
                    fail(XML_PATTERN_UNSUPPORTED, "a step below an attribute");
                p.steps.push_back(std::move(s));
                // Reset only after a real step, so a '.' passes the flag on: "a//./b" gives b the
                // same descendant flag as "a//b".
                descendant = false;
            }
            any = true;
            blanks();
            if (looking("//")) {
                pos_ += 2;
                descendant = true;
            } else if (at() == '/') {
                ++pos_;
            } else {
                break;
            }
        }
        if (!any) fail(XML_PATTERN_SYNTAX, "a step");
        // '.' steps fall away; "." alone (or "./.") names every node.
        if (p.steps.empty()) {
            // "/." is left with no steps, like "/", and means the document. "//." still has
            // descendant set and goes on to match every node.
            if (p.absolute && !descendant) return;
            p.matchesAll = true;
        }
    }

    std::string_view text_;
    const xmlChar **namespaces_;
    size_t pos_ = 0;
};

}  // namespace
}  // namespace tessel::pattern

using namespace tessel;
using namespace tessel::pattern;

extern "C" xmlPatternPtr xmlPatterncompile(const xmlChar *text, xmlDictPtr dict, int flags,
                                           const xmlChar **namespaces) {
    (void)dict;
    if (text == nullptr) return nullptr;
    if (flags != 0) {
        core::reportError(core::ErrorSink{}, XML_FROM_PATTERN, XML_ERR_ARGUMENT, XML_ERR_ERROR,
                          nullptr, 0, 0, nullptr, "Pattern flags %d are not supported", flags);
        return nullptr;
    }
    xmlPatternPtr comp = nullptr;
    // comp is declared outside the try so that both handlers can release a half-built pattern. No
    // exception of these two kinds crosses the C boundary.
    try {
        comp = core::newObject<xmlPattern>();
        comp->c.text = text;
        Compiler(text, namespaces).run(comp->c);
        size_t states = 0;
        for (Path &p : comp->c.paths) {
            p.first = states;
            // Each path gets a contiguous range with one state more than it has steps. For "a/b|c"
            // the first path starts at 0 and takes 3, the second starts at 3 and takes 2, giving 5
            // states.
            states += p.steps.size() + 1;
        }
        comp->c.states = states;
        // Rounds up to whole 64-bit words: 64 states need 1 word, 65 need 2.
        comp->c.words = (states + 63) / 64;
        return comp;
    } catch (const Refusal &) {
        core::deleteObject(comp);
        return nullptr;
    } catch (const std::bad_alloc &) {
        core::deleteObject(comp);
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_PATTERN, "compiling a pattern");
        return nullptr;
    }
}

extern "C" void xmlFreePattern(xmlPatternPtr comp) {
    core::deleteObject(comp);
}
