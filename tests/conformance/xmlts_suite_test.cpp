// Runs every W3C XML suite case through the parser and checks the committed expected results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fixtures.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using xmlts::Case;
using xmlts::Outcome;

// Parses one case and judges it by type: "not-wf" must be refused, "valid" and "invalid" must be
// accepted, and other types pass by getting through the parse.
Outcome judge(const Case &c) {
    Outcome o{c.id, c.type, c.suite, false, ""};
    bool wantOutput = c.type == "valid" && !c.output.empty();
    int options = xmlts::optionsFor(c);
    // The canonical form shows replacement text and defaulted attributes.
    if (wantOutput) options |= XML_PARSE_NOENT | XML_PARSE_DTDATTR;

    xmlts::DiagnosticCollector collector;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        o.why = "no parser context";
        return o;
    }
    // receive ignores its first argument and stores into the thread's current collector, which is
    // why the collector is built before the parse and outlives it.
    ctxt->sax->serror = xmlts::DiagnosticCollector::receive;
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, c.file.string().c_str(), nullptr, options);
    bool namespaceAware = c.namespaces != "no";
    // The well-formedness flag counts only when nothing was reported. Otherwise the diagnostics
    // decide, so that a namespace error in a case that is not namespace aware cannot refuse the
    // document through the flag.
    bool refused = xmlts::refuses(collector.diagnostics, namespaceAware) ||
                   (collector.diagnostics.empty() && ctxt->wellFormed == 0);
    std::string firstError;
    for (const xmlts::Diagnostic &d : collector.diagnostics) {
        // Validity errors are passed over because they do not cause a refusal. The text stays
        // empty when the flag alone refused the document.
        if (d.level >= XML_ERR_ERROR && d.domain != XML_FROM_VALID) {
            firstError = "line " + std::to_string(d.line) + ": " + d.message;
            break;
        }
    }
    if (c.type == "not-wf") {
        o.pass = refused;
        if (!o.pass) o.why = "accepted a document that is not well formed";
    } else if (c.type == "valid" || c.type == "invalid") {
        // An invalid document is still well formed, so it has to be accepted just like a valid
        // one.
        o.pass = !refused && doc != nullptr;
        if (!o.pass) o.why = "refused: " + firstError;
        if (o.pass && wantOutput) {
            auto expected = tessel::test::readFile(c.output);
            std::string actual = xmlts::canonicalForm(doc);
            if (!expected) {
                o.pass = false;
                o.why = "missing output file " + c.output.string();
            } else if (*expected != actual) {
                o.pass = false;
                // Both forms are cut to 200 bytes to keep the report readable.
                o.why = "canonical form differs: got [" + actual.substr(0, 200) + "] expected [" +
                        expected->substr(0, 200) + "]";
            }
        }
    } else {
        o.pass = true;  // either outcome is right; surviving it is the test
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return o;
}

// Cases outside the fifth edition are counted but produce no outcome, so they must not appear in
// the expected list, where they would be reported as not run.
TEST(XmlConformance, W3CSuite) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<Outcome> outcomes;
    int skipped = 0;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) {
            skipped++;
            continue;
        }
        outcomes.push_back(judge(c));
    }
    std::printf("%zu cases in the index, %d skipped (not for the fifth edition)\n", cases.size(),
                skipped);
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass)
                std::printf("FAIL %s [%s] %s\n", o.id.c_str(), o.category.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xmlts.txt", "W3C XML conformance suite");
}

}  // namespace
