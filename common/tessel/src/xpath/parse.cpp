// tessel xpath: the tokenizer and the recursive-descent compiler of XPath 1.0 expressions.
#include <tessel/parser.h>

#include <charconv>
#include <cstring>

#include "core/utf8.h"
#include "internal.h"

namespace tessel::xpath {
namespace {

// Turns the text of an XPath 1.0 expression into a flat vector of nodes that refer to each other
// by index, plus the index of the root. The whole source is first split into tokens, with the
// previous token deciding whether a name or '*' is an operator. A recursive-descent parser then
// walks the tokens, one method per precedence level, and adds operands before the node that uses
// them, so the root comes last. An error at either stage leaves as a thrown Failure carrying a
// byte offset into the source.
enum class Tok : std::uint8_t {
    End,
    Slash,
    DSlash,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Dot,
    DDot,
    At,
    Comma,
    DColon,
    Pipe,
    Plus,
    Minus,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Mul,     // the multiply operator
    OpName,  // and, or, mod, div
    Literal,
    Number,
    Var,       // $QName
    Func,      // a QName followed by '('
    NodeType,  // comment, text, processing-instruction, node followed by '('
    AxisName,  // followed by '::'
    NameTest   // *, NCName:*, QName
};

// The views point into the text given to Lexer, so that text must outlive the tokens. pos is the
// byte offset where the token starts: for a literal that is its opening quote and for a variable
// its '$', though text holds neither. num is set just for Number.
struct Token {
    Tok kind = Tok::End;
    int pos = 0;
    std::string_view prefix;  // Var, Func, NameTest
    std::string_view text;    // local part, literal text, operator or axis name
    double num = 0;
};

// Other blanks do not separate tokens: a no-break space ends up as an unexpected character.
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Being noreturn lets switch cases and value-returning methods end in a call to it without a break
// or a return.
[[noreturn]] void fail(int pos, const char *msg) {
    throw Failure{XPATH_EXPR_ERROR, pos, msg};
}

class Lexer {
  public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // The list gets exactly one End token, at its back, even for an empty or blank source. Parser
    // relies on it to stop without checking bounds.
    void run(Vector<Token> &out) {
        for (;;) {
            skipSpace();
            Token t;
            t.pos = static_cast<int>(i_);
            if (i_ >= src_.size()) {
                t.kind = Tok::End;
                out.push_back(t);
                return;
            }
            lexOne(t, out.empty() ? nullptr : &out.back());
            out.push_back(t);
        }
    }

  private:
    void skipSpace() {
        while (i_ < src_.size() && isSpace(static_cast<unsigned char>(src_[i_]))) i_++;
    }

    // Length of an NCName at offset at, 0 when none starts there.
    std::size_t ncName(std::size_t at) const {
        std::size_t j = at;
        bool first = true;
        while (j < src_.size()) {
            std::uint32_t cp;
            auto *p = reinterpret_cast<const unsigned char *>(src_.data()) + j;
            int len = core::decodeUtf8(p, src_.size() - j, cp);
            // A colon ends the name even though XML names may hold one, because callers must see
            // it to tell prefix:local from axis::test. Bytes that do not decode end the name as
            // well.
            if (len == 0 || cp == ':') break;
            int c = static_cast<int>(cp);
            // Digits, '-' and '.' may continue a name but not start one. Hence "a-b" is a single
            // name, while "a -b" is a subtraction.
            if (first ? !xmlIsNameStartChar5(c) : !xmlIsNameChar5(c)) break;
            first = false;
            j += static_cast<std::size_t>(len);
        }
        return j - at;
    }

    // The next non-blank character after offset at, or 0.
    char peekAfter(std::size_t at) const {
        while (at < src_.size() && isSpace(static_cast<unsigned char>(src_[at]))) at++;
        return at < src_.size() ? src_[at] : '\0';
    }

