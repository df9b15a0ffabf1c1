// CLI cases for docprobe --schema: tree, reader and SAX-stream validation, refused schemas, and
// real schemas (SAML with its imports mapped by a catalog, reduced XHTML and POM fixtures).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;

// Runs docprobe with --schema for each table row and compares exit status, standard output and
// standard error with the row. A row flagged for real schemas runs in another directory with a
// catalog in its environment, and a row that lists installed files is skipped when one is absent.
// The long message constants are shared between rows, which holds the tree, reader and SAX routes
// to the same wording and order for the same faulty document.
struct SchemaCase {
    // Used as the test's name suffix, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    const char *name;
    std::vector<std::string> args;
    // The --sax rows without --noout check one fragment of the event trace, enough to show that
    // events still flow while the schema is being applied.
    Expect out;
    Expect err;
    // 0 when the document validates, 3 when it does not, 5 when the schema cannot be compiled. The
    // sax_repeat_quiet row expects 0 even though its validity messages are printed.
    int status;
    // Controls the working directory and the catalog variable together. Rows are filled by
    // position, so this field and the next stay last; their defaults let the simpler rows end at
    // the status.
    bool realSchemas = false;     // runs in tests/fixtures/xsd-real with its catalog
    // Empty means nothing is checked before the run. The XHTML and POM rows leave it so because
    // their schemas are named relative to the fixture directory.
    std::vector<const char *> needs = {};  // installed files the case reads
};

// An absolute path, so it means the same file whichever working directory the row selects. It
// serves both as the --schema argument and as an entry in the needs list.
const char *const kSaml = "/usr/share/xml/opensaml/saml-schema-assertion-2.0.xsd";
// What the catalog maps the SAML schema's imports to.
const char *const kXmldsig = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd";

// The SAML assertion with six faults, as the tree, the reader and the SAX stream report them.
const std::string samlMessages =
    "saml-assertion-bad.xml:2: element Assertion: Schemas validity error : Element "
    "'{urn:oasis:names:tc:SAML:2.0:assertion}Assertion', attribute 'IssueInstant': '2024-01-21 "
    "19:00:49Z' is not a valid value of the atomic type 'xs:dateTime'.\n"
    "saml-assertion-bad.xml:13: element Reference: Schemas validity error : Element "
    "'{http://www.w3.org/2000/09/xmldsig#}Reference': Missing child element(s). Expected is ( "
    "{http://www.w3.org/2000/09/xmldsig#}DigestValue ).\n"
    "saml-assertion-bad.xml:35: element Condition: Schemas validity error : Element "
    "'{urn:oasis:names:tc:SAML:2.0:assertion}Condition': The type definition is abstract.\n"
    "saml-assertion-bad.xml:37: element Subject: Schemas validity error : Element "
    "'{urn:oasis:names:tc:SAML:2.0:assertion}Subject': This element is not expected. Expected is ( "
    "{urn:oasis:names:tc:SAML:2.0:assertion}Advice, "
    "{urn:oasis:names:tc:SAML:2.0:assertion}Statement, "
    "{urn:oasis:names:tc:SAML:2.0:assertion}AuthnStatement, "
    "{urn:oasis:names:tc:SAML:2.0:assertion}AuthzDecisionStatement, "
    "{urn:oasis:names:tc:SAML:2.0:assertion}AttributeStatement ).\n"
    "saml-assertion-bad.xml:52: element AuthzDecisionStatement: Schemas validity error : Element "
    "'{urn:oasis:names:tc:SAML:2.0:assertion}AuthzDecisionStatement', attribute 'Decision': [facet "
    "'enumeration'] The value 'Allow' is not an element of the set {'Permit', 'Deny', "
    "'Indeterminate'}.\n"
    "saml-assertion-bad.xml:66: element AttributeValue: Schemas validity error : Element "
    "'{urn:oasis:names:tc:SAML:2.0:assertion}AttributeValue': 'forty-two' is not a valid value of "
    "the atomic type 'xs:int'.\n"
    "saml-assertion-bad.xml fails to validate\n";

