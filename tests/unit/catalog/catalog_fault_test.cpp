// Refused allocations while loading, resolving, editing and writing
// catalogs: every run fails cleanly or succeeds, and nothing leaks.
#include <gtest/gtest.h>

#include <tessel/error.h>

#include <cstdio>
#include <string>

#include "catalog_test_util.h"
#include "fault.h"

namespace {

using cattest::xc;

class CatalogFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new cattest::ScratchDir;
        xmlPath = dir->write(
            "a.xml", std::string(cattest::kCatalogHead) +
                         "><group prefer='system' xml:base='http://b/'>"
                         "<public publicId='-//A//EN' uri='a.dtd'/></group>"
                         "<rewriteSystem systemIdStartString='http://r/' rewritePrefix='l/'/>"
                         "<delegatePublic publicIdStartString='-//D//' catalog='" +
                         dir->file("d.xml") + "'/><nextCatalog catalog='" + dir->file("n.xml") +
                         "'/></catalog>");
        dir->write("d.xml", std::string(cattest::kCatalogHead) +
                                "><public publicId='-//D//X//EN' uri='http://d'/></catalog>");
        dir->write("n.xml", std::string(cattest::kCatalogHead) +
                                "><uri name='http://u' uri='http://n'/></catalog>");
        sgmlPath = dir->write("a.cat",
                              "-- c -- PUBLIC \"-//A//EN\" a.dtd\nBASE \"http://b/\"\n"
                              "SYSTEM \"http://s\" \"s.dtd\"\nCATALOG \"more.cat\"\n");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static cattest::ScratchDir *dir;
    static std::string xmlPath, sgmlPath;
};

cattest::ScratchDir *CatalogFaults::dir = nullptr;
std::string CatalogFaults::xmlPath, CatalogFaults::sgmlPath;

void quiet(void *, const char *, ...) {}

std::FILE *sink() {
    static std::FILE *f = std::fopen("/dev/null", "w");
    return f;
}

TEST_F(CatalogFaults, Sweeps) {
    const tessel::test::FaultCase cases[] = {
        {"xml load and lookups",
         [] {
             idmapperPtr c = xmlLoadACatalog(xmlPath.c_str());
             if (c == nullptr) return false;
             bool ok = cattest::take(xmlACatalogResolve(c, xc("-//A//EN"), nullptr)).has_value();
             ok = cattest::take(xmlACatalogResolvePublic(c, xc("-//D//X//EN"))).has_value() && ok;
             ok = cattest::take(xmlACatalogResolveSystem(c, xc("http://r/x"))).has_value() && ok;
             ok = cattest::take(xmlACatalogResolveURI(c, xc("http://u"))).has_value() && ok;
             xmlFreeCatalog(c);
             return ok;
         }},
        {"sgml load, dump and conversion",
         [] {
             idmapperPtr c = xmlLoadACatalog(sgmlPath.c_str());
             if (c == nullptr) return false;
             bool ok = cattest::take(xmlACatalogResolveSystem(c, xc("http://s"))).has_value();
             xmlACatalogDump(c, sink());
             ok = xmlConvertSGMLCatalog(c) == 3 && ok;
             xmlACatalogDump(c, sink());
             xmlFreeCatalog(c);
             return ok;
         }},
        {"editing a new catalog",
         [] {
             idmapperPtr c = xmlNewCatalog(0);
             if (c == nullptr) return false;
             bool ok = xmlACatalogAdd(c, xc("system"), xc("http://a"), xc("http://b")) == 0;
             ok = xmlACatalogAdd(c, xc("nextCatalog"), nullptr, xc("n.xml")) == 0 && ok;
             ok = xmlACatalogRemove(c, xc("http://a")) == 1 && ok;
             xmlACatalogDump(c, sink());
             xmlFreeCatalog(c);
             return ok;
         }},
    };
    // The parser reports each refusal; the sweep only cares that they are clean.
    xmlSetGenericErrorFunc(nullptr, quiet);
    for (const auto &c : cases) tessel::test::sweepAllocationFaults(c);
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