    // An operator may follow only an operand: that settles '*' and the names.
    static bool operandBefore(const Token *prev) {
        // At the start of the source there is no operand yet, so a '*' or a name there is a node
        // test. In "* * *" the first has no predecessor, the second follows a NameTest and becomes
        // Mul, and the third follows Mul and is a NameTest again.
        if (prev == nullptr) return false;
        switch (prev->kind) {
            case Tok::At:
            case Tok::DColon:
            case Tok::LParen:
            case Tok::LBrack:
            case Tok::Comma:
            case Tok::Slash:
            case Tok::DSlash:
            case Tok::Pipe:
            case Tok::Plus:
            case Tok::Minus:
            case Tok::Eq:
            case Tok::Ne:
            case Tok::Lt:
            case Tok::Le:
            case Tok::Gt:
            case Tok::Ge:
            case Tok::Mul:
            case Tok::OpName:
                return false;
            default:
                return true;
        }
    }

    // Accepts "5", "5." and ".5", without sign or exponent. "1e3" gives the number 1 and then
    // fails on "e3", since a name after an operand has to be an operator. Callers enter at a digit
    // or at a '.' followed by one, so the text holds at least one digit.
    void lexNumber(Token &t) {
        std::size_t start = i_;
        while (i_ < src_.size() && src_[i_] >= '0' && src_[i_] <= '9') i_++;
        if (i_ < src_.size() && src_[i_] == '.') {
            i_++;
            while (i_ < src_.size() && src_[i_] >= '0' && src_[i_] <= '9') i_++;
        }
        t.kind = Tok::Number;
        t.text = src_.substr(start, i_ - start);
        t.num = stringToNumber(t.text);
    }

