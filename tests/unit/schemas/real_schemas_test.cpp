// Schemas read from files, each with hand-edited invalid instances and the messages they must get,
// as trees and as SAX streams: one composed with include (chameleon), import and redefine; DocBook
// 5 (Debian's docbook5-xml); W3C XML Signature and Encryption, SAML 2.0 assertions and metadata,
// and SOAP 1.1 (Debian's xmltooling-schemas and opensaml-schemas, their W3C imports mapped by a
// catalog); and the repository's own reduced XHTML 1.0 Strict and Maven POM 4.0.0 schemas, the
// latter also over every POM of the local Maven repository. Installed schemas that are absent skip
// their cases.
#include <gtest/gtest.h>

#include <tessel/catalog.h>
#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks schema files against instance documents: each table row compiles one schema, validates
// one instance as a tree and again as a stream, and compares the return value and the message text
// with what the row lists. A separate test walks a directory of POM files and demands that the two
// ways of validating agree. Compiler and validator both report through one callback into this
// shared string, so it has to be cleared before a run and read or copied before the next.
// validateFile clears it itself, while compileFile leaves that to its caller.
std::string messages;

// Appends rather than assigns, so one run's messages build up in the order they are reported, and
// text that arrives in pieces joins up again before placedMessages splits it at newlines.
// vsnprintf cuts a single call's text at 8191 characters; the buffer is this large because the
// "Expected is" lists with full namespace names run to many hundreds.
void collect(void *, const char *msg, ...) {
    char buf[8192];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    messages += buf;
}

// Resolves against the directory of this source file as the compiler was given it, not the working
// directory, so a build that passes relative source paths has to run the tests from where those
// paths hold.
std::string dataPath(const char *name) {
    return (fs::path(__FILE__).parent_path() / "data" / name).string();
}

// Climbs from tests/unit/schemas to tests, then goes down into fixtures/xsd-real. Moving this
// source file to another depth breaks the path.
std::string fixture(const char *name) {
    return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "xsd-real" /
            name)
        .string();
}

// The collected messages as "line|text", the file and the element name left out.
std::vector<std::string> placedMessages(const std::string &all) {
    // For example, "/d/a.xml:12: element p: Schemas validity error : Element 'p': bad" becomes
    // "12|Element 'p': bad". Dropping the path makes the expected text independent of where the
    // tree is checked out.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < all.size()) {
        size_t end = all.find('\n', i);
        // A last line without a newline still counts. The index then moves past the end and the
        // loop stops, while text that does end in a newline adds no empty entry.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(i, end - i);
        i = end + 1;
        const std::string mark = "Schemas validity error : ";
        size_t m = line.find(mark);
        size_t colon = line.find(".xml:");
        // A line of another shape is kept whole instead of dropped, so an unforeseen message makes
        // the comparison with the expected list fail.
        if (m == std::string::npos || colon == std::string::npos) {
            out.push_back(line);
            continue;
        }
        // The mark ".xml:" is five characters long, so this is the first digit of the line number.
        // In "/d/a.xml:12: ..." the mark starts at 4, the digits at 9, and the next colon at 11
        // gives "12". It only works for instances whose names end in .xml.
        size_t digits = colon + 5;
        size_t stop = line.find(':', digits);
        out.push_back(line.substr(digits, stop - digits) + "|" + line.substr(m + mark.size()));
    }
    return out;
}

// One row of the table: a schema, an instance and the verdict both validation modes must give.
// Rows without further imports leave out the last member and get an empty list.
struct RealCase {
    const char *name;
    // Not owned. It points at a literal or into one of the constant strings defined above the
    // table, which live as long as the program, so copying a row is harmless.
    const char *schema;  // an installed schema, or one of the fixtures
    std::string instance;
    // Compared with the validator's return value, where 0 means valid. In the rows that list every
    // message it equals the length of that list.
    int errors;
    // Kept in the order of reporting, which is not always line order. A missing child is known
    // only when its parent ends, so in the bad signature "9|" for Reference follows "11|" for the
    // Transform inside it, and an unresolved IDREF comes last.
    std::vector<std::string> expected;
    // When true, count, order, line numbers and full text must all match. When false, each entry
    // is searched for as a substring, so it may be only the beginning of a message, as with the
    // DocBook texts that stop after the first expected element.
    bool whole;  // expected is every message ("line|text"), else texts that must appear
    // Checked for existence before compiling, so that a machine with only some of the packages
    // skips the row instead of failing it.
    std::vector<const char *> needs = {};  // other installed schemas it imports
};

