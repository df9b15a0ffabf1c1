// The internal subset written back in order, output encodings and their
// character references, gzip output, and allocation failures while dumping.
#include <gtest/gtest.h>
#include <tessel/dtd.h>
#include <tessel/encoding.h>
#include <tessel/entities.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fault.h"
#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::dumpDoc;
using tessel::test::X;

namespace {

// The order of these calls is the order DeclarationsAreWrittenBackInOrder expects in the output.
// The subset has to exist first, since entities added through the document land in it.
xmlDocPtr subsetDoc() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("doc"), nullptr, X("doc.dtd"));
    xmlAddNotationDecl(nullptr, dtd, X("gif"), X("-//GIF//EN"), nullptr);
    // A content model is a binary tree: this sequence has head as c1 and the choice as c2, giving
    // (head , (p | note+)*). Assigning c1 and c2 directly sets no parent, so the back links are
    // set by hand.
    xmlElementContentPtr seq = xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_SEQ);
    seq->c1 = xmlNewDocElementContent(doc, X("head"), XML_ELEMENT_CONTENT_ELEMENT);
    seq->c1->parent = seq;
    xmlElementContentPtr alt = xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_OR);
    // Occurrence belongs to the node it is set on: MULT here puts * after the whole choice, PLUS
    // below puts + after note alone.
    alt->ocur = XML_ELEMENT_CONTENT_MULT;
    alt->c1 = xmlNewDocElementContent(doc, X("p"), XML_ELEMENT_CONTENT_ELEMENT);
    alt->c2 = xmlNewDocElementContent(doc, X("note"), XML_ELEMENT_CONTENT_ELEMENT);
    alt->c2->ocur = XML_ELEMENT_CONTENT_PLUS;
    alt->c1->parent = alt;
    alt->c2->parent = alt;
    seq->c2 = alt;
    alt->parent = seq;
    xmlAddElementDecl(nullptr, dtd, X("doc"), XML_ELEMENT_TYPE_ELEMENT, seq);
    // The model remains the caller's after the declaration is added. Freeing seq frees the nodes
    // below it, so alt is not freed separately.
    xmlFreeDocElementContent(doc, seq);
    xmlAddElementDecl(nullptr, dtd, X("br"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlEnumerationPtr e = xmlCreateEnumeration(X("a"));
    e->next = xmlCreateEnumeration(X("b"));
    // The enumeration list is handed over with this call and, unlike seq, is not freed here.
    xmlAddAttributeDecl(nullptr, dtd, X("doc"), X("kind"), nullptr, XML_ATTRIBUTE_ENUMERATION,
                        XML_ATTRIBUTE_NONE, X("a"), e);
    xmlAddAttributeDecl(nullptr, dtd, X("doc"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_REQUIRED, nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("doc"), X("fix"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_FIXED, X("x&y"), nullptr);
    xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("text"));
    xmlAddDocEntity(doc, X("ext"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, X("ext.xml"),
                    nullptr);
    xmlAddDocEntity(doc, X("pub"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, X("-//P//EN"), X("p.xml"),
                    nullptr);
    // For an unparsed entity the last argument is a notation name, not content; it is written
    // after NDATA and names the notation declared at the top.
    xmlAddDocEntity(doc, X("img"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, X("i.gif"),
                    X("gif"));
    xmlAddDocEntity(doc, X("pe"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr,
                    X("<!ELEMENT x EMPTY>"));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), xmlNewDocComment(doc, X(" note ")));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), xmlNewDocPI(doc, X("pi"), X("x")));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("doc"), nullptr);
    // Appended after the subset, which is already a child of the document, so the DOCTYPE comes
    // out before the root.
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    return doc;
}

TEST(InternalSubset, DeclarationsAreWrittenBackInOrder) {
    DocPtr doc(subsetDoc());
    EXPECT_EQ(dumpDoc(doc.get()),
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE doc SYSTEM \"doc.dtd\" [\n"
              "<!NOTATION gif PUBLIC \"-//GIF//EN\">\n"
              "<!ELEMENT doc (head , (p | note+)*)>\n"
              "<!ELEMENT br EMPTY>\n"
              "<!ATTLIST doc kind (a|b) \"a\">\n"
              "<!ATTLIST doc id ID #REQUIRED>\n"
              "<!ATTLIST doc fix CDATA #FIXED \"x&#38;y\">\n"
              "<!ENTITY e \"text\">\n"
              "<!ENTITY ext SYSTEM \"ext.xml\">\n"
              "<!ENTITY pub PUBLIC \"-//P//EN\" \"p.xml\">\n"
              "<!ENTITY img SYSTEM \"i.gif\" NDATA gif>\n"
              "<!ENTITY % pe \"<!ELEMENT x EMPTY>\">\n"
              "<!-- note -->\n"
              "<?pi x?>\n"
              "]>\n"
              "<doc/>\n");
}

// "é € 日本" and a character outside the BMP.
const char kText[] = "\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";

xmlDocPtr textDoc() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("t"), nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    xmlAddChild(root, xmlNewDocText(doc, X(kText)));
    xmlNewProp(root, X("a"), X(kText));
    return doc;
}