    void lexOne(Token &t, const Token *prev) {
        char c = src_[i_];
        // One character of lookahead picks the longer token where two share a start, such as '//'
        // over '/'. At the end of the source it is NUL, which matches none of the tests below.
        char n = i_ + 1 < src_.size() ? src_[i_ + 1] : '\0';
        auto single = [&](Tok k, std::size_t len) {
            t.kind = k;
            t.text = src_.substr(i_, len);
            i_ += len;
        };
        switch (c) {
            case '/':
                return n == '/' ? single(Tok::DSlash, 2) : single(Tok::Slash, 1);
            case '(':
                return single(Tok::LParen, 1);
            case ')':
                return single(Tok::RParen, 1);
            case '[':
                return single(Tok::LBrack, 1);
            case ']':
                return single(Tok::RBrack, 1);
            case '@':
                return single(Tok::At, 1);
            case ',':
                return single(Tok::Comma, 1);
            case '|':
                return single(Tok::Pipe, 1);
            case '+':
                return single(Tok::Plus, 1);
            case '-':
                return single(Tok::Minus, 1);
            case '=':
                return single(Tok::Eq, 1);
            case '!':
                if (n == '=') return single(Tok::Ne, 2);
                // As fail does not return, control cannot run on into the '<' case.
                fail(static_cast<int>(i_), "'!' must be followed by '='");
            case '<':
                return n == '=' ? single(Tok::Le, 2) : single(Tok::Lt, 1);
            case '>':
                return n == '=' ? single(Tok::Ge, 2) : single(Tok::Gt, 1);
            case ':':
                if (n == ':') return single(Tok::DColon, 2);
                fail(static_cast<int>(i_), "unexpected ':'");
            case '.':
                if (n == '.') return single(Tok::DDot, 2);
                if (n >= '0' && n <= '9') return lexNumber(t);
                return single(Tok::Dot, 1);
            case '"':
            case '\'': {
                // The literal ends at the next quote of the same kind, so the other kind may
                // appear inside it. There are no escapes.
                std::size_t end = src_.find(c, i_ + 1);
                if (end == std::string_view::npos)
                    fail(static_cast<int>(i_), "unfinished literal: no closing quote");
                t.kind = Tok::Literal;
                t.text = src_.substr(i_ + 1, end - i_ - 1);
                i_ = end + 1;
                return;
            }
            case '*':
                if (operandBefore(prev)) return single(Tok::Mul, 1);
                t.kind = Tok::NameTest;
                t.text = src_.substr(i_, 1);
                i_++;
                return;
            case '$': {
                i_++;
                // qName does not skip blanks, so "$ x" is rejected.
                if (!qName(t)) fail(t.pos, "a variable name must follow '$'");
                t.kind = Tok::Var;
                return;
            }
            default:
                break;
        }
        if (c >= '0' && c <= '9') return lexNumber(t);
        std::size_t len = ncName(i_);
        if (len == 0) fail(static_cast<int>(i_), "unexpected character in expression");
        std::string_view name = src_.substr(i_, len);
        // The four operator words are reserved only in this position. In "div div div" the outer
        // two are element names and the middle one is the operator.
        if (operandBefore(prev)) {
            if (name == "and" || name == "or" || name == "mod" || name == "div") {
                t.kind = Tok::OpName;
                t.text = name;
                i_ += len;
                return;
            }
            fail(static_cast<int>(i_), "expected an operator");
        }
        // prefix:* and QNames
        if (i_ + len < src_.size() && src_[i_ + len] == ':' &&
            (i_ + len + 1 >= src_.size() || src_[i_ + len + 1] != ':')) {
            // This form is taken before qName, which would reject '*' as a local name.
            if (i_ + len + 1 < src_.size() && src_[i_ + len + 1] == '*') {
                t.kind = Tok::NameTest;
                t.prefix = name;
                t.text = "*";
                i_ += len + 2;
                return;
            }
            // Blanks are not allowed around the colon of a QName: "a: b" fails here for lack of a
            // local name, and "a :b" fails later on the lone ':'.
            qName(t);
            t.kind = peekAfter(i_) == '(' ? Tok::Func : Tok::NameTest;
            return;
        }
        // Only the name is consumed. The '::' or '(' that decides its kind stays in the source and
        // becomes the next token, which the parser then expects.
        i_ += len;
        t.text = name;
        char after = peekAfter(i_);
        std::size_t at = i_;
        while (at < src_.size() && isSpace(static_cast<unsigned char>(src_[at]))) at++;
        if (after == ':' && at + 1 < src_.size() && src_[at + 1] == ':') {
            t.kind = Tok::AxisName;
        } else if (after == '(') {
            // These four names cannot be called as functions without a prefix, since they become
            // NodeType before the parser sees them. With a prefix, as in "p:text()", the branch
            // above yields Func.
            t.kind = (name == "comment" || name == "text" || name == "node" ||
                      name == "processing-instruction")
                         ? Tok::NodeType
                         : Tok::Func;
        } else {
            t.kind = Tok::NameTest;
        }
    }

    // Reads prefix:local or local at i_ into t; false when no name is there.
    bool qName(Token &t) {
        std::size_t len = ncName(i_);
        if (len == 0) return false;
        std::string_view first = src_.substr(i_, len);
        i_ += len;
        // A '::' is left alone so that an axis separator is not split. A colon at the very end of
        // the source is left too, and the next lexOne call rejects it.
        if (i_ + 1 < src_.size() && src_[i_] == ':' && src_[i_ + 1] != ':') {
            std::size_t len2 = ncName(i_ + 1);
            if (len2 == 0) fail(static_cast<int>(i_ + 1), "expected a local name after ':'");
            t.prefix = first;
            t.text = src_.substr(i_ + 1, len2);
            i_ += 1 + len2;
        } else {
            t.text = first;
        }
        return true;
    }

    std::string_view src_;
    std::size_t i_ = 0;
};

XString toX(std::string_view s) {
    // A default string_view, such as the prefix of an unprefixed name, has a null data pointer,
    // which must not reach the pointer-and-length constructor.
    if (s.empty()) return XString();
    return XString(reinterpret_cast<const xmlChar *>(s.data()), s.size());
}

// Holds one position in the token list and does not back up. Each parsing method starts at the
// first token of its construct, stops at the first token it cannot use, and returns the index of
// the resulting node in out_.nodes.
class Parser {
  public:
    Parser(const Vector<Token> &toks, Compiled &out) : t_(toks), out_(out) {}

