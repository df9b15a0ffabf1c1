// XInclude processing of small documents: what each kind of inclusion gives,
// and the failures each malformed or impossible inclusion reports.
#include <gtest/gtest.h>

#include <string>

#include "xinclude_fixture.h"

namespace {

using xitest::Files;
using xitest::kXi;

// Builds inputs and expected results alike, so both sides carry the same start tag. attrs goes in
// verbatim right after the namespace declaration and must therefore start with a space, as in "
// xml:lang='en'". Expected values write their attributes in double quotes because the serialiser
// does, even where the input used single ones.
std::string root(const std::string &body, const std::string &attrs = "") {
    return std::string("<r ") + kXi + attrs + ">" + body + "</r>";
}

// One row of the table below. name ends up in the test's own name, and files must hold at least
// one entry, since the runner reads files[0] without checking.
struct Case {
    const char *name;
    // Contents are raw bytes, written in binary. Text holding NUL bytes needs an explicit length:
    // the UTF-16 case passes 6 for two bytes of byte order mark and two for each of its two
    // characters, as a plain literal would end at the first NUL.
    Files files;  // the first one is processed
    // Given to the XInclude call only; the file itself is parsed with no options, so entity
    // references stay in the tree as references.
    int flags;
    // Taking a fallback counts as a substitution, and so does each include inside an included
    // resource or a chosen fallback. "nested" gives 2: a.xml into m.xml, and b.xml into a.xml.
    int result;            // substitutions, or -1
    // On success the whole text is compared, including the newline the serialiser ends with; on
    // failure a fragment found anywhere in the collected messages is enough.
    std::string expected;  // the serialised result, or a part of the message on failure
};

// Leaves out the start and end marker nodes. Expected texts read the same with or without it,
// because the serialiser writes nothing for the markers.
const int kNoMarks = XML_PARSE_NOXINCNODE;

// clang-format off
const Case kCases[] = {
    {"xml_with_base_fixup", {{"m.xml", root("<xi:include href='a.xml'/>")}, {"a.xml", "<a/>"}},
     0, 1, root("<a xml:base=\"a.xml\"/>") + "\n"},
    {"base_fixup_off", {{"m.xml", root("<xi:include href='a.xml'/>")}, {"a.xml", "<a/>"}},
     XML_PARSE_NOBASEFIX, 1, root("<a/>") + "\n"},
    {"base_relative_to_subfolder",
     {{"m.xml", root("<xi:include href='sub/a.xml'/>")}, {"sub/a.xml", "<a/>"}},
     0, 1, root("<a xml:base=\"sub/a.xml\"/>") + "\n"},
    {"prolog_comments_and_pis_come_along",
     {{"m.xml", root("<xi:include href='a.xml'/>")}, {"a.xml", "<!--c--><?p d?><a/>"}},
     XML_PARSE_NOBASEFIX, 1, root("<!--c--><?p d?><a/>") + "\n"},
    {"text", {{"m.xml", root("<xi:include href='t.txt' parse='text'/>")}, {"t.txt", "x<y&z"}},
     0, 1, root("x&lt;y&amp;z") + "\n"},
    {"text_latin1", {{"m.xml", root("<xi:include href='t.txt' parse='text' encoding='ISO-8859-1'/>")},
                     {"t.txt", "caf\xe9"}},
     0, 1, root("caf&#xE9;") + "\n"},
    {"text_utf16_by_bom", {{"m.xml", root("<xi:include href='t.txt' parse='text'/>")},
                           {"t.txt", std::string("\xff\xfeh\0i\0", 6)}},
     0, 1, root("hi") + "\n"},
    {"text_bad_utf8", {{"m.xml", root("<xi:include href='t.txt' parse='text'/>")}, {"t.txt", "a\xff"}},
     0, -1, "does not allow"},
    {"text_forbidden_char", {{"m.xml", root("<xi:include href='t.txt' parse='text'/>")},
                             {"t.txt", "a\x01"}},
     0, -1, "does not allow"},
    {"text_unknown_encoding", {{"m.xml", root("<xi:include href='t.txt' parse='text' encoding='no-such'/>")},
                               {"t.txt", "a"}},
     0, -1, "encoding \"no-such\" is not known"},
    {"fallback_on_missing", {{"m.xml", root("<xi:include href='none.xml'><xi:fallback><f/>t</xi:fallback></xi:include>")}},
     kNoMarks, 1, root("<f/>t") + "\n"},
    {"fallback_holding_include",
     {{"m.xml", root("<xi:include href='none.xml'><xi:fallback><xi:include href='a.xml'/></xi:fallback></xi:include>")},
      {"a.xml", "<a/>"}},
     kNoMarks | XML_PARSE_NOBASEFIX, 2, root("<a/>") + "\n"},
    {"missing_without_fallback", {{"m.xml", root("<xi:include href='none.xml'/>")}},
     0, -1, "and no fallback was found"},
    {"not_well_formed", {{"m.xml", root("<xi:include href='a.xml'/>")}, {"a.xml", "<a>"}},
     0, -1, "not well formed"},
    {"nested", {{"m.xml", root("<xi:include href='a.xml'/>")},
                {"a.xml", std::string("<a ") + kXi + "><xi:include href='b.xml'/></a>"},
                {"b.xml", "<b/>"}},
     kNoMarks | XML_PARSE_NOBASEFIX, 2, root(std::string("<a ") + kXi + "><b/></a>") + "\n"},
    {"loop", {{"m.xml", root("<xi:include href='a.xml'/>")},
              {"a.xml", std::string("<a ") + kXi + "><xi:include href='m.xml'/></a>"}},
     0, -1, "inclusion loop"},
    {"self_without_pointer", {{"m.xml", root("<xi:include href=''/>")}}, 0, -1, "in itself"},
    {"no_href_no_pointer", {{"m.xml", root("<xi:include/>")}}, 0, -1, "neither an href"},
    {"fragment_in_href", {{"m.xml", root("<xi:include href='a.xml#x'/>")}, {"a.xml", "<a/>"}},
     0, -1, "fragment identifier"},
    {"bad_percent_in_href", {{"m.xml", root("<xi:include href='a%zz.xml'/>")}}, 0, -1, "starts no escape"},
    {"bad_parse_value", {{"m.xml", root("<xi:include href='a.xml' parse='html'/>")}, {"a.xml", "<a/>"}},
     0, -1, "invalid value \"html\" for the parse attribute"},
    {"text_with_pointer", {{"m.xml", root("<xi:include href='a.xml' parse='text' xpointer='x'/>")}},
     0, -1, "xpointer attribute given with parse=\"text\""},
    {"accept_not_ascii", {{"m.xml", root("<xi:include href='a.xml' accept='t\xc3\xa9'/>")}, {"a.xml", "<a/>"}},
     0, -1, "printable ASCII"},
    {"two_fallbacks", {{"m.xml", root("<xi:include href='a.xml'><xi:fallback/><xi:fallback/></xi:include>")}},
     0, -1, "more than one fallback"},
    {"include_in_include", {{"m.xml", root("<xi:include href='a.xml'><xi:include href='a.xml'/></xi:include>")}},
     0, -1, "only fallback is allowed"},
    {"fallback_outside_include", {{"m.xml", root("<xi:fallback/>")}}, 0, -1, "not the child"},
    {"shorthand_pointer",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='x'/>")},
      {"a.xml", "<!DOCTYPE a [<!ATTLIST b id ID #IMPLIED>]><a><b id='x'>1</b><b id='y'/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<b id=\"x\">1</b>") + "\n"},
    {"element_scheme",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='element(/1/2)'/>")},
      {"a.xml", "<a><b/><c>2</c></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<c>2</c>") + "\n"},
    {"xpointer_scheme_over_xpath",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='xpointer(//b[@n=\"2\"])'/>")},
      {"a.xml", "<a><b n='1'/><b n='2'/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<b n=\"2\"/>") + "\n"},
    {"xmlns_binds_for_xpointer",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='xmlns(q=urn:q) xpointer(//q:b)'/>")},
      {"a.xml", "<a xmlns='urn:q'><b/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<b xmlns=\"urn:q\"/>") + "\n"},
    {"xpointer_over_unexpanded_entities",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='xpointer(/a)'/>")},
      {"a.xml", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>"}},
     0, -1, "unexpanded entity references"},
    {"xpointer_selecting_attributes",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='xpointer(//@n)'/>")},
      {"a.xml", "<a n='1'/>"}},
     0, -1, "selects an attribute node"},
    {"xpointer_selecting_namespaces",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='xpointer(//namespace::*)'/>")},
      {"a.xml", "<a xmlns:p='urn:p'/>"}},
     0, -1, "selects a namespace node"},
    {"unknown_scheme_skipped",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='foo(bar) element(/1/1)'/>")},
      {"a.xml", "<a><b/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<b/>") + "\n"},
    {"pointer_selecting_nothing_falls_back",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='element(/1/9)'><xi:fallback>none</xi:fallback></xi:include>")},
      {"a.xml", "<a/>"}},
     0, 1, root("none") + "\n"},
    {"malformed_pointer_falls_back",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='element(/1'><xi:fallback>bad</xi:fallback></xi:include>")},
      {"a.xml", "<a/>"}},
     0, 1, root("bad") + "\n"},
    {"local_reference",
     {{"m.xml", root("<p>hi</p><xi:include xpointer='element(/1/1)'/>")}},
     kNoMarks, 1, root("<p>hi</p><p>hi</p>") + "\n"},
    {"local_reference_to_ancestor",
     {{"m.xml", root("<p><xi:include xpointer='element(/1/1)'/></p>")}}, 0, -1, "ancestors"},
    {"top_level_text_refused",
     {{"m.xml", std::string("<xi:include ") + kXi + " href='t.txt' parse='text'/>"}, {"t.txt", "x"}},
     0, -1, "instead of one document element"},
    {"top_level_element_kept",
     {{"m.xml", std::string("<xi:include ") + kXi + " href='a.xml'/>"}, {"a.xml", "<a/>"}},
     kNoMarks | XML_PARSE_NOBASEFIX, 1, "<a/>\n"},
    {"language_fixup",
     {{"m.xml", root("<xi:include href='a.xml'/>", " xml:lang='en'")}, {"a.xml", "<a/>"}},
     XML_PARSE_NOBASEFIX, 1, root("<a xml:lang=\"\"/>", " xml:lang=\"en\"") + "\n"},
    {"default_namespace_does_not_leak",
     {{"m.xml", root("<xi:include href='a.xml'/>", " xmlns='urn:x'")}, {"a.xml", "<a/>"}},
     XML_PARSE_NOBASEFIX, 1, root("<a xmlns=\"\"/>", " xmlns=\"urn:x\"") + "\n"},
    {"unused_ancestor_declarations_stay_behind",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='element(/1/1)'/>")},
      {"a.xml", "<a xmlns:u='urn:u'><b/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<b/>") + "\n"},
    {"used_namespaces_travel",
     {{"m.xml", root("<xi:include href='a.xml' xpointer='element(/1/1)'/>")},
      {"a.xml", "<a xmlns:p='urn:p'><p:b/></a>"}},
     XML_PARSE_NOBASEFIX, 1, root("<p:b xmlns:p=\"urn:p\"/>") + "\n"},
    {"same_resource_twice",
     {{"m.xml", root("<xi:include href='a.xml'/><xi:include href='a.xml'/>")}, {"a.xml", "<a/>"}},
     XML_PARSE_NOBASEFIX, 2, root("<a/><a/>") + "\n"},
};
// clang-format on