const char *const kDocbook = "/usr/share/xml/docbook/schema/xsd/5.0/docbook.xsd";
// The validator writes names as "{namespace}local". This prefix is joined into the DocBook
// messages, which is why those entries begin with a std::string: two character pointers cannot be
// added.
const char *const kDb = "{http://docbook.org/ns/docbook}";
const char *const kSamlAssertion = "/usr/share/xml/opensaml/saml-schema-assertion-2.0.xsd";
const char *const kSamlMetadata = "/usr/share/xml/opensaml/saml-schema-metadata-2.0.xsd";
const char *const kXmldsig = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd";
const char *const kXenc = "/usr/share/xml/xmltooling/xenc-schema.xsd";
const char *const kSoapEnvelope = "/usr/share/xml/xmltooling/soap-envelope.xsd";

// These strings have to stay above the table. Objects at namespace scope in one source file are
// initialized from top to bottom, and the rows take c_str() pointers from them, so a string moved
// below would be read before it is constructed.
const std::string kComposed = dataPath("chameleon_main.xsd");
const std::string kSoapSaml = fixture("soap-saml.xsd");
const std::string kXhtml = fixture("xhtml1-strict-reduced.xsd");
const std::string kPom = fixture("pom-4.0.0.xsd");

// clang-format off
const std::vector<RealCase> cases = {
    {"composed_valid", kComposed.c_str(), dataPath("composed.xml"), 0, {}, false},
    {"composed_invalid", kComposed.c_str(), dataPath("composed_bad.xml"), 3,
     {"Element '{urn:m}k': This element is not expected. Expected is ( k ).",
      "Element '{urn:o}stamp': 'yesterday' is not a valid value of the atomic type 'xs:dateTime'.",
      "Element '{urn:m}note', attribute 'lang': 'en!' is not a valid value of the atomic type 'xs:language'."},
     false},
    {"docbook_valid", kDocbook, dataPath("docbook_article.xml"), 0, {}, false},
    {"docbook_invalid", kDocbook, dataPath("docbook_article_bad.xml"), 3,
     {std::string("Element '") + kDb + "bogus': This element is not expected. Expected is ( " + kDb + "title",
      std::string("Element '") + kDb + "itemizedlist': Missing child element(s). Expected is one of ( " + kDb +
          "title",
      "IDREF attribute or element value 'nowhere' references an unknown ID."},
     false},
    {"saml_assertion_valid", kSamlAssertion, fixture("saml-assertion.xml"), 0, {}, true, {kXmldsig, kXenc}},
    {"saml_assertion_invalid", kSamlAssertion, fixture("saml-assertion-bad.xml"), 6,
     {"2|Element '{urn:oasis:names:tc:SAML:2.0:assertion}Assertion', attribute 'IssueInstant': '2024-01-21 19:00:49Z' is not a valid value of the atomic type 'xs:dateTime'.",
      "13|Element '{http://www.w3.org/2000/09/xmldsig#}Reference': Missing child element(s). Expected is ( {http://www.w3.org/2000/09/xmldsig#}DigestValue ).",
      "35|Element '{urn:oasis:names:tc:SAML:2.0:assertion}Condition': The type definition is abstract.",
      "37|Element '{urn:oasis:names:tc:SAML:2.0:assertion}Subject': This element is not expected. Expected is ( {urn:oasis:names:tc:SAML:2.0:assertion}Advice, {urn:oasis:names:tc:SAML:2.0:assertion}Statement, {urn:oasis:names:tc:SAML:2.0:assertion}AuthnStatement, {urn:oasis:names:tc:SAML:2.0:assertion}AuthzDecisionStatement, {urn:oasis:names:tc:SAML:2.0:assertion}AttributeStatement ).",
      "52|Element '{urn:oasis:names:tc:SAML:2.0:assertion}AuthzDecisionStatement', attribute 'Decision': [facet 'enumeration'] The value 'Allow' is not an element of the set {'Permit', 'Deny', 'Indeterminate'}.",
      "66|Element '{urn:oasis:names:tc:SAML:2.0:assertion}AttributeValue': 'forty-two' is not a valid value of the atomic type 'xs:int'."},
     true, {kXmldsig, kXenc}},
    {"saml_metadata_valid", kSamlMetadata, fixture("saml-metadata.xml"), 0, {}, true, {kXmldsig, kXenc}},
    {"saml_metadata_invalid", kSamlMetadata, fixture("saml-metadata-bad.xml"), 6,
     {"18|Element '{urn:oasis:names:tc:SAML:2.0:metadata}KeyDescriptor', attribute 'use': [facet 'enumeration'] The value 'both' is not an element of the set {'encryption', 'signing'}.",
      "32|Element '{urn:oasis:names:tc:SAML:2.0:metadata}ArtifactResolutionService', attribute 'index': '-1' is not a valid value of the atomic type 'xs:unsignedShort'.",
      "39|Element '{urn:oasis:names:tc:SAML:2.0:assertion}Attribute': This element is not expected. Expected is ( {urn:oasis:names:tc:SAML:2.0:metadata}NameIDFormat, {urn:oasis:names:tc:SAML:2.0:metadata}SingleSignOnService ).",
      "43|Element '{urn:oasis:names:tc:SAML:2.0:metadata}OrganizationName': The attribute '{http://www.w3.org/XML/1998/namespace}lang' is required but missing.",
      "48|Element '{urn:oasis:names:tc:SAML:2.0:metadata}ContactPerson', attribute 'contactType': [facet 'enumeration'] The value 'sales' is not an element of the set {'technical', 'support', 'administrative', 'billing', 'other'}.",
      "54|Element '{urn:oasis:names:tc:SAML:2.0:metadata}EntityDescriptor', attribute 'ID': 'idp-example-org' is not a valid value of the atomic type 'xs:ID'."},
     true, {kXmldsig, kXenc}},
    {"xmldsig_signature_valid", kXmldsig, fixture("signature.xml"), 0, {}, true},
    {"xmldsig_signature_invalid", kXmldsig, fixture("signature-bad.xml"), 5,
     {"7|Element '{http://www.w3.org/2000/09/xmldsig#}HMACOutputLength': 'sixty' is not a valid value of the atomic type 'HMACOutputLengthType'.",
      "11|Element '{http://www.w3.org/2000/09/xmldsig#}Transform': The attribute 'Algorithm' is required but missing.",
      "9|Element '{http://www.w3.org/2000/09/xmldsig#}Reference': Missing child element(s). Expected is ( {http://www.w3.org/2000/09/xmldsig#}DigestValue ).",
      "30|Element '{http://www.w3.org/2000/09/xmldsig#}G': This element is not expected. Expected is ( {http://www.w3.org/2000/09/xmldsig#}Q ).",
      "43|Element '{http://www.w3.org/2000/09/xmldsig#}Object', attribute 'Id': 'invoice' is not a valid value of the atomic type 'xs:ID'."},
     true},
    {"xenc_encrypted_data_valid", kXenc, fixture("encrypted.xml"), 0, {}, true},
    {"xenc_encrypted_data_invalid", kXenc, fixture("encrypted-bad.xml"), 4,
     {"7|Element '{http://www.w3.org/2001/04/xmlenc#}KeySize': 'large' is not a valid value of the atomic type 'KeySizeType'.",
      "11|Element '{http://www.w3.org/2001/04/xmlenc#}EncryptionMethod': The attribute 'Algorithm' is required but missing.",
      "18|Element '{http://www.w3.org/2001/04/xmlenc#}ReferenceList': This element is not expected. Expected is ( {http://www.w3.org/2001/04/xmlenc#}CipherData ).",
      "29|Element '{http://www.w3.org/2001/04/xmlenc#}CipherReference': This element is not expected."},
     true},
    {"soap_artifact_resolve_valid", kSoapSaml.c_str(), fixture("soap-artifact-resolve.xml"), 0, {}, true, {kSoapEnvelope, kSamlAssertion}},
    {"soap_artifact_resolve_invalid", kSoapSaml.c_str(), fixture("soap-artifact-resolve-bad.xml"), 3,
     {"4|Element '{http://www.w3.org/2005/08/addressing}MessageID', attribute '{http://schemas.xmlsoap.org/soap/envelope/}mustUnderstand': [facet 'pattern'] The value 'true' is not accepted by the pattern '0|1'.",
      "8|Element '{urn:oasis:names:tc:SAML:2.0:protocol}ArtifactResolve': The attribute 'Version' is required but missing.",
      "8|Element '{urn:oasis:names:tc:SAML:2.0:protocol}ArtifactResolve': Missing child element(s). Expected is one of ( {http://www.w3.org/2000/09/xmldsig#}Signature, {urn:oasis:names:tc:SAML:2.0:protocol}Extensions, {urn:oasis:names:tc:SAML:2.0:protocol}Artifact )."},
     true, {kSoapEnvelope, kSamlAssertion}},
    {"xhtml_page_valid", kXhtml.c_str(), fixture("xhtml-page.xml"), 0, {}, true},
    {"xhtml_page_invalid", kXhtml.c_str(), fixture("xhtml-page-bad.xml"), 7,
     {"12|Element '{http://www.w3.org/1999/xhtml}div': This element is not expected. Expected is ( {http://www.w3.org/1999/xhtml}a, {http://www.w3.org/1999/xhtml}br, {http://www.w3.org/1999/xhtml}span, {http://www.w3.org/1999/xhtml}img, {http://www.w3.org/1999/xhtml}tt, {http://www.w3.org/1999/xhtml}i, {http://www.w3.org/1999/xhtml}b, {http://www.w3.org/1999/xhtml}em, {http://www.w3.org/1999/xhtml}strong, {http://www.w3.org/1999/xhtml}code, {http://www.w3.org/1999/xhtml}abbr, {http://www.w3.org/1999/xhtml}cite, ... ).",
      "24|Element '{http://www.w3.org/1999/xhtml}td', attribute 'colspan': 'one' is not a valid value of the atomic type 'Number'.",
      "29|Element '{http://www.w3.org/1999/xhtml}h2', attribute 'id': 'changes' is not a valid value of the atomic type 'xs:ID'.",
      "30|Element '{http://www.w3.org/1999/xhtml}p', attribute 'dir': [facet 'enumeration'] The value 'up' is not an element of the set {'ltr', 'rtl'}.",
      "31|Element '{http://www.w3.org/1999/xhtml}img': The attribute 'alt' is required but missing.",
      "9|Element '{http://www.w3.org/1999/xhtml}body': Character content other than whitespace is not allowed because the content type is 'element-only'.",
      "36|IDREF attribute or element value 'e-mail' references an unknown ID."},
     true},
    {"maven_pom_valid", kPom.c_str(), fixture("pom.xml"), 0, {}, true},
    {"maven_pom_invalid", kPom.c_str(), fixture("pom-bad.xml"), 6,
     {"5|Element '{http://maven.apache.org/POM/4.0.0}modelVersion': [facet 'enumeration'] The value '4.1.0' is not an element of the set {'4.0.0'}.",
      "15|Element '{http://maven.apache.org/POM/4.0.0}artifactId': This element is not expected. Expected is ( {http://maven.apache.org/POM/4.0.0}groupId, {http://maven.apache.org/POM/4.0.0}name, {http://maven.apache.org/POM/4.0.0}description, {http://maven.apache.org/POM/4.0.0}url, {http://maven.apache.org/POM/4.0.0}inceptionYear, {http://maven.apache.org/POM/4.0.0}organization, {http://maven.apache.org/POM/4.0.0}licenses, {http://maven.apache.org/POM/4.0.0}developers, {http://maven.apache.org/POM/4.0.0}contributors, {http://maven.apache.org/POM/4.0.0}mailingLists, {http://maven.apache.org/POM/4.0.0}prerequisites, {http://maven.apache.org/POM/4.0.0}modules, ... ).",
      "31|Element '{http://maven.apache.org/POM/4.0.0}dependancyManagement': This element is not expected. Expected is ( {http://maven.apache.org/POM/4.0.0}groupId, {http://maven.apache.org/POM/4.0.0}inceptionYear, {http://maven.apache.org/POM/4.0.0}organization, {http://maven.apache.org/POM/4.0.0}developers, {http://maven.apache.org/POM/4.0.0}contributors, {http://maven.apache.org/POM/4.0.0}mailingLists, {http://maven.apache.org/POM/4.0.0}prerequisites, {http://maven.apache.org/POM/4.0.0}modules, {http://maven.apache.org/POM/4.0.0}scm, {http://maven.apache.org/POM/4.0.0}issueManagement, {http://maven.apache.org/POM/4.0.0}ciManagement, {http://maven.apache.org/POM/4.0.0}distributionManagement, ... ).",
      "43|Element '{http://maven.apache.org/POM/4.0.0}dependency': Missing child element(s). Expected is one of ( {http://maven.apache.org/POM/4.0.0}artifactId, {http://maven.apache.org/POM/4.0.0}version, {http://maven.apache.org/POM/4.0.0}type, {http://maven.apache.org/POM/4.0.0}classifier, {http://maven.apache.org/POM/4.0.0}scope, {http://maven.apache.org/POM/4.0.0}systemPath, {http://maven.apache.org/POM/4.0.0}optional, {http://maven.apache.org/POM/4.0.0}exclusions ).",
      "61|Element '{http://maven.apache.org/POM/4.0.0}scope': [facet 'enumeration'] The value 'testing' is not an element of the set {'compile', 'provided', 'runtime', 'test', 'system', 'import'}.",
      "62|Element '{http://maven.apache.org/POM/4.0.0}optional': 'yes' is not a valid value of the union type 'Flag'."},
     true},
};
// clang-format on