    int parseAll() {
        int root = expr();
        // The expression methods simply stop at a token they cannot use, so without this check
        // "a)" would compile as "a".
        if (cur().kind != Tok::End) fail(cur().pos, "unexpected text after the expression");
        return root;
    }

  private:
    const Token &cur() const { return t_[k_]; }
    const Token &next() const { return t_[k_ + 1 < t_.size() ? k_ + 1 : k_]; }
    void advance() {
        // Stops on the End token, which keeps cur() within the list however often this is called.
        if (k_ + 1 < t_.size()) k_++;
    }
    void expect(Tok k, const char *msg) {
        if (cur().kind != k) fail(cur().pos, msg);
        advance();
    }

    // A negative index stands for an absent operand and counts as depth 0.
    int depthOf(int i) const { return i < 0 ? 0 : depth_[static_cast<std::size_t>(i)]; }

    // Bounds the height of the tree, which can grow without recursion in the parser: "1+1+1" is
    // read by one loop, yet its two Add nodes have depths 2 and 3. nodes and depth_ must grow
    // together here, because the same index is used for both.
    int add(ExprNode n, int depth) {
        if (depth > kMaxTreeDepth) fail(n.pos, "expression nested too deeply");
        out_.nodes.push_back(std::move(n));
        depth_.push_back(depth);
        return static_cast<int>(out_.nodes.size()) - 1;
    }

    int binary(Op op, int pos, int a, int b) {
        ExprNode n;
        n.op = op;
        n.pos = pos;
        n.a = a;
        n.b = b;
        return add(std::move(n), 1 + std::max(depthOf(a), depthOf(b)));
    }

    // Bounds the parser's own recursion. Parentheses, predicates and arguments all come back
    // through expr(), so counting there covers every cycle. It is separate from the tree limit,
    // since "((1))" nests three deep but yields one node. If the constructor throws, the
    // destructor does not run, but the parse is over by then.
    struct Nest {
        explicit Nest(Parser &p) : p_(p) {
            if (++p_.nesting_ > kMaxNesting) fail(p_.cur().pos, "expression nested too deeply");
        }
        ~Nest() { p_.nesting_--; }
        Parser &p_;
    };

    int expr() {
        Nest guard(*this);
        return orExpr();
    }

