// TR9401 catalogs: the text syntax, its entry kinds, BASE and OVERRIDE,
// super catalogs, writing back, and conversion to XML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_test_util.h"

namespace {

using cattest::take;
using cattest::xc;

// One lookup in a text catalog. A null pub or sys means that identifier is not supplied, which is
// different from supplying one that matches nothing: the OVERRIDE rows depend on that difference.
struct SgmlCase {
    const char *name;
    const char *text;
    const char *pub;
    const char *sys;
    const char *expected;  // "$D/" is the scratch directory; null: no match
};

// Rows with competing entries give them different values, so the answer tells which entry was
// used. The rows for CATALOG and DELEGATE ask for DTD Y, which main.cat does not list, so a match
// must have come from sub.cat.
const SgmlCase kCases[] = {
    {"public", "PUBLIC \"-//A//DTD X//EN\" \"http://l/x.dtd\"\n", "-//A//DTD X//EN", nullptr,
     "http://l/x.dtd"},
    {"keywords are case-insensitive, literals may use either quote",
     "public '-//A//DTD X//EN' 'http://l/x.dtd'", "-//A//DTD X//EN", nullptr, "http://l/x.dtd"},
    {"comments are skipped",
     "-- a comment\n PUBLIC \"no\" \"no\" -- PUBLIC \"-//A//DTD X//EN\" \"http://l/x.dtd\"",
     "-//A//DTD X//EN", nullptr, "http://l/x.dtd"},
    {"system", "SYSTEM \"http://r/a.dtd\" \"http://l/a.dtd\"", nullptr, "http://r/a.dtd",
     "http://l/a.dtd"},
    {"unquoted relative value against the file", "SYSTEM http://r/a.dtd local/a.dtd", nullptr,
     "http://r/a.dtd", "$D/local/a.dtd"},
    {"BASE applies to the entries after it",
     "SYSTEM s1 one.dtd\nBASE \"http://b/dir/\"\nSYSTEM s2 two.dtd", nullptr, "s2",
     "http://b/dir/two.dtd"},
    {"BASE does not change earlier entries", "SYSTEM s1 one.dtd\nBASE \"http://b/dir/\"\n", nullptr,
     "s1", "$D/one.dtd"},
    {"OVERRIDE NO keeps public entries out when a system id is given",
     "OVERRIDE NO\nPUBLIC \"-//A//DTD X//EN\" \"http://l/x.dtd\"", "-//A//DTD X//EN",
     "http://other", nullptr},
    {"OVERRIDE YES", "OVERRIDE YES\nPUBLIC \"-//A//DTD X//EN\" \"http://l/x.dtd\"",
     "-//A//DTD X//EN", "http://other", "http://l/x.dtd"},
    {"unknown keywords are passed over",
     "FOO bar\nDOCTYPE html \"html.dtd\"\nENTITY %ent \"e.ent\"\nSGMLDECL \"x.dcl\"\n"
     "PUBLIC \"-//A//DTD X//EN\" \"http://l/x.dtd\"",
     "-//A//DTD X//EN", nullptr, "http://l/x.dtd"},
    {"CATALOG entries are searched after the file",
     "CATALOG \"sub.cat\"\nPUBLIC \"-//A//DTD X//EN\" \"http://here\"", "-//A//DTD Y//EN", nullptr,
     "http://sub"},
    {"DELEGATE", "DELEGATE \"-//A//\" \"sub.cat\"", "-//A//DTD Y//EN", nullptr, "http://sub"},
};

class SgmlLookup : public ::testing::TestWithParam<SgmlCase> {};

TEST_P(SgmlLookup, Resolves) {
    const SgmlCase &c = GetParam();
    cattest::ScratchDir dir;
    // Written for every row, though only the CATALOG and DELEGATE rows name it. It sits beside
    // main.cat because they refer to it by a relative name.
    dir.write("sub.cat", "PUBLIC \"-//A//DTD Y//EN\" \"http://sub\"\n");
    std::string path = dir.write("main.cat", c.text);
    idmapperPtr catal = xmlLoadACatalog(path.c_str());
    ASSERT_NE(catal, nullptr);
    auto got =
        take(xmlACatalogResolve(catal, c.pub ? xc(c.pub) : nullptr, c.sys ? xc(c.sys) : nullptr));
    // The answer does not belong to the catalog, so it is still compared after the catalog has
    // been freed.
    xmlFreeCatalog(catal);
    if (c.expected == nullptr) {
        EXPECT_FALSE(got.has_value()) << *got;
        return;
    }
    std::string want = c.expected;
    // The scratch path is known only at run time, so the table uses a placeholder. Dropping its
    // three characters turns $D/local/a.dtd into local/a.dtd, which is then joined to the
    // directory.
    if (want.rfind("$D/", 0) == 0) want = (dir.path() / want.substr(3)).string();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
}

INSTANTIATE_TEST_SUITE_P(Catalog, SgmlLookup, ::testing::ValuesIn(kCases));

TEST(SgmlCatalog, SuperCatalogEditing) {
    cattest::ScratchDir dir;
    std::string path = dir.write("super", "CATALOG \"/a/one.cat\"\nCATALOG \"/b/two.cat\"\n");
    idmapperPtr super = xmlLoadSGMLSuperCatalog(path.c_str());
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(idmapperIsEmpty(super), 0);
    EXPECT_EQ(xmlACatalogAdd(super, xc("CATALOG"), xc("/c/three.cat"), nullptr), 0);
    // Adding what is there already changes nothing.
    EXPECT_EQ(xmlACatalogAdd(super, xc("CATALOG"), xc("/a/one.cat"), nullptr), 0);
    EXPECT_EQ(cattest::captured([&](FILE *f) { xmlACatalogDump(super, f); }),
              "CATALOG \"/a/one.cat\"\nCATALOG \"/b/two.cat\"\nCATALOG \"/c/three.cat\"\n");
    // The return value is the number of entries removed, so the second attempt on the same name
    // gives 0 and not an error.
    EXPECT_EQ(xmlACatalogRemove(super, xc("/b/two.cat")), 1);
    EXPECT_EQ(xmlACatalogRemove(super, xc("/b/two.cat")), 0);
    EXPECT_EQ(xmlACatalogRemove(super, xc("/a/one.cat")), 1);
    EXPECT_EQ(xmlACatalogRemove(super, xc("/c/three.cat")), 1);
    // Three removals empty the catalog, which also shows that adding one.cat a second time left no
    // hidden duplicate behind.
    EXPECT_EQ(idmapperIsEmpty(super), 1);
    xmlFreeCatalog(super);
    // A file that cannot be read gives null, not an empty super catalog, so callers can tell the
    // two apart.
    EXPECT_EQ(xmlLoadSGMLSuperCatalog(dir.file("absent").c_str()), nullptr);
}

TEST(SgmlCatalog, NewCatalogTakesEntries) {
    // The argument 1 asks for a text catalog, which is why keywords such as DOCTYPE and OVERRIDE
    // are accepted below.
    idmapperPtr c = xmlNewCatalog(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(idmapperIsEmpty(c), 1);
    EXPECT_EQ(xmlACatalogAdd(c, xc("PUBLIC"), xc("-//A//DTD X//EN"), xc("x.dtd")), 0);
    EXPECT_EQ(xmlACatalogAdd(c, xc("DOCTYPE"), xc("html"), xc("html.dtd")), 0);
    EXPECT_EQ(xmlACatalogAdd(c, xc("OVERRIDE"), xc("YES"), nullptr), 0);
    EXPECT_EQ(xmlACatalogAdd(c, xc("public"), xc("a"), nullptr), -1);  // no value
    EXPECT_EQ(xmlACatalogAdd(c, xc("nosuch"), xc("a"), xc("b")), -1);
    // The dump keeps the order of adding and has no trace of the two refused entries. Identifiers
    // are written in quotes, while the DOCTYPE name and the OVERRIDE value are written bare.
    EXPECT_EQ(cattest::captured([&](FILE *f) { xmlACatalogDump(c, f); }),
              "PUBLIC \"-//A//DTD X//EN\" \"x.dtd\"\nDOCTYPE html \"html.dtd\"\nOVERRIDE YES\n");
    // This catalog was not read from a file, so there is no location to resolve against and x.dtd
    // comes back as it was given.
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, xc("-//A//DTD X//EN"))).value_or(""), "x.dtd");
    xmlFreeCatalog(c);
}