// The messages stand in the order they are reported, not in line order: 12, 24, 29, 30, 31, then
// 9, then 36. The body message carries the line of its start tag although it comes after faults
// further down. The IDREF message comes last and names no element, since an unknown ID can only be
// established once the whole document has been seen. The list of expected elements is cut after
// twelve names and ends in "...".
const std::string xhtmlMessages =
    "xhtml-page-bad.xml:12: element div: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}div': This element is not expected. Expected is ( "
    "{http://www.w3.org/1999/xhtml}a, {http://www.w3.org/1999/xhtml}br, "
    "{http://www.w3.org/1999/xhtml}span, {http://www.w3.org/1999/xhtml}img, "
    "{http://www.w3.org/1999/xhtml}tt, {http://www.w3.org/1999/xhtml}i, "
    "{http://www.w3.org/1999/xhtml}b, {http://www.w3.org/1999/xhtml}em, "
    "{http://www.w3.org/1999/xhtml}strong, {http://www.w3.org/1999/xhtml}code, "
    "{http://www.w3.org/1999/xhtml}abbr, {http://www.w3.org/1999/xhtml}cite, ... ).\n"
    "xhtml-page-bad.xml:24: element td: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}td', attribute 'colspan': 'one' is not a valid value of the "
    "atomic type 'Number'.\n"
    "xhtml-page-bad.xml:29: element h2: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}h2', attribute 'id': 'changes' is not a valid value of the "
    "atomic type 'xs:ID'.\n"
    "xhtml-page-bad.xml:30: element p: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}p', attribute 'dir': [facet 'enumeration'] The value 'up' is "
    "not an element of the set {'ltr', 'rtl'}.\n"
    "xhtml-page-bad.xml:31: element img: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}img': The attribute 'alt' is required but missing.\n"
    "xhtml-page-bad.xml:9: element body: Schemas validity error : Element "
    "'{http://www.w3.org/1999/xhtml}body': Character content other than whitespace is not allowed "
    "because the content type is 'element-only'.\n"
    "xhtml-page-bad.xml:36: Schemas validity error : IDREF attribute or element value 'e-mail' "
    "references an unknown ID.\n"
    "xhtml-page-bad.xml fails to validate\n";

const std::string badMessages =
    "schema/books_bad.xml:3: element book: Schemas validity error : Element 'book', attribute "
    "'qty': [facet 'maxInclusive'] The value '120' is greater than the maximum value allowed "
    "('100').\n"
    "schema/books_bad.xml:3: element price: Schemas validity error : Element 'price': '12,50' is "
    "not a valid value of the atomic type 'xs:decimal'.\n"
    "schema/books_bad.xml:4: element book: Schemas validity error : Element 'book': Missing child "
    "element(s). Expected is ( author ).\n";