class XIncludeCase : public testing::TestWithParam<Case> {};

// Runs one row: write the files, parse the first, process its inclusions, then compare either the
// tree or the messages.
TEST_P(XIncludeCase, GivesItsResult) {
    const Case &c = GetParam();
    xitest::Scratch dir(c.files);
    // Installed before the parse so that parser messages are collected too and can be shown when
    // the assertion on doc fails.
    xitest::Messages msgs;
    xmlDocPtr doc = xmlReadFile(dir.path(c.files[0].first).c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr) << msgs.text;
    int n = xmlXIncludeProcessFlags(doc, c.flags);
    EXPECT_EQ(n, c.result) << msgs.text;
    // Chosen by the expected result, not by n, so a row that should succeed but fails still prints
    // its tree difference along with the messages.
    if (c.result >= 0) {
        EXPECT_EQ(xitest::serialized(doc), c.expected) << msgs.text;
    } else {
        EXPECT_NE(msgs.text.find(c.expected), std::string::npos) << msgs.text;
        // The fragment alone could come from another part of the library; this also requires the
        // XInclude processor to be named in the output.
        EXPECT_NE(msgs.text.find("XInclude"), std::string::npos) << msgs.text;
    }
    xmlFreeDoc(doc);
}

// Names each instance after its row, such as Inclusions/XIncludeCase.GivesItsResult/text_latin1,
// instead of by index. GoogleTest accepts only letters, digits and underscores here and requires
// names to be unique, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Inclusions, XIncludeCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