// Decodes bytes written in encoding back into UTF-8.
std::string decode(const std::string &bytes, const char *encoding) {
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(encoding);
    if (h == nullptr) return "<no handler>";
    // The conversion is a single call, so the buffer must hold the whole result at once. Four
    // bytes, the longest UTF-8 sequence, are allowed for each input byte, and 16 more keep it
    // non-empty for empty input.
    std::string out(bytes.size() * 4 + 16, '\0');
    size_t outlen = out.size();
    size_t inlen = bytes.size();
    int rc = xmlCharEncInput(h, reinterpret_cast<unsigned char *>(out.data()), &outlen,
                             reinterpret_cast<const unsigned char *>(bytes.data()), &inlen, 1);
    // Released before the result is checked, so the failure path releases it too.
    xmlCharEncCloseFunc(h);
    if (rc != XML_ENC_ERR_SUCCESS) return "<decode failed>";
    out.resize(outlen);
    return out;
}

struct EncodingCase {
    const char *encoding;
    // The text and attribute value as they read back (references spelled out).
    const char *expectedText;
};

// A character the encoding lacks is written as a decimal reference. ISO-8859-1 has é but not €,
// which becomes &#8364;; Shift_JIS has the two Japanese characters but neither of those. decode
// converts bytes without parsing, so the references are still visible in the text.
const EncodingCase kEncodings[] = {
    {"UTF-8", "\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"ISO-8859-1", "\xC3\xA9 &#8364; &#26085;&#26412; &#128512;"},
    {"US-ASCII", "&#233; &#8364; &#26085;&#26412; &#128512;"},
    {"UTF-16", "\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"Shift_JIS", "&#233; &#8364; \xE6\x97\xA5\xE6\x9C\xAC &#128512;"},
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, ReEncodedDocumentReadsBackTheSameCharacters) {
    const EncodingCase &c = GetParam();
    // Which encodings exist can depend on the build, so a missing one skips the test. The handler
    // is only a probe and is closed at once.
    xmlCharEncodingHandlerPtr probe = xmlFindCharEncodingHandler(c.encoding);
    if (probe == nullptr) GTEST_SKIP() << c.encoding << " not available here";
    xmlCharEncCloseFunc(probe);
    DocPtr doc(textDoc());
    std::string bytes = dumpDoc(doc.get(), c.encoding);
    ASSERT_NE(bytes, "<null>");
    std::string text = decode(bytes, c.encoding);
    if (std::string(c.encoding) == "UTF-16") {
        // A byte order mark leads, so a reader knows the byte order.
        ASSERT_GE(bytes.size(), 2u);
        std::string bom = bytes.substr(0, 2);
        EXPECT_TRUE(bom == "\xFF\xFE" || bom == "\xFE\xFF");
        // The decoder may pass the mark through as U+FEFF, which is EF BB BF in UTF-8; the three
        // bytes are dropped so that text begins with the declaration.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text = text.substr(3);
    }
    std::string expected = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                           "\"?>\n<t a=\"" + c.expectedText + "\">" + c.expectedText + "</t>\n";
    EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Serializer, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const auto &info) {
                             // Test names take only letters, digits and underscores, so ISO-8859-1
                             // becomes ISO_8859_1.
                             std::string n = info.param.encoding;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Encodings, AliasNamesUtf8AndKeepsTheGivenName) {
    // The alias selects UTF-8 output, so the characters are written as themselves, but the
    // declaration repeats the name that was asked for.
    xmlAddEncodingAlias("UTF-8", "Mirror8");
    DocPtr doc(textDoc());
    std::string bytes = dumpDoc(doc.get(), "Mirror8");
    // Aliases are shared beyond this test, so this one is removed before anything is checked.
    xmlDelEncodingAlias("Mirror8");
    EXPECT_EQ(bytes, std::string("<?xml version=\"1.0\" encoding=\"Mirror8\"?>\n<t a=\"") + kText +
                         "\">" + kText + "</t>\n");
}

TEST(Encodings, UnknownEncodingFailsCleanly) {
    DocPtr doc(textDoc());
    EXPECT_EQ(dumpDoc(doc.get(), "x-no-such-encoding"), "<null>");
}

TEST(Compression, SavedFileIsGzipAtTheLibraryLevel) {
    DocPtr doc(textDoc());
    // mkstemp fills in the X characters in place, so this must be a writable array. Only the name
    // is needed afterwards, and the descriptor is closed before saving.
    char path[] = "/tmp/tessel-save-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The compression mode is a shared setting. It is restored before the assertion on n, which
    // could otherwise leave level 9 set for later tests.
    int saved = xmlGetCompressMode();
    xmlSetCompressMode(9);
    int n = xmlSaveFile(path, doc.get());
    xmlSetCompressMode(saved);
    ASSERT_GT(n, 0);
    FILE *raw = std::fopen(path, "rb");
    ASSERT_NE(raw, nullptr);
    // gzread also returns the contents of an uncompressed file unchanged, so reading back proves
    // nothing about compression. The raw file must start with 1F 8B, the gzip signature.
    unsigned char magic[2] = {0, 0};
    EXPECT_EQ(std::fread(magic, 1, 2, raw), 2u);
    std::fclose(raw);
    EXPECT_EQ(magic[0], 0x1F);
    EXPECT_EQ(magic[1], 0x8B);
    gzFile gz = gzopen(path, "rb");
    ASSERT_NE(gz, nullptr);
    std::string content;
    char chunk[4096];
    int got;
    while ((got = gzread(gz, chunk, sizeof(chunk))) > 0) content.append(chunk, got);
    gzclose(gz);
    std::remove(path);
    EXPECT_EQ(content, dumpDoc(doc.get()));
}

TEST(FaultInjection, DumpMemoryFailsCleanly) {
    // The tree is built before the sweep: only the dump runs under faults.
    DocPtr doc(subsetDoc());
    // The lambda can run repeatedly: each run starts from null and 0 and frees what it got. It
    // returns true only when the dump produced output.
    tessel::test::sweepAllocationFaults("xmlDocDumpMemory", [&doc] {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpFormatMemory(doc.get(), &mem, &size, 1);
        bool ok = mem != nullptr && size > 0;
        if (mem != nullptr) xmlFree(mem);
        return ok;
    });
}

TEST(FaultInjection, EncodedSaveContextFailsCleanly) {
    DocPtr owned(textDoc());
    tessel::test::sweepAllocationFaults("xmlSaveToBuffer UTF-16", [&owned] {
        xmlDocPtr doc = owned.get();
        // Created inside the sweep, unlike the tree, so its own allocation may fail too and counts
        // as a failed run.
        xmlBufPtr buf = xmlBufCreate();
        bool ok = false;
        if (buf != nullptr) {
            xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, "UTF-16", XML_SAVE_FORMAT);
            if (ctxt != nullptr) {
                long r = xmlSaveDoc(ctxt, doc);
                // xmlSaveClose stands first because && would skip it after a failed save, leaving
                // the context open.
                ok = xmlSaveClose(ctxt) >= 0 && r == 0;
            }
            xmlBufFree(buf);
        }
        return ok;
    });
}

}  // namespace

