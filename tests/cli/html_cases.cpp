// CLI cases for docprobe's HTML paths: the three ways of reading HTML, the
// HTML and XML forms of the output, the default document type, the debug
// dump and output failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;
using cli::pattern;

// Checks what docprobe writes and returns when it reads HTML from a file, in pushed chunks,
// through --memory or from standard input. Expected pages that several rows share are kept as
// strings ahead of the table, so different options can be held to identical bytes. Each row of
// cases() becomes one test that passes its arguments, input and expectations to
// cli::expectDocprobe, with cli::dataDir() as the directory. Parse errors in the HTML leave the
// status at 0; the nonzero statuses here come from files that cannot be opened.
struct HtmlCase {
    const char *name;
    std::vector<std::string> args;
    // Text for standard input. Rows that name a file leave it empty; the row that passes "-"
    // supplies its document here.
    std::string input;
    Expect out;
    Expect err;
    int status;
};

// Expected by the file, --memory and both push rows, so the way of reading must not change a byte.
// The accented letter is the two UTF-8 bytes C3 A9.
const std::string pageHtml =
    "<!DOCTYPE html>\n"
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
    "<title>Page</title></head>\n"
    "<body><p>caf\xC3\xA9 &amp; <b>bold</b></p>\n"
    "<ul><li>one</li><li>two</li></ul>\n"
    "</body></html>\n";

// The same page as XML: there is no meta element, and the accented letter becomes the reference
// &#xE9;, which keeps the text in ASCII as the declaration names no encoding.
const std::string pageXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE html>\n"
    "<html><head><title>Page</title></head>\n"
    "<body><p>caf&#xE9; &amp; <b>bold</b></p>\n"
    "<ul><li>one</li><li>two</li></ul>\n"
    "</body></html>\n";

// With --encode ISO-8859-1 the letter is the single byte E9 and the meta element names that
// charset, so the two must change together. Formatting indents by two spaces per level but leaves
// the paragraph with its inline b element on one line.
const std::string pageLatin1Formatted =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "  <head>\n"
    "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\n"
    "    <title>Page</title>\n"
    "  </head>\n"
    "  <body>\n"
    "    <p>caf\xE9 &amp; <b>bold</b></p>\n"
    "    <ul>\n"
    "      <li>one</li>\n"
    "      <li>two</li>\n"
    "    </ul>\n"
    "  </body>\n"
    "</html>\n";

// Kept apart from the document type so that rows can expect it with or without defaultDoctype in
// front. The line break before the closing p tag belongs to the paragraph's text.
const std::string noDoctypeBody =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
    "<title>x</title></head><body><p>no doctype\n</p></body></html>\n";
const std::string defaultDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n";
// Three lines: the message, the source line it refers to, and a caret under the first column. It
// is expected whether or not a default document type is added.
const std::string noDoctypeError =
    "html/nodoctype.html:1: HTML parser error : Expected doctype but got other: title\n"
    "<title>x</title><p>no doctype\n"
    "^\n";

// Reads the strings above, so it must not be called before they are initialised. Several rows work
// as pairs: --nodefdtd drops the default document type in a plain read, but with --push the output
// still has it. In the foreign namespace row, xmlns="" on the p element cancels the default
// namespace it would otherwise inherit from svg. An output file that cannot be opened gives 6, a
// missing input 1.
std::vector<HtmlCase> cases() {
    return {
        {"file", {"--html", "html/page.html"}, "", exact(pageHtml), exact(""), 0},
        {"push_in_ten_byte_chunks",
         {"--html", "--push", "--pushsmall", "html/page.html"},
         "",
         exact(pageHtml),
         exact(""),
         0},
        {"push_in_default_chunks",
         {"--html", "--push", "html/page.html"},
         "",
         exact(pageHtml),
         exact(""),
         0},
        {"memory_map", {"--html", "--memory", "html/page.html"}, "", exact(pageHtml), exact(""), 0},
        {"standard_input",
         {"--html", "-"},
         "<!DOCTYPE html><p>hi",
         exact("<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
               "content=\"text/html; charset=UTF-8\"></head><body><p>hi</p></body></html>\n"),
         exact(""),
         0},
        {"xml_form", {"--html", "--xmlout", "html/page.html"}, "", exact(pageXml), exact(""), 0},
        {"xml_form_declares_foreign_namespaces",
         {"--html", "--xmlout", "html/foreign.html"},
         "",
         exact("<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html><head/><body>"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"u\"><foreignObject>"
               "<p xmlns=\"\">x</p></foreignObject></svg>"
               "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>y</mi></math>\n"
               "</body></html>\n"),
         exact(""),
         0},
        {"format_and_encoding",
         {"--html", "--format", "--encode", "ISO-8859-1", "html/page.html"},
         "",
         exact(pageLatin1Formatted),
         exact(""),
         0},
        {"default_doctype",
         {"--html", "html/nodoctype.html"},
         "",
         exact(defaultDoctype + noDoctypeBody),
         exact(noDoctypeError),
         0},
        {"no_default_doctype",
         {"--html", "--nodefdtd", "html/nodoctype.html"},
         "",
         exact(noDoctypeBody),
         exact(noDoctypeError),
         0},
        {"push_ignores_option_bits",
         {"--html", "--push", "--nodefdtd", "html/nodoctype.html"},
         "",
         exact(defaultDoctype + noDoctypeBody),
         exact(noDoctypeError),
         0},
        {"errors_do_not_refuse",
         {"--html", "--noout", "html/misnested.html"},
         "",
         exact(""),
         pattern("html/misnested.html:1: HTML parser error : Expected doctype but got other: p\n"
                 "[\\s\\S]*Misnested formatting element: b\n[\\s\\S]*"),
         0},
        {"debug_dump",
         {"--html", "--debug", "--nodefdtd", "html/page.html"},
         "",
         pattern("HTML DOCUMENT\\n  URL \"html/page.html\"\\n  DTD html\\n  ELEMENT html line 2\\n"
                 "[\\s\\S]*ELEMENT li line 4\\n[\\s\\S]*"),
         exact(""),
         0},
        {"output_cannot_be_opened",
         {"--html", "-o", "missing/dir/out.html", "html/page.html"},
         "",
         exact(""),
         exact("failed to open missing/dir/out.html\n"),
         6},
        {"missing_file",
         {"--html", "--noout", "html/absent.html"},
         "",
         exact(""),
         contains("absent.html"),
         1},
    };
}

class HtmlCliCase : public testing::TestWithParam<HtmlCase> {};

// One body serves every row, so a new case needs only a table entry.
TEST_P(HtmlCliCase, Runs) {
    const HtmlCase &c = GetParam();
    // The relative paths in the rows, such as html/page.html, also appear in expected messages and
    // in the debug dump's URL line, so passing absolute paths instead would break those
    // comparisons.
    cli::expectDocprobe(c.args, c.input, c.status, c.out, c.err, cli::dataDir());
}

// Makes a failure report show the row's name instead of the bytes of the struct.
void PrintTo(const HtmlCase &c, std::ostream *os) {
    *os << c.name;
}

// ValuesIn copies the rows, so the temporary vector returned by cases() may go away afterwards.
INSTANTIATE_TEST_SUITE_P(Html, HtmlCliCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<HtmlCase> &info) {
                             // The name becomes the last part of the test's full name, as in
                             // Html/HtmlCliCase.Runs/xml_form, which a filter can select. A
                             // duplicate or a hyphen in a row's name would make googletest abort
                             // at registration.
                             return std::string(info.param.name);
                         });

}  // namespace
