// Allocation-failure sweeps over schema compilation, tree validation and stream validation.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <fstream>
#include <string>
#include <utility>

#include "fault.h"

namespace {

// Hands small schema jobs to an allocation-fault sweep: compiling, validating a tree, validating a
// stream, compiling across several files, and handling unresolved components. Each job is a
// callable that builds everything from scratch, returns true only if the whole job succeeded, and
// releases what it made on the failing paths too, because any step may be refused memory. The
// documents used are valid, so a false result is not the document's doing. This callback swallows
// the messages that the forced failures would otherwise print.
void quiet(void *, const char *, ...) {}

// Includes a key as well as types and a required attribute, so the sweep also reaches the
// allocations for selectors, fields and the table of key values.
const std::string kSchema =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='p' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='n' type='xs:int' use='required'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='p'/><xs:field xpath='@n'/></xs:key></xs:element>"
    "</xs:schema>";
// The two key values, 1 and 2, differ. A repeated value would violate the key and make the
// document invalid even with no allocation refused.
const std::string kDoc = "<r><p n='1'/><p n='2'/></r>";

// Null stands for either failure, creating the parser context or parsing the schema. The context
// is released in both outcomes of the parse.
xmlSchemaPtr compileQuietly() {
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(kSchema.data(), static_cast<int>(kSchema.size()));
    if (pc == nullptr) return nullptr;
    xmlSchemaSetParserErrors(pc, quiet, quiet, nullptr);
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    return s;
}

TEST(SchemaFaults, CompileValidateAndStreamFailCleanly) {
    tessel::test::sweepAllocationFaults("schema compile", [] {
        xmlSchemaPtr s = compileQuietly();
        bool ok = s != nullptr;
        xmlSchemaFree(s);
        return ok;
    });
    tessel::test::sweepAllocationFaults("schema tree validation", [] {
        xmlSchemaPtr s = compileQuietly();
        xmlDocPtr d = xmlReadMemory(kDoc.data(), static_cast<int>(kDoc.size()), "d.xml", nullptr, 0);
        xmlSchemaValidCtxtPtr v = s != nullptr ? xmlSchemaNewValidCtxt(s) : nullptr;
        if (v != nullptr) xmlSchemaSetValidErrors(v, quiet, quiet, nullptr);
        // Only 0 counts as success, so a validity error and an internal error both make the job
        // false. There is no early return: when one object is missing, the others still reach the
        // releases below.
        bool ok = v != nullptr && d != nullptr && xmlSchemaValidateDoc(v, d) == 0;
        // The validation context refers to the schema, so it is released first.
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(d);
        xmlSchemaFree(s);
        return ok;
    });
    tessel::test::sweepAllocationFaults("schema stream validation", [] {
        xmlSchemaPtr s = compileQuietly();
        xmlSchemaValidCtxtPtr v = s != nullptr ? xmlSchemaNewValidCtxt(s) : nullptr;
        bool ok = false;
        if (v != nullptr) {
            xmlSchemaSetValidErrors(v, quiet, quiet, nullptr);
            // Created only once a validation context exists, because the stream validator is what
            // takes over the buffer. Made earlier, it would need a release of its own.
            xmlParserInputBufferPtr in =
                xmlParserInputBufferCreateMem(kDoc.data(), static_cast<int>(kDoc.size()), XML_CHAR_ENCODING_NONE);
            ok = in != nullptr && xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr) == 0;
        }
        xmlSchemaFreeValidCtxt(v);
        xmlSchemaFree(s);
        return ok;
    });
}

// A schema that includes and imports documents beside it: a refusal while
// finding or reading them is out of memory, never a missing document.
TEST(SchemaFaults, CompileAcrossFiles) {
    const std::string dir = ::testing::TempDir();
    // The main schema refers to p, which has no namespace and comes from the included file, and to
    // o:q from the imported one. The locations are bare file names, so all three files must lie in
    // the same directory.
    const std::pair<const char *, const char *> files[] = {
        {"xsd_fault_main.xsd",
         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:o='urn:o'>"
         "<xs:include schemaLocation='xsd_fault_part.xsd'/>"
         "<xs:import namespace='urn:o' schemaLocation='xsd_fault_other.xsd'/>"
         "<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='p'/>"
         "<xs:element ref='o:q'/></xs:sequence></xs:complexType></xs:element></xs:schema>"},
        {"xsd_fault_part.xsd",
         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='p'/>"
         "</xs:schema>"},
        {"xsd_fault_other.xsd",
         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:o'>"
         "<xs:element name='q'/></xs:schema>"},
    };
    for (const auto &[name, text] : files) {
        // The stream closes at the end of each round, so the files are complete before anything
        // compiles them, and writing them stays outside the sweep.
        std::ofstream out(dir + name, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << name;
    }
    const std::string main = dir + "xsd_fault_main.xsd";
    auto compile = [&main] {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(main.c_str());
        if (pc == nullptr) return false;
        xmlSchemaSetParserErrors(pc, quiet, quiet, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(pc);
        xmlSchemaFreeParserCtxt(pc);
        bool ok = s != nullptr;
        xmlSchemaFree(s);
        return ok;
    };
    // One run without faults shows that the files are found and compile, so a later failure can be
    // put down to a refused allocation.
    ASSERT_TRUE(compile());
    tessel::test::sweepAllocationFaults("schema across files", compile);
}

}  // namespace

namespace {

// Missing components kept for later, and a content model whose counts split
// more than one way: a refusal anywhere is out of memory, never invalidity.
TEST(SchemaFaults, MissingComponentsAndSplits) {
    // Neither the type "absent" nor the head "nohead" is declared, but the document uses neither
    // element, so compiling and validating are still expected to succeed.
    const std::string schema =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='unused' type='absent'/><xs:element name='head2' "
        "substitutionGroup='nohead'/>"
        "<xs:element name='r'><xs:complexType><xs:sequence minOccurs='2' maxOccurs='2'>"
        "<xs:element name='a' maxOccurs='2'/><xs:element name='b' minOccurs='0'/>"
        "</xs:sequence></xs:complexType></xs:element></xs:schema>";
    // The second a can either continue the first group or start the second. Only (a a b)(a) fits
    // exactly two groups; reading it as (a)(a b) leaves the last a over, so the validator has to
    // keep both readings open.
    const std::string doc = "<r><a/><a/><b/><a/></r>";
    tessel::test::sweepAllocationFaults("schema with missing components", [&] {
        xmlSchemaParserCtxtPtr pc =
            xmlSchemaNewMemParserCtxt(schema.data(), static_cast<int>(schema.size()));
        if (pc == nullptr) return false;
        xmlSchemaSetParserErrors(pc, quiet, quiet, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(pc);
        xmlSchemaFreeParserCtxt(pc);
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "d.xml", nullptr, 0);
        xmlSchemaValidCtxtPtr v = s != nullptr ? xmlSchemaNewValidCtxt(s) : nullptr;
        if (v != nullptr) xmlSchemaSetValidErrors(v, quiet, quiet, nullptr);
        bool ok = v != nullptr && d != nullptr && xmlSchemaValidateDoc(v, d) == 0;
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(d);
        xmlSchemaFree(s);
        return ok;
    });
}

}  // namespace
