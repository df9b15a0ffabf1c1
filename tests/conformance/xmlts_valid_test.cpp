// Runs the W3C XML suite with validation on: valid cases must validate,
// invalid cases must be reported invalid, and no case may crash.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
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

// Parses each selected W3C case with DTD validation on and turns the parser's verdict into one
// Outcome. A Messages object hangs on the validation context as user data, so that the first
// validity message can explain a failure, while structured diagnostics are searched after the
// parse. The test filters the index by edition and case type, judges what remains and passes the
// whole list to the shared report.
struct Messages {
    std::string first;
};

// ctx must be the Messages stored in vctxt.userData. A message longer than 1023 characters is cut
// to fit the buffer.
void collectValidity(void *ctx, const char *msg, ...) {
    auto *m = static_cast<Messages *>(ctx);
    // Later messages are often consequences of the first, so only that one is kept.
    if (!m->first.empty()) return;
    char buf[1024];
    va_list ap;
    va_start(ap, msg);
    vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    m->first = buf;
}

Outcome judgeValidity(const Case &c) {
    Outcome o{c.id, c.type, c.suite, false, ""};
    // A validating processor reads the external subset and parameter
    // entities whatever the case says about them.
    int options = xmlts::optionsFor(c) | XML_PARSE_DTDVALID | XML_PARSE_DTDLOAD;
    xmlts::DiagnosticCollector collector;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        o.why = "no parser context";
        return o;
    }
    Messages validity;
    ctxt->sax->serror = xmlts::DiagnosticCollector::receive;
    ctxt->vctxt.userData = &validity;
    ctxt->vctxt.error = collectValidity;
    ctxt->vctxt.warning = nullptr;
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, c.file.string().c_str(), nullptr, options);
    const bool wellFormed = doc != nullptr && ctxt->wellFormed;
    // Invalidity can show in two ways: the context's valid flag is zero, or the collector holds a
    // validity diagnostic of at least error level. Either one is enough, and warnings do not
    // count.
    bool validityErrors = ctxt->valid == 0;
    for (const xmlts::Diagnostic &d : collector.diagnostics)
        if (d.domain == XML_FROM_VALID && d.level >= XML_ERR_ERROR) {
            validityErrors = true;
            if (validity.first.empty()) validity.first = d.message;
        }
    // Both types demand a well-formed document, so an invalid case that fails to parse is a
    // failure and not a pass.
    if (c.type == "valid") {
        o.pass = wellFormed && !validityErrors;
        if (!o.pass) o.why = wellFormed ? "reported invalid: " + validity.first : "not well formed";
    } else if (c.type == "invalid") {
        o.pass = wellFormed && validityErrors;
        if (!o.pass) o.why = wellFormed ? "not reported invalid" : "not well formed";
    } else {
        o.pass = true;  // not-wf and error cases: surviving them is the test here
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return o;
}

TEST(XmlConformance, W3CSuiteValidating) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<Outcome> outcomes;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) continue;
        // A case of any other type produces no outcome at all.
        if (c.type != "valid" && c.type != "invalid" && c.type != "error") continue;
        outcomes.push_back(judgeValidity(c));
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass)
                std::printf("FAIL %s [%s] %s\n", o.id.c_str(), o.category.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xmlts_valid.txt", "W3C XML conformance suite, validating");
}

}  // namespace
