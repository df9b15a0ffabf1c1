// tessel regexp: parsing the XML Schema regular expression language into
// its tree form.
#include <tessel/xmlregexp.h>

#include <algorithm>
#include <cstdio>

#include "core/utf8.h"
#include "regexp/pattern.h"

namespace tessel::regexp {
namespace {

// Turns a pattern's code points into a tree by recursive descent and then measures that tree.
// parsePattern decodes the UTF-8 into out.text, runs the parser over it and finishes with
// setMinWidths. The parsing methods share pos_, the index of the next unread code point, and
// return an index into out.nodes or a bool; -1 or false means err_ is already filled, so callers
// pass the failure straight up. Children are appended to out.nodes before the node that refers to
// them, an order setMinWidths depends on.
class Parser {
  public:
    Parser(Pattern &out, ParseError &err) : out_(out), err_(err) {}

    bool run() {
        const auto &t = out_.text;
        int root = regExp(0);
        if (root < 0) return false;
        // regExp stops at the end or at a ')' it has no group for, so leftover text here means a
        // stray parenthesis, as in "a)b" at position 1.
        if (pos_ < t.size()) return fail("unmatched ')'");
        out_.root = root;
        return true;
    }

  private:
    Pattern &out_;
    ParseError &err_;
    std::size_t pos_ = 0;

    [[nodiscard]] bool atEnd() const { return pos_ >= out_.text.size(); }
    // Past the end this gives 0xFFFFFFFF, which equals no character, so callers can compare
    // against a literal without checking the bounds first.
    [[nodiscard]] std::uint32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < out_.text.size() ? out_.text[pos_ + ahead] : 0xFFFFFFFFu;
    }

    // Records the current pos_ as the error position, so a caller that has read past the offending
    // character must step back first. The false result lets bool methods return the call directly;
    // failNode does the same for those that return an index.
    bool fail(const char *what) {
        err_.position = static_cast<int>(pos_);
        err_.code = XML_REGEXP_COMPILE_ERROR;
        err_.message = what;
        return false;
    }
    int failNode(const char *what) {
        fail(what);
        return -1;
    }

    int addNode(Node n) {
        out_.nodes.push_back(std::move(n));
        return static_cast<int>(out_.nodes.size() - 1);
    }
    int addSet(CharSet s) {
        // Normalizing before the set is stored matters to the determinism check, which relies on
        // the ranges within one set being disjoint.
        s.normalize();
        out_.sets.push_back(std::move(s));
        Node n;
        n.kind = NodeKind::Set;
        n.set = static_cast<int>(out_.sets.size() - 1);
        return addNode(std::move(n));
    }

    // regExp ::= branch ( '|' branch )*
    int regExp(int depth) {
        // The depth grows by one per open group, and the limit bounds the recursion through
        // branch, piece and atom, so a long run of '(' cannot exhaust the stack.
        if (depth > XML_REGEXP_MAX_DEPTH) return failNode("groups nested too deeply");
        Node alt;
        alt.kind = NodeKind::Alt;
        for (;;) {
            int b = branch(depth);
            if (b < 0) return -1;
            alt.kids.push_back(b);
            if (peek() != '|') break;
            ++pos_;
        }
        // A lone branch is returned as it is, so Alt nodes have at least two kids: "a" gives a Set
        // node, "a|b" an Alt over two.
        if (alt.kids.size() == 1) return alt.kids[0];
        return addNode(std::move(alt));
    }

    // branch ::= piece*
    int branch(int depth) {
        Node cat;
        cat.kind = NodeKind::Concat;
        while (!atEnd() && peek() != '|' && peek() != ')') {
            int p = piece(depth);
            if (p < 0) return -1;
            cat.kids.push_back(p);
        }
        // No pieces is legal and yields an Empty node, the default kind. This is how "", "()" and
        // the right side of "a|" come to match nothing at all.
        if (cat.kids.empty()) return addNode(Node{});
        if (cat.kids.size() == 1) return cat.kids[0];
        return addNode(std::move(cat));
    }