    // This level and the binary ones below share a pattern: parse an operand of the next tighter
    // level, then fold each operator into a, which makes them left-associative. The position kept
    // is that of the operator.
    int orExpr() {
        int a = andExpr();
        while (cur().kind == Tok::OpName && cur().text == "or") {
            int pos = cur().pos;
            advance();
            a = binary(Op::Or, pos, a, andExpr());
        }
        return a;
    }
    int andExpr() {
        int a = equality();
        while (cur().kind == Tok::OpName && cur().text == "and") {
            int pos = cur().pos;
            advance();
            a = binary(Op::And, pos, a, equality());
        }
        return a;
    }
    int equality() {
        int a = relational();
        while (cur().kind == Tok::Eq || cur().kind == Tok::Ne) {
            Op op = cur().kind == Tok::Eq ? Op::Eq : Op::Ne;
            int pos = cur().pos;
            advance();
            a = binary(op, pos, a, relational());
        }
        return a;
    }
    // Comparisons chain to the left, so "3>2>1" is read as (3>2)>1.
    int relational() {
        int a = additive();
        for (;;) {
            Op op;
            switch (cur().kind) {
                case Tok::Lt:
                    op = Op::Lt;
                    break;
                case Tok::Le:
                    op = Op::Le;
                    break;
                case Tok::Gt:
                    op = Op::Gt;
                    break;
                case Tok::Ge:
                    op = Op::Ge;
                    break;
                default:
                    return a;
            }
            int pos = cur().pos;
            advance();
            a = binary(op, pos, a, additive());
        }
    }
    int additive() {
        int a = multiplicative();
        while (cur().kind == Tok::Plus || cur().kind == Tok::Minus) {
            Op op = cur().kind == Tok::Plus ? Op::Add : Op::Sub;
            int pos = cur().pos;
            advance();
            a = binary(op, pos, a, multiplicative());
        }
        return a;
    }
    int multiplicative() {
        int a = unary();
        for (;;) {
            Op op;
            if (cur().kind == Tok::Mul) {
                op = Op::Mul;
            } else if (cur().kind == Tok::OpName && cur().text == "div") {
                op = Op::Div;
            } else if (cur().kind == Tok::OpName && cur().text == "mod") {
                op = Op::Mod;
            } else {
                return a;
            }
            int pos = cur().pos;
            advance();
            a = binary(op, pos, a, unary());
        }
    }
    // A run of minus signs becomes at most two negations: the sign flips
    // with each one, and an even run still converts to a number.
    int unary() {
        int pos = cur().pos;
        int count = 0;
        while (cur().kind == Tok::Minus) {
            count++;
            advance();
        }
        int a = unionExpr();
        if (count == 0) return a;
        // -1 marks the missing second operand. Because the signs are counted in a loop, "----1"
        // adds two nodes and no recursion.
        a = binary(Op::Neg, pos, a, -1);
        if (count % 2 == 0) a = binary(Op::Neg, pos, a, -1);
        return a;
    }
    // Union binds tighter than unary minus, so "-a|b" negates the whole union. Operand types are
    // not checked here: "1|2" compiles.
    int unionExpr() {
        int a = pathExpr();
        while (cur().kind == Tok::Pipe) {
            int pos = cur().pos;
            advance();
            a = binary(Op::Union, pos, a, pathExpr());
        }
        return a;
    }

    // These kinds and those in startsStep do not overlap, because the lexer has already told
    // function calls from node tests. One token is therefore enough for pathExpr to choose its
    // branch.
    bool startsPrimary() const {
        switch (cur().kind) {
            case Tok::Var:
            case Tok::LParen:
            case Tok::Literal:
            case Tok::Number:
            case Tok::Func:
                return true;
            default:
                return false;
        }
    }

    int pathExpr() {
        int pos = cur().pos;
        ExprNode path;
        path.op = Op::Path;
        path.pos = pos;
        int depth = 1;
        if (startsPrimary()) {
            int f = filterExpr();
            // Without a following slash no Path node is needed, and the primary or filter is
            // returned as it is.
            if (cur().kind != Tok::Slash && cur().kind != Tok::DSlash) return f;
            path.a = f;
            depth = 1 + depthOf(f);
            // '//' is shorthand for a descendant-or-self::node() step between two others, so
            // "$v//x" becomes a path starting from $v with that step and then x.
            if (cur().kind == Tok::DSlash) path.steps.push_back(descendantOrSelf());
            advance();
            depth = std::max(depth, relativePath(path));
        } else if (cur().kind == Tok::Slash) {
            path.absolute = true;
            advance();
            // A lone '/' is a complete path with no steps, whereas '//' below must be followed by
            // a step.
            if (startsStep()) depth = std::max(depth, relativePath(path));
        } else if (cur().kind == Tok::DSlash) {
            path.absolute = true;
            path.steps.push_back(descendantOrSelf());
            advance();
            depth = std::max(depth, relativePath(path));
        } else {
            if (!startsStep())
                fail(cur().pos, cur().kind == Tok::End ? "the expression ends too early"
                                                       : "expected an expression");
            depth = std::max(depth, relativePath(path));
        }
        return add(std::move(path), depth);
    }

    bool startsStep() const {
        switch (cur().kind) {
            case Tok::Dot:
            case Tok::DDot:
            case Tok::At:
            case Tok::AxisName:
            case Tok::NameTest:
            case Tok::NodeType:
                return true;
            default:
                return false;
        }
    }

