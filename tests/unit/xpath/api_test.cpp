// XPath's public interface: refused expressions and their messages, compiled expressions,
// variables, namespaces, registered functions, casts, node sets and argument checks.
#include <gtest/gtest.h>
#include <tessel/error.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "xpath_helpers.h"

using namespace xpathtest;

namespace {

// Collects the records the library raises while it lives.
struct Errors {
    // These are struct copies, so numeric fields such as code and int2 stay usable, but pointers
    // inside them are copied as pointers. Read the text from messages instead.
    std::vector<xmlError> seen;
    // Runs parallel to seen: entry i holds the text of record i.
    std::vector<std::string> messages;
    // Hands the library a pointer to this object as the callback's user data, so the object must
    // stay where it is while it lives. A second collector would take over the handler, and
    // destroying either one clears it, so keep one alive at a time.
    Errors() { xmlSetStructuredErrorFunc(this, receive); }
    // Clears the handler instead of restoring an earlier one. Without this, a later error would be
    // delivered through a pointer to a dead object.
    ~Errors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    // Static so that it fits a plain C callback; self is the pointer the constructor registered.
    static void receive(void *self, xmlErrorPtr e) {
        auto *me = static_cast<Errors *>(self);
        me->seen.push_back(*e);
        // The text is copied during the callback, so it does not depend on how long the record
        // lives. A null message becomes an empty string, which keeps both vectors the same length.
        me->messages.emplace_back(e->message != nullptr ? e->message : "");
    }
};

// One refused expression with the single record it must raise. Syntax faults carry
// XPATH_EXPR_ERROR and the prefix "Invalid expression", while faults found in well-formed text
// carry a more specific code and "Evaluation failed".
struct RefusedCase {
    const char *expr;
    int code;
    // In "1 + ]" the stray bracket is the fifth character, so the column is 5. When the text ends
    // too early the column is one past the end: "child::" has 7 characters and reports 8. For an
    // operator with a bad operand it is the operator's place, as in "1 | //a", which reports 3.
    int column;  // 1-based position the record points at
    const char *message;
};

// clang-format off
const RefusedCase kRefused[] = {
    {"", XPATH_EXPR_ERROR, 1, "Invalid expression: the expression ends too early"},
    {"1 + ]", XPATH_EXPR_ERROR, 5, "Invalid expression: expected an expression"},
    {"//", XPATH_EXPR_ERROR, 3, "Invalid expression: the expression ends too early"},
    {"/a/b[c > d]efg", XPATH_EXPR_ERROR, 12, "Invalid expression: expected an operator"},
    {"/a numbers", XPATH_EXPR_ERROR, 4, "Invalid expression: expected an operator"},
    {"child::", XPATH_EXPR_ERROR, 8, "Invalid expression: the expression ends too early"},
    {"foo::bar", XPATH_EXPR_ERROR, 1, "Invalid expression: unknown axis name"},
    {"'open", XPATH_EXPR_ERROR, 1, "Invalid expression: unfinished literal: no closing quote"},
    {"(1 + 1", XPATH_EXPR_ERROR, 7, "Invalid expression: expected ')'"},
    {"a[1", XPATH_EXPR_ERROR, 4, "Invalid expression: expected ']' to close the predicate"},
    {"1 ! 2", XPATH_EXPR_ERROR, 3, "Invalid expression: '!' must be followed by '='"},
    {"$", XPATH_EXPR_ERROR, 1, "Invalid expression: a variable name must follow '$'"},
    {"#", XPATH_EXPR_ERROR, 1, "Invalid expression: unexpected character in expression"},
    {"/descendant::()", XPATH_EXPR_ERROR, 14, "Invalid expression: expected a node test"},
    {"text(", XPATH_EXPR_ERROR, 6, "Invalid expression: expected ')' to close the node test"},
    {"$nothere", XPATH_UNDEF_VARIABLE_ERROR, 1, "Evaluation failed: undefined variable"},
    {"frob()", XPATH_UNKNOWN_FUNC_ERROR, 1, "Evaluation failed: unregistered function"},
    {"count()", XPATH_INVALID_ARITY, 1, "Evaluation failed: wrong number of arguments for the function"},
    {"concat('a')", XPATH_INVALID_ARITY, 1, "Evaluation failed: wrong number of arguments for the function"},
    {"count('a')", XPATH_INVALID_TYPE, 1, "Evaluation failed: count() takes a node-set"},
    {"1 | //a", XPATH_INVALID_TYPE, 3, "Evaluation failed: both sides of '|' must be node-sets"},
    {"'a'[1]", XPATH_INVALID_TYPE, 1, "Evaluation failed: a predicate applies only to a node-set"},
    {"'a'/b", XPATH_INVALID_TYPE, 1, "Evaluation failed: a path must start from a node-set"},
    {"/doc/q:item", XPATH_UNDEF_PREFIX_ERROR, 6, "Evaluation failed: undefined namespace prefix"},
    {"local-name(1)", XPATH_INVALID_TYPE, 1, "Evaluation failed: the argument must be a node-set"},
};
// clang-format on

class Refused : public testing::TestWithParam<RefusedCase> {};

// Evaluates one row against a fresh document and context, then compares the one record raised with
// the row field by field.
TEST_P(Refused, ReportsWhereAndWhy) {
    const RefusedCase &c = GetParam();
    Doc doc = parse(sampleText());
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    // Created after the document and the context, so the count below covers nothing but the
    // evaluation.
    Errors errors;
    Obj r(xmlXPathEval(X(c.expr), ctxt.get()));
    EXPECT_EQ(r, nullptr) << c.expr;
    // Exactly one record: a fault must be neither silent nor reported twice. This is an ASSERT
    // because the lines below index element 0.
    ASSERT_EQ(errors.seen.size(), 1u) << c.expr;
    EXPECT_EQ(errors.seen[0].domain, XML_FROM_XPATH);
    EXPECT_EQ(errors.seen[0].code, c.code) << c.expr;
    // int2 is where the record carries the column.
    EXPECT_EQ(errors.seen[0].int2, c.column) << c.expr;
    EXPECT_EQ(errors.messages[0], c.message) << c.expr;
}

// Rows are numbered by their place in the table, so inserting one shifts the test names after it.
// The streamed expression is what identifies a failing row.
INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::ValuesIn(kRefused));

