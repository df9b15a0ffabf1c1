// XPointer: shorthand pointers, element(), xmlns() and xpointer() parts, unknown schemes and
// malformed pointers.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xpointer.h>

#include <string>

#include "xpath_helpers.h"

using namespace xpathtest;

namespace {

const std::string kDoc =
    "<!DOCTYPE r [<!ATTLIST s id ID #IMPLIED>]>"
    "<r xmlns:p='urn:p'><s id='one'><t/><u/></s><s id='two'>x</s><p:v>(y)</p:v></r>";

struct PointerCase {
    const char *pointer;
    const char *want;  // see show(); "<null>" for a refused pointer
};

// clang-format off
const PointerCase kPointers[] = {
    // Shorthand: the element with that ID.
    {"two", "{s}"},
    {"three", "{}"},
    // element(): child sequences from the root or from an ID.
    {"element(/1)", "{r}"},
    {"element(/1/1/2)", "{u}"},
    {"element(one/2)", "{u}"},
    {"element(two)", "{s}"},
    {"element(/1/9)", "{}"},
    {"element(/1/0)", "{}"},
    {"element(/x)", "{}"},
    // The first part that identifies something wins; unknown schemes are skipped.
    {"element(/2)element(/1/2)", "{s}"},
    {"foo(bar)element(/1/3)", "{p:v}"},
    {"q:foo(1) element(one)", "{s}"},
    // xpointer() and xpath1() over XPath; xmlns() binds prefixes for later parts.
    {"xpointer(//s[2])", "{s}"},
    {"xpath1(/r/s)", "{s,s}"},
    {"xmlns(z=urn:p)xpointer(//z:v)", "{p:v}"},
    {"xpointer(//z:v)xmlns(z=urn:p)", "{}"},
    {"xpointer(//none)xpointer(id('one')/t)", "{t}"},
    {"xpointer(count(//s))", "{}"},
    // Escaped and nested parentheses in the scheme data.
    {"xpointer(//*[.='^(y^)'])", "{p:v}"},
    {"xpointer(//s[(1)])", "{s}"},
    {"xpointer(string-length('^^') = 1)xpointer(/r)", "{r}"},
    // Malformed pointers are refused.
    {"xpointer(//s", "<null>"},
    {"xpointer(a^b)", "<null>"},
    {"element(/1) junk", "<null>"},
    {"(x)", "<null>"},
    {"", "<null>"},
    {"a b", "<null>"},
};
// clang-format on

class Pointer : public testing::TestWithParam<PointerCase> {};

struct Quiet {
    Quiet() {
        xmlSetStructuredErrorFunc(nullptr, [](void *, xmlErrorPtr) {});
    }
    ~Quiet() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

TEST_P(Pointer, Identifies) {
    const PointerCase &c = GetParam();
    Doc doc = parse(kDoc);
    ASSERT_NE(doc, nullptr);
    Ctxt ctxt(xmlXPtrNewContext(doc.get(), nullptr, nullptr));
    ASSERT_NE(ctxt, nullptr);
    Quiet quiet;
    Obj r(xmlXPtrEval(X(c.pointer), ctxt.get()));
    EXPECT_EQ(show(r.get()), c.want) << c.pointer;
}

INSTANTIATE_TEST_SUITE_P(Table, Pointer, testing::ValuesIn(kPointers));

TEST(XPointer, BindingsStayWithinThePointer) {
    Doc doc = parse(kDoc);
    Ctxt ctxt(xmlXPtrNewContext(doc.get(), nullptr, nullptr));
    Obj r(xmlXPtrEval(X("xmlns(z=urn:p)xpointer(//z:v)"), ctxt.get()));
    EXPECT_EQ(show(r.get()), "{p:v}");
    EXPECT_EQ(xmlXPathNsLookup(ctxt.get(), X("z")), nullptr);
}

TEST(XPointer, HereAndOriginAreTheGivenNodes) {
    Doc doc = parse(kDoc);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    Ctxt ctxt(xmlXPtrNewContext(doc.get(), root->children, root->last));
    Obj here(xmlXPtrEval(X("xpointer(here()/t)"), ctxt.get()));
    EXPECT_EQ(show(here.get()), "{t}");
    Obj origin(xmlXPtrEval(X("xpointer(origin()/preceding-sibling::*[1])"), ctxt.get()));
    EXPECT_EQ(show(origin.get()), "{s}");
}

TEST(XPointer, SyntaxErrorsAreReported) {
    Doc doc = parse(kDoc);
    Ctxt ctxt(xmlXPtrNewContext(doc.get(), nullptr, nullptr));
    int code = 0;
    xmlSetStructuredErrorFunc(&code, [](void *data, xmlErrorPtr e) {
        *static_cast<int *>(data) = e->domain == XML_FROM_XPOINTER ? e->code : -1;
    });
    Obj r(xmlXPtrEval(X("xpointer(1"), ctxt.get()));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(code, XPTR_SYNTAX_ERROR);
    EXPECT_EQ(xmlXPtrEval(nullptr, ctxt.get()), nullptr);
    EXPECT_EQ(xmlXPtrEval(X("a"), nullptr), nullptr);
}

}  // namespace