    static Step descendantOrSelf() {
        Step s;
        s.axis = Axis::DescendantOrSelf;
        s.test = Test::Node;
        return s;
    }

    // Returns the depth the predicates add.
    int relativePath(ExprNode &path) {
        int depth = 1;
        for (;;) {
            // Steps lie side by side in one Path node, so they add no depth to each other: "a/b/c"
            // has depth 1, while "a[b[c]]" has depth 3. No check that a step follows the slash is
            // needed, because nodeTest fails if none does.
            depth = std::max(depth, step(path));
            if (cur().kind == Tok::Slash) {
                advance();
            } else if (cur().kind == Tok::DSlash) {
                path.steps.push_back(descendantOrSelf());
                advance();
            } else {
                return depth;
            }
        }
    }

    // Leaves a untouched when the name is unknown. Matching is exact and case-sensitive.
    static bool axisFromName(std::string_view n, Axis &a) {
        static const struct {
            const char *name;
            Axis axis;
        } table[] = {{"ancestor", Axis::Ancestor},
                     {"ancestor-or-self", Axis::AncestorOrSelf},
                     {"attribute", Axis::Attribute},
                     {"child", Axis::Child},
                     {"descendant", Axis::Descendant},
                     {"descendant-or-self", Axis::DescendantOrSelf},
                     {"following", Axis::Following},
                     {"following-sibling", Axis::FollowingSibling},
                     {"namespace", Axis::Namespace},
                     {"parent", Axis::Parent},
                     {"preceding", Axis::Preceding},
                     {"preceding-sibling", Axis::PrecedingSibling},
                     {"self", Axis::Self}};
        for (const auto &e : table) {
            if (n == e.name) {
                a = e.axis;
                return true;
            }
        }
        return false;
    }

    int step(ExprNode &path) {
        Step s;
        s.pos = cur().pos;
        // The abbreviations return before the predicate loop, as the grammar allows none after
        // them. In ".[1]" the '[' is left over and reported as unexpected text.
        if (cur().kind == Tok::Dot || cur().kind == Tok::DDot) {
            s.axis = cur().kind == Tok::Dot ? Axis::Self : Axis::Parent;
            s.test = Test::Node;
            advance();
            path.steps.push_back(std::move(s));
            return 1;
        }
        // With neither '@' nor an axis name, the step keeps the axis that Step starts with.
        if (cur().kind == Tok::At) {
            s.axis = Axis::Attribute;
            advance();
        } else if (cur().kind == Tok::AxisName) {
            if (!axisFromName(cur().text, s.axis)) fail(cur().pos, "unknown axis name");
            advance();
            expect(Tok::DColon, "expected '::' after the axis name");
        }
        nodeTest(s);
        int depth = 1;
        while (cur().kind == Tok::LBrack) {
            // Predicates are kept in written order as node indices. Their nodes are added before
            // the Path node that holds this step.
            int p = predicate();
            depth = std::max(depth, 1 + depthOf(p));
            s.preds.push_back(p);
        }
        path.steps.push_back(std::move(s));
        return depth;
    }

    void nodeTest(Step &s) {
        const Token &t = cur();
        if (t.kind == Tok::NameTest) {
            // A bare '*' and "p:*" both carry this text, and only the prefix tells them apart. An
            // ordinary name cannot equal it, since '*' is not a name character.
            if (t.text == "*") {
                s.test = t.prefix.empty() ? Test::Any : Test::NsAny;
                s.prefix = toX(t.prefix);
            } else {
                s.test = Test::Name;
                s.prefix = toX(t.prefix);
                s.local = toX(t.text);
            }
            advance();
            return;
        }
        if (t.kind == Tok::End) fail(t.pos, "the expression ends too early");
        // A function call is refused as a step, so "a/last()" fails here.
        if (t.kind != Tok::NodeType) fail(t.pos, "expected a node test");
        std::string_view type = t.text;
        advance();
        expect(Tok::LParen, "expected '(' after the node type");
        if (type == "processing-instruction") {
            s.test = Test::PI;
            if (cur().kind == Tok::Literal) {
                s.local = toX(cur().text);
                advance();
            }
        } else {
            s.test = type == "comment" ? Test::Comment : type == "text" ? Test::Text : Test::Node;
        }
        expect(Tok::RParen, "expected ')' to close the node test");
    }

