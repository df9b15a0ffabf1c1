// XPath evaluation over a sample document: axes, node tests, predicates, operators, conversions
// and the core functions, one table row per behaviour.
#include <gtest/gtest.h>

#include <string>

#include "xpath_helpers.h"

using namespace xpathtest;

namespace {

// One expression, its expected value and where it starts. A row is often a worked rule:
// substring('12345', 1.5, 2.6) rounds to start 2 and length 3, keeping positions from 2 up to but
// not including 5, so "234". With 0 and 3 the range is 0 up to 3, and since positions begin at 1
// just "12" is left. count(//namespace::*) is 23 because each of the 10 elements sees a and xml,
// and the three elements in urn:d also see the default namespace.
struct EvalCase {
    // May use only the prefixes a and d and the variables three, name and set, which the test
    // registers, besides the built-in xml prefix. Non-ASCII text is written as UTF-8 bytes, and
    // functions count characters: '\xc3\xa9t\xc3\xa9' is five bytes but has length 3. A hex escape
    // swallows hex digits that follow it directly, so split the literal if such a letter must come
    // next.
    const char *expr;
    // Nodes are listed in document order even for reverse axes: ancestor::* gives {doc,group},
    // while ancestor::*[1] is group, because the position counts outward from the context node. A
    // number's text hides the sign of zero, so round(-0.4) expects n:0 and a second row divides 1
    // by it, where minus infinity reveals the sign.
    const char *want;     // see show()
    // Is evaluated from the document and must select exactly one node, of whatever kind: rows use
    // elements, an attribute, a comment and a namespace node. A path such as //num, which matches
    // three nodes, would fail the test before its expression is tried. Results can depend on it
    // heavily: string-length() is 3 from the second item, whose text is "two".
    const char *context;  // an expression selecting the context node, or null for the document
};

// clang-format off
const EvalCase kCases[] = {
    // Location paths and abbreviations.
    {"/doc/item", "{item,item}", nullptr},
    {"//item", "{item,item}", nullptr},
    {"count(//*)", "n:10", nullptr},
    {"/", "{/}", nullptr},
    {"item[2]/@n", "{@n=2}", "/doc"},
    {"../item[1]", "{item}", "/doc/num[1]"},
    {".", "{num}", "/doc/num[1]"},
    {"//item/@*", "{@id=i1,@n=1,@id=i2,@n=2,@k=v}", nullptr},
    {"//@a:k", "{@k=v}", nullptr},
    {"/doc/a:*", "{a:item}", nullptr},
    {"//a:item/@id", "{@id=i3}", nullptr},
    {"/doc/*[local-name()='group']/*", "{sub,sub}", nullptr},
    {"/doc/group", "{}", nullptr},  // group is in urn:d, an unprefixed test means no namespace
    {"//d:sub[2]", "{sub}", nullptr},
    // Axes.
    {"ancestor::*", "{doc,group}", "//d:sub[1]"},
    {"ancestor-or-self::node()", "{/,doc,group,sub}", "//d:sub[1]"},
    {"ancestor::*[1]", "{group}", "//d:sub[1]"},
    {"following-sibling::*", "{a:item,group,num,num,num}", "/doc/item[2]"},
    {"following-sibling::*[1]", "{a:item}", "/doc/item[2]"},
    {"preceding-sibling::*", "{item,item,a:item}", "/doc/d:group"},
    {"preceding-sibling::*[1]", "{a:item}", "/doc/d:group"},
    {"preceding::node()", "{comment:head,item,text:one,item,text:two,comment:c,pi:p}", "/doc/a:item"},
    {"preceding::*[last()]", "{item}", "/doc/a:item"},
    {"following::text()", "{text:three,text:  lots \t of\n space  ,text:<raw>,text:3.5,text:-2,text:10}", "/doc/item[2]/comment()"},
    {"following::*", "{item,a:item,group,sub,sub,num,num,num}", "/doc/item[1]/@n"},
    {"descendant::node()", "{text:two,comment:c,pi:p}", "/doc/item[2]"},
    {"descendant-or-self::item", "{item}", "/doc/item[2]"},
    {"parent::*", "{item}", "/doc/item[2]/@n"},
    {"self::item", "{}", "/doc/num[1]"},
    {"namespace::*", "{ns:a,ns:xml}", "/doc"},
    {"count(//namespace::*)", "n:23", nullptr},
    {"namespace::a/parent::*", "{doc}", "/doc"},
    {"string(namespace::a)", "s:urn:a", "/doc"},
    {"name(//d:sub[1]/namespace::*[not(local-name())])", "s:", nullptr},
    // Node tests.
    {"//comment()", "{comment:head,comment:c}", nullptr},
    {"//processing-instruction()", "{pi:p}", nullptr},
    {"//processing-instruction('p')", "{pi:p}", nullptr},
    {"//processing-instruction('q')", "{}", nullptr},
    {"//item/text()", "{text:one,text:two}", nullptr},
    {"count(//text())", "n:8", nullptr},
    {"count(/doc/node())", "n:7", nullptr},
    // Predicates: positions count along the axis, filters by document order.
    {"//item[last()]", "{item}", nullptr},
    {"(//item | //num)[last()]", "{num}", nullptr},
    {"//num[. > 0][2]", "{num}", nullptr},
    {"//num[position() = 2 or position() = 3]", "{num,num}", nullptr},
    {"(//num)[2]", "{num}", nullptr},
    {"//*[@n = 2]", "{item}", nullptr},
    {"//*['2' = @n]", "{item}", nullptr},
    {"//item[@n != 1]", "{item}", nullptr},
    {"//*[@a:k = 'v']", "{item}", nullptr},
    {"//*[@n = 'x']", "{a:item}", nullptr},
    {"/*[num = 10]", "{doc}", nullptr},
    {"/*[num != 10]", "{doc}", nullptr},
    {"/*[nothing != 10]", "{}", nullptr},
    {"//*[@n][2]", "{item}", nullptr},
    {"/doc/*[1.5]", "{}", nullptr},
    {"//item[@id='i2']/following::num[1]", "{num}", nullptr},
    {"(//num)[position() > 1]/text()", "{text:-2,text:10}", nullptr},
    // Unions are in document order without duplicates.
    {"//num | //item | //item[1]", "{item,item,num,num,num}", nullptr},
    // Arithmetic, with XPath's own rules.
    {"7 mod 3", "n:1", nullptr},
    {"-7 mod 3", "n:-1", nullptr},
    {"7 mod -3", "n:1", nullptr},
    {"5 div 2", "n:2.5", nullptr},
    {"1 div 0", "n:Infinity", nullptr},
    {"-1 div 0", "n:-Infinity", nullptr},
    {"0 div 0", "n:NaN", nullptr},
    {"--3", "n:3", nullptr},
    {"- - -3", "n:-3", nullptr},
    {"2 - 1 - 1", "n:0", nullptr},
    {"sum(//num)", "n:11.5", nullptr},
    {"sum(//item/@n)", "n:3", nullptr},
    {"sum(//@n)", "n:NaN", nullptr},
    {"//num[1] + //num[2]", "n:1.5", nullptr},
    // Number to string: no exponent, shortest digits, -0 as 0.
    {"string(1 div 3)", "s:0.3333333333333333", nullptr},
    {"string(1000000 * 1000000 * 1000000 * 10)", "s:10000000000000000000", nullptr},
    {"string(0.000001)", "s:0.000001", nullptr},
    {"string(-0)", "s:0", nullptr},
    {"string(0.1 + 0.2)", "s:0.30000000000000004", nullptr},
    {"string(123.0)", "s:123", nullptr},
    // String to number: blanks around, a minus, no exponent or plus.
    {"number(' 12.5 ')", "n:12.5", nullptr},
    {"number('-.5')", "n:-0.5", nullptr},
    {"number('1e3')", "n:NaN", nullptr},
    {"number('+1')", "n:NaN", nullptr},
    {"number('')", "n:NaN", nullptr},
    {"number('5.')", "n:5", nullptr},
    {"number(true())", "n:1", nullptr},
    {"number()", "n:3.5", "/doc/num[1]"},
    // Booleans.
    {"boolean(0)", "b:false", nullptr},
    {"boolean(0 div 0)", "b:false", nullptr},
    {"boolean('false')", "b:true", nullptr},
    {"boolean(//nothing)", "b:false", nullptr},
    {"not(//item)", "b:false", nullptr},
    {"true() and false() or true()", "b:true", nullptr},
    // Comparisons: node sets against each type.
    {"//num = 10", "b:true", nullptr},
    {"//num != 10", "b:true", nullptr},
    {"//num = '-2'", "b:true", nullptr},
    {"//num > 9", "b:true", nullptr},
    {"//num > 10", "b:false", nullptr},
    {"10 < //num", "b:false", nullptr},
    {"3 < //num", "b:true", nullptr},
    {"//item/@n = //num", "b:false", nullptr},
    {"//item/@n < //num", "b:true", nullptr},
    {"//nothing = //nothing", "b:false", nullptr},
    {"//nothing != //nothing", "b:false", nullptr},
    {"//item = true()", "b:true", nullptr},
    {"//nothing = false()", "b:true", nullptr},
    {"'abc' = 'abc'", "b:true", nullptr},
    {"1 = '1.0'", "b:true", nullptr},
    {"true() = 'x'", "b:true", nullptr},
    {"'2' < '10'", "b:true", nullptr},
    {"0 div 0 = 0 div 0", "b:false", nullptr},
    {"0 div 0 != 0 div 0", "b:true", nullptr},
    // Node-set functions.
    {"last()", "n:1", "/doc"},
    {"count(//item[position() = last()])", "n:1", nullptr},
    {"id('i2 i1 zz')", "{item,item}", nullptr},
    {"id(//item/@id)", "{item,item}", nullptr},
    {"id('i1')", "{item}", "/doc/namespace::a"},
    {"id('i3')", "{}", nullptr},  // the ID type is declared for item only
    {"local-name(//a:item)", "s:item", nullptr},
    {"name(//a:item)", "s:a:item", nullptr},
    {"name(//@a:k)", "s:a:k", nullptr},
    {"namespace-uri(//a:item)", "s:urn:a", nullptr},
    {"namespace-uri(//d:sub)", "s:urn:d", nullptr},
    {"namespace-uri(//item)", "s:", nullptr},
    {"name(//nothing)", "s:", nullptr},
    {"local-name()", "s:", nullptr},
    {"name(//processing-instruction())", "s:p", nullptr},
    {"local-name(/doc/namespace::a)", "s:a", nullptr},
    // String functions.
    {"string()", "s:two", "/doc/item[2]"},
    {"string(/)", "s:onetwothree  lots \t of\n space  <raw>3.5-210", nullptr},
    {"concat('a', 1, true(), //item)", "s:a1trueone", nullptr},
    {"starts-with('hello', 'he')", "b:true", nullptr},
    {"starts-with('hello', '')", "b:true", nullptr},
    {"contains('hello', 'll')", "b:true", nullptr},
    {"contains('hello', 'lo!')", "b:false", nullptr},
    {"substring-before('1999/04/01', '/')", "s:1999", nullptr},
    {"substring-after('1999/04/01', '/')", "s:04/01", nullptr},
    {"substring-after('abc', 'x')", "s:", nullptr},
    {"substring('12345', 2, 3)", "s:234", nullptr},
    {"substring('12345', 2)", "s:2345", nullptr},
    {"substring('12345', 1.5, 2.6)", "s:234", nullptr},
    {"substring('12345', 0, 3)", "s:12", nullptr},
    {"substring('12345', 0 div 0, 3)", "s:", nullptr},
    {"substring('12345', 1, 0 div 0)", "s:", nullptr},
    {"substring('12345', -42, 1 div 0)", "s:12345", nullptr},
    {"substring('12345', -1 div 0, 1 div 0)", "s:", nullptr},
    {"substring('\xc3\xa9t\xc3\xa9', 2, 1)", "s:t", nullptr},
    {"string-length('\xc3\xa9t\xc3\xa9')", "n:3", nullptr},
    {"string-length()", "n:3", "/doc/item[2]"},
    {"normalize-space()", "s:lots of space", "//d:sub[1]"},
    {"normalize-space('  a  b ')", "s:a b", nullptr},
    {"translate('bar', 'abc', 'ABC')", "s:BAr", nullptr},
    {"translate('--aaa--', 'a-', 'A')", "s:AAA", nullptr},
    {"translate('\xc3\xa9t\xc3\xa9', '\xc3\xa9', 'e')", "s:ete", nullptr},
    {"string(//d:sub[2])", "s:<raw>", nullptr},
    // Number functions and round's half rules.
    {"floor(-1.5)", "n:-2", nullptr},
    {"ceiling(-1.5)", "n:-1", nullptr},
    {"round(2.5)", "n:3", nullptr},
    {"round(-2.5)", "n:-2", nullptr},
    {"round(-0.4)", "n:0", nullptr},  // -0 prints as 0
    {"1 div round(-0.4)", "n:-Infinity", nullptr},
    {"round(0 div 0)", "n:NaN", nullptr},
    {"round(1 div 0)", "n:Infinity", nullptr},
    // lang() through xml:lang on the element or an ancestor.
    {"lang('en')", "b:true", "/doc/item[1]"},
    {"lang('EN-gb')", "b:true", "/doc/item[1]"},
    {"lang('en-US')", "b:false", "/doc/item[1]"},
    {"lang('fr')", "b:true", "//d:sub[1]"},
    {"lang('en')", "b:false", "//d:sub[1]"},
    {"count(//*[lang('en')])", "n:7", nullptr},
    // Variables registered by the test.
    {"$three * 2", "n:6", nullptr},
    {"//item[@id = $name]", "{item}", nullptr},
    {"$set/@n", "{@n=1,@n=2}", nullptr},
    {"$set[2]", "{item}", nullptr},
};
// clang-format on

class Eval : public testing::TestWithParam<EvalCase> {};

// Each row gets its own document and context, so no row can affect another. The order matters:
// prefixes come first because context paths use them, then the variables, then the context node,
// and last the expression itself.
TEST_P(Eval, GivesTheValue) {
    const EvalCase &c = GetParam();
    Doc doc = parse(sampleText());
    // ASSERT and not EXPECT, since the rest of the test is pointless without a document.
    ASSERT_NE(doc, nullptr);
    Ctxt ctxt(xmlXPathNewContext(doc.get()));
    ASSERT_NE(ctxt, nullptr);
    ASSERT_EQ(xmlXPathRegisterNs(ctxt.get(), X("a"), X("urn:a")), 0);
    // In the sample, group and sub carry no prefix but belong to urn:d. An unprefixed test in
    // XPath means no namespace, so expressions need this binding to reach them by name.
    ASSERT_EQ(xmlXPathRegisterNs(ctxt.get(), X("d"), X("urn:d")), 0);
    // A number, used as $three * 2. The context takes over the objects given to these
    // registrations, so they are not freed here.
    xmlXPathRegisterVariable(ctxt.get(), X("three"), xmlXPathNewFloat(3));
    // A string that picks the second item when compared with @id.
    xmlXPathRegisterVariable(ctxt.get(), X("name"), xmlXPathNewString(X("i2")));
    // A node set, with the evaluation result passed straight to the context. It lets rows start a
    // path from a variable, as in $set/@n, and filter one by position: $set[2] is the second item.
    xmlXPathRegisterVariable(ctxt.get(), X("set"), xmlXPathEval(X("//item"), ctxt.get()));
    if (c.context != nullptr) {
        // Runs while the context node is still the document.
        Obj where(xmlXPathEval(X(c.context), ctxt.get()));
        ASSERT_NE(where, nullptr);
        // Checked before nodesetval is read, because a context expression giving a string or a
        // number has no node to offer.
        ASSERT_EQ(where->type, XPATH_NODESET);
        // The node is taken by index below, so an empty set must stop here; more than one node
        // would leave the row ambiguous.
        ASSERT_EQ(xmlXPathNodeSetGetLength(where->nodesetval), 1) << c.context;
        // The context node must outlive the object when it is a namespace node.
        xmlNodePtr n = where->nodesetval->nodeTab[0];
        // From here on relative paths, position-free calls such as name() or string(), and the
        // namespace axis start at this node. For a namespace node the pointer leads into where,
        // which therefore stays in scope until the result has been shown.
        ctxt->node = n;
        Obj r(xmlXPathEval(X(c.expr), ctxt.get()));
        // Names both the expression and its starting point, since the same expression can appear
        // with different contexts.
        EXPECT_EQ(show(r.get()), c.want) << c.expr << " from " << c.context;
        // Ends the test for rows with a context, so the evaluation from the document below is not
        // run as well.
        return;
    }
    // The context node was not changed, so it is still the document: local-name() gives an empty
    // string here, and string(/) joins the text of the whole sample.
    Obj r(xmlXPathEval(X(c.expr), ctxt.get()));
    EXPECT_EQ(show(r.get()), c.want) << c.expr;
}

// Test names end in the row's index, so adding a row in the middle renumbers the ones after it;
// find a failing row by the expression in its message.
INSTANTIATE_TEST_SUITE_P(Table, Eval, testing::ValuesIn(kCases));

}  // namespace