// A printf-style handler whose ctx must point to a std::string. It appends, so a report may arrive
// in one call or in several pieces.
void appendText(void *ctx, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[512];
    // The output is cut to 511 characters plus the terminator, so a longer piece is shortened and
    // never overruns buf.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *static_cast<std::string *>(ctx) += buf;
}

// The default text form shows the expression and a caret under the fault.
TEST(XPathErrors, DefaultFormHasTheExpressionAndACaret) {
    std::string got;
    // No Errors collector is alive here, because this test wants the formatted text and not the
    // structured record.
    xmlSetGenericErrorFunc(&got, appendText);
    Doc doc = parse("<a/>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    Obj r(xmlXPathEval(X("//a[1 +]"), ctxt.get()));
    // Reset before the checks, since the handler holds the address of a local string that dies
    // with the test.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    EXPECT_EQ(r, nullptr);
    // The stray bracket in "//a[1 +]" is character 8, so the caret line has seven spaces before
    // the caret.
    EXPECT_EQ(got,
              "XPath error : Invalid expression: expected an expression\n//a[1 +]\n       ^\n");
}

// Nesting of any kind is bounded, so neither the compiler nor the
// evaluator can run out of stack.
TEST(XPathErrors, DeepNestingIsRefused) {
    Doc doc = parse("<a/>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    // Each entry nests through a different construct: parentheses, signs, a chain of operators,
    // predicates and function calls. A limit that covered just one of them would fail here.
    const std::vector<std::string> deep = {
        std::string(5000, '(') + "1" + std::string(5000, ')'),
        std::string(20000, '-') + "1",
        [] {
            // There are no brackets, yet this is deep: addition groups to the left, so 1+1+1 is
            // (1+1)+1 and 3000 additions nest 3000 levels.
            std::string s = "1";
            for (int i = 0; i < 3000; i++) s += "+1";
            return s;
        }(),
        [] {
            // Builds a[a[a[...1]]], each predicate holding the next path.
            std::string s;
            for (int i = 0; i < 3000; i++) s += "a[";
            s += "1";
            for (int i = 0; i < 3000; i++) s += "]";
            return s;
        }(),
        [] {
            // No function f is registered, but the message expected below is the one about
            // nesting, so the depth limit has to strike before the missing function is noticed.
            std::string s;
            for (int i = 0; i < 3000; i++) s += "f(";
            return s + std::string(3000, ')');
        }(),
    };
    for (const std::string &e : deep) {
        // A new collector for each expression, so messages[0] belongs to the current one.
        Errors errors;
        Obj r(xmlXPathEval(X(e.c_str()), ctxt.get()));
        // Only the entry made of signs starts with '-'. It has 20000 of them, an even number, so
        // the value is 1 and not -1.
        if (e[0] == '-') {
            // A run of signs folds to one or two negations.
            EXPECT_EQ(show(r.get()), "n:1");
            // This entry evaluates normally, so the refusal checks below do not apply to it.
            continue;
        }
        // Prints a short prefix on failure, as these expressions run to thousands of characters.
        EXPECT_EQ(r, nullptr) << e.substr(0, 20);
        ASSERT_FALSE(errors.messages.empty());
        EXPECT_EQ(errors.messages[0], "Invalid expression: expression nested too deeply");
    }
    // Long but flat: a path of many steps is fine.
    std::string steps = "/a";
    // Each self::node() step keeps the same element, so 2000 steps still yield the single a. The
    // nesting limit must not count steps.
    for (int i = 0; i < 2000; i++) steps += "/self::node()";
    Obj ok(xmlXPathEval(X(steps.c_str()), ctxt.get()));
    EXPECT_EQ(show(ok.get()), "{a}");
}

// Deep documents are walked without recursion.
TEST(XPathEval, DeepDocumentsAreWalkedIteratively) {
    // Large enough that one stack frame per level would be likely to exhaust the stack.
    const int depth = 100000;
    Doc doc(xmlNewDoc(X("1.0")));
    xmlNodePtr cur = xmlNewDocNode(doc.get(), nullptr, X("e"), nullptr);
    xmlDocSetRootElement(doc.get(), cur);
    // Starts at 1 because the root is already the first level, giving 100000 elements in all.
    // Afterwards cur is the innermost one.
    for (int i = 1; i < depth; i++) cur = xmlNewChild(cur, nullptr, X("e"), nullptr);
    xmlNodeAddContent(cur, X("deep"));
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    // The temporary Obj lives until the end of the full statement, so show() reads a live result
    // and the object is released afterwards.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("count(//e)"), ctxt.get())).get()), "n:100000");
    // The document's string value gathers descendant text, so the walk must reach the innermost
    // element to find the one text node.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("string(/)"), ctxt.get())).get()), "s:deep");
    // Climbs the other way, from the text node through each enclosing element.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("count(//text()/ancestor::*)"), ctxt.get())).get()),
              "n:100000");
    // e[not(*)] is the innermost element. In a single chain the other elements are its ancestors,
    // and the preceding axis leaves ancestors out, so the count is 0.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("count(//e[not(*)]/preceding::*)"), ctxt.get())).get()),
              "n:0");
    // Joins the innermost element with the root, two distinct nodes at opposite ends of the chain.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("count((//e)[last()] | /e)"), ctxt.get())).get()), "n:2");
}

