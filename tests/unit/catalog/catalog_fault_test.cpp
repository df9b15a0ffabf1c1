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

// The catalog files are written once for the whole suite, before any allocation is refused, so a
// sweep meets refusals only in catalog work and not in preparing its input. Both tests hand an
// operation to the sweep, which reruns it with a later allocation refused each time. Each
// operation loads or creates its own catalog and frees it before returning, since a run must leave
// as many live blocks as it found.
class CatalogFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new cattest::ScratchDir;
        // kCatalogHead stops inside the open catalog start tag, so each text must begin by closing
        // it with '>'. file() only builds a path, which lets this catalog name d.xml and n.xml
        // before they are written.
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
    // Static because SetUpTestSuite fills these without a fixture object, and the lambdas in
    // Sweeps read them without capturing anything.
    static cattest::ScratchDir *dir;
    static std::string xmlPath, sgmlPath;
};

cattest::ScratchDir *CatalogFaults::dir = nullptr;
std::string CatalogFaults::xmlPath, CatalogFaults::sgmlPath;

void quiet(void *, const char *, ...) {}

// Opened on the first call and kept open, so repeated runs share one stream.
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
             // No system id is passed, so the public entry must answer even though its group says
             // prefer='system'.
             bool ok = cattest::take(xmlACatalogResolve(c, xc("-//A//EN"), nullptr)).has_value();
             // The call stands left of && so that it still runs when an earlier lookup failed;
             // with the operands swapped, a refusal early in the run would skip the later steps.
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
             // The PUBLIC, SYSTEM and CATALOG lines make up the 3; BASE adds nothing to the count.
             // Dumping before and after puts both output syntaxes under refusal.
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

// A refused allocation may make a lookup fail, never answer wrong: an entry
// whose value or base could not be copied must not load as if the attribute
// were absent (it used to, giving "a.dtd" unresolved or a rewrite without
// its prefix). The bases here come from the file name only: a refused
// allocation of the xml namespace is a parser matter.
TEST_F(CatalogFaults, AnswersAreRightOrAbsent) {
    const std::string path = dir->write(
        "right.xml", std::string(cattest::kCatalogHead) +
                         "><public publicId='-//R//EN' uri='r.dtd'/>"
                         "<rewriteSystem systemIdStartString='http://r/' rewritePrefix='l/'/>"
                         "<systemSuffix systemIdSuffix='.ent' uri='suffix.ent'/></catalog>");
    struct Lookup {
        xmlChar *(*resolve)(idmapperPtr, const xmlChar *);
        std::string id;
        std::string expected;
    };
    const Lookup lookups[] = {
        {xmlACatalogResolvePublic, "-//R//EN", dir->file("r.dtd")},
        {xmlACatalogResolveSystem, "http://r/x.dtd", dir->file("l/x.dtd")},
        {xmlACatalogResolveSystem, "http://s/y.ent", dir->file("suffix.ent")},
    };
    xmlSetGenericErrorFunc(nullptr, quiet);
    tessel::test::sweepAllocationFaults("answers under refusal", [&] {
        idmapperPtr c = xmlLoadACatalog(path.c_str());
        if (c == nullptr) return false;
        bool ok = true;
        for (const Lookup &l : lookups) {
            auto got = cattest::take(l.resolve(c, xc(l.id)));
            // A missing answer only makes the run return false, which the sweep accepts if an
            // allocation was refused. A wrong answer fails the test in whichever run it appears.
            if (got) {
                EXPECT_EQ(*got, l.expected) << l.id;
            }
            ok = ok && got.has_value();
        }
        xmlFreeCatalog(c);
        return ok;
    });
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
