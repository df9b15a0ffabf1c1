// The streaming reader against the tree over the W3C XML suite: the node-by-node trace of a
// file equals the walk of its tree (entities substituted and not), and reading with validation
// gives the tree parse's verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlreader.h>

#include "fixtures.h"
#include "reader_support.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using xmlts::Case;
using xmlts::Outcome;

// Null when the tree parse refuses the document.
xmlDocPtr parseTree(const Case &c, int options, bool *valid) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, c.file.string().c_str(), nullptr, options);
    // A returned document does not prove the input was accepted, since recovery can produce a tree
    // from broken input. The wellFormed flag decides, and a refused tree is freed here.
    if (doc != nullptr && !ctxt->wellFormed) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    // The verdict lives in the context, so it is taken before that is freed. A refused document
    // counts as not valid.
    if (valid != nullptr) *valid = ctxt->valid != 0 && doc != nullptr;
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// The trace comparison for one case and one setting; false with why when
// the case does not apply (the tree parse refuses it).
bool compareTraces(const Case &c, int options, const std::string &suffix, Outcome &o) {
    xmlts::DiagnosticCollector quiet;
    xmlDocPtr doc = parseTree(c, options, nullptr);
    if (doc == nullptr) return false;
    o = Outcome{c.id + suffix, c.type, c.suite, false, ""};
    std::string walked, streamed;
    xmlTextReaderPtr walker = xmlReaderWalker(doc);
    // A walker that could not be created gets -1, which the check below treats like a read that
    // failed.
    int wret = walker ? readertest::traceAll(walker, walked) : -1;
    // The walker moves over the nodes of doc, so it is released before the document.
    xmlFreeTextReader(walker);
    xmlFreeDoc(doc);
    // The second trace starts afresh from the file with the same options; the tree is already
    // gone, so the two sides share no nodes.
    xmlTextReaderPtr stream = xmlReaderForFile(c.file.string().c_str(), nullptr, options);
    int sret = stream ? readertest::traceAll(stream, streamed) : -1;
    xmlFreeTextReader(stream);
    // The endings are checked before the traces. Otherwise two reads that broke off at the same
    // node would pass as equal.
    if (wret != 0 || sret != 0)
        o.why = "read ended with " + std::to_string(sret) + ", walk with " + std::to_string(wret);
    else if (walked != streamed)
        o.why = "traces differ:\n--- walk\n" + walked + "--- stream\n" + streamed;
    else
        o.pass = true;
    return true;
}

// Runs each case twice with the entity substitution bit forced off and then on, whatever
// optionsFor chose. The suffixes "/refs" and "/subst" keep the two outcomes apart, and a setting
// in which the tree parse refuses the document adds none.
TEST(ReaderConformance, StreamTraceEqualsWalk) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<Outcome> outcomes;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) continue;
        int base = xmlts::optionsFor(c);
        Outcome o;
        if (compareTraces(c, base & ~XML_PARSE_NOENT, "/refs", o)) outcomes.push_back(o);
        if (compareTraces(c, base | XML_PARSE_NOENT, "/subst", o)) outcomes.push_back(o);
    }
    // The failures are printed only when the variable is set to something other than an empty
    // string.
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "reader_trace.txt", "Reader trace against the tree walk");
}

// Sets two verdicts of the library against each other, not against the suite's own: a case of type
// "invalid" passes when the tree parse and the stream both call it invalid, and also when both
// call it valid.
TEST(ReaderConformance, StreamValidityEqualsTreeValidity) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<Outcome> outcomes;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) continue;
        if (c.type != "valid" && c.type != "invalid") continue;
        int options = xmlts::optionsFor(c) | XML_PARSE_DTDVALID | XML_PARSE_DTDLOAD;
        xmlts::DiagnosticCollector quiet;
        bool treeValid = false;
        xmlDocPtr doc = parseTree(c, options, &treeValid);
        // A document the tree parse refuses has no verdict to compare with, so it produces no
        // outcome.
        if (doc == nullptr) continue;
        xmlFreeDoc(doc);
        Outcome o{c.id, c.type, c.suite, false, ""};
        // The validation option is taken out for the reader, so that validation is switched on
        // through the parser property instead, before the first read.
        xmlTextReaderPtr reader =
            xmlReaderForFile(c.file.string().c_str(), nullptr, options & ~XML_PARSE_DTDVALID);
        // If no reader can be created, this value stays and the case is recorded as a failed read.
        int ret = -1;
        int streamValid = -1;
        if (reader != nullptr) {
            xmlTextReaderSetParserProp(reader, XML_PARSER_VALIDATE, 1);
            // Read returns 1 for each node, 0 at the end and a negative value on error, and ret
            // keeps the last of these. The nodes are not looked at, but they must all be read
            // before the validity answer covers the whole document.
            while ((ret = xmlTextReaderRead(reader)) == 1) {
            }
            streamValid = xmlTextReaderIsValid(reader);
        }
        xmlFreeTextReader(reader);
        // The verdicts are compared only after a clean end. From there a streamValid of 1 means
        // valid and any other value, an error included, counts as invalid.
        if (ret != 0)
            o.why = "read ended with " + std::to_string(ret);
        else if ((streamValid == 1) != treeValid)
            o.why = std::string("stream says ") + (streamValid == 1 ? "valid" : "invalid") +
                    ", tree says " + (treeValid ? "valid" : "invalid");
        else
            o.pass = true;
        outcomes.push_back(o);
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "reader_valid.txt", "Reader validity against the tree parse");
}

}  // namespace