// The W3C locations SAML and XML Encryption import from, mapped to the installed copies (each
// case, since the library's cleanup between tests frees the default catalog).
bool loadFixtureCatalog() {
    return xmlLoadCatalog(fixture("catalog.xml").c_str()) == 0;
}

// Returns null when the schema does not compile, with the reasons appended to the shared messages.
// The parser context can go before the schema is used; the caller owns the result and releases it
// with xmlSchemaFree.
xmlSchemaPtr compileFile(const char *path) {
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(path);
    xmlSchemaSetParserErrors(pc, collect, collect, nullptr);
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    return s;
}

// Validates path as a tree (stream false) or a SAX stream, collecting the messages.
int validateFile(xmlSchemaPtr s, const std::string &path, bool stream) {
    // Each call starts afresh, so a caller that wants to compare two runs copies the messages
    // between them.
    messages.clear();
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, collect, collect, nullptr);
    // A stream is read from a bare input buffer, which carries no document name. Setting the name
    // here puts the path into the messages, where placedMessages looks for ".xml:".
    xmlSchemaValidateSetFilename(v, path.c_str());
    // Stays -1 when the instance cannot be read as a tree. No row expects a negative value and the
    // sweep requires at least 0, so an unreadable file shows up as a failure rather than as a
    // verdict.
    int r = -1;
    if (stream) {
        // The validator takes over the input buffer, so it is not freed here.
        r = xmlSchemaValidateStream(
            v, xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE),
            XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    } else if (xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {
        r = xmlSchemaValidateDoc(v, doc);
        // The tree must outlive the validation but not the messages, since collect has already
        // formatted them into its own string.
        xmlFreeDoc(doc);
    }
    xmlSchemaFreeValidCtxt(v);
    return r;
}