    // piece ::= atom quantifier?
    int piece(int depth) {
        int a = atom(depth);
        if (a < 0) return -1;
        std::int64_t min = 0, max = 0;
        switch (peek()) {
            case '?':
                min = 0, max = 1;
                break;
            case '*':
                min = 0, max = kUnbounded;
                break;
            case '+':
                min = 1, max = kUnbounded;
                break;
            case '{':
                ++pos_;
                if (!quantity(min, max)) return -1;
                // quantity has already moved past the '}', so stepping back lets the shared
                // increment below consume one character for every kind of quantifier.
                --pos_;  // the closing brace, consumed below
                break;
            default:
                return a;
        }
        // One quantifier is taken per atom. In "a**" the second '*' is left for the next call of
        // atom, which rejects it as having nothing to repeat.
        ++pos_;
        Node rep;
        rep.kind = NodeKind::Repeat;
        rep.kids.push_back(a);
        rep.min = min;
        rep.max = max;
        return addNode(std::move(rep));
    }

    bool number(std::int64_t &v) {
        if (!(peek() >= '0' && peek() <= '9')) return fail("expected a digit in a quantifier");
        v = 0;
        while (peek() >= '0' && peek() <= '9') {
            v = v * 10 + (peek() - '0');
            // Capping inside the loop keeps v at 2^40 or less before the next multiplication by
            // ten, so a digit string of any length is consumed without overflowing.
            if (v > kBoundCap) v = kBoundCap;
            ++pos_;
        }
        return true;
    }

    // quantity ::= QuantExact (',' QuantExact?)?, then '}'
    bool quantity(std::int64_t &min, std::int64_t &max) {
        // The first number is required, so "{,5}" fails here. "{3}" gives 3 and 3, "{2,}" gives 2
        // and kUnbounded, and "{2,5}" gives 2 and 5.
        if (!number(min)) return false;
        max = min;
        if (peek() == ',') {
            ++pos_;
            if (peek() == '}') {
                max = kUnbounded;
            } else if (!number(max)) {
                return false;
            } else if (max < min) {
                return fail("the maximum of a quantifier is below its minimum");
            }
        }
        if (peek() != '}') return fail("expected '}' to close a quantifier");
        ++pos_;
        return true;
    }

    int atom(int depth) {
        std::uint32_t c = peek();
        switch (c) {
            case '(': {
                ++pos_;
                int inner = regExp(depth + 1);
                if (inner < 0) return -1;
                if (peek() != ')') return failNode("expected ')' to close a group");
                ++pos_;
                // A group leaves no node of its own: the inner index is returned, and a quantifier
                // that follows applies to it as a whole.
                return inner;
            }
            case '[':
                return classExprNode(depth);
            case '\\': {
                CharSet s;
                std::uint32_t single = 0;
                if (!escape(s, single)) return -1;
                return addSet(std::move(s));
            }
            case '.': {
                ++pos_;
                CharSet s;
                wildcardSet(s);
                return addSet(std::move(s));
            }
            case '?':
            case '*':
            case '+':
                return failNode("a quantifier with nothing to repeat");
            case '{':
                return failNode("'{' must be escaped outside a quantifier");
            case '}':
                return failNode("'}' must be escaped outside a quantifier");
            case ']':
                return failNode("']' must be escaped outside a character class");
            case ')':
                return failNode("unmatched ')'");
            // Whatever has no case above stands for itself, including '^', '$' and '-', which have
            // no special meaning outside a class. The end of the text does not reach this point,
            // because branch checks for it before asking for a piece.
            default: {
                ++pos_;
                CharSet s;
                s.add(c, c);
                return addSet(std::move(s));
            }
        }
    }

    int classExprNode(int depth) {
        CharSet s;
        if (!classExpr(s, depth)) return -1;
        return addSet(std::move(s));
    }