TEST(XPathApi, CompiledExpressionsRunManyTimes) {
    Doc doc = parse(sampleText());
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    // Compiled without a context, so the result is tied to no document or node. The test owns it
    // and must release it with xmlXPathFreeCompExpr.
    xmlXPathCompExprPtr comp = xmlXPathCompile(X("count(*)"));
    ASSERT_NE(comp, nullptr);
    // The context still stands on the document node, whose one child element is the root.
    Obj whole(xmlXPathCompiledEval(comp, ctxt.get()));
    EXPECT_EQ(show(whole.get()), "n:1");
    Obj root(xmlXPathEval(X("/doc"), ctxt.get()));
    // The node belongs to the document and not to the result object, so it is valid as a context
    // node independently of root.
    ASSERT_EQ(xmlXPathSetContextNode(root->nodesetval->nodeTab[0], ctxt.get()), 0);
    Obj inner(xmlXPathCompiledEval(comp, ctxt.get()));
    // The same compiled form now counts the children of doc, because the context node is read at
    // evaluation time.
    EXPECT_EQ(show(inner.get()), "n:7");
    // The value is 7, and a nonzero number converts to true.
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, ctxt.get()), 1);
    xmlXPathFreeCompExpr(comp);
    // Takes the reports of the deliberate failures below; its contents are not checked.
    Errors quiet;
    EXPECT_EQ(xmlXPathCompile(X("1 +")), nullptr);
    // -1 keeps failure apart from a false result, which is 0.
    EXPECT_EQ(xmlXPathCompiledEvalToBoolean(nullptr, ctxt.get()), -1);
}

