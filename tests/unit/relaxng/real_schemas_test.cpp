// RELAX NG on real schemas: DocBook 5 (Debian's docbook5-xml) and XHTML 1.0 strict (Debian's
// xhtml-relaxng) over small real-shaped documents and hand-edited invalid ones; each table is
// skipped when its package is not installed.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const char *kDocBook = "/usr/share/xml/docbook/schema/rng/5.0/docbook.rng";
const char *kXhtml = "/usr/share/xml/xhtml-relaxng/xhtml-strict.rng";

// The cases derive their invalid variants from this text by exact substring, such as `<title>First
// section</title>` and `version="5.0"`, so a rewording here must be carried into them. The XML
// declaration says version="1.0", so the first match of `version="5.0"` is the one on article.
const std::string kArticle = R"(<?xml version="1.0" encoding="UTF-8"?>
<article xmlns="http://docbook.org/ns/docbook" xmlns:xlink="http://www.w3.org/1999/xlink"
         version="5.0" xml:lang="en">
  <info>
    <title>Sample article</title>
    <author><personname><firstname>Ann</firstname><surname>Smith</surname></personname></author>
    <pubdate>2024-01-02</pubdate>
  </info>
  <section xml:id="s1">
    <title>First section</title>
    <para>Some <emphasis role="bold">text</emphasis> with a
      <link xlink:href="http://example.org">link</link> and <xref linkend="s2"/>.</para>
    <itemizedlist>
      <listitem><para>One</para></listitem>
      <listitem><para>Two <code>x &lt; y</code></para></listitem>
    </itemizedlist>
    <programlisting language="c">int main() { return 0; }</programlisting>
    <table><title>T</title><tgroup cols="2"><tbody><row><entry>a</entry><entry>b</entry></row>
    </tbody></tgroup></table>
    <note><para>Careful.</para></note>
  </section>
  <section xml:id="s2"><title>Second</title><para>End.</para></section>
</article>
)";

const std::string kBook = R"(<book xmlns="http://docbook.org/ns/docbook" version="5.0">
  <title>A Book</title>
  <preface><title>Preface</title><para>Why.</para></preface>
  <chapter xml:id="c1"><title>One</title>
    <orderedlist><listitem><para>a</para></listitem></orderedlist>
    <example><title>Ex</title><screen>$ ls</screen></example>
    <variablelist><varlistentry><term>t</term><listitem><para>d</para></listitem></varlistentry>
    </variablelist>
  </chapter>
  <appendix><title>A</title><para>More <footnote><para>note</para></footnote>.</para></appendix>
</book>
)";

// One row of the table. The messages are compared whole and in order, so a row pins down both
// their wording and the sequence in which the validator reports them.
struct Case {
    const char *schema;
    const char *name;
    std::string doc;
    std::vector<std::string> messages;  // empty: valid
};

// Replaces the first occurrence only and works on its own copy, so the base documents stay intact
// for other rows. `from` must occur in `s`: otherwise find returns npos and replace throws
// std::out_of_range, here while the table is still being initialised. For example, removing `
// alt="A"` turns `<img src="a.png" alt="A"/>` into `<img src="a.png"/>`.
std::string edit(std::string s, const std::string &from, const std::string &to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

const std::string kPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en">
  <head><title>Page</title><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
    <link rel="stylesheet" href="s.css" type="text/css"/></head>
  <body>
    <h1 id="top">Title</h1>
    <p class="intro">Hello <a href="http://example.org/">link</a> <em>and</em> <br/> more.</p>
    <ul><li>one</li><li>two</li></ul>
    <table summary="t"><tr><th>a</th><td>b</td></tr></table>
    <form action="/x" method="post"><p><input type="text" name="q"/>
      <select name="s"><option>1</option></select></p></form>
    <div><img src="a.png" alt="A"/></div>
  </body>
</html>
)";