    // An escape at pos_ (a backslash). A single-character escape sets
    // `single` and returns its one-character set; others leave single at 0
    // and give their set.
    bool escape(CharSet &s, std::uint32_t &single) {
        ++pos_;
        if (atEnd()) return fail("a backslash at the end of the pattern");
        std::uint32_t c = peek();
        ++pos_;
        // Zero can serve as the mark for a multi-character escape because every single-character
        // escape below yields a nonzero code point.
        single = 0;
        switch (c) {
            case 'n':
                single = '\n';
                break;
            case 'r':
                single = '\r';
                break;
            case 't':
                single = '\t';
                break;
            case '\\':
            case '|':
            case '.':
            case '?':
            case '*':
            case '+':
            case '(':
            case ')':
            case '{':
            case '}':
            case '-':
            case '[':
            case ']':
            case '^':
                single = c;
                break;
            case 's':
            case 'i':
            case 'c':
            case 'd':
            case 'w':
                escapeSet(static_cast<char>(c), s);
                return true;
            case 'S':
            case 'I':
            case 'C':
            case 'D':
            case 'W': {
                CharSet pos;
                // Maps the capital to its small letter, 'S' to 's' for example, so the negated
                // escape is the complement of the set its counterpart gives.
                escapeSet(static_cast<char>(c - 'A' + 'a'), pos);
                s = pos.complement();
                return true;
            }
            case 'p':
            case 'P': {
                if (peek() != '{') return fail("expected '{' after \\p or \\P");
                ++pos_;
                core::String name;
                while (!atEnd() && peek() != '}') {
                    // Names are limited to ASCII, which also keeps one byte of name equal to one
                    // code point of pattern; the rewind on an unknown name counts on that.
                    if (peek() > 0x7F) return fail("unknown character category or block");
                    name.push_back(static_cast<char>(peek()));
                    ++pos_;
                }
                if (atEnd()) return fail("expected '}' to close a category name");
                CharSet named;
                if (!namedSet(std::string_view(name.data(), name.size()), named)) {
                    // Moves the reported position from the '}' back to the first letter of the
                    // name: in "\p{Foo}" from 6 to 3.
                    pos_ -= name.size();
                    bool block = name.size() > 2 && name.compare(0, 2, "Is") == 0;
                    core::String what = block ? "unknown block '" : "unknown character category '";
                    what += name;
                    what += block ? "' (block escapes name the Unicode 3.1 blocks other than "
                                    "the surrogate ones)"
                                  : "'";
                    return fail(what.c_str());
                }
                ++pos_;
                s = c == 'p' ? std::move(named) : named.complement();
                return true;
            }
            default:
                // Steps back so that the error points at the unknown letter rather than at the
                // character after it.
                --pos_;
                return fail("unknown escape");
        }
        s.add(single, single);
        return true;
    }

    // Whether the character `ahead` is a plain '-' closing the positive group, with a
    // subtraction after it that does not belong to the group: [a-z--[b-z]].
    [[nodiscard]] bool dashEndsGroup(std::size_t ahead) const {
        return peek(ahead) == '-' && peek(ahead + 1) == '[';
    }