class RealSchema : public testing::TestWithParam<RealCase> {};

// Compiles once and validates twice with the same schema, so the stream run also shows that the
// tree run left the schema usable.
TEST_P(RealSchema, ValidatesAsPublished) {
    const RealCase &c = GetParam();
    if (!fs::exists(c.schema)) GTEST_SKIP() << c.schema << " is not installed";
    for (const char *n : c.needs)
        if (!fs::exists(n)) GTEST_SKIP() << n << " is not installed";
    // Must come before compiling, because the imports are resolved while the schema is parsed.
    ASSERT_TRUE(loadFixtureCatalog());
    messages.clear();
    xmlSchemaPtr s = compileFile(c.schema);
    ASSERT_NE(s, nullptr) << messages;
    // A schema can compile and still draw complaints. Checking here keeps them apart from
    // validation messages, since validateFile clears the string next.
    EXPECT_EQ(messages, "") << "compiling";
    for (bool stream : {false, true}) {
        int r = validateFile(s, c.instance, stream);
        EXPECT_EQ(r, c.errors) << (stream ? "stream: " : "tree: ") << messages;
        // A valid row with this flag set has an empty list, so it must produce no message at all.
        if (c.whole)
            EXPECT_EQ(placedMessages(messages), c.expected) << (stream ? "stream" : "tree");
        else
            for (const std::string &m : c.expected)
                EXPECT_NE(messages.find(m), std::string::npos) << m << "\n" << messages;
    }
    xmlSchemaFree(s);
}