TEST(XPathApi, NodeEvalSetsTheContextNode) {
    Doc doc = parse(sampleText());
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    Obj r(xmlXPathNodeEval(root, X("name()"), ctxt.get()));
    EXPECT_EQ(show(r.get()), "s:doc");
    // The node stays set after the call, so later evaluations on this context start from root as
    // well.
    EXPECT_EQ(ctxt->node, root);
    // A null node is refused even though the expression "1" needs none.
    EXPECT_EQ(xmlXPathNodeEval(nullptr, X("1"), ctxt.get()), nullptr);
}

TEST(XPathApi, VariablesAreOwnedAndReplaced) {
    Doc doc = parse("<a/>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    // The new object is handed over to the context, and the test keeps no pointer to free.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt.get(), X("v"), xmlXPathNewString(X("x"))), 0);
    // Registering the same name again replaces the string with a boolean; it is not an error.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt.get(), X("v"), xmlXPathNewBoolean(1)), 0);
    EXPECT_EQ(show(Obj(xmlXPathEval(X("$v"), ctxt.get())).get()), "b:true");
    // The caller owns what the lookup returns, hence the Obj. Freeing it leaves the variable
    // intact, as the use of $v further down shows.
    Obj copy(xmlXPathVariableLookup(ctxt.get(), X("v")));
    EXPECT_EQ(show(copy.get()), "b:true");
    EXPECT_EQ(xmlXPathVariableLookup(ctxt.get(), X("w")), nullptr);
    // Variables are keyed by name and namespace together, so this one sits beside the plain v and
    // does not replace it.
    EXPECT_EQ(xmlXPathRegisterVariableNS(ctxt.get(), X("v"), X("urn:n"), xmlXPathNewFloat(2)), 0);
    xmlXPathRegisterNs(ctxt.get(), X("n"), X("urn:n"));
    // 2 plus true, which converts to 1, gives 3.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("$n:v + $v"), ctxt.get())).get()), "n:3");
    // A null value removes the variable and still counts as success.
    EXPECT_EQ(xmlXPathRegisterVariable(ctxt.get(), X("v"), nullptr), 0);
    Errors quiet;
    EXPECT_EQ(xmlXPathEval(X("$v"), ctxt.get()), nullptr);
    // Clears the namespaced variable too. The prefix n was not unregistered, so the lookup below
    // fails for want of the variable.
    xmlXPathRegisteredVariablesCleanup(ctxt.get());
    EXPECT_EQ(xmlXPathEval(X("$n:v"), ctxt.get()), nullptr);
    EXPECT_EQ(xmlXPathRegisterVariable(nullptr, X("v"), xmlXPathNewFloat(1)), -1);
}

TEST(XPathApi, NamespacesBindPrefixes) {
    // The document says p and the expressions say q: only the URI has to match.
    Doc doc = parse("<r xmlns:p='urn:p'><p:a/><a/></r>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    EXPECT_EQ(xmlXPathRegisterNs(ctxt.get(), X("q"), X("urn:p")), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctxt.get(), X("q"))), "urn:p");
    // The xml prefix resolves without having been registered.
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlXPathNsLookup(ctxt.get(), X("xml"))),
                 "http://www.w3.org/XML/1998/namespace");
    // The unprefixed a is in no namespace, so q:* matches just p:a.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("count(/r/q:*)"), ctxt.get())).get()), "n:1");
    // A null URI removes the binding.
    EXPECT_EQ(xmlXPathRegisterNs(ctxt.get(), X("q"), nullptr), 0);
    EXPECT_EQ(xmlXPathNsLookup(ctxt.get(), X("q")), nullptr);
    // An empty prefix is refused, as XPath 1.0 has no default namespace for names in expressions.
    EXPECT_EQ(xmlXPathRegisterNs(ctxt.get(), X(""), X("urn:p")), -1);
    // Bound again so that the cleanup below has something to remove.
    xmlXPathRegisterNs(ctxt.get(), X("q"), X("urn:p"));
    xmlXPathRegisteredNsCleanup(ctxt.get());
    EXPECT_EQ(xmlXPathNsLookup(ctxt.get(), X("q")), nullptr);
}

