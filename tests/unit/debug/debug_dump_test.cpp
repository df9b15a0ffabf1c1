// Debug dumps of a small document, its DTD and its entities, compared with the expected text.
#include <gtest/gtest.h>
#include <tessel/debug.h>
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/tree.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// The cast changes only the pointer type, so the result points at the same bytes and lasts as long
// as the string passed in.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Runs dump against a temporary stream and returns what it wrote.
std::string capture(const std::function<void(FILE *)> &dump) {
    // A failed tmpfile yields a marker string that no test expects, so the test fails on its
    // comparison instead of writing to a null stream.
    FILE *f = std::tmpfile();
    if (f == nullptr) return "<no tmpfile>";
    dump(f);
    std::fflush(f);
    // The stream is open for both writing and reading, and C requires a flush or a repositioning
    // between the two; rewind also makes the reads start at the first byte.
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Builds the whole tree by hand, without the parser, and hands it to the caller, who must release
// it with xmlFreeDoc.
xmlDocPtr sampleDoc() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->encoding = xmlStrdup(X("UTF-8"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("book"), nullptr, X("book.dtd"));
    xmlAddElementDecl(nullptr, dtd, X("br"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("book"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    // The content ends in a real newline, which the dumps must show as the two characters \n to
    // keep the entity on one line.
    xmlAddDocEntity(doc, X("me"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("Jo\n"));
    xmlAddDocEntity(doc, X("pe"), XML_EXTERNAL_PARAMETER_ENTITY, X("-//P//EN"), X("p.ent"),
                    nullptr);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("book"), nullptr);
    // The document is passed as a node so that the root becomes its child. The DTD was created
    // earlier, and the expected dump lists it first.
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    // The namespace is declared on the root but not assigned to it. That is why the dump shows a
    // plain "ELEMENT book" while id and title, which are given ns, appear as b:id and b:title with
    // {urn:b}.
    xmlNsPtr ns = xmlNewNs(root, X("urn:b"), X("b"));
    xmlNewNsProp(root, ns, X("id"), X("x1"));
    xmlNodePtr t = xmlNewChild(root, ns, X("title"), nullptr);
    // The quotes and the tab exercise escaping: the dump must print them as \" and \t.
    xmlAddChild(t, xmlNewDocText(doc, X("Hi \"you\"\t")));
    xmlAddChild(t, xmlNewReference(doc, X("me")));
    xmlAddChild(root, xmlNewDocComment(doc, X("c")));
    xmlAddChild(root, xmlNewDocPI(doc, X("pi"), X("d")));
    return doc;
}

TEST(DebugDump, DocumentDumpListsEveryNode) {
    xmlDocPtr doc = sampleDoc();
    std::string got = capture([doc](FILE *f) { xmlDebugDumpDocument(f, doc); });
    xmlFreeDoc(doc);
    // Each level adds two spaces: book sits at two, b:title at four and its text at six. An
    // attribute's value is listed as a TEXT child one level below it.
    EXPECT_EQ(got,
              "DOCUMENT\n"
              "  version \"1.0\"\n"
              "  encoding \"UTF-8\"\n"
              "  DTD book SYSTEM \"book.dtd\"\n"
              "    ELEMDECL br EMPTY\n"
              "    ATTRDECL book id ID IMPLIED\n"
              "    ENTITYDECL INTERNAL_GENERAL me content \"Jo\\n\"\n"
              "    ENTITYDECL EXTERNAL_PARAMETER pe PUBLIC \"-//P//EN\" SYSTEM \"p.ent\"\n"
              "  ELEMENT book\n"
              "    NSDECL b \"urn:b\"\n"
              "    ATTRIBUTE b:id {urn:b}\n"
              "      TEXT \"x1\"\n"
              "    ELEMENT b:title {urn:b}\n"
              "      TEXT \"Hi \\\"you\\\"\\t\"\n"
              "      ENTITY_REF me -> INTERNAL_GENERAL\n"
              "    COMMENT \"c\"\n"
              "    PI pi \"d\"\n");
}

TEST(DebugDump, EntitiesDumpGivesTypeIdentifiersAndContent) {
    xmlDocPtr doc = sampleDoc();
    std::string got = capture([doc](FILE *f) { xmlDebugDumpEntities(f, doc); });
    xmlFreeDoc(doc);
    EXPECT_EQ(got,
              "ENTITIES\n"
              "internal subset: general entities\n"
              "  INTERNAL_GENERAL me content \"Jo\\n\"\n"
              "internal subset: parameter entities\n"
              "  EXTERNAL_PARAMETER pe PUBLIC \"-//P//EN\" SYSTEM \"p.ent\"\n");
}

TEST(DebugDump, ShortStringIsCutAtFortyCharacters) {
    std::string got = capture([](FILE *f) {
        xmlDebugDumpString(f, X("a\nb"));
        std::fputc('|', f);
        // The input has 43 characters, so the first forty are kept and XYZ gives way to "...". The
        // newline in the earlier string becomes a space here, not the \n escape of the document
        // dump.
        xmlDebugDumpString(f, X("0123456789012345678901234567890123456789XYZ"));
        std::fputc('|', f);
        xmlDebugDumpString(f, nullptr);
    });
    EXPECT_EQ(got, "a b|0123456789012345678901234567890123456789...|(NULL)");
}

TEST(DebugDump, DeepTreeIsDumpedWithoutRecursion) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr cur = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
    xmlDocSetRootElement(doc, cur);
    // Moving cur to the new child nests each element inside the last, giving 50000 levels below
    // the root. With one line per element, the root included, the dump must have 50001 lines.
    for (int i = 0; i < 50000; ++i) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
    std::string got =
        capture([doc](FILE *f) { xmlDebugDumpNode(f, xmlDocGetRootElement(doc), 0); });
    xmlFreeDoc(doc);
    std::size_t lines = 0;
    for (char c : got) lines += c == '\n';
    EXPECT_EQ(lines, 50001u);
}

// All five calls write to one stream and the comparison is exact, so between them they may produce
// just this single line.
TEST(DebugDump, NullArgumentsAreHarmless) {
    std::string got = capture([](FILE *f) {
        xmlDebugDumpNode(f, nullptr, 0);
        xmlDebugDumpAttr(f, nullptr, 0);
        xmlDebugDumpDTD(f, nullptr);
        xmlDebugDumpEntities(f, nullptr);
        xmlDebugDumpDocument(f, nullptr);
    });
    EXPECT_EQ(got, "DOCUMENT == NULL !\n");
}

}  // namespace
