// CLI cases for docprobe --sax: event traces of small documents, written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::exact;
using cli::Expect;

struct SaxCase {
    const char *name;
    std::vector<std::string> args;
    std::string input;  // standard input
    Expect out;
    Expect err;
    int status;
};

const std::string opening = "SAX.setDocumentLocator()\nSAX.startDocument()\n";
const std::string closing = "SAX.endDocument()\n";

// sax/decls.xml: every kind of declaration in the internal subset, then an
// external subset that is named but not read by these handlers.
const std::string declarations =
    "SAX.internalSubset(doc, , decls.dtd)\n"
    "SAX.elementDecl(doc, 4, ...)\n"
    "SAX.elementDecl(a, 1, ...)\n"
    "SAX.elementDecl(b, 2, ...)\n"
    "SAX.elementDecl(c, 3, ...)\n"
    "SAX.attributeDecl(a, kind, 9, 1, x, ...)\n"
    "SAX.attributeDecl(a, id, 2, 3, NULL, ...)\n"
    "SAX.attributeDecl(a, ref, 3, 2, NULL, ...)\n"
    "SAX.attributeDecl(a, ver, 1, 4, 1.0, ...)\n"
    "SAX.attributeDecl(a, n, 10, 3, NULL, ...)\n"
    "SAX.entityDecl(int, 1, (null), (null), inside)\n"
    "SAX.entityDecl(ext, 2, (null), ext.ent, (null))\n"
    "SAX.unparsedEntityDecl(pic, (null), pic.gif, gif)\n"
    "SAX.entityDecl(pe, 4, (null), (null), <!ENTITY fromPe 'x'>)\n"
    "SAX.entityDecl(extpe, 5, -//Tessel Tests//ENTITIES PE//EN, pe.ent, (null))\n"
    "SAX.notationDecl(gif, -//Tessel Tests//NOTATION GIF//EN, (null))\n"
    "SAX.notationDecl(png, (null), png.exe)\n"
    "SAX.notationDecl(both, -//Tessel Tests//NOTATION Both//EN, both.exe)\n"
    "SAX.comment( in the subset )\n"
    "SAX.processingInstruction(subset-pi, data)\n"
    "SAX.externalSubset(doc, , decls.dtd)\n";

// The trace handlers know no entity, so with an external subset in play
// each general entity is undeclared as far as the parser can tell: a
// warning, then the reference where it stands (unless substituting).
std::string entityUse(const char *name, bool reference) {
    std::string s = "SAX.getEntity(" + std::string(name) + ")\n";
    s += "SAX.warning: Entity '" + std::string(name) + "' not defined\n";
    if (reference) s += "SAX.reference(" + std::string(name) + ")\n";
    return s;
}

std::string declsBody2(bool references) {
    return "SAX.startElementNs(doc, NULL, NULL, 0, 0, 0)\n"
           "SAX.startElementNs(a, NULL, NULL, 0, 1, 0, ref='r...', 1)\n"
           "SAX.endElementNs(a, NULL, NULL)\n" +
           entityUse("int", references) + "SAX.startElementNs(b, NULL, NULL, 0, 0, 0)\n" +
           entityUse("ext", references) +
           "SAX.endElementNs(b, NULL, NULL)\n"
           "SAX.endElementNs(doc, NULL, NULL)\n";
}

const std::string declsBody1 =
    "SAX.startElement(doc)\n"
    "SAX.startElement(a, ref='r')\n"
    "SAX.endElement(a)\n" +
    entityUse("int", true) + "SAX.startElement(b)\n" + entityUse("ext", true) +
    "SAX.endElement(b)\n"
    "SAX.endElement(doc)\n";

// sax/text.xml: text of 3, 30, 45 and 34 bytes (the last with a two-byte
// character on bytes 30 and 31), references, CDATA of 25, 3 and 0 bytes, an
// empty element, PIs and comments inside and outside the root.
std::string textTrace(bool sax2) {
    auto start = [sax2](const char *name) {
        return sax2 ? "SAX.startElementNs(" + std::string(name) + ", NULL, NULL, 0, 0, 0)\n"
                    : "SAX.startElement(" + std::string(name) + ")\n";
    };
    auto end = [sax2](const char *name) {
        return sax2 ? "SAX.endElementNs(" + std::string(name) + ", NULL, NULL)\n"
                    : "SAX.endElement(" + std::string(name) + ")\n";
    };
    auto element = [&](const char *name, const std::string &inside) {
        return start(name) + inside + end(name);
    };
    return opening + "SAX.processingInstruction(top-pi, NULL)\n" + "SAX.comment( before )\n" +
           start("doc") + element("t", "SAX.characters(abc, 3)\n") +
           element("t", "SAX.characters(abcdefghijklmnopqrstuvwxyz0123, 30)\n") +
           element("t", "SAX.characters(The quick brown fox jumps over, 45)\n") +
           element("t", "SAX.characters(abcdefghijklmnopqrstuvwxyz012\xC3, 34)\n") +
           element("t",
                   "SAX.characters(x, 1)\nSAX.characters(&, 1)\nSAX.characters(y, 1)\n"
                   "SAX.characters(A, 1)\n") +
           element("c", "SAX.pcdata(0123456789abcdefghij, 25)\n") +
           element("c", "SAX.pcdata(<&>, 3)\n") + element("c", "SAX.pcdata(, 0)\n") +
           element("t", "") + "SAX.processingInstruction(pi, with data)\n" +
           "SAX.comment(inside)\n" + end("doc") + "SAX.comment( after )\n" + closing;
}