// An extension function that doubles its argument and adds the current position to the int behind
// data. Returning null for a wrong argument count makes the evaluation fail with
// XPATH_EXTENSION_ERROR. The count is checked first, so args[0] is not touched when there is none.
xmlXPathObjectPtr twice(xmlXPathContextPtr ctxt, int nargs, xmlXPathObjectPtr *args, void *data) {
    if (nargs != 1) return nullptr;
    *static_cast<int *>(data) += ctxt->proximityPosition;
    // Returns a new object for the evaluator to take; the argument is read but not freed here.
    return xmlXPathNewFloat(2 * xmlXPathCastToNumber(args[0]));
}

TEST(XPathApi, RegisteredFunctionsSeeTheFocus) {
    Doc doc = parse("<r><n>1</n><n>2</n><n>3</n></r>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    int positions = 0;
    ASSERT_EQ(xmlXPathRegisterFuncNS(ctxt.get(), X("twice"), nullptr, twice, &positions), 0);
    // The same callback under a second key, name plus URI, reached through a prefix.
    ASSERT_EQ(xmlXPathRegisterFuncNS(ctxt.get(), X("twice"), X("urn:f"), twice, &positions), 0);
    xmlXPathRegisterNs(ctxt.get(), X("f"), X("urn:f"));
    // The calls give 2, 4 and 6; those above 2 keep the nodes 2 and 3, whose sum is 5.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("sum(//n[twice(.) > 2])"), ctxt.get())).get()), "n:5");
    // Positions 1 + 2 + 3 make 6, so the callback ran once per node with that node's position.
    // Check this before the next evaluation, which adds to the counter again.
    EXPECT_EQ(positions, 6);
    EXPECT_EQ(show(Obj(xmlXPathEval(X("f:twice(4)"), ctxt.get())).get()), "n:8");
    Errors errors;
    EXPECT_EQ(xmlXPathEval(X("twice()"), ctxt.get()), nullptr);
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].code, XPATH_EXTENSION_ERROR);
    // A null function pointer unregisters the name and returns 0, so the call below no longer
    // finds it.
    EXPECT_EQ(xmlXPathRegisterFuncNS(ctxt.get(), X("twice"), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(xmlXPathEval(X("twice(1)"), ctxt.get()), nullptr);
}

TEST(XPathApi, CastsFollowTheConversions) {
    // Negative zero prints without its sign.
    Obj n(xmlXPathNewFloat(-0.0));
    // Each string returned by these casts belongs to the caller, so s is freed before it is
    // reused.
    xmlChar *s = xmlXPathCastToString(n.get());
    EXPECT_STREQ(reinterpret_cast<char *>(s), "0");
    xmlFree(s);
    // XPath writes numbers without an exponent: 1e21 becomes a 1 followed by 21 zeros.
    s = xmlXPathCastNumberToString(1e21);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "1000000000000000000000");
    xmlFree(s);
    // Small values are written out in full as well: -1.5e-7 has six zeros after the point before
    // its digits.
    s = xmlXPathCastNumberToString(-1.5e-7);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "-0.00000015");
    xmlFree(s);
    // XPath's number syntax has no exponent, so this is NaN and not 1000.
    EXPECT_TRUE(xmlXPathIsNaN(xmlXPathCastStringToNumber(X("1e3"))));
    // Surrounding whitespace is ignored. The value is exact in binary, so a plain equality check
    // is enough.
    EXPECT_EQ(xmlXPathCastStringToNumber(X("\n-12.25\t")), -12.25);
    // A string is true when it is not empty, so "0" is true although its number is 0.
    Obj str(xmlXPathNewCString("0"));
    EXPECT_EQ(xmlXPathCastToBoolean(str.get()), 1);
    EXPECT_EQ(xmlXPathCastToNumber(str.get()), 0);
    EXPECT_EQ(xmlXPathIsInf(1.0 / 0.0 * 1), 1);
    // The product overflows to minus infinity. The function returns the sign of the infinity, or 0
    // for a finite value.
    EXPECT_EQ(xmlXPathIsInf(-1e308 * 10), -1);
    EXPECT_EQ(xmlXPathIsInf(0), 0);
    // The conversion takes over its argument, so the nested object is not freed here and Obj holds
    // only the result.
    Obj b(xmlXPathConvertString(xmlXPathNewBoolean(1)));
    EXPECT_EQ(show(b.get()), "s:true");
    Obj num(xmlXPathConvertNumber(xmlXPathNewCString(" 4 ")));
    EXPECT_EQ(show(num.get()), "n:4");
    Obj flag(xmlXPathConvertBoolean(xmlXPathNewFloat(0)));
    EXPECT_EQ(show(flag.get()), "b:false");
    Doc doc = parse("<a>x<b>y</b></a>");
    // The string value joins descendant text in order: x, then the y inside b.
    s = xmlXPathCastNodeToString(xmlDocGetRootElement(doc.get()));
    EXPECT_STREQ(reinterpret_cast<char *>(s), "xy");
    xmlFree(s);
}

