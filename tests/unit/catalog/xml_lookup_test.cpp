// Lookups through XML catalogs: entry kinds, their order of precedence,
// prefer, xml:base, normalisation, URN unwrapping, delegation and chains.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "catalog_test_util.h"
#include "fixtures.h"

namespace {

using cattest::xc;

// Selects the lookup a row performs. External passes pub and sys to xmlACatalogResolve, while Uri
// passes sys alone to xmlACatalogResolveURI. The two use separate entry kinds, so a system entry
// does not answer a Uri row, nor a uri entry an External one.
enum class Q { External, Uri };

// One lookup through one or more XML catalog files. The rows hold bare pointers, so the texts they
// refer to must live as long as the table does.
struct LookupCase {
    const char *name;
    // Names are relative to the scratch directory, where the files refer to each other by the same
    // names. In the delegatePublic row both start strings match: long.xml is asked first for its
    // longer prefix and has no answer, then short.xml gives one. The matching entry in next.xml is
    // not used, because a lookup that was delegated does not come back to the delegating file.
    std::vector<std::pair<const char *, const char *>> files;  // the first one is loaded
    Q kind;
    // Null when no public identifier is supplied. White space is normalised before matching, and a
    // urn:publicid form is unwrapped: a colon becomes two slashes, a plus becomes a space and a
    // semicolon becomes two colons, so urn:publicid:-:T:DTD+Doc+1.0:EN matches -//T//DTD Doc
    // 1.0//EN. Escapes are decoded to plain characters, so a;b%2Bc%3Ad%2Fe%3Bf gives a::b+c:d/e;f.
    const char *pub;
    // Percent-encoding is normalised on both sides, so the digits in %3c and %3E may be in either
    // case. A system identifier in urn:publicid form is treated as a public one. If it disagrees
    // with pub it is dropped, and the entry under prefer system then matches, since only a public
    // identifier is left.
    const char *sys;       // the URI for Q::Uri
    // A rewritten result is the prefix of the longest matching entry plus the rest of the input.
    // For the rewriteURI row the y/ entry wins, z.xsd is left over, and the relative prefix local/
    // is resolved against the catalog, giving $D/local/z.xsd.
    const char *expected;  // "$D/" stands for the scratch directory; null: no match
};

// Bodies of catalog elements.
std::string cat(const char *body, const char *attrs = "") {
    // The attributes land inside the start tag that kCatalogHead leaves open, so a non-empty attrs
    // must begin with a space.
    return std::string(cattest::kCatalogHead) + attrs + ">\n" + body + "\n</catalog>\n";
}

// The public identifier asked for by most of the rows that supply one. The entries spell it out
// again in their own text, so changing it here means changing them too.
const char *const P = "-//T//DTD Doc//EN";

// Builds the table on the first call and hands out the same one afterwards. The reference stays
// usable because the list is static.
const std::vector<LookupCase> &cases() {
    static const std::vector<LookupCase> list = [] {
        std::vector<LookupCase> v;
        // Static because the rows keep only character pointers into these strings. A plain local
        // vector would be destroyed when the lambda returns, leaving the table pointing at freed
        // text.
        static std::vector<std::string> keep;
        // Wraps a body as a full catalog, stores the text in keep and returns a pointer to it. It
        // needs no capture, since keep is static.
        auto C = [](const char *body, const char *attrs = "") {
            keep.push_back(cat(body, attrs));
            return keep.back().c_str();
        };
        // Competing entries lead to different addresses, so the result names the one that won. A
        // system match beats rewriteSystem and public matches, and a file's own entries beat its
        // nextCatalog chain even when they stand after it. Chains go depth first: c.xml leads to
        // n1.xml and on to n3.xml before n2.xml is tried, hence the answer from n3. The loop rows
        // expect null, and a lookup that did not notice the cycle would never return to be
        // compared.
        v = {
            {"system exact",
             {{"c.xml", C("<system systemId='http://x/a.dtd' uri='http://l/a.dtd'/>")}},
             Q::External,
             nullptr,
             "http://x/a.dtd",
             "http://l/a.dtd"},
            {"system miss",
             {{"c.xml", C("<system systemId='http://x/a.dtd' uri='l'/>")}},
             Q::External,
             nullptr,
             "http://x/b.dtd",
             nullptr},
            {"relative uri made absolute against the catalog",
             {{"c.xml", C("<system systemId='http://x/a.dtd' uri='dtd/a.dtd'/>")}},
             Q::External,
             nullptr,
             "http://x/a.dtd",
             "$D/dtd/a.dtd"},
            {"xml:base on the catalog, a group and an entry",
             {{"c.xml", C("<group xml:base='http://g/'><system systemId='s1' uri='a'/>"
                          "<system systemId='s2' uri='b' xml:base='http://e/'/></group>"
                          "<system systemId='s3' uri='c'/>",
                          " xml:base='http://c/'")}},
             Q::External,
             nullptr,
             "s2",
             "http://e/b"},
            {"xml:base of the catalog element",
             {{"c.xml", C("<system systemId='s3' uri='c'/>", " xml:base='http://c/'")}},
             Q::External,
             nullptr,
             "s3",
             "http://c/c"},
            {"first of two matching system entries",
             {{"c.xml", C("<system systemId='s' uri='http://one'/><system systemId='s' "
                          "uri='http://two'/>")}},
             Q::External,
             nullptr,
             "s",
             "http://one"},
            {"public alone",
             {{"c.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p.dtd'/>")}},
             Q::External,
             P,
             nullptr,
             "http://l/p.dtd"},
            {"public id white space normalised on both sides",
             {{"c.xml", C("<public publicId='  -//T//DTD   Doc//EN ' uri='http://l/p.dtd'/>")}},
             Q::External,
             " -//T//DTD\tDoc//EN\n",
             nullptr,
             "http://l/p.dtd"},
            {"system beats public in the same file",
             {{"c.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p'/>"
                          "<system systemId='http://x/s' uri='http://l/s'/>")}},
             Q::External,
             P,
             "http://x/s",
             "http://l/s"},
            {"public used with an unmatched system id under prefer public",
             {{"c.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p'/>")}},
             Q::External,
             P,
             "http://x/other",
             "http://l/p"},
            {"public skipped with a system id under prefer system",
             {{"c.xml",
               C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p'/>", " prefer='system'")}},
             Q::External,
             P,
             "http://x/other",
             nullptr},
            {"prefer system still allows public alone",
             {{"c.xml", C("<group prefer='system'><public publicId='-//T//DTD Doc//EN' "
                          "uri='http://l/p'/></group>")}},
             Q::External,
             P,
             nullptr,
             "http://l/p"},
            {"rewriteSystem: the longest prefix wins",
             {{"c.xml",
               C("<rewriteSystem systemIdStartString='http://x/' rewritePrefix='http://short/'/>"
                 "<rewriteSystem systemIdStartString='http://x/long/' "
                 "rewritePrefix='http://long/'/>")}},
             Q::External,
             nullptr,
             "http://x/long/a/b.dtd",
             "http://long/a/b.dtd"},
            {"system entry beats rewriteSystem",
             {{"c.xml",
               C("<rewriteSystem systemIdStartString='http://x/' rewritePrefix='http://r/'/>"
                 "<system systemId='http://x/a' uri='http://s'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             "http://s"},
            {"systemSuffix: the longest suffix wins",
             {{"c.xml", C("<systemSuffix systemIdSuffix='a.dtd' uri='http://short'/>"
                          "<systemSuffix systemIdSuffix='/dir/a.dtd' uri='http://long'/>")}},
             Q::External,
             nullptr,
             "http://x/dir/a.dtd",
             "http://long"},
            {"system id percent-encoding normalised",
             {{"c.xml", C("<system systemId='http://x/a b&lt;c&gt;.dtd' uri='http://l'/>")}},
             Q::External,
             nullptr,
             "http://x/a%20b%3cc%3E.dtd",
             "http://l"},
            {"urn:publicid public id unwrapped",
             {{"c.xml", C("<public publicId='-//T//DTD Doc 1.0//EN' uri='http://l/p'/>")}},
             Q::External,
             "urn:publicid:-:T:DTD+Doc+1.0:EN",
             nullptr,
             "http://l/p"},
            {"urn:publicid escapes",
             {{"c.xml", C("<public publicId='a::b+c:d/e;f' uri='http://l/p'/>")}},
             Q::External,
             "URN:PUBLICID:a;b%2Bc%3Ad%2Fe%3Bf",
             nullptr,
             "http://l/p"},
            {"urn:publicid system id taken as the public id",
             {{"c.xml",
               C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p'/>", " prefer='system'")}},
             Q::External,
             nullptr,
             "urn:publicid:-:T:DTD+Doc:EN",
             "http://l/p"},
            {"urn:publicid system id disagreeing with the public id is dropped",
             {{"c.xml",
               C("<public publicId='-//T//DTD Doc//EN' uri='http://l/p'/>", " prefer='system'")}},
             Q::External,
             P,
             "urn:publicid:-:T:DTD+Other:EN",
             "http://l/p"},
            {"delegatePublic: longest prefix first, no return to the delegator",
             {{"c.xml", C("<delegatePublic publicIdStartString='-//T//' catalog='short.xml'/>"
                          "<delegatePublic publicIdStartString='-//T//DTD' catalog='long.xml'/>"
                          "<nextCatalog catalog='next.xml'/>")},
              {"short.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://short'/>")},
              {"long.xml", C("<public publicId='-//T//DTD Other//EN' uri='http://long'/>")},
              {"next.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://next'/>")}},
             Q::External,
             P,
             nullptr,
             "http://short"},
            {"delegation that finds nothing ends the lookup",
             {{"c.xml", C("<delegatePublic publicIdStartString='-//T//' catalog='empty.xml'/>"
                          "<nextCatalog catalog='next.xml'/>")},
              {"empty.xml", C("")},
              {"next.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://next'/>")}},
             Q::External,
             P,
             nullptr,
             nullptr},
            {"delegateSystem drops the public id",
             {{"c.xml", C("<delegateSystem systemIdStartString='http://x/' catalog='d.xml'/>")},
              {"d.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://pub'/>"
                          "<system systemId='http://x/a' uri='http://sys'/>")}},
             Q::External,
             P,
             "http://x/a",
             "http://sys"},
            {"delegate to a missing catalog is ignored",
             {{"c.xml", C("<delegateSystem systemIdStartString='http://x/' catalog='nothere.xml'/>"
                          "<delegateSystem systemIdStartString='http://x/a' catalog='d.xml'/>")},
              {"d.xml", C("<system systemId='http://x/a' uri='http://sys'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             "http://sys"},
            {"nextCatalog searched in order after the current file",
             {{"c.xml", C("<nextCatalog catalog='n1.xml'/><nextCatalog catalog='n2.xml'/>"
                          "<public publicId='-//T//DTD Doc//EN' uri='http://here'/>")},
              {"n1.xml", C("<system systemId='http://x/a' uri='http://n1'/>")},
              {"n2.xml", C("<system systemId='http://x/a' uri='http://n2'/>")}},
             Q::External,
             P,
             "http://x/a",
             "http://here"},
            {"nextCatalog order",
             {{"c.xml", C("<nextCatalog catalog='n1.xml'/><nextCatalog catalog='n2.xml'/>")},
              {"n1.xml", C("<nextCatalog catalog='n3.xml'/>")},
              {"n2.xml", C("<system systemId='http://x/a' uri='http://n2'/>")},
              {"n3.xml", C("<system systemId='http://x/a' uri='http://n3'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             "http://n3"},
            {"nextCatalog loop ends",
             {{"c.xml", C("<nextCatalog catalog='b.xml'/>")},
              {"b.xml", C("<nextCatalog catalog='c.xml'/><nextCatalog catalog='b.xml'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             nullptr},
            {"delegation loop ends",
             {{"c.xml", C("<delegateSystem systemIdStartString='http://x/' catalog='b.xml'/>")},
              {"b.xml", C("<delegateSystem systemIdStartString='http://x/' catalog='c.xml'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             nullptr},
            {"missing nextCatalog skipped",
             {{"c.xml", C("<nextCatalog catalog='gone.xml'/><nextCatalog catalog='n.xml'/>")},
              {"n.xml", C("<system systemId='http://x/a' uri='http://n'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             "http://n"},
            {"entries of other namespaces ignored",
             {{"c.xml", C("<o:system xmlns:o='urn:other' systemId='http://x/a' uri='http://o'/>"
                          "<system systemId='http://x/a' uri='http://c'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             "http://c"},
            {"uri entries are not used for system ids",
             {{"c.xml", C("<uri name='http://x/a' uri='http://u'/>")}},
             Q::External,
             nullptr,
             "http://x/a",
             nullptr},
            {"uri exact",
             {{"c.xml", C("<uri name='http://x/a.xsd' uri='http://u/a.xsd'/>")}},
             Q::Uri,
             nullptr,
             "http://x/a.xsd",
             "http://u/a.xsd"},
            {"system entries are not used for uris",
             {{"c.xml", C("<system systemId='http://x/a' uri='http://s'/>")}},
             Q::Uri,
             nullptr,
             "http://x/a",
             nullptr},
            {"rewriteURI longest",
             {{"c.xml", C("<rewriteURI uriStartString='http://x/' rewritePrefix='http://1/'/>"
                          "<rewriteURI uriStartString='http://x/y/' rewritePrefix='local/'/>")}},
             Q::Uri,
             nullptr,
             "http://x/y/z.xsd",
             "$D/local/z.xsd"},
            {"uriSuffix",
             {{"c.xml", C("<uriSuffix uriSuffix='.xsd' uri='http://1'/>"
                          "<uriSuffix uriSuffix='/b.xsd' uri='http://2'/>")}},
             Q::Uri,
             nullptr,
             "http://x/b.xsd",
             "http://2"},
            {"delegateURI",
             {{"c.xml", C("<delegateURI uriStartString='http://x/' catalog='d.xml'/>")},
              {"d.xml", C("<uri name='http://x/a' uri='http://d'/>")}},
             Q::Uri,
             nullptr,
             "http://x/a",
             "http://d"},
            {"urn:publicid uri resolved as a public id",
             {{"c.xml", C("<public publicId='-//T//DTD Doc//EN' uri='http://p'/>")}},
             Q::Uri,
             nullptr,
             "urn:publicid:-:T:DTD+Doc:EN",
             "http://p"},
            {"catalog with a DOCTYPE naming an http DTD",
             {{"c.xml",
               "<?xml version='1.0'?>\n<!DOCTYPE catalog PUBLIC "
               "'-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN' "
               "'http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd'>\n"
               "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"
               "<system systemId='s' uri='http://ok'/></catalog>"}},
             Q::External,
             nullptr,
             "s",
             "http://ok"},
        };
        return v;
    }();
    return list;
}

class XmlLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(XmlLookup, Resolves) {
    const LookupCase &c = GetParam();
    cattest::ScratchDir dir;
    std::string first;
    // All files are written before anything is loaded, so a reference from the first can be
    // followed whenever the library chooses to read it. Names a row refers to but does not list,
    // such as gone.xml, are left absent on purpose.
    for (const auto &[name, text] : c.files) {
        std::string p = dir.write(name, text);
        if (first.empty()) first = p;
    }
    // Only the first file is loaded directly. The others can contribute only through nextCatalog
    // or delegate entries.
    idmapperPtr catal = xmlLoadACatalog(first.c_str());
    ASSERT_NE(catal, nullptr);
    // The conditional passes real null pointers for identifiers a row leaves out, as an empty
    // string would be an identifier of its own.
    auto got =
        cattest::take(c.kind == Q::Uri ? xmlACatalogResolveURI(catal, xc(c.sys))
                                       : xmlACatalogResolve(catal, c.pub ? xc(c.pub) : nullptr,
                                                            c.sys ? xc(c.sys) : nullptr));
    xmlFreeCatalog(catal);
    // Has to be dealt with before want is built, because a std::string cannot be made from a null
    // pointer.
    if (c.expected == nullptr) {
        EXPECT_FALSE(got.has_value()) << *got;
        return;
    }
    std::string want = c.expected;
    // Values without the placeholder are compared as they stand. With it, $D/dtd/a.dtd becomes the
    // path of dtd/a.dtd in the scratch directory, which checks that the relative uri was made
    // absolute.
    if (want.rfind("$D/", 0) == 0) want = (dir.path() / want.substr(3)).string();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
}

INSTANTIATE_TEST_SUITE_P(Catalog, XmlLookup, ::testing::ValuesIn(cases()),
                         tessel::test::NameOfCase{});

TEST(XmlCatalogLoad, RefusesWhatIsNotACatalog) {
    cattest::ScratchDir dir;
    // Three separate reasons for refusal: a root element of another name, a catalog element
    // outside the catalog namespace, and a document that ends before its root is closed.
    const std::pair<const char *, const char *> bad[] = {
        {"noroot.xml", "<?xml version='1.0'?><other/>"},
        {"nons.xml", "<catalog><system systemId='a' uri='b'/></catalog>"},
        {"broken.xml", "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"},
    };
    for (const auto &[name, text] : bad)
        EXPECT_EQ(xmlLoadACatalog(dir.write(name, text).c_str()), nullptr) << name;
    // A missing file, a null name and an http address all give the same null result as a malformed
    // file, so a caller needs just one check.
    EXPECT_EQ(xmlLoadACatalog(dir.file("missing.xml").c_str()), nullptr);
    EXPECT_EQ(xmlLoadACatalog(nullptr), nullptr);
    EXPECT_EQ(xmlLoadACatalog("http://example.com/catalog.xml"), nullptr);
}

// Names that are not files: a device that never ends, a pipe nobody writes
// to, a directory. Loading or following them must fail at once, not read
// forever or wait.
TEST(XmlCatalogLoad, RefusesWhatIsNotAFile) {
    cattest::ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
    // loader that opened it without looking at its type first would hang the test rather than fail
    // it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string targets[] = {"/dev/zero", fifo, dir.path().string()};
    for (const std::string &target : targets) {
        // The checks are shared by all targets, so the trace adds the current path to any failure
        // message.
        SCOPED_TRACE(target);
        EXPECT_EQ(xmlLoadACatalog(target.c_str()), nullptr);
        // The target is tried a second way, as a nextCatalog of an otherwise good file. The system
        // entry gives the outer catalog something of its own to answer.
        std::string text =
            "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"
            "<system systemId='a' uri='b'/><nextCatalog catalog='" +
            target + "'/></catalog>";
        idmapperPtr c = xmlLoadACatalog(dir.write("next.xml", text).c_str());
        // An unusable nextCatalog must not keep the catalog that names it from loading.
        ASSERT_NE(c, nullptr);
        // No entry in the file matches this identifier, so the lookup has to go on to the
        // nextCatalog. It must come back with no match instead of reading or waiting.
        EXPECT_EQ(cattest::take(xmlACatalogResolveSystem(c, xc("elsewhere"))), std::nullopt);
        // Asked after the failed lookup, to show that the bad reference does not spoil the
        // catalog's own entries. Only the presence of an answer is checked, since b is resolved
        // against the scratch directory.
        EXPECT_NE(cattest::take(xmlACatalogResolveSystem(c, xc("a"))), std::nullopt);
        xmlFreeCatalog(c);
    }
}

TEST(XmlCatalogLoad, NullArgumentsFailCleanly) {
    // With no catalog, each function reports failure in its own way: lookups give null, changes
    // give -1, and the emptiness test answers 1, as it does for a catalog without entries.
    EXPECT_EQ(xmlACatalogResolve(nullptr, xc("a"), xc("b")), nullptr);
    EXPECT_EQ(xmlACatalogResolveURI(nullptr, xc("a")), nullptr);
    EXPECT_EQ(xmlACatalogAdd(nullptr, xc("system"), xc("a"), xc("b")), -1);
    EXPECT_EQ(xmlACatalogRemove(nullptr, xc("a")), -1);
    EXPECT_EQ(idmapperIsEmpty(nullptr), 1);
    // From here on the catalog is real and the other arguments are null, which separates these
    // checks from the ones above. The argument 0 asks for an XML catalog.
    idmapperPtr c = xmlNewCatalog(0);
    ASSERT_NE(c, nullptr);
    // With neither identifier there is nothing to look up, and the result is an ordinary miss.
    EXPECT_EQ(xmlACatalogResolve(c, nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlACatalogAdd(c, nullptr, xc("a"), xc("b")), -1);
    EXPECT_EQ(xmlACatalogRemove(c, nullptr), -1);
    // Returns nothing to compare, so getting past the call with a null stream is the whole check.
    // The same goes for freeing a null catalog below.
    xmlACatalogDump(c, nullptr);
    xmlFreeCatalog(c);
    xmlFreeCatalog(nullptr);
}

}  // namespace
