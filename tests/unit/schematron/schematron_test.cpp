// Schematron: schemas of both namespaces compiled and run on small documents,
// with the reports they give; schemas refused with what is wrong; faults.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/schematron.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault.h"

namespace {

// Compiles Schematron schemas held in strings or files and checks what they do to small documents.
// Most tests go through two helpers: compile turns schema text into a compiled schema or null, and
// validate parses a document, runs the schema and returns the result with the collected report.
// One table pairs schemas with exact reports, another pairs broken schemas with part of the
// expected error message. The refusal test reads its messages from a global string filled by an
// error handler, which has to be installed before compiling and removed afterwards. The rest cover
// XML output, files beside the schema, deep nesting and failing allocations.
const std::string iso = "xmlns='http://purl.oclc.org/dsdl/schematron'";

// Overwritten by each new error, so it holds the latest one. The refusal test clears it before
// each case, or a message from the case before could satisfy the next check.
std::string lastError;
// Messages below XML_ERR_ERROR are dropped, so a warning that follows an error does not overwrite
// it.
void keepError(void *, xmlErrorPtr e) {
    if (e != nullptr && e->level >= XML_ERR_ERROR && e->message != nullptr) lastError = e->message;
}

// Returns null when the schema is refused; otherwise the caller frees the result. The parser
// context is gone before the schema is used, so the schema has to stand without it.
xmlSchematronPtr compile(const std::string &schema) {
    xmlSchematronParserCtxtPtr pc =
        xmlSchematronNewMemParserCtxt(schema.data(), static_cast<int>(schema.size()));
    xmlSchematronPtr s = xmlSchematronParse(pc);
    xmlSchematronFreeParserCtxt(pc);
    return s;
}

struct Outcome {
    // A value that no case expects. It stays when the document does not parse, so such a failure
    // cannot pass for a count of 0 or for an error of -1.
    int result = -99;
    std::string report;
};

// Validates doc against schema with the given report options; the report
// is collected from a temporary file.
Outcome validate(xmlSchematronPtr schema, const std::string &doc, int options) {
    Outcome r;
    // Every expected text report starts with this name and the line number. The documents have no
    // line breaks, hence the constant doc.xml:1.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr, 0);
    if (d == nullptr) return r;
    FILE *out = std::tmpfile();
    xmlSchematronValidCtxtPtr vc = xmlSchematronNewValidCtxt(schema, options);
    xmlSchematronSetValidOutput(vc, out);
    r.result = xmlSchematronValidateDoc(vc, d);
    xmlSchematronFreeValidCtxt(vc);
    xmlFreeDoc(d);
    // Writing left the position at the end of the file, so reading without this would give an
    // empty report. The stream outlives the validation context and is closed here by the helper.
    std::rewind(out);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) r.report.append(buf, n);
    std::fclose(out);
    return r;
}

// The result counts messages, not invalid nodes: failed asserts and fired reports add up. In the
// first case one report fires on b1 and one assert fails on b2, which makes 2.
struct ReportCase {
    const char *name;
    std::string schema;
    std::string doc;
    int result;
    std::string text;  // the text report
};

// Only b1 has a title, so a test for title fails on the second book alone.
const std::string books = "<lib><book id='b1'><title>A</title></book><book id='b2'/></lib>";