TEST(XPathApi, NodeSetsKeepDocumentOrder) {
    Doc doc = parse("<r><a/><b/><c/></r>");
    xmlNodePtr r = xmlDocGetRootElement(doc.get());
    // The markup has no whitespace between tags, so following next goes straight from element to
    // element.
    xmlNodePtr a = r->children, b = a->next, c = b->next;
    // Seeded with the last node so that the set starts out of document order and sorting has work
    // to do.
    xmlNodeSetPtr set = xmlXPathNodeSetCreate(c);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(xmlXPathNodeSetAdd(set, a), 0);
    EXPECT_EQ(xmlXPathNodeSetAdd(set, b), 0);
    // A duplicate is accepted with 0 but not stored, so the length below stays 3.
    EXPECT_EQ(xmlXPathNodeSetAdd(set, a), 0);
    EXPECT_EQ(xmlXPathNodeSetGetLength(set), 3);
    xmlXPathNodeSetSort(set);
    EXPECT_EQ(xmlXPathNodeSetItem(set, 0), a);
    EXPECT_EQ(xmlXPathNodeSetItem(set, 2), c);
    // An index equal to the length is out of range and gives null.
    EXPECT_EQ(xmlXPathNodeSetItem(set, 3), nullptr);
    EXPECT_TRUE(xmlXPathNodeSetContains(set, b));
    EXPECT_FALSE(xmlXPathNodeSetContains(set, r));
    // The sign is the reverse of strcmp: 1 means the first node comes earlier in the document.
    EXPECT_EQ(xmlXPathCmpNodes(a, c), 1);
    EXPECT_EQ(xmlXPathCmpNodes(c, a), -1);
    // An ancestor comes before its descendants.
    EXPECT_EQ(xmlXPathCmpNodes(r, a), 1);
    EXPECT_EQ(xmlXPathCmpNodes(a, a), 0);
    // -2 marks an error, since -1 already means that the first node comes later.
    EXPECT_EQ(xmlXPathCmpNodes(nullptr, a), -2);
    // Frees the set but not the nodes, which belong to the document; the count below still finds
    // r, a, b and c.
    xmlXPathFreeNodeSet(set);
    EXPECT_EQ(xmlXPathNodeSetGetLength(nullptr), 0);
    EXPECT_EQ(xmlXPathOrderDocElems(doc.get()), 4);
    EXPECT_EQ(xmlXPathOrderDocElems(nullptr), -1);
}

