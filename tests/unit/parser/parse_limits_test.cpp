// Security limits: entity amplification, nesting depth, and the huge option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>

namespace {

// Each level from l1 to l9 holds ten references to the level below it. One &l9; therefore stands
// for 10^9 copies of the three-byte l0, about 3 GB of text from a document of well under a
// kilobyte.
std::string billionLaughs() {
    std::string d = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        d += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j) d += "&l" + std::to_string(i - 1) + ";";
        d += "'>";
    }
    return d + "]><l>&l9;</l>";
}

// There is no nesting here: one entity of 50000 bytes is referenced 20000 times. About 110 KB of
// input would grow to 10^9 bytes, so a check on entity depth alone would not catch it.
std::string quadratic() {
    std::string d = "<!DOCTYPE q [<!ENTITY e '" + std::string(50000, 'x') + "'>]><q>";
    for (int i = 0; i < 20000; ++i) d += "&e;";
    return d + "</q>";
}

std::string nested(int depth) {
    std::string d;
    for (int i = 0; i < depth; ++i) d += "<e>";
    for (int i = 0; i < depth; ++i) d += "</e>";
    return d;
}

struct LimitCase {
    const char *name;
    std::string doc;
    int options;
    bool parses;
    int code;  // of the first error when refused
};

// Shared with noteError, which ignores its data argument. The loop must reset it before each
// parse, or a code from the previous case would hide the new one.
int lastCode = 0;
void noteError(void *, xmlErrorPtr err) {
    // Keeps the first fatal code and skips warnings, recoverable errors and later fatal errors.
    if (lastCode == 0 && err->level == XML_ERR_FATAL) lastCode = err->code;
}

TEST(ParseLimits, RefusedFastOrParsed) {
    const LimitCase cases[] = {
        {"billion laughs, substituting", billionLaughs(), XML_PARSE_NOENT, false,
         XML_ERR_ENTITY_AMPLIFICATION},
        {"billion laughs in an attribute",
         [] {
             std::string d = billionLaughs();
             // The root element "<l>&l9;</l>" is 11 characters long. Cutting it off leaves the
             // declarations, and the new root puts the same reference into an attribute value.
             return d.substr(0, d.size() - 11) + "<l a='&l9;'/>";
         }(),
         0, false, XML_ERR_ENTITY_AMPLIFICATION},
        {"quadratic blow-up", quadratic(), XML_PARSE_NOENT, false, XML_ERR_ENTITY_AMPLIFICATION},
        {"billion laughs kept as references", billionLaughs(), 0, true, 0},
        {"5000 levels", nested(5000), 0, true, 0},
        {"over the depth limit", nested(10001), 0, false, XML_ERR_DEPTH_LIMIT},
        {"huge lifts the depth limit", nested(10001), XML_PARSE_HUGE, true, 0},
        {"multi-megabyte text", "<t>" + std::string(3 << 20, 'a') + "</t>", 0, true, 0},
    };
    for (const LimitCase &c : cases) {
        lastCode = 0;
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        ctxt->sax->serror = noteError;
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc.data(), static_cast<int>(c.doc.size()),
                                          nullptr, nullptr, c.options);
        EXPECT_EQ(doc != nullptr, c.parses) << c.name;
        if (!c.parses) {
            // If a document is refused without a fatal error, lastCode is still 0 and this
            // comparison fails.
            EXPECT_EQ(lastCode, c.code) << c.name;
        }
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
