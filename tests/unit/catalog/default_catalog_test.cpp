// The process-wide default catalog: where it comes from, loading into it,
// editing it, writing it, and its release by xmlCleanupParser.
#include <gtest/gtest.h>

#include <tessel/globals.h>

#include <cstdlib>
#include <string>

#include "catalog_test_util.h"

namespace {

using cattest::take;
using cattest::xc;

// Each test starts from no default catalog and no XML_CATALOG_FILES.
class DefaultCatalog : public ::testing::Test {
  protected:
    // The default catalog belongs to the process, so one left by an earlier test would answer
    // here. Dropping it also lets a test set XML_CATALOG_FILES afterwards and have its first
    // lookup read the new value.
    void SetUp() override {
        unsetenv("XML_CATALOG_FILES");
        xmlCatalogCleanup();
    }
    // Releasing the catalog here comes before the fixture's destructor removes the scratch files.
    // The debug level is reset too, because DebugLevels ends with it raised.
    void TearDown() override {
        unsetenv("XML_CATALOG_FILES");
        xmlCatalogCleanup();
        idmapperSetDebug(0);
    }
    // The added '>' closes the start tag that kCatalogHead leaves open, so a test that needs
    // attributes on the catalog element has to call dir.write itself.
    std::string catalog(const std::string &name, const std::string &body) {
        return dir.write(name, std::string(cattest::kCatalogHead) + ">" + body + "</catalog>");
    }
    cattest::ScratchDir dir;
};

TEST_F(DefaultCatalog, ComesFromTheEnvironmentList) {
    std::string a = catalog("a.xml", "<system systemId='s1' uri='http://a'/>");
    std::string b = catalog("b.xml",
                            "<system systemId='s1' uri='http://b'/>"
                            "<system systemId='s2' uri='http://b2'/>");
    std::string list = "  " + a + "\t" + dir.file("missing.xml") + " " + b + " ";
    setenv("XML_CATALOG_FILES", list.c_str(), 1);
    EXPECT_EQ(take(idmapperResolveSystem(xc("s1"))).value_or(""), "http://a");
    EXPECT_EQ(take(idmapperResolveSystem(xc("s2"))).value_or(""), "http://b2");
    EXPECT_FALSE(take(idmapperResolveSystem(xc("s3"))).has_value());
}

TEST_F(DefaultCatalog, EmptyEnvironmentListMeansNoCatalog) {
    setenv("XML_CATALOG_FILES", "", 1);
    EXPECT_FALSE(take(idmapperResolvePublic(xc("-//A//EN"))).has_value());
    // With no catalog at all, removing reports 0 entries removed, not an error.
    EXPECT_EQ(idmapperRemove(xc("x")), 0);
}

TEST_F(DefaultCatalog, LoadMakesThenExpandsIt) {
    std::string a = catalog("a.xml", "<system systemId='s1' uri='http://a'/>");
    std::string b = dir.write("b.cat", "PUBLIC \"-//B//EN\" \"http://b\"\n");
    setenv("XML_CATALOG_FILES", "/nonexistent/ignored.xml", 1);
    // The failed load comes first to show that it does not block the loads after it.
    EXPECT_EQ(xmlLoadCatalog(dir.file("nothere.xml").c_str()), -1);
    EXPECT_EQ(xmlLoadCatalog(a.c_str()), 0);
    // An SGML file is added to a default catalog that began as XML, and both must answer
    // afterwards.
    EXPECT_EQ(xmlLoadCatalog(b.c_str()), 0);
    EXPECT_EQ(xmlLoadCatalog(nullptr), -1);
    EXPECT_EQ(take(idmapperResolveSystem(xc("s1"))).value_or(""), "http://a");
    EXPECT_EQ(take(idmapperResolvePublic(xc("-//B//EN"))).value_or(""), "http://b");
    // Both identifiers have an entry, the public one in b.cat and the system one in a.xml; the
    // system match is the one returned.
    EXPECT_EQ(take(idmapperResolve(xc("-//B//EN"), xc("s1"))).value_or(""), "http://a");
}

TEST_F(DefaultCatalog, LoadsColonSeparatedLists) {
    std::string a = dir.write("a.cat", "PUBLIC \"-//A//EN\" \"http://a\"\n");
    std::string b = dir.write("b.cat", "PUBLIC \"-//B//EN\" \"http://b\"\n");
    // The list holds an empty part between the two colons and a file that does not exist. Nothing
    // is returned to check, so finding the entry from b.cat, the last part, shows that both were
    // passed over.
    xmlLoadCatalogs((a + "::" + dir.file("gone.cat") + ":" + b).c_str());
    xmlLoadCatalogs(nullptr);
    EXPECT_EQ(take(idmapperResolvePublic(xc("-//A//EN"))).value_or(""), "http://a");
    EXPECT_EQ(take(idmapperResolvePublic(xc("-//B//EN"))).value_or(""), "http://b");
}

TEST_F(DefaultCatalog, CatalogTypeStartsAnEmptyCatalogForTheFile) {
    std::string path = dir.file("new.xml");
    // Nothing has been written at this path, so loading fails; adding with type "catalog" then
    // starts an empty catalog under the same name.
    ASSERT_EQ(xmlLoadCatalog(path.c_str()), -1);
    EXPECT_EQ(idmapperAdd(xc("catalog"), xc(path), nullptr), 0);
    const std::string empty =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN\"\n"
        " \"http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd\">\n"
        "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
        "</catalog>\n";
    EXPECT_EQ(cattest::captured([](FILE *f) { idmapperDump(f); }), empty);
    EXPECT_EQ(idmapperAdd(xc("public"), xc("-//A//DTD X//EN"), xc("http://l/x.dtd")), 0);
    // A nextCatalog entry has no identifier to match, so null is accepted here, whereas a public
    // entry without one is refused below.
    EXPECT_EQ(idmapperAdd(xc("nextCatalog"), nullptr, xc("next & more.xml")), 0);
    EXPECT_EQ(idmapperAdd(xc("rewriteSystem"), xc("http://r/"), xc("file:///l/")), 0);
    // Adding an identifier that is already present replaces its target and keeps its place: the
    // dump shows one public entry, still first, with x2.dtd.
    EXPECT_EQ(idmapperAdd(xc("public"), xc("-//A//DTD X//EN"), xc("http://l/x2.dtd")), 0);
    // Type names are case-sensitive, so "PUBLIC" is refused and the Y entry does not appear in the
    // dump.
    EXPECT_EQ(idmapperAdd(xc("PUBLIC"), xc("-//A//DTD Y//EN"), xc("y")), -1);
    EXPECT_EQ(idmapperAdd(xc("public"), nullptr, xc("y")), -1);
    EXPECT_EQ(idmapperAdd(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(cattest::captured([](FILE *f) { idmapperDump(f); }),
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN\"\n"
              " \"http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd\">\n"
              "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
              "  <public publicId=\"-//A//DTD X//EN\" uri=\"http://l/x2.dtd\"/>\n"
              "  <nextCatalog catalog=\"next &amp; more.xml\"/>\n"
              "  <rewriteSystem systemIdStartString=\"http://r/\" rewritePrefix=\"file:///l/\"/>\n"
              "</catalog>\n");
    EXPECT_EQ(take(idmapperResolveSystem(xc("http://r/a/b.dtd"))).value_or(""),
              "file:///l/a/b.dtd");
    // An entry can be removed by its identifier or, for nextCatalog, by the catalog it names. The
    // result is 1 when one was removed, 0 when nothing matched and -1 for null.
    EXPECT_EQ(idmapperRemove(xc("-//A//DTD X//EN")), 1);
    EXPECT_EQ(idmapperRemove(xc("next & more.xml")), 1);
    EXPECT_EQ(idmapperRemove(xc("nothing")), 0);
    EXPECT_EQ(idmapperRemove(nullptr), -1);
    EXPECT_FALSE(take(idmapperResolvePublic(xc("-//A//DTD X//EN"))).has_value());
}

TEST_F(DefaultCatalog, DumpReloadsToTheSameAnswers) {
    std::string a =
        dir.write("a.xml", std::string(cattest::kCatalogHead) +
                               " prefer='system' xml:base='http://base/'>"
                               "<group id='g' prefer='public' xml:base='sub/'>"
                               "<public publicId='-//A//EN' uri='a.dtd'/></group>"
                               "<system systemId='s' uri='s.dtd' xml:base='http://other/'/>"
                               "<public publicId='-//B//EN' uri='b.dtd'/></catalog>");
    ASSERT_EQ(xmlLoadCatalog(a.c_str()), 0);
    std::string text = cattest::captured([](FILE *f) { idmapperDump(f); });
    std::string b = dir.write("b.xml", text);
    // The dump is loaded as a separate catalog, so the answers below depend only on what was
    // written out, including each entry's base and preference.
    idmapperPtr c = xmlLoadACatalog(b.c_str());
    ASSERT_NE(c, nullptr) << text;
    EXPECT_EQ(take(xmlACatalogResolve(c, xc("-//A//EN"), xc("x"))).value_or(""),
              "http://base/sub/a.dtd");
    // This entry lies outside the group and falls under prefer='system', so giving a system id
    // keeps the public entry from being used.
    EXPECT_FALSE(take(xmlACatalogResolve(c, xc("-//B//EN"), xc("x"))).has_value());
    EXPECT_EQ(take(xmlACatalogResolveSystem(c, xc("s"))).value_or(""), "http://other/s.dtd");
    xmlFreeCatalog(c);
}

TEST_F(DefaultCatalog, ConvertsAnSgmlDefaultCatalog) {
    std::string a = dir.write("a.cat", "PUBLIC \"-//A//EN\" \"a.dtd\"\n");
    ASSERT_EQ(xmlLoadCatalog(a.c_str()), 0);
    EXPECT_EQ(cattest::captured([](FILE *f) { idmapperDump(f); }),
              "PUBLIC \"-//A//EN\" \"a.dtd\"\n");
    EXPECT_EQ(idmapperConvert(), 1);
    std::string xml = cattest::captured([](FILE *f) { idmapperDump(f); });
    EXPECT_NE(xml.find("<public publicId=\"-//A//EN\" uri=\"a.dtd\"/>"), std::string::npos) << xml;
    // The catalog is already XML after the first conversion, so a second one is refused.
    EXPECT_EQ(idmapperConvert(), -1);
}

TEST_F(DefaultCatalog, CleanupParserReleasesIt) {
    std::string a = catalog("a.xml", "<system systemId='s1' uri='http://a'/>");
    ASSERT_EQ(xmlLoadCatalog(a.c_str()), 0);
    xmlCleanupParser();
    // The empty list keeps the next lookup from finding entries elsewhere, so an answer for s1
    // could only come from a catalog that survived the clean-up.
    setenv("XML_CATALOG_FILES", "", 1);
    EXPECT_FALSE(take(idmapperResolveSystem(xc("s1"))).has_value());
}

TEST_F(DefaultCatalog, DebugLevels) {
    EXPECT_EQ(idmapperSetDebug(2), 0);
    // Each call returns the level it replaces: this one gives back 2, and the next gives 0,
    // showing that -3 was stored as 0.
    EXPECT_EQ(idmapperSetDebug(-3), 2);
    EXPECT_EQ(idmapperSetDebug(0), 0);
    std::string a = catalog("a.xml", "<system systemId='s1' uri='http://a'/>");
    ASSERT_EQ(xmlLoadCatalog(a.c_str()), 0);
    idmapperSetDebug(1);
    testing::internal::CaptureStderr();
    take(idmapperResolveSystem(xc("s1")));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("s1"), std::string::npos) << err;
    EXPECT_NE(err.find("http://a"), std::string::npos) << err;
}

TEST_F(DefaultCatalog, DefaultPrefer) {
    std::string a = catalog("a.xml", "<public publicId='-//A//EN' uri='http://a'/>");
    EXPECT_EQ(idmapperSetDefaultPrefer(XML_CATA_PREFER_SYSTEM), XML_CATA_PREFER_PUBLIC);
    ASSERT_EQ(xmlLoadCatalog(a.c_str()), 0);
    EXPECT_FALSE(take(idmapperResolve(xc("-//A//EN"), xc("http://x"))).has_value());
    // TearDown does not reset the preference, so the test puts public back itself; the last call's
    // return value confirms it.
    EXPECT_EQ(idmapperSetDefaultPrefer(XML_CATA_PREFER_PUBLIC), XML_CATA_PREFER_SYSTEM);
    EXPECT_EQ(idmapperSetDefaultPrefer(XML_CATA_PREFER_NONE), XML_CATA_PREFER_PUBLIC);
}

}  // namespace