// Must stay below kArticle, kBook and kPage: namespace-scope objects are initialised in order of
// definition, and the edits read those strings. Messages follow document order, not edit order:
// xhtml_three_faults removes title, then alt, then adds a p, yet the p is reported before the
// missing alt because the ul precedes the img. A list of expected names is alphabetic and is cut
// with "..." after twenty, as chapter_inside_chapter_content shows.
const std::vector<Case> cases = {
    {kXhtml, "xhtml_page", kPage, {}},
    {kXhtml,
     "xhtml_three_faults",
     edit(edit(edit(kPage, "<title>Page</title>", ""), " alt=\"A\"", ""), "<ul>", "<ul><p>x</p>"),
     {"element head incomplete; missing required element title",
      "element p not allowed here; expected li", "attribute alt missing on element img"}},
    {kXhtml,
     "xhtml_lang_not_in_strict",
     edit(kPage, "xml:lang=\"en\"", "lang=\"en\""),
     {"attribute lang not allowed on element html"}},
    {kDocBook, "article", kArticle, {}},
    {kDocBook, "book", kBook, {}},
    {kDocBook,
     "missing_title_then_siblings_still_judged",
     edit(kArticle, "<title>First section</title>", ""),
     {"element para not allowed here; expected info, subtitle, title, titleabbrev"}},
    {kDocBook,
     "unknown_attribute_and_text_in_listitem",
     edit(edit(kArticle, "version=\"5.0\"", "version=\"5.0\" bogus=\"1\""),
          "<listitem><para>One</para></listitem>", "<listitem>One</listitem>"),
     {"attribute bogus not allowed on element article", "text not allowed in element listitem"}},
    {kDocBook,
     "chapter_inside_chapter_content",
     edit(kBook, "<example>", "<chapter><title>x</title></chapter><example>"),
     {"element chapter not allowed here; expected address, anchor, annotation, bibliography, "
      "bibliolist, blockquote, bridgehead, calloutlist, caution, classsynopsis, cmdsynopsis, "
      "constraintdef, constructorsynopsis, destructorsynopsis, epigraph, equation, example, "
      "fieldsynopsis, figure, formalpara, ..."}},
};

// `data` has to be the vector registered with the context. The text is copied into a string, so it
// outlives the error record.
void collect(void *data, xmlErrorPtr e) {
    static_cast<std::vector<std::string> *>(data)->emplace_back(e->message);
}

// Each case compiles its schema: validation memoises derivatives in the
// schema, and the per-test leak check must see them given back.
class RealSchema : public testing::TestWithParam<Case> {
  protected:
    // Runs after a skip or a failed ASSERT too, so the schema is released on those paths as well.
    void TearDown() override { xmlRelaxNGFree(schema_); }
    // Keeps the result in schema_, even a null one, so that TearDown owns it. Call it once per
    // test: a second call would overwrite the pointer and lose the first schema. The parser
    // context can go at once because the schema outlives it.
    xmlRelaxNGPtr schemaFor(const char *file) {
        xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(file);
        schema_ = xmlRelaxNGParse(pc);
        xmlRelaxNGFreeParserCtxt(pc);
        return schema_;
    }
    // Starts null because a skipped test reaches TearDown without having called schemaFor.
    xmlRelaxNGPtr schema_ = nullptr;
};

TEST_P(RealSchema, JudgesRealDocuments) {
    const Case &c = GetParam();
    // Comes before anything is allocated, since GTEST_SKIP returns from the body straight away.
    if (!std::filesystem::exists(c.schema)) GTEST_SKIP() << c.schema << " is not installed";
    ASSERT_NE(schemaFor(c.schema), nullptr) << c.schema << " does not compile";
    xmlDocPtr doc =
        xmlReadMemory(c.doc.data(), static_cast<int>(c.doc.size()), "db.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> got;
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema_);
    xmlRelaxNGSetValidStructuredErrors(v, collect, &got);
    int r = xmlRelaxNGValidateDoc(v, doc);
    // The context goes before the document and, through TearDown, before the schema it was created
    // from.
    xmlRelaxNGFreeValidCtxt(v);
    xmlFreeDoc(doc);
    // A negative result also counts as "not valid" here, so for an invalid row it is the exact
    // comparison of messages below that tells a real verdict from an internal failure.
    EXPECT_EQ(r == 0, c.messages.empty()) << r;
    EXPECT_EQ(got, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, RealSchema, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(i.param.name);
                         });

}  // namespace
