// Saves every well-formed W3C suite document and parses the output again: the trees must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fixtures.h"
#include "save_infoset.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using saveconf::Blanks;
using xmlts::Case;
using xmlts::Outcome;

struct DocHandle {
    xmlDocPtr doc = nullptr;
    ~DocHandle() { xmlFreeDoc(doc); }
};

// Parses a file the way the suite runner does and says whether the parser accepted it.
xmlDocPtr parseAccepted(const Case &c, int options) {
    xmlts::DiagnosticCollector collector;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    ctxt->sax->serror = xmlts::DiagnosticCollector::receive;
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, c.file.string().c_str(), nullptr, options);
    bool refused = xmlts::refuses(collector.diagnostics, c.namespaces != "no") ||
                   (collector.diagnostics.empty() && ctxt->wellFormed == 0);
    xmlFreeParserCtxt(ctxt);
    if (refused) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

// Output parsed again with the original's URL, so that relative system
// identifiers resolve as they did the first time.
xmlDocPtr reparse(const std::string &bytes, const Case &c, int options) {
    xmlts::DiagnosticCollector collector;
    return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), c.file.string().c_str(),
                         nullptr, options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

struct Variant {
    const char *name;
    int parseOptions;  // added to the case's own
    int saveOptions;   // for a buffer save context
    Blanks blanks;     // how the re-parsed tree is compared
};

// Plain output must give back the same tree, with entity references kept
// or (expanded) replaced by their content and defaulted attributes made
// explicit; indented output may add white space between elements; white
// space inside tags changes nothing.
const Variant kVariants[] = {
    {"plain", 0, 0, Blanks::Keep},
    {"expanded", XML_PARSE_NOENT | XML_PARSE_DTDATTR, 0, Blanks::Keep},
    {"format", 0, XML_SAVE_FORMAT, Blanks::DropIndentation},
    {"wsnonsig", 0, XML_SAVE_WSNONSIG, Blanks::Keep},
};

std::string save(xmlDocPtr doc, int options, bool *ok) {
    xmlBufPtr buf = xmlBufCreate();
    xmlSaveCtxtPtr ctxt = buf != nullptr ? xmlSaveToBuffer(buf, nullptr, options) : nullptr;
    *ok = ctxt != nullptr && xmlSaveDoc(ctxt, doc) >= 0;
    if (ctxt != nullptr && xmlSaveClose(ctxt) < 0) *ok = false;
    std::string out;
    if (buf != nullptr && xmlBufContent(buf) != nullptr)
        out.assign(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
    xmlBufFree(buf);
    return out;
}

void judge(const Case &c, std::vector<Outcome> &outcomes) {
    DocHandle plain;
    plain.doc = parseAccepted(c, xmlts::optionsFor(c));
    for (const Variant &v : kVariants) {
        Outcome o{c.id + ":" + v.name, v.name, c.suite, false, ""};
        int options = xmlts::optionsFor(c) | v.parseOptions;
        DocHandle expanded;
        if (v.parseOptions != 0 && plain.doc != nullptr) expanded.doc = parseAccepted(c, options);
        const DocHandle &original = v.parseOptions != 0 ? expanded : plain;
        if (original.doc == nullptr) {
            o.why = "the parser does not accept the document";
            outcomes.push_back(o);
            continue;
        }
        bool ok = false;
        std::string bytes = save(original.doc, v.saveOptions, &ok);
        if (!ok) {
            o.why = "save failed";
            outcomes.push_back(o);
            continue;
        }
        DocHandle again;
        again.doc = reparse(bytes, c, options);
        if (again.doc == nullptr) {
            o.why = "output does not parse: " + bytes.substr(0, 300);
            outcomes.push_back(o);
            continue;
        }
        std::string want = saveconf::infoset(original.doc, v.blanks);
        std::string got = saveconf::infoset(again.doc, v.blanks);
        o.pass = want == got;
        if (!o.pass) o.why = saveconf::firstDifference(want, got);
        outcomes.push_back(o);
    }
}

TEST(SaveConformance, W3CSuiteRoundTrips) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<Outcome> outcomes;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) continue;
        if (c.type != "valid" && c.type != "invalid") continue;  // only well-formed documents
        judge(c, outcomes);
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "save_roundtrip.txt", "save, parse again: same tree");
}

}  // namespace
