// RELAX NG under refused allocations: compiling and validating fail cleanly at every
// allocation, leak nothing, and succeed once memory is there.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#include <fstream>
#include <string>
#include <utility>

#include "fault.h"

namespace {

// Small, but it brings together a datatype, a value beside text, an interleave, a name class with
// an exception and a reference, so that the sweep meets the allocations of each of them.
const std::string kSchema =
    "<grammar xmlns='http://relaxng.org/ns/structure/1.0' "
    "datatypeLibrary='http://www.w3.org/2001/XMLSchema-datatypes'>"
    "<start><element name='r'><interleave><attribute name='n'><data type='int'/></attribute>"
    "<zeroOrMore><element name='i'><choice><value>a</value><text/></choice></element>"
    "</zeroOrMore></interleave><optional><ref name='x'/></optional></element></start>"
    "<define name='x'><element><anyName><except><name>r</name></except></anyName><empty/>"
    "</element></define></grammar>";
// Valid against kSchema: n is an int, the first i matches the value or the text branch, the second
// i only the text branch, and q is accepted by x because its name is not r and it is empty. A run
// with enough memory must therefore end in 0.
const std::string kDoc = "<r n='3'><i>a</i><i>b</i><q/></r>";

// Discards reports, as the sweep provokes errors on purpose.
void quiet(void *, xmlErrorPtr) {}

// Returns null both when the context cannot be created and when the compile fails, so callers have
// one failure to test. The parser context is freed on either outcome of the parse, and the caller
// owns the schema.
xmlRelaxNGPtr compileQuiet() {
    xmlRelaxNGParserCtxtPtr pc =
        xmlRelaxNGNewMemParserCtxt(kSchema.data(), static_cast<int>(kSchema.size()));
    if (pc == nullptr) return nullptr;
    xmlRelaxNGSetParserStructuredErrors(pc, quiet, nullptr);
    xmlRelaxNGPtr s = xmlRelaxNGParse(pc);
    xmlRelaxNGFreeParserCtxt(pc);
    return s;
}

// The element events of a tree; false when any step reported an internal error.
bool pushTree(xmlRelaxNGValidCtxtPtr v, xmlDocPtr doc, xmlNodePtr n) {
    // Only negative results stop the walk. A positive one is let through, and the verdict is left
    // to xmlRelaxNGValidateStreamEnd. Stopping early leaves elements open in the context, which
    // the caller then has to free.
    if (xmlRelaxNGValidatePushElement(v, doc, n) < 0) return false;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && !pushTree(v, doc, c)) return false;
        if (c->type == XML_TEXT_NODE &&
            xmlRelaxNGValidatePushCData(v, c->content, xmlStrlen(c->content)) < 0)
            return false;
    }
    return xmlRelaxNGValidatePopElement(v, doc, n) >= 0;
}

TEST(RelaxNGFaults, CompileAndValidate) {
    // xmlReadMemory is called without a handler of its own, so its reports are silenced through
    // the global one. It is reset at the end so that later tests do not inherit it.
    xmlSetStructuredErrorFunc(nullptr, quiet);
    // Each body builds all it needs, frees all it obtained on failing paths too, and returns true
    // only for complete success. That lets it be run repeatedly without one run affecting the
    // next.
    const tessel::test::FaultCase cases[] = {
        {"compile",
         [] {
             xmlRelaxNGPtr s = compileQuiet();
             bool ok = s != nullptr;
             xmlRelaxNGFree(s);
             return ok;
         }},
        {"validate",
         [] {
             xmlRelaxNGPtr s = compileQuiet();
             if (s == nullptr) return false;
             xmlDocPtr d =
                 xmlReadMemory(kDoc.data(), static_cast<int>(kDoc.size()), "d.xml", nullptr, 0);
             // With no document there is no context either, and the release calls below then
             // receive null pointers. This keeps a single exit for all outcomes after the compile.
             xmlRelaxNGValidCtxtPtr v = d != nullptr ? xmlRelaxNGNewValidCtxt(s) : nullptr;
             if (v != nullptr) xmlRelaxNGSetValidStructuredErrors(v, quiet, nullptr);
             bool ok = v != nullptr && xmlRelaxNGValidateDoc(v, d) == 0;
             xmlRelaxNGFreeValidCtxt(v);
             xmlFreeDoc(d);
             xmlRelaxNGFree(s);
             return ok;
         }},
        {"stream",
         [] {
             xmlRelaxNGPtr s = compileQuiet();
             if (s == nullptr) return false;
             xmlDocPtr d =
                 xmlReadMemory(kDoc.data(), static_cast<int>(kDoc.size()), "d.xml", nullptr, 0);
             xmlRelaxNGValidCtxtPtr v = d != nullptr ? xmlRelaxNGNewValidCtxt(s) : nullptr;
             if (v != nullptr) xmlRelaxNGSetValidStructuredErrors(v, quiet, nullptr);
             bool ok = v != nullptr && pushTree(v, d, xmlDocGetRootElement(d));
             // The call stands before `&& ok` so that the stream is ended even when pushTree gave
             // up half way. With the operands swapped, a failed push would skip it and that path
             // would go untested.
             ok = v != nullptr && xmlRelaxNGValidateStreamEnd(v) == 0 && ok;
             xmlRelaxNGFreeValidCtxt(v);
             xmlFreeDoc(d);
             xmlRelaxNGFree(s);
             return ok;
         }},
    };
    for (const auto &c : cases) tessel::test::sweepAllocationFaults(c);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// Files a schema reaches by include and externalRef, resolved against its
// own location: a refusal on the way is out of memory, never a missing file.
TEST(RelaxNGFaults, CompileAcrossFiles) {
    // The names are appended directly, which relies on TempDir ending in a separator. All three
    // files share the directory because the hrefs are relative to the schema that holds them.
    const std::string dir = ::testing::TempDir();
    // The main schema includes the part and replaces its b. In the part alone, a would be empty;
    // with the override, b is the leaf's pattern, so the compiled schema accepts an a holding a c
    // with text. One compile thus opens all three files.
    const std::pair<const char *, const char *> files[] = {
        {"rng_fault_main.rng",
         "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><include href='rng_fault_part.rng'>"
         "<define name='b'><externalRef href='rng_fault_leaf.rng'/></define></include></grammar>"},
        {"rng_fault_part.rng",
         "<grammar xmlns='http://relaxng.org/ns/structure/1.0'><start><element name='a'>"
         "<ref name='b'/></element></start><define name='b'><empty/></define></grammar>"},
        {"rng_fault_leaf.rng",
         "<element name='c' xmlns='http://relaxng.org/ns/structure/1.0'><text/></element>"},
    };
    // Written before the sweep starts, so the attempts only read them.
    for (const auto &[name, text] : files) {
        std::ofstream out(dir + name, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << name;
    }
    const std::string main = dir + "rng_fault_main.rng";
    xmlSetStructuredErrorFunc(nullptr, quiet);
    tessel::test::sweepAllocationFaults("compile across files", [&main] {
        xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(main.c_str());
        // A refused context counts as a failed attempt, just like a parse that yields no schema.
        if (pc == nullptr) return false;
        xmlRelaxNGSetParserStructuredErrors(pc, quiet, nullptr);
        xmlRelaxNGPtr s = xmlRelaxNGParse(pc);
        xmlRelaxNGFreeParserCtxt(pc);
        bool ok = s != nullptr;
        xmlRelaxNGFree(s);
        return ok;
    });
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