// The order matters to the allocation test, which picks the all_phase case by its index 6. Some
// rows turn on fine points. In first_rule_of_a_pattern_wins, b2 matches both rules but only the
// first one is applied, while b1 falls through to the second. In abstract_pattern_instantiated,
// parameters are replaced in context and test but stay literal in the message. In
// current_in_a_predicate, current() is the ref being checked, where a dot would mean the book.
std::vector<ReportCase> reportCases() {
    return {
        {"assert_and_report_in_1_5",
         "<schema xmlns='http://www.ascc.net/xml/schematron'><pattern name='p'>"
         "<rule context='book'><assert test='title'>no title in <name/></assert>"
         "<report test='@id=\"b1\"'>found <value-of select='@id'/></report></rule>"
         "</pattern></schema>",
         books, 2,
         "doc.xml:1: /lib/book[1]: found b1\ndoc.xml:1: /lib/book[2]: no title in book\n"},
        {"first_rule_of_a_pattern_wins",
         "<schema " + iso + "><pattern><rule context='book[@id=\"b2\"]'>"
         "<assert test='false()'>first</assert></rule>"
         "<rule context='book'><assert test='false()'>second</assert></rule></pattern></schema>",
         books, 2, "doc.xml:1: /lib/book[1]: second\ndoc.xml:1: /lib/book[2]: first\n"},
        {"namespaces_and_lets_at_every_level",
         "<schema " + iso + "><ns prefix='b' uri='urn:b'/><let name='max' value='1'/>"
         "<pattern><let name='all' value='count(//b:book)'/><rule context='b:lib'>"
         "<let name='n' value='count(b:book)'/>"
         "<report test='$n &gt; $max'><value-of select='$n'/> of <value-of select='$all'/>"
         " books, more than <value-of select='$max'/></report></rule></pattern></schema>",
         "<lib xmlns='urn:b'><book/><book/></lib>", 1,
         "doc.xml:1: /*: 2 of 2 books, more than 1\n"},
        {"abstract_rule_extended",
         "<schema " + iso + "><pattern><rule abstract='true' id='has-id'>"
         "<assert test='@id'><name/> without id</assert></rule>"
         "<rule context='book'><extends rule='has-id'/></rule></pattern></schema>",
         "<lib><book/><book id='x'/></lib>", 1, "doc.xml:1: /lib/book[1]: book without id\n"},
        {"abstract_pattern_instantiated",
         "<schema " + iso + "><pattern abstract='true' id='required'>"
         "<rule context='$parent'><assert test='$child'>$parent needs $child</assert></rule>"
         "</pattern><pattern is-a='required'><param name='parent' value='book'/>"
         "<param name='child' value='title'/></pattern></schema>",
         books, 1, "doc.xml:1: /lib/book[2]: $parent needs $child\n"},
        {"default_phase_picks_patterns",
         "<schema " + iso + " defaultPhase='quick'><phase id='quick'><active pattern='a'/></phase>"
         "<pattern id='a'><rule context='lib'><assert test='false()'>a</assert></rule></pattern>"
         "<pattern id='b'><rule context='lib'><assert test='false()'>b</assert></rule></pattern>"
         "</schema>",
         books, 1, "doc.xml:1: /lib: a\n"},
        {"all_phase",
         "<schema " + iso + " defaultPhase='#ALL'><phase id='quick'><active pattern='a'/></phase>"
         "<pattern id='a'><rule context='lib'><assert test='false()'>a</assert></rule></pattern>"
         "<pattern id='b'><rule context='lib'><assert test='false()'>b</assert></rule></pattern>"
         "</schema>",
         books, 2, "doc.xml:1: /lib: a\ndoc.xml:1: /lib: b\n"},
        {"diagnostics",
         "<schema " + iso + "><pattern><rule context='book'>"
         "<assert test='title' diagnostics='d1'>title missing</assert></rule></pattern>"
         "<diagnostics><diagnostic id='d1'>book <value-of select='@id'/></diagnostic></diagnostics>"
         "</schema>",
         books, 1, "doc.xml:1: /lib/book[2]: title missing (book b2)\n"},
        {"attributes_as_context",
         "<schema " + iso + "><pattern><rule context='@id'>"
         "<assert test='starts-with(., \"b\")'>bad id <value-of select='.'/></assert></rule>"
         "</pattern></schema>",
         "<lib><book id='b1'/><book id='x2'/></lib>", 1, "doc.xml:1: /lib/book[2]/@id: bad id x2\n"},
        {"valid_document",
         "<schema " + iso + "><pattern><rule context='lib'><assert test='book'>empty</assert>"
         "</rule></pattern></schema>",
         books, 0, ""},
        {"current_in_a_predicate",
         "<schema " + iso + "><pattern><rule context='ref'>"
         "<assert test='//book[@id=current()/@to]'>dangling <value-of select='@to'/></assert>"
         "</rule></pattern></schema>",
         "<lib><book id='b1'/><ref to='b1'/><ref to='b9'/></lib>", 1,
         "doc.xml:1: /lib/ref[2]: dangling b9\n"},
    };
}

// Each schema is run twice, which also shows that a validation leaves the compiled schema fit for
// another one.
TEST(Schematron, ReportsWhatFailsAndFires) {
    for (const ReportCase &c : reportCases()) {
        SCOPED_TRACE(c.name);
        xmlSchematronPtr s = compile(c.schema);
        ASSERT_NE(s, nullptr);
        Outcome r = validate(s, c.doc, XML_SCHEMATRON_OUT_TEXT);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.report, c.text);
        // Quiet is combined with the text flag here, and it must suppress the output without
        // changing the count.
        Outcome q = validate(s, c.doc, XML_SCHEMATRON_OUT_TEXT | XML_SCHEMATRON_OUT_QUIET);
        EXPECT_EQ(q.result, c.result);
        EXPECT_EQ(q.report, "") << "quiet must print nothing";
        xmlSchematronFree(s);
    }
}