// Counts marker nodes in n, its following siblings and the elements below them; a null list gives
// 0. Pass an element's children rather than the element, or its own siblings are counted as well.
// The tree has to be walked because serialised output doesn't show the markers.
int countMarkers(xmlNodePtr n) {
    int count = 0;
    for (; n != nullptr; n = n->next) {
        if (n->type == XML_XINCLUDE_START || n->type == XML_XINCLUDE_END) ++count;
        if (n->type == XML_ELEMENT_NODE) count += countMarkers(n->children);
    }
    return count;
}

TEST(XIncludeMarkers, StartAndEndSurroundTheContentUnlessTurnedOff) {
    xitest::Scratch dir({{"m.xml", root("<xi:include href='a.xml'/>")}, {"a.xml", "<a/>"}});
    // The cast gives both list entries the type int, which the range loop needs to deduce one
    // element type.
    for (int flags : {0, static_cast<int>(XML_PARSE_NOXINCNODE)}) {
        // Read afresh for each flag value, since processing replaces the include elements in the
        // tree itself and a second pass would find none.
        xmlDocPtr doc = xmlReadFile(dir.path("m.xml").c_str(), nullptr, 0);
        ASSERT_EQ(xmlXIncludeProcessFlags(doc, flags), 1);
        xmlNodePtr r = xmlDocGetRootElement(doc);
        // With markers the root's children are start, a, end, so the count is 2 for the single
        // include; without them only a is left.
        EXPECT_EQ(countMarkers(r->children), flags == 0 ? 2 : 0);
        if (flags == 0) {
            EXPECT_EQ(r->children->type, XML_XINCLUDE_START);
            EXPECT_EQ(r->last->type, XML_XINCLUDE_END);
        }
        xmlFreeDoc(doc);
    }
}

