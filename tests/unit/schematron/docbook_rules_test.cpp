// The Schematron rules DocBook 5 ships (Debian's docbook5-xml), on real
// DocBook documents and on copies edited to break them. Skipped when the
// package is not installed.
#include <gtest/gtest.h>
#include <tessel/parser.h>
#include <tessel/schematron.h>
#include <tessel/tree.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Compiles the installed DocBook rules once and runs them over a table of small articles. Each
// article is parsed from memory and validated with a context of its own that writes a text report
// to a temporary file. The returned count and the report lines are both compared with the table,
// so a right count with a wrong location or message still fails. The compiled schema is shared by
// all the cases and is freed after the loop.
const char *const kRules = "/usr/share/xml/docbook/schema/schematron/5.0/docbook.sch";

struct Case {
    const char *name;
    std::string doc;
    int failures;
    std::vector<std::string> lines;  // the text report
};

const std::string head = "<article xmlns='http://docbook.org/ns/docbook'";

const std::vector<Case> cases = {
    {"valid_article",
     head + " version='5.0'><title>T</title><para>See<footnote xml:id='f1'><para>n</para>"
            "</footnote> and <footnoteref linkend='f1'/>.</para><sidebar><para>s</para></sidebar>"
            "</article>",
     0, {}},
    {"root_without_version", head + "><title>T</title><para>p</para></article>", 1,
     {"db.xml:1: /*: The root element must have a version attribute."}},
    {"footnoteref_to_a_para_and_nested_sidebar",
     head + " version='5.0'><title>T</title><para xml:id='p1'>x<footnoteref linkend='p1'/></para>"
            "<sidebar><sidebar><para>s</para></sidebar></sidebar></article>",
     2,
     {"db.xml:1: /*/*[2]/*: @linkend on footnoteref must point to a footnote.",
      "db.xml:1: /*/*[3]: sidebar must not occur in the descendants of sidebar"}},
};

TEST(DocBookSchematron, JudgesRealDocuments) {
    if (!std::filesystem::exists(kRules)) GTEST_SKIP() << kRules << " is not installed";
    xmlSchematronParserCtxtPtr pc = xmlSchematronNewParserCtxt(kRules);
    xmlSchematronPtr rules = xmlSchematronParse(pc);
    xmlSchematronFreeParserCtxt(pc);
    ASSERT_NE(rules, nullptr) << "DocBook's Schematron rules do not compile";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name given here is what the expected lines begin with.
        xmlDocPtr doc =
            xmlReadMemory(c.doc.data(), static_cast<int>(c.doc.size()), "db.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr);
        FILE *out = std::tmpfile();
        xmlSchematronValidCtxtPtr vc = xmlSchematronNewValidCtxt(rules, XML_SCHEMATRON_OUT_TEXT);
        xmlSchematronSetValidOutput(vc, out);
        EXPECT_EQ(xmlSchematronValidateDoc(vc, doc), c.failures);
        xmlSchematronFreeValidCtxt(vc);
        xmlFreeDoc(doc);
        std::rewind(out);
        std::vector<std::string> lines;
        char buf[1024];
        while (std::fgets(buf, sizeof buf, out) != nullptr) {
            std::string l(buf);
            // fgets keeps the newline, while the expected lines have none.
            if (!l.empty() && l.back() == '\n') l.pop_back();
            lines.push_back(l);
        }
        std::fclose(out);
        EXPECT_EQ(lines, c.lines);
    }
    xmlSchematronFree(rules);
}

}  // namespace