namespace {

// A parameter-entity reference that the parse did not read stays where it
// was: dropping it would leave the entities it declares undeclared.
TEST(SubsetWriter, KeepsUnreadParameterEntityReferences) {
    // In the first case nothing declares ext. An undeclared entity would normally be a fatal
    // error, but the unread parameter-entity reference might have declared it, so the document
    // still parses.
    struct Case {
        const char *doc;
        const char *subset;
    } const cases[] = {
        {"<!DOCTYPE a [\n<!ENTITY % e SYSTEM 'absent.ent'>\n%e;\n<!ENTITY own 'x'>\n]>"
         "<a>&own;&ext;</a>",
         "<!DOCTYPE a [\n<!ENTITY % e SYSTEM \"absent.ent\">\n%e;\n<!ENTITY own \"x\">\n]>"},
        {"<!DOCTYPE a SYSTEM 'absent.dtd' [%undeclared;]><a/>",
         "<!DOCTYPE a SYSTEM \"absent.dtd\" [\n%undeclared;\n]>"},
    };
    for (const Case &c : cases) {
        DocPtr doc(xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), "pe.xml", nullptr,
                                 XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
        ASSERT_NE(doc, nullptr) << c.doc;
        std::string out = dumpDoc(doc.get());
        EXPECT_NE(out.find(c.subset), std::string::npos) << out;
        DocPtr again(xmlReadMemory(out.data(), static_cast<int>(out.size()), "pe.xml", nullptr,
                                   XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
        EXPECT_NE(again, nullptr) << out;
        // EXPECT_NE does not end the test, so a failed parse has to be kept away from the dump.
        if (again) {
            EXPECT_EQ(dumpDoc(again.get()), out);
        }
    }
}

}  // namespace
