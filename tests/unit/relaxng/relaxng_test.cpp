// RELAX NG: schemas refused with the rule and line, documents judged with one message per fault,
// the streaming interface agreeing with the tree, deep documents, and bad arguments.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <string>
#include <vector>

#include "fault.h"

namespace {

// The two vectors run in parallel: index i of both belongs to the same report. Tests use a fresh
// object for each run whose messages they compare as a whole.
struct Collected {
    std::vector<std::string> messages;
    std::vector<int> lines;
};

// A null message is stored as an empty string rather than skipped, which keeps messages and lines
// the same length.
void collect(void *data, xmlErrorPtr e) {
    auto *c = static_cast<Collected *>(data);
    c->messages.emplace_back(e->message != nullptr ? e->message : "");
    c->lines.push_back(e->line);
}

// With a null `errs` no handler is set on the context, which suits schemas expected to compile.
// `errs` is needed only during the call, as the context that refers to it is freed before
// returning. The caller owns the schema.
xmlRelaxNGPtr compile(const std::string &schema, Collected *errs) {
    xmlRelaxNGParserCtxtPtr pc =
        xmlRelaxNGNewMemParserCtxt(schema.data(), static_cast<int>(schema.size()));
    if (pc == nullptr) return nullptr;
    if (errs != nullptr) xmlRelaxNGSetParserStructuredErrors(pc, collect, errs);
    xmlRelaxNGPtr s = xmlRelaxNGParse(pc);
    xmlRelaxNGFreeParserCtxt(pc);
    return s;
}

// Passes no options, so entity references remain nodes in the tree. The caller owns the document.
xmlDocPtr parse(const std::string &doc) {
    return xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr, 0);
}

const char *kRng = "xmlns='http://relaxng.org/ns/structure/1.0'";

std::string wrap(const std::string &body) {
    return std::string("<grammar ") + kRng +
           " datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>\n" + body +
           "\n</grammar>";
}

// ---- compilation refusals ----

struct Refusal {
    const char *name;
    std::string schema;
    const char *message;  // a part of the one expected message
    int line;
};

const std::vector<Refusal> refusals = {
    {"undefined_ref", wrap("<start><ref name='nowhere'/></start>"), "ref 'nowhere' names no define",
     2},
    {"no_start", wrap("<define name='a'><element name='a'><empty/></element></define>"),
     "grammar has no start", 1},
    {"loop_without_element",
     wrap("<start><ref name='a'/></start>\n<define name='a'><ref name='a'/></define>"),
     "refers to itself without an element", 3},
    {"two_defines_without_combine",
     wrap("<start><element name='x'><ref name='a'/></element></start>\n"
          "<define name='a'><empty/></define>\n<define name='a'><text/></define>"),
     "defined more than once without combine", 4},
    {"attribute_in_attribute",
     wrap("<start><element name='x'><attribute name='a'>\n<attribute name='b'/></attribute>"
          "</element></start>"),
     "attribute is not allowed inside attribute", 3},
    {"unknown_datatype",
     wrap("<start><element name='x'>\n<data type='nosuchtype'/></element></start>"), "nosuchtype",
     3},
    {"text_in_list", wrap("<start><element name='x'><list>\n<text/></list></element></start>"),
     "text is not allowed inside list", 2},
    {"duplicate_attribute",
     wrap("<start><element name='x'>\n<attribute name='a'/><attribute name='a'/></element>"
          "</start>"),
     "attribute a may occur twice", 2},
    {"unknown_element", wrap("<start><element name='x'>\n<bogus/></element></start>"),
     "element bogus is not a RELAX NG element", 3},
    {"interleave_overlap",
     wrap("<start><element name='x'><interleave>\n<element name='a'><empty/></element>"
          "<element name='a'><text/></element></interleave></element></start>"),
     "element a may occur in both operands of interleave", 2},
};

class RelaxNGRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(RelaxNGRefusal, NamesTheRuleAndLine) {
    const Refusal &r = GetParam();
    Collected errs;
    xmlRelaxNGPtr s = compile(r.schema, &errs);
    EXPECT_EQ(s, nullptr);
    // Receives null when the schema is refused as expected. If it compiled by mistake, this keeps
    // a leak from being added to the failure.
    xmlRelaxNGFree(s);
    // Exactly one report is required, so one mistake must not set off further messages. It is an
    // ASSERT because the lines below index element 0, and the text shown on failure guards against
    // an empty list for the same reason.
    ASSERT_EQ(errs.messages.size(), 1u) << (errs.messages.empty() ? "" : errs.messages[0]);
    EXPECT_NE(errs.messages[0].find(r.message), std::string::npos) << errs.messages[0];
    EXPECT_EQ(errs.lines[0], r.line) << errs.messages[0];
}