// Covers inclusion run by the parser itself through XML_PARSE_XINCLUDE, and what a later explicit
// call makes of a tree that was already processed.
TEST(XIncludeParseOption, ReadsProcessInclusionsAndAFailureStaysAFailure) {
    xitest::Scratch dir({{"m.xml", root("<xi:include href='a.xml'/>")},
                         {"bad.xml", root("<xi:include href='none.xml'/>")},
                         {"a.xml", "<a/>"}});
    xitest::Messages msgs;
    xmlDocPtr doc = xmlReadFile(dir.path("m.xml").c_str(), nullptr,
                                XML_PARSE_XINCLUDE | XML_PARSE_NOXINCNODE | XML_PARSE_NOBASEFIX);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(xitest::serialized(doc), root("<a/>") + "\n");
    // The count covers this call only, so a tree whose includes were replaced during the read
    // gives 0 rather than the earlier 1.
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, 0), 0) << "nothing is left to include";
    xmlFreeDoc(doc);

    doc = xmlReadFile(dir.path("bad.xml").c_str(), nullptr, XML_PARSE_XINCLUDE);
    ASSERT_NE(doc, nullptr) << "a failed inclusion leaves the tree";
    // Taken after the read and before the next call. Messages only ever appends, so an unchanged
    // length later proves that nothing more was reported.
    std::size_t reported = msgs.text.size();
    EXPECT_NE(msgs.text.find("no fallback"), std::string::npos);
    // The document remembers its failure: calling again returns -1, not 0, even though the second
    // call stays silent.
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, 0), -1);
    EXPECT_EQ(msgs.text.size(), reported) << "the failure is not reported twice";
    xmlFreeDoc(doc);
}