    int predicate() {
        advance();  // '['
        int e = expr();
        expect(Tok::RBrack, "expected ']' to close the predicate");
        return e;
    }

    // Predicates here apply to the whole value of the primary, unlike those in step(), which
    // belong to one step: "(a/b)[1]" makes a Filter over a Path, "a/b[1]" just a Path.
    int filterExpr() {
        int p = primary();
        if (cur().kind != Tok::LBrack) return p;
        ExprNode f;
        f.op = Op::Filter;
        // Parentheses leave no node, so for "(a|b)[1]" this is offset 2, the position of the '|'.
        f.pos = out_.nodes[static_cast<std::size_t>(p)].pos;
        f.a = p;
        int depth = 1 + depthOf(p);
        while (cur().kind == Tok::LBrack) {
            int e = predicate();
            depth = std::max(depth, 1 + depthOf(e));
            f.args.push_back(e);
        }
        return add(std::move(f), depth);
    }

    int primary() {
        // The reference stays bound to this token after advance(), which only moves k_.
        const Token &t = cur();
        ExprNode n;
        n.pos = t.pos;
        switch (t.kind) {
            case Tok::Var:
                n.op = Op::Var;
                n.prefix = toX(t.prefix);
                n.str = toX(t.text);
                advance();
                return add(std::move(n), 1);
            case Tok::Literal:
                n.op = Op::Literal;
                n.str = toX(t.text);
                advance();
                return add(std::move(n), 1);
            case Tok::Number:
                n.op = Op::Number;
                n.num = t.num;
                advance();
                return add(std::move(n), 1);
            case Tok::LParen: {
                advance();
                int e = expr();
                expect(Tok::RParen, "expected ')'");
                // Grouping is already expressed by the indices, so the inner node is returned
                // without a wrapper.
                return e;
            }
            case Tok::Func: {
                n.op = Op::Call;
                n.prefix = toX(t.prefix);
                n.str = toX(t.text);
                // Only unprefixed names are looked up as core functions. For a prefixed call, fn
                // keeps its initial value and the name is carried in prefix and str.
                if (t.prefix.empty()) n.fn = coreFunction(t.text);
                advance();
                expect(Tok::LParen, "expected '(' after the function name");
                int depth = 1;
                if (cur().kind != Tok::RParen) {
                    for (;;) {
                        // After a comma an argument is required, so "f(1,)" fails inside expr().
                        // The number of arguments is not checked against the function here.
                        int e = expr();
                        depth = std::max(depth, 1 + depthOf(e));
                        n.args.push_back(e);
                        if (cur().kind != Tok::Comma) break;
                        advance();
                    }
                }
                expect(Tok::RParen, "expected ')' or ',' in the argument list");
                return add(std::move(n), depth);
            }
            default:
                fail(t.pos, "expected an expression");
        }
    }

    const Vector<Token> &t_;
    Compiled &out_;
    // Depth of each node, by the same index as out_.nodes. A leaf is 1.
    Vector<int> depth_;
    std::size_t k_ = 0;
    int nesting_ = 0;
};

}  // namespace

// out must arrive with no nodes, because the parser's depth table starts empty and shares their
// indices. When a Failure is thrown, out may already hold the source and some nodes, but root has
// not been set.
void compile(std::string_view src, Compiled &out) {
    out.source = toX(src);
    Vector<Token> toks;
    // The whole text is tokenized before parsing starts, so a bad character near the end is
    // reported ahead of a grammar error near the beginning.
    Lexer(src).run(toks);
    Parser p(toks, out);
    out.root = p.parseAll();
}

}  // namespace tessel::xpath