    // charClassExpr ::= '[' charGroup ']'
    // charGroup ::= ( posCharGroup | negCharGroup ) ( '-' charClassExpr )?
    bool classExpr(CharSet &result, int depth) {
        // The depth carries on from the enclosing groups, so groups and nested subtractions draw
        // on the same limit.
        if (depth > XML_REGEXP_MAX_DEPTH) return fail("character classes nested too deeply");
        ++pos_;  // '['
        bool negate = false;
        // Negation is recognized directly after the '['. A '^' further on is taken as an ordinary
        // member of the class.
        if (peek() == '^') {
            negate = true;
            ++pos_;
        }
        CharSet group;
        bool any = false;
        for (;;) {
            if (atEnd()) return fail("expected ']' to close a character class");
            std::uint32_t c = peek();
            if (c == ']') break;
            if (c == '[') return fail("'[' must be escaped in a character class");
            if (c == '-') {
                std::uint32_t n = peek(1);
                // A '-' before '[' starts a subtraction. The loop ends with pos_ still on the
                // dash, which is how the code after it tells a subtraction from the closing ']'.
                if (n == '[') {
                    if (!any) return fail("a subtraction with nothing to subtract from");
                    break;
                }
                // A dash is a literal as the first member, as the last one, or just before a
                // subtraction's own dash. Elsewhere it is an error: in "[a-c-e]" the range a-c is
                // complete and the second dash has no start.
                if (!any || n == ']' || dashEndsGroup(1)) {
                    ++pos_;
                    group.add('-', '-');
                    any = true;
                    continue;
                }
                return fail("'-' must be escaped inside a character class");
            }
            std::uint32_t lo = 0;
            if (c == '\\') {
                CharSet s;
                if (!escape(s, lo)) return false;
                // A set cannot bound a range, so "[\d-z]" is refused, while "[\d-]" and "[\d-[5]]"
                // pass because their dash is a literal or begins a subtraction.
                if (lo == 0) {
                    if (peek() == '-' && peek(1) != '[' && peek(1) != ']' && !dashEndsGroup(1))
                        return fail("a multi-character escape cannot start a range");
                    group.addSet(s);
                    any = true;
                    continue;
                }
            } else {
                lo = c;
                ++pos_;
            }
            std::uint32_t hi = lo;
            // The dash makes a range when a possible end follows it. Otherwise it is left for the
            // next turn of the loop, as in "[a-]" or "[a-[b]]", and the member is the single
            // character lo.
            if (peek() == '-' && peek(1) != '[' && peek(1) != ']' && peek(1) != 0xFFFFFFFFu &&
                !dashEndsGroup(1)) {
                ++pos_;
                std::uint32_t e = peek();
                if (e == '\\') {
                    CharSet s;
                    if (!escape(s, hi)) return false;
                    if (hi == 0) return fail("a multi-character escape cannot end a range");
                } else if (e == '[' || e == '-') {
                    return fail("a range must end in a character or a single-character escape");
                } else {
                    hi = e;
                    ++pos_;
                }
                // The ends are compared as code points, after escapes are resolved; equal ends are
                // allowed.
                if (hi < lo) return fail("a range whose end is below its start");
            }
            group.add(lo, hi);
            any = true;
        }
        if (!any) return fail("an empty character class");
        group.normalize();
        // Negation comes before subtraction: "[^a-c-[x]]" is everything except a to c, and then
        // also without x. Swapping the two steps would put x back in.
        if (negate) group = group.complement();
        if (peek() == '-') {
            ++pos_;
            CharSet sub;
            // The nested class consumes its own ']', so the outer one must still follow:
            // "[a-z-[aeiou]]" ends in two.
            if (!classExpr(sub, depth + 1)) return false;
            group = group.minus(sub);
            if (peek() != ']') return fail("expected ']' after a subtracted class");
        }
        ++pos_;  // ']'
        result = std::move(group);
        return true;
    }
};

// Children are made before their parents, so one pass in order fills in
// the fewest characters each node matches.
void setMinWidths(Pattern &pat) {
    for (Node &node : pat.nodes) {
        std::int64_t w = 0;
        switch (node.kind) {
            case NodeKind::Empty:
                break;
            case NodeKind::Set:
                w = 1;
                break;
            case NodeKind::Concat:
                for (int k : node.kids)
                    w = std::min(w + pat.nodes[static_cast<std::size_t>(k)].minWidth, kBoundCap);
                break;
            case NodeKind::Alt:
                // Starts at the cap so that the first kid's width replaces it, and the result is
                // the narrowest branch.
                w = kBoundCap;
                for (int k : node.kids)
                    w = std::min(w, pat.nodes[static_cast<std::size_t>(k)].minWidth);
                break;
            case NodeKind::Repeat: {
                std::int64_t b = pat.nodes[static_cast<std::size_t>(node.kids[0])].minWidth;
                // The zero test guards the division, and the division guards the product, since
                // two values near 2^40 would overflow 64 bits. For "(ab|c){3}" the body's width is
                // 1 and the result 3.
                w = (b == 0 || node.min == 0)
                        ? 0
                        : (node.min > kBoundCap / b ? kBoundCap : node.min * b);
                break;
            }
        }
        node.minWidth = w;
    }
}

}  // namespace

// Decoding comes first, so later error positions count characters, not bytes; for malformed UTF-8
// the position is the number of characters decoded before it. Text is appended to out, which must
// therefore start empty, and out may be partly filled on failure.
bool parsePattern(const unsigned char *text, std::size_t len, Pattern &out, ParseError &err) {
    std::size_t i = 0;
    while (i < len) {
        std::uint32_t cp = 0;
        int n = core::decodeUtf8(text + i, len - i, cp);
        if (n == 0) {
            err.position = static_cast<int>(out.text.size());
            err.code = XML_REGEXP_COMPILE_ERROR;
            err.message = "the pattern is not well-formed UTF-8";
            return false;
        }
        out.text.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    Parser p(out, err);
    if (!p.run()) return false;
    setMinWidths(out);
    return true;
}

}  // namespace tessel::regexp