// The row name becomes part of the test name, so names have to be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installed, RealSchema, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every POM of the local Maven repository (Debian's maven-repo, not in CI) that uses the POM 4.0.0
// namespace, against the reduced fixture schema: the schema does not describe all that real POMs
// may hold, so what is asserted is that every one gets a verdict (no internal error), the same
// verdict and messages from the tree and the stream, and the same again on a second run.
TEST(RealSchemaSweep, LocalMavenRepository) {
    const fs::path repo = "/usr/share/maven-repo";
    if (!fs::is_directory(repo)) GTEST_SKIP() << repo << " is not there";
    messages.clear();
    xmlSchemaPtr s = compileFile(kPom.c_str());
    ASSERT_NE(s, nullptr) << messages;
    int poms = 0, valid = 0;
    for (const auto &e :
         fs::recursive_directory_iterator(repo, fs::directory_options::skip_permission_denied)) {
        // Only the last suffix counts: "junit-4.12.pom" has the extension ".pom", although the
        // name holds another dot.
        if (!e.is_regular_file() || e.path().extension() != ".pom") continue;
        std::ifstream in(e.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A plain text search is enough to pick the files, with no need to parse them first. Files
        // that never mention the namespace are left out of the count as well.
        if (text.find("http://maven.apache.org/POM/4.0.0") == std::string::npos) continue;
        ++poms;
        std::string path = e.path().string();
        int tree = validateFile(s, path, false);
        // Copied because the stream run on the next line clears the shared string.
        std::string treeMessages = messages;
        int stream = validateFile(s, path, true);
        EXPECT_GE(tree, 0) << path << "\n" << treeMessages;
        EXPECT_EQ(stream, tree) << path;
        // Compares the raw text, including path and element name, which is stricter than the table
        // test. placedMessages would not help here, as these paths end in .pom.
        EXPECT_EQ(messages, treeMessages) << path;
        // Comes after the message comparison because it overwrites the messages. A different
        // result would mean that an earlier validation had changed the compiled schema.
        EXPECT_EQ(validateFile(s, path, false), tree) << path << ": a second run differs";
        if (tree == 0) ++valid;
    }
    xmlSchemaFree(s);
    // The number of valid files is printed for information only. It depends on what is installed,
    // so nothing is asserted about it.
    std::printf("POM 4.0.0 files: %d, valid against the fixture schema: %d\n", poms, valid);
    // Without this, a directory holding no matching file would let the test pass without having
    // validated anything.
    EXPECT_GT(poms, 0);
}

}  // namespace