// Every file in the chain exists and none repeats, so neither a missing resource nor a loop can
// cause the failure; only the depth can.
TEST(XIncludeLimits, DeepChainsAreRefusedWithAMessage) {
    Files files;
    // Has to stay above the processor's nesting limit, otherwise the chain is resolved and the
    // call succeeds.
    const int n = 80;
    // d0.xml includes d1.xml, and so on up to d79.xml, which includes d80.xml.
    for (int i = 0; i < n; ++i)
        files.emplace_back("d" + std::to_string(i) + ".xml",
                           root("<xi:include href='d" + std::to_string(i + 1) + ".xml'/>"));
    // Ends the chain with a document that includes nothing.
    files.emplace_back("d" + std::to_string(n) + ".xml", "<end/>");
    xitest::Scratch dir(files);
    xitest::Messages msgs;
    xmlDocPtr doc = xmlReadFile(dir.path("d0.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, 0), -1);
    EXPECT_NE(msgs.text.find("nested more than"), std::string::npos) << msgs.text;
    xmlFreeDoc(doc);
}

// Documents that include each other many times over (or parts of
// themselves) would build a tree exponentially larger than what was read.
TEST(XIncludeLimits, AmplificationIsRefusedWithAMessage) {
    // Gives a root element with n sibling includes that all name the same href.
    auto fanOut = [](const std::string &href, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "<xi:include href='" + href + "'/>";
        return root(s);
    };
    // Each level multiplies by 40, so d0.xml would unfold to 40 * 40 * 40 * 40 = 2,560,000 leaves
    // from five tiny files.
    Files files{{"d0.xml", fanOut("d1.xml", 40)},
                {"d1.xml", fanOut("d2.xml", 40)},
                {"d2.xml", fanOut("d3.xml", 40)},
                {"d3.xml", fanOut("d4.xml", 40)},
                {"d4.xml", "<leaf>x</leaf>"}};
    // The same growth inside a single document, by pointers instead of files.
    std::string local = std::string("<r ") + xitest::kXi + ">";
    // Each element includes its next sibling twice, so the size doubles at every step: a29 would
    // hold two copies of a30, a28 four, and a0 2^30, over a thousand million. No element points
    // back to itself or an ancestor, so this is not a loop.
    for (int i = 0; i < 30; ++i) {
        std::string next = "xpointer(/r/a" + std::to_string(i + 1) + ")";
        local += "<a" + std::to_string(i) + "><xi:include xpointer='" + next +
                 "'/><xi:include xpointer='" + next + "'/></a" + std::to_string(i) + ">";
    }
    // The last target, which holds text and no include, so the doubling has an end.
    local += "<a30>x</a30></r>";
    files.emplace_back("local.xml", local);
    xitest::Scratch dir(files);
    for (const char *name : {"d0.xml", "local.xml"}) {
        // Made anew for each name so that the length check below sees one document's messages. Its
        // destructor uninstalls the handler, which is why the collector for the final part is
        // created only after this loop.
        xitest::Messages msgs;
        xmlDocPtr doc = xmlReadFile(dir.path(name).c_str(), nullptr, 0);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(xmlXIncludeProcessFlags(doc, 0), -1) << name;
        EXPECT_NE(msgs.text.find("more than 10 times what was read"), std::string::npos)
            << name << ": " << msgs.text;
        // Leaves room for a single report; one repeated for the many nested includes would soon
        // outgrow it.
        EXPECT_LT(msgs.text.size(), 2000u) << "reported once";
        xmlFreeDoc(doc);
    }
    // Below the threshold many copies are fine: 40 * 40 * 40 leaves.
    xitest::Messages msgs;
    // Starting one level lower leaves three fan-outs instead of four.
    xmlDocPtr doc = xmlReadFile(dir.path("d1.xml").c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // The includes of a resource count once however often its content is copied: 40 each in
    // d1.xml, d2.xml and d3.xml make 120, far fewer than the 64,000 leaves in the tree.
    EXPECT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NOXINCNODE), 3 * 40);
    EXPECT_EQ(msgs.text, "");
    xmlFreeDoc(doc);
}

// Refusal is -1, kept distinct from 0, which means a valid document without includes.
TEST(XIncludeArguments, NullAndNonElementTreesAreRefused) {
    EXPECT_EQ(xmlXIncludeProcessFlags(nullptr, 0), -1);
    EXPECT_EQ(xmlXIncludeProcess(nullptr), -1);
    EXPECT_EQ(xmlXIncludeProcessTreeFlags(nullptr, 0), -1);
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    EXPECT_EQ(xmlXIncludeProcess(doc), 0) << "an empty document has nothing to include";
    // Presents the document itself as a node: it is not null, but it is no element either.
    EXPECT_EQ(xmlXIncludeProcessTreeFlags(reinterpret_cast<xmlNodePtr>(doc), 0), -1);
    // Belongs to doc but is never linked below it, so it has no parent in which a replacement
    // could be placed.
    xmlNodePtr loose = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar *>("e"), nullptr);
    EXPECT_EQ(xmlXIncludeProcessTreeFlags(loose, 0), -1) << "an element in no tree";
    // Freeing the document would not reach this unlinked node. It goes first because a node may
    // share strings with its document.
    xmlFreeNode(loose);
    xmlFreeDoc(doc);
}