// The report is checked in two ways: parsed again, to prove that it is well-formed and has the
// right root, and searched as text for the attributes in the order they are written.
TEST(Schematron, XmlReportIsSvrl) {
    xmlSchematronPtr s = compile("<schema " + iso + "><title>T</title><pattern id='p'>"
                                 "<rule context='book'><assert test='title' role='error'>no title"
                                 "</assert></rule></pattern></schema>");
    ASSERT_NE(s, nullptr);
    Outcome r = validate(s, books, XML_SCHEMATRON_OUT_XML);
    EXPECT_EQ(r.result, 1);
    xmlDocPtr svrl =
        xmlReadMemory(r.report.data(), static_cast<int>(r.report.size()), "svrl.xml", nullptr, 0);
    // Fatal, because the root is dereferenced next; the raw report is printed to show what did not
    // parse.
    ASSERT_NE(svrl, nullptr) << r.report;
    xmlNodePtr root = xmlDocGetRootElement(svrl);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "schematron-output");
    EXPECT_STREQ(reinterpret_cast<const char *>(root->ns->href), "http://purl.oclc.org/dsdl/svrl");
    // The role of the assert is carried over into the report, and the location is the same path
    // that the text report gives.
    EXPECT_NE(r.report.find("<svrl:failed-assert test=\"title\" location=\"/lib/book[2]\" "
                            "role=\"error\">"),
              std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find("<svrl:text>no title</svrl:text>"), std::string::npos);
    xmlFreeDoc(svrl);
    xmlSchematronFree(s);
}

// The message needs to be only a part of the reported error, so a row such as "in a loop" leaves
// the rest of the wording free.
struct RefusalCase {
    const char *name;
    std::string schema;
    const char *message;
};

// Each schema has to give a null result and also the right message, so a schema refused for some
// other reason does not pass.
TEST(Schematron, RefusesMalformedSchemas) {
    const std::vector<RefusalCase> cases = {
        {"not_schematron", "<schema/>", "not a Schematron schema"},
        {"rule_without_context", "<schema " + iso + "><pattern><rule/></pattern></schema>",
         "rule without a context"},
        {"context_not_a_pattern",
         "<schema " + iso + "><pattern><rule context='foo bar'><assert test='1'>x</assert></rule>"
         "</pattern></schema>",
         "the rule context 'foo bar' is not a valid XPath"},
        {"test_not_xpath",
         "<schema " + iso + "><pattern><rule context='a'><assert test='a[['>x</assert></rule>"
         "</pattern></schema>",
         "the test 'a[[' is not a valid XPath"},
        {"assert_without_test",
         "<schema " + iso + "><pattern><rule context='a'><assert>x</assert></rule></pattern></schema>",
         "assert without a test"},
        {"unnamed_pattern_in_1_5",
         "<schema xmlns='http://www.ascc.net/xml/schematron'><pattern><rule context='a'/></pattern>"
         "</schema>",
         "pattern without a name"},
        {"unknown_default_phase",
         "<schema " + iso + " defaultPhase='x'><pattern><rule context='a'/></pattern></schema>",
         "default phase x is not defined"},
        {"unknown_abstract_pattern",
         "<schema " + iso + "><pattern is-a='nope'/></schema>", "unknown abstract pattern nope"},
        {"unknown_abstract_rule",
         "<schema " + iso + "><pattern><rule context='a'><extends rule='r'/></rule></pattern>"
         "</schema>",
         "unknown abstract rule r"},
        {"rules_extending_in_a_loop",
         "<schema " + iso + "><pattern><rule abstract='true' id='r'><extends rule='r'/></rule>"
         "<rule context='a'><extends rule='r'/></rule></pattern></schema>",
         "in a loop"},
        {"unknown_diagnostic",
         "<schema " + iso + "><pattern><rule context='a'><assert test='1' diagnostics='d'>x</assert>"
         "</rule></pattern></schema>",
         "unknown diagnostic d"},
        {"other_query_binding",
         "<schema " + iso + " queryBinding='xslt2'><pattern><rule context='a'/></pattern></schema>",
         "query binding 'xslt2' is not supported"},
        {"no_pattern", "<schema " + iso + "/>", "has no pattern"},
        {"bad_value_of",
         "<schema " + iso + "><pattern><rule context='a'><assert test='1'><value-of select='(('/>"
         "</assert></rule></pattern></schema>",
         "the select of value-of"},
    };
    // The handler is global to the library, so it is in force for the whole loop and every compile
    // in it reports to keepError.
    xmlSetStructuredErrorFunc(nullptr, keepError);
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        lastError.clear();
        xmlSchematronPtr s = compile(c.schema);
        EXPECT_EQ(s, nullptr);
        // The check above is not fatal, so a schema that was accepted by mistake still gets freed
        // here.
        xmlSchematronFree(s);
        EXPECT_NE(lastError.find(c.message), std::string::npos) << lastError;
    }
    // Puts the default handling back, so that errors raised by later tests do not end up in
    // lastError.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// The schema is made of one pattern taken from part.sch, whose test in turn opens ids.xml. Both