INSTANTIATE_TEST_SUITE_P(Table, RelaxNGRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal> &i) {
                             return std::string(i.param.name);
                         });

// ---- validation ----

const std::string kBook = wrap(R"(<start><element name='book'>
  <attribute name='lang'><choice><value>en</value><value>fr</value></choice></attribute>
  <element name='title'><text/></element>
  <oneOrMore><element name='chapter'>
    <attribute name='id'><data type='NCName'/></attribute>
    <optional><attribute name='pages'><data type='positiveInteger'/></attribute></optional>
    <element name='title'><text/></element>
    <zeroOrMore><element name='para'><text/></element></zeroOrMore>
  </element></oneOrMore>
</element></start>)");

// One document to be judged against kBook. The messages must match completely and in order,
// whichever interface delivers the document.
struct Judged {
    const char *name;
    std::string doc;
    int result;  // 0 valid, 1 invalid
    std::vector<std::string> messages;
};

// faults_each_reported_once shows that a fault does not breed others. 'de' is neither en nor fr;
// the first chapter has pages 0, which is not positive, and no id; its para comes where the title
// is due, yet no second message calls the chapter incomplete. The next chapter is then judged
// normally, and only its figure is refused. In wrong_root_checked_by_its_own_definition the
// chapter satisfies its own pattern, so its place as root is the only complaint.
const std::vector<Judged> judged = {
    {"valid",
     "<book lang='en'><title>T</title><chapter id='c1' pages='3'><title>A</title>"
     "<para>x</para></chapter></book>",
     0,
     {}},
    {"whitespace_between_elements_ignored",
     "<book lang='fr'>\n  <title>T</title>\n  <chapter id='c1'>\n <title>A</title>\n"
     "</chapter>\n</book>",
     0,
     {}},
    {"faults_each_reported_once",
     "<book lang='de'>\n<title>T</title>\n<chapter pages='0'>\n<para>x</para>\n</chapter>\n"
     "<chapter id='c2'><title>B</title><figure/></chapter>\n</book>",
     1,
     {"value 'de' invalid for attribute lang of element book; expected one of en, fr",
      "value '0' invalid for attribute pages of element chapter; expected a value of "
      "positiveInteger",
      "attribute id missing on element chapter", "element para not allowed here; expected title",
      "element figure not allowed here; expected para"}},
    {"missing_content",
     "<book lang='en'><title>T</title></book>",
     1,
     {"element book incomplete; missing required element chapter"}},
    {"text_where_none_allowed",
     "<book lang='en'>stray<title>T</title><chapter id='a'><title>A</title></chapter></book>",
     1,
     {"text not allowed in element book"}},
    {"wrong_root_checked_by_its_own_definition",
     "<chapter id='x'><title/></chapter>",
     1,
     {"element chapter not allowed as document element; expected book"}},
};

class RelaxNGJudged : public testing::TestWithParam<Judged> {};

// The element events of a tree, through the streaming interface.
int stream(xmlRelaxNGValidCtxtPtr v, xmlDocPtr doc) {
    // Walks the tree with an explicit stack, and `opened` tells for the same index whether the
    // start event was already sent. An element is met twice, first to send its start and stack its
    // children, later to send its end. For `<a><b/>t</a>` the stack becomes a, t, b after a
    // starts, which gives start a, start b, end b, text t, end a.
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
    std::vector<bool> opened{false};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        if (n->type != XML_ELEMENT_NODE) {
            // Node kinds other than element and text send no event, and their children are not
            // visited.
            if (n->type == XML_TEXT_NODE)
                xmlRelaxNGValidatePushCData(v, n->content, xmlStrlen(n->content));
            stack.pop_back();
            opened.pop_back();
            continue;
        }
        if (opened.back()) {
            xmlRelaxNGValidatePopElement(v, doc, n);
            stack.pop_back();
            opened.pop_back();
            continue;
        }
        // Has to be set before the children are stacked, while back() still refers to this
        // element. Otherwise the element would be started again when it resurfaces.
        opened.back() = true;
        // The results of the single events are ignored: faults reach the error handler and the
        // verdict comes from xmlRelaxNGValidateStreamEnd.
        xmlRelaxNGValidatePushElement(v, doc, n);
        std::vector<xmlNodePtr> kids;
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next) kids.push_back(c);
        // Stacked in reverse so that the first child ends on top and events follow document order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            stack.push_back(*it);
            opened.push_back(false);
        }
    }
    return xmlRelaxNGValidateStreamEnd(v);
}