TEST(XIncludeSubtree, OnlyTheGivenElementIsProcessed) {
    xitest::Scratch dir(
        {{"m.xml", root("<s><xi:include href='a.xml'/></s><xi:include href='a.xml'/>")},
         {"a.xml", "<a/>"}});
    xmlDocPtr doc = xmlReadFile(dir.path("m.xml").c_str(), nullptr, 0);
    // The input has no white space between the tags, so the root's first child is the s element
    // and not a text node.
    xmlNodePtr s = xmlDocGetRootElement(doc)->children;
    // Returns 1 although the document holds two includes; the second lies outside s and must come
    // through as it was, apart from its quotes.
    EXPECT_EQ(xmlXIncludeProcessTreeFlags(s, XML_PARSE_NOXINCNODE | XML_PARSE_NOBASEFIX), 1);
    EXPECT_EQ(xitest::serialized(doc), root("<s><a/></s><xi:include href=\"a.xml\"/>") + "\n");
    xmlFreeDoc(doc);
}

// m.xml has no DOCTYPE, so the declaration of e can only arrive together with the included
// content.
TEST(XIncludeEntities, CopiedReferencesFindTheirMergedDeclarations) {
    xitest::Scratch dir({{"m.xml", root("<xi:include href='a.xml'/>")},
                         {"a.xml", "<!DOCTYPE a [<!ENTITY e 'ent'>]><a>&e;</a>"}});
    xmlDocPtr doc = xmlReadFile(dir.path("m.xml").c_str(), nullptr, 0);
    ASSERT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NOBASEFIX | XML_PARSE_NOXINCNODE), 1);
    // The DOCTYPE is created for the including document and named after its root r, not after a.
    // The reference is still written as &e; because the parse did not ask for entities to be
    // expanded.
    EXPECT_EQ(xitest::serialized(doc),
              "<!DOCTYPE r [\n<!ENTITY e \"ent\">\n]>\n" + root("<a>&e;</a>") + "\n");
    // Collecting the text looks the entity up, so this checks that the copied reference leads to
    // the merged declaration and not merely that both are printed. The caller owns the returned
    // string.
    xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_STREQ(reinterpret_cast<const char *>(text), "ent") << "the reference is resolved";
    xmlFree(text);
    xmlFreeDoc(doc);
}

}  // namespace