// clang-format off
const std::vector<SchemaCase> cases = {
    {"tree_valid", {"--noout", "--schema", "schema/books.xsd", "schema/books.xml"}, exact(""),
     exact("schema/books.xml validates\n"), 0},
    {"tree_invalid", {"--noout", "--schema", "schema/books.xsd", "schema/books_bad.xml"}, exact(""),
     exact(badMessages + "schema/books_bad.xml fails to validate\n"), 3},
    {"sax_valid", {"--sax", "--schema", "schema/books.xsd", "schema/books.xml"},
     contains("SAX.startElementNs(price, NULL, NULL, 0, 0, 0)\nSAX.characters(12.50, 5)\n"),
     exact("schema/books.xml validates\n"), 0},
    {"sax_invalid", {"--sax", "--schema", "schema/books.xsd", "schema/books_bad.xml"},
     contains("SAX.endDocument()\n"),
     exact(badMessages + "schema/books_bad.xml fails to validate\n"), 3},
    {"sax_repeat_quiet", {"--sax", "--repeat", "--schema", "schema/books.xsd", "schema/books_bad.xml"},
     cli::anything(), contains(badMessages), 0},
    {"unresolved_type", {"--noout", "--schema", "schema/broken.xsd", "schema/books.xml"}, exact(""),
     exact("schema/broken.xsd:3: element element: Schemas parser error : Element "
           "'{http://www.w3.org/2001/XMLSchema}element': The QName value '{}missing' of the "
           "attribute 'type' does not resolve to a(n) type definition (src-resolve).\n"
           "WXS schema schema/broken.xsd failed to compile\n"), 5},
    {"unused_unresolved_type", {"--noout", "--schema", "schema/unused_missing.xsd", "schema/books.xml"}, exact(""),
     exact("schema/unused_missing.xsd:5: element element: Schemas parser warning : Element "
           "'{http://www.w3.org/2001/XMLSchema}element': The QName value '{}missing' of the attribute 'type' "
           "does not resolve to a(n) type definition; what uses it cannot be validated (src-resolve).\n"
           "schema/books.xml validates\n"),
     0},
    {"missing_schema", {"--noout", "--schema", "nothere.xsd", "small.xml"}, exact(""),
     contains("WXS schema nothere.xsd failed to compile\n"), 5},

    // Published schemas whose imports a catalog maps to local copies, and the fixtures' own.
    {"saml_tree", {"--noout", "--schema", kSaml, "saml-assertion-bad.xml"}, exact(""), exact(samlMessages), 3,
     true, {kSaml, kXmldsig}},
    {"saml_reader", {"--stream", "--noout", "--schema", kSaml, "saml-assertion-bad.xml"}, exact(""),
     exact(samlMessages), 3, true, {kSaml, kXmldsig}},
    {"saml_sax", {"--sax", "--schema", kSaml, "saml-assertion-bad.xml"},
     contains("SAX.startElementNs(Signature, ds, 'http://www.w3.org/2000/09/xmldsig#', 0, 0, 0)\n"),
     exact(samlMessages), 3, true, {kSaml, kXmldsig}},
    {"saml_valid", {"--stream", "--noout", "--schema", kSaml, "saml-assertion.xml"}, exact(""),
     exact("saml-assertion.xml validates\n"), 0, true, {kSaml, kXmldsig}},
    {"saml_without_catalog", {"--noout", "--nocatalogs", "--schema", kSaml, "saml-assertion.xml"}, exact(""),
     contains("Failed to load the document "
              "'http://www.w3.org/TR/2002/REC-xmldsig-core-20020212/xmldsig-core-schema.xsd' for inclusion, "
              "import or redefinition; it is skipped.\n"),
     5, true, {kSaml, kXmldsig}},
    {"xhtml_tree", {"--noout", "--schema", "xhtml1-strict-reduced.xsd", "xhtml-page-bad.xml"}, exact(""),
     exact(xhtmlMessages), 3, true},
    {"xhtml_sax", {"--sax", "--noout", "--schema", "xhtml1-strict-reduced.xsd", "xhtml-page-bad.xml"}, exact(""),
     exact(xhtmlMessages), 3, true},
    {"pom_reader", {"--stream", "--noout", "--schema", "pom-4.0.0.xsd", "pom.xml"}, exact(""),
     exact("pom.xml validates\n"), 0, true},
};
// clang-format on

class SchemaCliCase : public testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaCliCase, Runs) {
    const SchemaCase &c = GetParam();
    // The check comes before the run so that a machine lacking the installed schemas reports a
    // skip instead of a failure. GTEST_SKIP returns from the function it stands in, so it has to
    // stay in the test body; moved to a helper, it would leave only the helper and docprobe would
    // still run.
    for (const char *n : c.needs)
        if (!std::filesystem::exists(n)) GTEST_SKIP() << n << " is not installed";
    // The fixtures sit beside the cases directory: a root of /t/cases gives /t/fixtures/xsd-real.
    // This relies on the root having no trailing slash, as parent_path() would then remove just
    // the slash and the result would lie inside the cases directory.
    std::string cwd = c.realSchemas
                          ? (cli::casesRoot().parent_path() / "fixtures" / "xsd-real").string()
                          : cli::dataDir();
    std::vector<cli::EnvVar> env;
    // The catalog name is relative, so it is found only because the working directory chosen above
    // is the fixture directory; change the two together. The saml_without_catalog row gets the
    // variable as well, which leaves --nocatalogs as the reason its import is not mapped.
    if (c.realSchemas) env.push_back({"XML_CATALOG_FILES", "catalog.xml"});
    // The empty string is standard input, which no row needs. For rows without real schemas env is
    // empty, so no variable is passed.
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, cwd, env);
}

INSTANTIATE_TEST_SUITE_P(Table, SchemaCliCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SchemaCase> &info) {
                             // The conversion matters: GoogleTest expects the name generator to
                             // return a std::string, while the field is a plain character pointer.
                             return std::string(info.param.name);
                         });

}  // namespace
