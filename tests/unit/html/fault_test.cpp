// Allocation failures while parsing and serialising HTML: every refusal
// gives a clean failure (no crash, no leak) and the final run succeeds.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

#include "fault.h"

namespace {

const std::vector<std::string> samples = {
    "<!DOCTYPE html><title>t</title><p class=a id=b>x&amp;y<b>1<i>2</b>3</i>",
    "<table><tr>text<td>cell<table><caption>c</table></table><template><td>t</template>",
    "<svg viewbox='0'><foreignObject><math><mi xlink:href=u>m</mi></math></foreignObject></svg>",
    "<meta charset=iso-8859-2><select><option>\xE1<optgroup><hr></select><frameset>",
    "<p a=1 a=2><!-- c --><![CDATA[x]]><script>a<!--<script></script>--></script>&notit;",
};

bool parseAndFree(const std::string &s) {
    xmlDocPtr doc = htmlReadMemory(s.data(), static_cast<int>(s.size()), "f.html", nullptr,
                                   HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc == nullptr) return false;
    xmlFreeDoc(doc);
    return true;
}

bool pushAndFree(const std::string &s) {
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, s.data(), 3, "f.html", XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) return false;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR);
    bool ok = htmlParseChunk(ctxt, s.data() + 3, static_cast<int>(s.size() - 3), 0) == 0;
    ok = htmlParseChunk(ctxt, nullptr, 0, 1) == 0 && ok;
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    if (doc == nullptr) return false;
    xmlFreeDoc(doc);
    return ok;
}

bool serialise(const std::string &s) {
    // Building the document is part of the run: a refusal may land in the
    // parse or in the serialisation.
    xmlDocPtr doc =
        htmlReadMemory(s.data(), static_cast<int>(s.size()), nullptr, nullptr, HTML_PARSE_NOERROR);
    if (doc == nullptr) return false;
    xmlChar *mem = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(doc, &mem, &size, 1);
    xmlFreeDoc(doc);
    if (mem == nullptr) return false;
    xmlFree(mem);
    return size > 0;
}

void quiet(void *, const char *, ...) {}

TEST(HtmlFaults, ParsePushAndSerialise) {
    // The refusals are reported as they should be; the sweep needs no text.
    xmlSetGenericErrorFunc(nullptr, quiet);
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string &s = samples[i];
        std::string n = std::to_string(i);
        tessel::test::sweepAllocationFaults("parse " + n, [&] { return parseAndFree(s); });
        tessel::test::sweepAllocationFaults("push " + n, [&] { return pushAndFree(s); });
        tessel::test::sweepAllocationFaults("serialise " + n, [&] { return serialise(s); });
    }
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