// Results own their namespace nodes: they outlive the evaluation and copies.
TEST(XPathApi, NamespaceNodesBelongToTheResult) {
    Doc doc = parse("<r xmlns:p='urn:p'><e/></r>");
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    Obj ns(xmlXPathEval(X("//e/namespace::*"), ctxt.get()));
    // The two are p, inherited from r, and the implicit xml.
    ASSERT_EQ(xmlXPathNodeSetGetLength(ns->nodesetval), 2);
    Obj copy(xmlXPathObjectCopy(ns.get()));
    // Dropping the original first proves that the copy holds namespace nodes of its own.
    ns.reset();
    xmlNodePtr first = copy->nodesetval->nodeTab[0];
    EXPECT_EQ(first->type, XML_NAMESPACE_DECL);
    // The context now points into copy, so copy must stay alive through the evaluations below.
    ctxt->node = first;
    // The parent of a namespace node is the element it was selected from, e, and not r, where the
    // declaration is written.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("name(..)"), ctxt.get())).get()), "s:e");
    // The string value of a namespace node is its URI.
    EXPECT_EQ(show(Obj(xmlXPathEval(X("string()"), ctxt.get())).get()), "s:urn:p");
}

TEST(XPathApi, NullArgumentsFailCleanly) {
    EXPECT_EQ(xmlXPathEval(X("1"), nullptr), nullptr);
    EXPECT_EQ(xmlXPathEval(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPathCompile(nullptr), nullptr);
    EXPECT_EQ(xmlXPathCompiledEval(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlXPathSetContextNode(nullptr, nullptr), -1);
    EXPECT_EQ(xmlXPathRegisterNs(nullptr, X("a"), X("b")), -1);
    EXPECT_EQ(xmlXPathNsLookup(nullptr, X("a")), nullptr);
    EXPECT_EQ(xmlXPathRegisterFuncNS(nullptr, X("f"), nullptr, twice, nullptr), -1);
    EXPECT_EQ(xmlXPathNodeSetAdd(nullptr, nullptr), -1);
    // The release and cleanup calls return nothing to check; they pass by not crashing.
    xmlXPathFreeContext(nullptr);
    xmlXPathFreeObject(nullptr);
    xmlXPathFreeCompExpr(nullptr);
    xmlXPathFreeNodeSet(nullptr);
    xmlXPathRegisteredNsCleanup(nullptr);
    xmlXPathRegisteredVariablesCleanup(nullptr);
    // A null object converts to an allocated empty string, which still has to be freed.
    xmlChar *s = xmlXPathCastToString(nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "");
    xmlFree(s);
    // A context without a document has no node to start from.
    Ctxt ctxt(xmlXPathNewContext(nullptr));
    // Created after the calls above, so it counts just the record of the last evaluation.
    Errors errors;
    EXPECT_EQ(xmlXPathEval(X("1"), ctxt.get()), nullptr);
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].code, XPATH_INVALID_CTXT);
}

}  // namespace