// sax/ns.xml: a default and a prefixed declaration, attribute values of 0,
// 1, 4 and 5 bytes, a prefixed attribute, undeclaring the default namespace
// and rebinding a prefix.
const std::string namespaces2 =
    opening +
    "SAX.startElementNs(root, NULL, 'urn:default', 2, xmlns='urn:default', xmlns:p='urn:p', "
    "4, 0, a='...', 0, b='1...', 1, c='four...', 4, d='five...', 5)\n"
    "SAX.characters(\n, 1)\n"
    "SAX.startElementNs(e, p, 'urn:p', 0, 2, 0, p:x='v...', 1, y='valu...', 5)\n"
    "SAX.endElementNs(e, p, 'urn:p')\n"
    "SAX.startElementNs(f, NULL, NULL, 1, xmlns='', 0, 0)\n"
    "SAX.startElementNs(g, p, 'urn:other', 1, xmlns:p='urn:other', 0, 0)\n"
    "SAX.endElementNs(g, p, 'urn:other')\n"
    "SAX.endElementNs(f, NULL, NULL)\n"
    "SAX.endElementNs(root, NULL, 'urn:default')\n" +
    closing;

const std::string namespaces1 =
    opening +
    "SAX.startElement(root, xmlns='urn:default', xmlns:p='urn:p', a='', b='1', c='four', "
    "d='fives')\n"
    "SAX.characters(\n, 1)\n"
    "SAX.startElement(p:e, p:x='v', y='value')\n"
    "SAX.endElement(p:e)\n"
    "SAX.startElement(f, xmlns='')\n"
    "SAX.startElement(p:g, xmlns:p='urn:other')\n"
    "SAX.endElement(p:g)\n"
    "SAX.endElement(f)\n"
    "SAX.endElement(root)\n" +
    closing;

// sax/defaults.xml: attribute defaults from the internal subset, among
// them a namespace declaration and a prefixed attribute.
const std::string defaultsSubset =
    "SAX.internalSubset(doc, , )\n"
    "SAX.attributeDecl(doc, xmlns:q, 1, 4, urn:q, ...)\n"
    "SAX.attributeDecl(doc, lang, 1, 1, en, ...)\n"
    "SAX.attributeDecl(doc, q:mark, 1, 1, m1, ...)\n"
    "SAX.attributeDecl(item, kind, 9, 1, a, ...)\n"
    "SAX.attributeDecl(item, note, 1, 3, NULL, ...)\n";

// sax/errors.xml: a warning, a namespace error the parse goes on after, and
// a fatal error that ends the events (no endDocument).
const std::string errorsOpening = opening +
                                  "SAX.internalSubset(doc, , nowhere.dtd)\n"
                                  "SAX.externalSubset(doc, , nowhere.dtd)\n";
const std::string mismatch = "SAX.error: Opening and ending tag mismatch: bad line 4 and doc\n";