// are named without a directory and must be found next to main.sch rather than in the working
// directory.
TEST(Schematron, IncludesAndDocumentFunctionReadFilesBesideTheSchema) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessel-sch-include";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before the parser opens it.
    std::ofstream(dir / "main.sch") << "<schema " << iso << "><include href='part.sch'/></schema>";
    std::ofstream(dir / "part.sch")
        << "<pattern " << iso << "><rule context='ref'>"
        << "<assert test=\"document('ids.xml')//id[. = current()/@to]\">unknown "
        << "<value-of select='@to'/></assert></rule></pattern>";
    std::ofstream(dir / "ids.xml") << "<ids><id>a</id></ids>";
    // Compiled from a path and not through the compile helper, because a schema in memory has no
    // location against which the relative names could be resolved.
    xmlSchematronParserCtxtPtr pc = xmlSchematronNewParserCtxt((dir / "main.sch").c_str());
    xmlSchematronPtr s = xmlSchematronParse(pc);
    xmlSchematronFreeParserCtxt(pc);
    ASSERT_NE(s, nullptr);
    // The list in ids.xml holds only a, so the first ref is accepted and the second is reported.
    Outcome r = validate(s, "<d><ref to='a'/><ref to='b'/></d>", XML_SCHEMATRON_OUT_TEXT);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.report, "doc.xml:1: /d/ref[2]: unknown b\n");
    xmlSchematronFree(s);
    std::filesystem::remove_all(dir);
}

// The only b sits below 5000 open elements, and finding it proves that the walk reached the
// bottom.
TEST(Schematron, DeepDocumentsAreWalkedWithoutRecursion) {
    std::string doc;
    for (int i = 0; i < 5000; i++) doc += "<a>";
    doc += "<b/>";
    for (int i = 0; i < 5000; i++) doc += "</a>";
    xmlSchematronPtr s = compile("<schema " + iso + "><pattern><rule context='b'>"
                                 "<report test='true()'>deep</report></rule></pattern></schema>");
    ASSERT_NE(s, nullptr);
    // Quiet mode leaves just the count to check, and the single b gives 1.
    Outcome r = validate(s, doc, XML_SCHEMATRON_OUT_QUIET);
    EXPECT_EQ(r.result, 1);
    xmlSchematronFree(s);
}

// The callback has to release everything it obtained on every path, whichever allocation is
// refused, and it returns true only for a complete run with the right count.
TEST(Schematron, RefusedAllocationsFailCleanly) {
    tessel::test::sweepAllocationFaults("compile and validate", [&] {
        // Index 6 is the all_phase case, in which two patterns each fail once on lib. That is
        // where the 2 compared at the end comes from.
        xmlSchematronPtr s = compile(reportCases()[6].schema);
        if (s == nullptr) return false;
        xmlDocPtr d = xmlReadMemory(books.data(), static_cast<int>(books.size()), "doc.xml",
                                    nullptr, 0);
        if (d == nullptr) {
            xmlSchematronFree(s);
            return false;
        }
        xmlSchematronValidCtxtPtr vc = xmlSchematronNewValidCtxt(s, XML_SCHEMATRON_OUT_QUIET);
        // A missing context becomes -1, which differs from 2 and so counts as a failed run.
        int ret = vc != nullptr ? xmlSchematronValidateDoc(vc, d) : -1;
        xmlSchematronFreeValidCtxt(vc);
        xmlFreeDoc(d);
        xmlSchematronFree(s);
        return ret == 2;
    });
}

}  // namespace