TEST_P(RelaxNGJudged, TreeAndStreamAgree) {
    const Judged &j = GetParam();
    xmlRelaxNGPtr s = compile(kBook, nullptr);
    ASSERT_NE(s, nullptr);
    xmlDocPtr doc = parse(j.doc);
    ASSERT_NE(doc, nullptr);
    // Both passes share the schema and the tree but get their own context and message list, so
    // agreement cannot come from state left by the first pass.
    for (bool streamed : {false, true}) {
        Collected errs;
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
        xmlRelaxNGSetValidStructuredErrors(v, collect, &errs);
        int r = streamed ? stream(v, doc) : xmlRelaxNGValidateDoc(v, doc);
        xmlRelaxNGFreeValidCtxt(v);
        // Folds positive results to 1 but keeps negative ones, so an internal error of -1 matches
        // neither 0 nor 1 and fails the test.
        EXPECT_EQ(r > 0 ? 1 : r, j.result) << (streamed ? "stream" : "tree");
        EXPECT_EQ(errs.messages, j.messages) << (streamed ? "stream" : "tree");
    }
    xmlFreeDoc(doc);
    xmlRelaxNGFree(s);
}

INSTANTIATE_TEST_SUITE_P(Table, RelaxNGJudged, testing::ValuesIn(judged),
                         [](const testing::TestParamInfo<Judged> &i) {
                             return std::string(i.param.name);
                         });

TEST(RelaxNG, DeepDocumentsNeedNoDeepStack) {
    // A recursive schema and a document nested 5000 deep: derivatives never
    // descend through the parent's continuation, so depth costs no stack.
    xmlRelaxNGPtr s = compile(wrap("<start><ref name='n'/></start><define name='n'>"
                                   "<element name='n'><optional><ref name='n'/></optional>"
                                   "</element></define>"),
                              nullptr);
    ASSERT_NE(s, nullptr);
    std::string doc;
    // The innermost n is empty, which the optional reference permits, so the document is valid at
    // this depth.
    for (int i = 0; i < 5000; ++i) doc += "<n>";
    for (int i = 0; i < 5000; ++i) doc += "</n>";
    xmlDocPtr d = parse(doc);
    ASSERT_NE(d, nullptr);
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, d), 0);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(d);
    xmlRelaxNGFree(s);
}

TEST(RelaxNG, WideChoicesNeedNoDeepStack) {
    // Twenty thousand alternatives make a long choice spine; every walk over
    // it is a loop, so it compiles and validates like a short one.
    std::string alts;
    for (int i = 0; i < 20000; ++i)
        alts += "<element name='e" + std::to_string(i) + "'><empty/></element>";
    xmlRelaxNGPtr s = compile(wrap("<start><element name='r'><zeroOrMore><choice>" + alts +
                                   "</choice></zeroOrMore></element></start>"),
                              nullptr);
    ASSERT_NE(s, nullptr);
    // Picks the last, the first and an early alternative, so both ends of the choice are reached,
    // and zeroOrMore lets them follow one another in a single r.
    xmlDocPtr d = parse("<r><e19999/><e0/><e7/></r>");
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, d), 0);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(d);
    xmlRelaxNGFree(s);
}

TEST(RelaxNG, UnexpandedEntityReferencesAreSeenThrough) {
    xmlRelaxNGPtr s = compile(kBook, nullptr);
    ASSERT_NE(s, nullptr);
    // The chapter exists only inside the entity. Were the reference passed over, book would lack
    // its required chapter, as in the missing_content row, so a result of 0 shows that the content
    // was found.
    std::string text =
        "<!DOCTYPE book [<!ENTITY ch \"<chapter id='c'><title>A</title></chapter>\">]>"
        "<book lang='en'><title>T</title>&ch;</book>";
    xmlDocPtr d = parse(text);  // references kept as nodes
    ASSERT_NE(d, nullptr);
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, d), 0);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(d);
    xmlRelaxNGFree(s);
}

TEST(RelaxNG, ContextsValidateSeveralDocuments) {
    xmlRelaxNGPtr s = compile(kBook, nullptr);
    ASSERT_NE(s, nullptr);
    // One context serves four runs in the order bad, good, good, bad, changing from tree to stream
    // half way. A failed run must leave nothing behind that spoils the next, and a tree run
    // nothing that disturbs a stream.
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
    xmlRelaxNGSetValidStructuredErrors(
        v, [](void *, xmlErrorPtr) {}, nullptr);
    xmlDocPtr bad = parse("<book/>");
    // The smallest valid book: titles may be empty because text matches nothing, while pages and
    // para are optional.
    xmlDocPtr good = parse("<book lang='en'><title/><chapter id='a'><title/></chapter></book>");
    EXPECT_GT(xmlRelaxNGValidateDoc(v, bad), 0);
    EXPECT_EQ(xmlRelaxNGValidateDoc(v, good), 0);
    EXPECT_EQ(stream(v, good), 0);
    EXPECT_GT(stream(v, bad), 0);
    xmlFreeDoc(bad);
    xmlFreeDoc(good);
    xmlRelaxNGFreeValidCtxt(v);
    xmlRelaxNGFree(s);
}