std::string repeated(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

const std::string smallTrace2 = opening +
                                "SAX.startElementNs(doc, NULL, NULL, 0, 0, 0)\n"
                                "SAX.startElementNs(p, NULL, NULL, 0, 0, 0)\n"
                                "SAX.characters(hello, 5)\n"
                                "SAX.endElementNs(p, NULL, NULL)\n"
                                "SAX.endElementNs(doc, NULL, NULL)\n" +
                                closing;

std::vector<SaxCase> buildCases() {
    // clang-format off
    return {
        {"declarations", {"--sax", "sax/decls.xml"}, "",
         exact(opening + declarations + declsBody2(true) + closing), exact(""), 0},
        {"declarations_sax1", {"--sax", "--sax1", "sax/decls.xml"}, "",
         exact(opening + declarations + declsBody1 + closing), exact(""), 0},
        // The external subset is asked for, but the trace handlers resolve
        // nothing, so none of its declarations show.
        {"external_subset_loaddtd", {"--sax", "--loaddtd", "sax/decls.xml"}, "",
         exact(opening + declarations + "SAX.resolveEntity( , decls.dtd)\n" + declsBody2(true) +
               closing),
         exact(""), 0},
        {"entities_substituted", {"--sax", "--noent", "sax/decls.xml"}, "",
         exact(opening + declarations + declsBody2(false) + closing), exact(""), 0},
        {"text_and_cdata", {"--sax", "sax/text.xml"}, "", exact(textTrace(true)), exact(""), 0},
        {"text_and_cdata_sax1", {"--sax", "--sax1", "sax/text.xml"}, "", exact(textTrace(false)),
         exact(""), 0},
        {"namespaces", {"--sax", "sax/ns.xml"}, "", exact(namespaces2), exact(""), 0},
        {"namespaces_sax1", {"--sax", "--sax1", "sax/ns.xml"}, "", exact(namespaces1), exact(""),
         0},
        // Without attribute defaulting only the defaulted namespace
        // declaration applies (the parser needs it to resolve q:mark).
        {"defaults_not_applied", {"--sax", "sax/defaults.xml"}, "",
         exact(opening + defaultsSubset +
               "SAX.startElementNs(doc, NULL, NULL, 1, xmlns:q='urn:q', 0, 0)\n"
               "SAX.startElementNs(item, NULL, NULL, 0, 0, 0)\n"
               "SAX.endElementNs(item, NULL, NULL)\n"
               "SAX.startElementNs(item, NULL, NULL, 0, 2, 0, kind='b...', 1, note='n...', 1)\n"
               "SAX.endElementNs(item, NULL, NULL)\n"
               "SAX.endElementNs(doc, NULL, NULL)\n" + closing),
         exact(""), 0},
        {"defaults_counted", {"--sax", "--dtdattr", "sax/defaults.xml"}, "",
         exact(opening + defaultsSubset +
               "SAX.startElementNs(doc, NULL, NULL, 1, xmlns:q='urn:q', 2, 2, lang='en...', 2, "
               "q:mark='m1...', 2)\n"
               "SAX.startElementNs(item, NULL, NULL, 0, 1, 1, kind='a...', 1)\n"
               "SAX.endElementNs(item, NULL, NULL)\n"
               "SAX.startElementNs(item, NULL, NULL, 0, 2, 0, kind='b...', 1, note='n...', 1)\n"
               "SAX.endElementNs(item, NULL, NULL)\n"
               "SAX.endElementNs(doc, NULL, NULL)\n" + closing),
         exact(""), 0},
        {"defaults_sax1", {"--sax", "--sax1", "--dtdattr", "sax/defaults.xml"}, "",
         exact(opening + defaultsSubset +
               "SAX.startElement(doc, xmlns:q='urn:q', lang='en', q:mark='m1')\n"
               "SAX.startElement(item, kind='a')\n"
               "SAX.endElement(item)\n"
               "SAX.startElement(item, kind='b', note='n')\n"
               "SAX.endElement(item)\n"
               "SAX.endElement(doc)\n" + closing),
         exact(""), 0},
        // Diagnostics are trace lines on standard output; a malformed
        // document leaves the exit status alone.
        {"errors_and_warnings", {"--sax", "sax/errors.xml"}, "",
         exact(errorsOpening +
               "SAX.startElementNs(doc, NULL, NULL, 1, xmlns:r='relative', 0, 0)\n" +
               entityUse("undeclared", true) +
               "SAX.error: Namespace prefix x on e is not defined\n"
               "SAX.startElementNs(e, x, NULL, 0, 0, 0)\n"
               "SAX.endElementNs(e, x, NULL)\n"
               "SAX.characters(\n, 1)\n"
               "SAX.startElementNs(bad, NULL, NULL, 0, 0, 0)\n" + mismatch),
         exact(""), 1},
        {"errors_and_warnings_sax1", {"--sax", "--sax1", "sax/errors.xml"}, "",
         exact(errorsOpening + "SAX.startElement(doc, xmlns:r='relative')\n" +
               entityUse("undeclared", true) +
               "SAX.startElement(x:e)\n"
               "SAX.endElement(x:e)\n"
               "SAX.characters(\n, 1)\n"
               "SAX.startElement(bad)\n" + mismatch),
         exact(""), 1},
        {"undeclared_entity_without_external_subset", {"--sax", "-"}, "<d>&nope;</d>",
         exact(opening + "SAX.startElementNs(d, NULL, NULL, 0, 0, 0)\n"
               "SAX.getEntity(nope)\nSAX.error: Entity 'nope' not defined\n"),
         exact(""), 1},

        // Quiet runs trace nothing and report nothing, whatever the document.
        {"quiet_well_formed", {"--sax", "--noout", "sax/text.xml"}, "", exact(""), exact(""), 0},
        {"quiet_wins_over_sax1", {"--sax", "--noout", "--sax1", "sax/ns.xml", "sax/decls.xml"},
         "", exact(""), exact(""), 0},
        // A document that is not well formed fails the run, quiet or traced; one
        // whose entities the trace tables cannot supply does not.
        {"quiet_malformed", {"--sax", "--noout", "sax/errors.xml"}, "", exact(""), exact(""), 1},
        {"quiet_declared_entities", {"--sax", "--noout", "-"},
         "<!DOCTYPE d [<!ENTITY % p '<!ENTITY e \"x\">'> %p;]><d a='&e;'>&e;</d>", exact(""),
         exact(""), 0},
        {"quiet_undeclared_entity", {"--sax", "--noout", "-"}, "<d>&nope;</d>", exact(""),
         exact(""), 1},
        {"quiet_external_subset", {"--sax", "--noout", "--loaddtd", "sax/decls.xml"}, "",
         exact(""), exact(""), 0},

        {"missing_file_is_silent", {"--sax", "nothere.xml"}, "", exact(""), exact(""), 0},
        {"missing_file_then_a_document", {"--sax", "nothere.xml", "small.xml"}, "",
         exact(smallTrace2), exact(""), 0},
        {"standard_input", {"--sax", "-"}, "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n",
         exact(smallTrace2), exact(""), 0},
        {"two_documents", {"--sax", "small.xml", "small.xml"}, "",
         exact(repeated(smallTrace2, 2)), exact(""), 0},
        {"repeat_traces_every_iteration", {"--sax", "--repeat", "small.xml"}, "",
         exact(repeated(smallTrace2, 100)), exact(""), 0},
        {"empty_file", {"--sax", "empty.xml"}, "",
         cli::pattern("SAX\\.setDocumentLocator\\(\\)\\nSAX\\.startDocument\\(\\)\\n"
                      "SAX\\.error: [^\\n]+\\n"),
         exact(""), 1},
    };
    // clang-format on
}

const std::vector<SaxCase> &cases() {
    static const std::vector<SaxCase> table = buildCases();
    return table;
}

cli::RunResult runDocprobe(const std::vector<std::string> &args, const std::string &input) {
    return cli::run(cli::docprobePath(), "docprobe", args, input, cli::dataDir());
}

class SaxTrace : public testing::TestWithParam<SaxCase> {};

TEST_P(SaxTrace, Runs) {
    const SaxCase &c = GetParam();
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = runDocprobe(c.args, c.input);
    ASSERT_TRUE(r.started);
    cli::expectRun(r, c.status, c.out, c.err);
}

void PrintTo(const SaxCase &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SaxTrace, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<SaxCase> &info) {
                             return std::string(info.param.name);
                         });