TEST(SgmlCatalog, DumpReloadsToTheSameAnswers) {
    cattest::ScratchDir dir;
    // The value contains double quotes, so the dump cannot simply wrap it in double quotes: the
    // reloaded literal would end after the word say. The bare s and the doubled space check that
    // looser input survives the trip as well.
    std::string path =
        dir.write("a.cat", "PUBLIC \"-//A//DTD X//EN\" 'say \"x\".dtd'\nSYSTEM s  http://l/s\n");
    idmapperPtr c = xmlLoadACatalog(path.c_str());
    ASSERT_NE(c, nullptr);
    std::string text = cattest::captured([&](FILE *f) { xmlACatalogDump(c, f); });
    xmlFreeCatalog(c);
    // The copy goes into the same directory, so a value written in relative form still resolves to
    // the same path as before.
    std::string again = dir.write("b.cat", text);
    c = xmlLoadACatalog(again.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, xc("-//A//DTD X//EN"))).value_or(""),
              (dir.path() / "say \"x\".dtd").string());
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, xc("s"))).value_or(""), "http://l/s");
    xmlFreeCatalog(c);
}

TEST(SgmlCatalog, ConvertsToXml) {
    cattest::ScratchDir dir;
    std::string path =
        dir.write("a.cat",
                  "PUBLIC \"-//A//DTD X//EN\" \"x.dtd\"\nSYSTEM \"http://r/y\" \"y.dtd\"\n"
                  "DELEGATE \"-//B//\" \"b.cat\"\nCATALOG \"more.cat\"\nBASE \"http://base/\"\n"
                  "PUBLIC \"-//A//DTD Z//EN\" \"z.dtd\"\nOVERRIDE NO\nPUBLIC \"-//A//DTD W//EN\" "
                  "\"w.dtd\"\n");
    idmapperPtr c = xmlLoadACatalog(path.c_str());
    ASSERT_NE(c, nullptr);
    // Six entries are converted: three PUBLIC and one each of SYSTEM, DELEGATE and CATALOG. BASE
    // and OVERRIDE are not counted, because they only change how later entries are written.
    EXPECT_EQ(xmlConvertSGMLCatalog(c), 6);
    EXPECT_EQ(xmlConvertSGMLCatalog(c), -1);  // now an XML catalog
    std::string xml = cattest::captured([&](FILE *f) { xmlACatalogDump(c, f); });
    xmlFreeCatalog(c);
    // BASE is folded into the entries after it, so z.dtd becomes an absolute address while x.dtd,
    // which came earlier, stays relative. OVERRIDE NO turns into a group with prefer set to system
    // around the entry that follows it.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN\"\n"
              " \"http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd\">\n"
              "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
              "  <public publicId=\"-//A//DTD X//EN\" uri=\"x.dtd\"/>\n"
              "  <system systemId=\"http://r/y\" uri=\"y.dtd\"/>\n"
              "  <delegatePublic publicIdStartString=\"-//B//\" catalog=\"b.cat\"/>\n"
              "  <nextCatalog catalog=\"more.cat\"/>\n"
              "  <public publicId=\"-//A//DTD Z//EN\" uri=\"http://base/z.dtd\"/>\n"
              "  <group prefer=\"system\">\n"
              "    <public publicId=\"-//A//DTD W//EN\" uri=\"http://base/w.dtd\"/>\n"
              "  </group>\n"
              "</catalog>\n");
    // The converted text is a catalog giving the same answers.
    c = xmlLoadACatalog(dir.write("a.xml", xml).c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(take(xmlACatalogResolvePublic(c, xc("-//A//DTD Z//EN"))).value_or(""),
              "http://base/z.dtd");
    // A system identifier is supplied, so the group's prefer setting must keep the public entry
    // from answering. This shows that OVERRIDE NO kept its meaning through conversion and
    // reloading.
    EXPECT_FALSE(take(xmlACatalogResolve(c, xc("-//A//DTD W//EN"), xc("http://q"))).has_value());
    xmlFreeCatalog(c);
}

}  // namespace