TEST(RelaxNG, BadArgumentsFailCleanly) {
    // Creating functions answer bad input with null and validating ones with -1, whereas the void
    // functions further down merely have to return.
    EXPECT_EQ(xmlRelaxNGNewParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlRelaxNGNewMemParserCtxt(nullptr, 3), nullptr);
    EXPECT_EQ(xmlRelaxNGNewMemParserCtxt("x", -1), nullptr);
    EXPECT_EQ(xmlRelaxNGParse(nullptr), nullptr);
    EXPECT_EQ(xmlRelaxNGNewValidCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlRelaxNGValidateDoc(nullptr, nullptr), -1);
    EXPECT_EQ(xmlRelaxNGValidatePushElement(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xmlRelaxNGValidatePushCData(nullptr, nullptr, 0), -1);
    EXPECT_EQ(xmlRelaxNGValidatePopElement(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xmlRelaxNGValidateStreamEnd(nullptr), -1);
    xmlRelaxNGFree(nullptr);
    xmlRelaxNGFreeParserCtxt(nullptr);
    xmlRelaxNGFreeValidCtxt(nullptr);
    xmlRelaxNGSetParserErrors(nullptr, nullptr, nullptr, nullptr);
    xmlRelaxNGSetValidErrors(nullptr, nullptr, nullptr, nullptr);
    xmlRelaxNGCleanupTypes();
    Collected errs;
    // Well-formed XML passed without wrap, so the root itself is what the compiler must refuse,
    // with a single message.
    xmlRelaxNGPtr s = compile("<notRelaxNG/>", &errs);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(errs.messages.size(), 1u);
    EXPECT_NE(errs.messages[0].find("not a RELAX NG pattern"), std::string::npos);
    // Only the missing schema is checked for a file that does not exist; `errs` still holds the
    // earlier report and is not examined again.
    xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt("/nonexistent/schema.rng");
    xmlRelaxNGSetParserStructuredErrors(pc, collect, &errs);
    EXPECT_EQ(xmlRelaxNGParse(pc), nullptr);
    xmlRelaxNGFreeParserCtxt(pc);
}

}  // namespace

namespace {

// Pushes the events of one subtree.
void pushSubtree(xmlRelaxNGValidCtxtPtr v, xmlDocPtr doc, xmlNodePtr n) {
    // Sends a balanced set of events and neither opens the parent nor ends the stream, so it can
    // be repeated under an element that stays open. Results are ignored here; the test checks
    // those of the root and of the end.
    xmlRelaxNGValidatePushElement(v, doc, n);
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) pushSubtree(v, doc, c);
        if (c->type == XML_TEXT_NODE)
            xmlRelaxNGValidatePushCData(v, c->content, xmlStrlen(c->content));
    }
    xmlRelaxNGValidatePopElement(v, doc, n);
}

TEST(RelaxNG, StreamMemoryDoesNotGrowWithLength) {
    // The same record streamed again and again under one root: once the
    // memo tables hold what this schema needs, the library holds no more
    // memory after 20,000 records than after 2,000.
    tessel::test::ScopedDebugAllocator counting;
    xmlRelaxNGPtr s = compile(kBook, nullptr);
    ASSERT_NE(s, nullptr);
    xmlDocPtr doc = parse(
        "<book lang='en'><title>T</title><chapter id='c1' pages='3'><title>A</title>"
        "<para>x</para><para>y</para></chapter></book>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr book = xmlDocGetRootElement(doc);
    // Relies on the document being written without white space between elements. A line break
    // after the book tag would make the first child a text node.
    xmlNodePtr title = book->children, chapter = title->next;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(s);
    // The root is pushed by hand and left open, and its oneOrMore then accepts the same chapter as
    // often as it is sent.
    ASSERT_EQ(xmlRelaxNGValidatePushElement(v, doc, book), 0);
    pushSubtree(v, doc, title);
    long used2k = 0;
    for (int i = 1; i <= 20000; ++i) {
        pushSubtree(v, doc, chapter);
        // The first 2,000 records may still add memory, so the baseline is taken after them. The
        // other 18,000 must add nothing.
        if (i == 2000) used2k = static_cast<long>(xmlMemUsed());
    }
    // Measured before the root is closed, when the stream stands at the same point as at the
    // baseline, just after a chapter. That is why the two figures can be required to be equal.
    EXPECT_EQ(static_cast<long>(xmlMemUsed()), used2k);
    EXPECT_EQ(xmlRelaxNGValidatePopElement(v, doc, book), 0);
    EXPECT_EQ(xmlRelaxNGValidateStreamEnd(v), 0);
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlRelaxNGFree(s);
}

}  // namespace