// Long text reaches the handlers in as few pieces as the parser's buffering
// allows, and no byte is lost or repeated between them.
TEST(SaxTraceText, LongTextIsSplitOnlyAtChunkBoundaries) {
    ASSERT_FALSE(cli::docprobePath().empty());
    const long total = 200001;
    const std::string text = std::string(total - 1, 'x') + "y";
    const std::string doc = "<d>" + text + "</d>";
    cli::RunResult r = runDocprobe({"--sax", "-"}, doc);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.status, 0) << r.err;
    long sum = 0;
    std::vector<long> lengths;
    size_t at = 0;
    const std::string label = "SAX.characters(";
    while ((at = r.out.find(label, at)) != std::string::npos) {
        size_t comma = r.out.find(", ", at);
        size_t close = r.out.find(")\n", comma);
        ASSERT_NE(close, std::string::npos);
        std::string preview = r.out.substr(at + label.size(), comma - at - label.size());
        long len = std::stol(r.out.substr(comma + 2, close - comma - 2));
        // A preview is the first 30 bytes of its piece, never more.
        EXPECT_EQ(preview, text.substr(static_cast<size_t>(sum),
                                       static_cast<size_t>(std::min<long>(len, 30))));
        lengths.push_back(len);
        sum += len;
        at = close;
    }
    EXPECT_EQ(sum, total);
    ASSERT_FALSE(lengths.empty());
    // Every piece but the last fills a parser buffer: far more than a line.
    for (size_t i = 0; i + 1 < lengths.size(); i++) EXPECT_GE(lengths[i], 4096) << "piece " << i;
    EXPECT_LE(lengths.size(), 64u);
}

}  // namespace
