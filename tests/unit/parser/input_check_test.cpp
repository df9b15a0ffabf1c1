// The input check (UTF-8, the Char production, line ends) on text that
// mixes scripts: runs of multi-byte characters with line ends, CRs, bad
// bytes and non-characters inside or right after them, read whole and
// pushed a byte at a time.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <string>

namespace {

using namespace std::string_literals;

// The text is wrapped in an r element before parsing, so a row ending in a cut-off character is
// followed by the end tag's "<", not by the end of the input. A row with a nonzero code leaves
// expected empty, and the test does not compare it.
struct CheckCase {
    const char *name;
    std::string text;      // the root's content as written
    std::string expected;  // the content read, when well formed
    int code;              // the error, 0 for none
};

// These strings must stay above kCases, which is built from them at start-up in order of
// definition. Greek letters take two bytes each, the Japanese ones three and the emoji four, so
// the rows cover the multi-byte lengths of UTF-8.
const std::string kGreek = "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7";  // καλη
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";       // 日本
const std::string kEmoji = "\xF0\x9F\x98\x80";

// A lone CR and a CR LF pair each become one LF, so "\r\r\n" is read as two. ED A0 80 would decode
// to the surrogate D800 and is an encoding error, while EF BF BE is valid UTF-8 for FFFE, which
// the Char production excludes, hence the other code.
const CheckCase kCases[] = {
    {"mixed scripts", kGreek + " abc " + kJapanese + kEmoji, kGreek + " abc " + kJapanese + kEmoji,
     0},
    {"CR LF after a multi-byte run", kGreek + "\r\n" + kJapanese, kGreek + "\n" + kJapanese, 0},
    {"lone CR between runs", kJapanese + "\r" + kGreek + "\r\r\n",
     kJapanese + "\n" + kGreek + "\n\n", 0},
    {"long text after a CR is moved down",
     "a\r\n" + std::string(100, 'x') + kGreek + std::string(40, 'y'),
     "a\n" + std::string(100, 'x') + kGreek + std::string(40, 'y'), 0},
    {"bad continuation in a run", kGreek + "\xCE\x41", "", XML_ERR_INVALID_ENCODING},
    {"surrogate in a run", kJapanese + "\xED\xA0\x80", "", XML_ERR_INVALID_ENCODING},
    {"overlong form", "\xC0\xAF"s, "", XML_ERR_INVALID_ENCODING},
    {"non-character after a run", kJapanese + "\xEF\xBF\xBE", "", XML_ERR_INVALID_CHAR},
    {"control character after a run", kGreek + "\x01", "", XML_ERR_INVALID_CHAR},
    {"truncated sequence at the end", kGreek + "\xE6\x97", "", XML_ERR_INVALID_ENCODING},
};

struct Result {
    bool wellFormed = false;
    int code = 0;
    std::string text;
};

void firstError(void *data, xmlErrorPtr err) {
    auto *r = static_cast<Result *>(data);
    // Later errors are often consequences of the first, so the first one is kept, and warnings do
    // not take its place.
    if (r->code == 0 && err->level >= XML_ERR_ERROR) r->code = err->code;
}

Result readWhole(const std::string &doc) {
    Result r;
    xmlSetStructuredErrorFunc(&r, firstError);
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "c.xml", nullptr, 0);
    // The handler holds the address of the local r, so it has to be unset before r goes out of
    // use.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // Without the recover option a document that is not well formed gives no tree, so the pointer
    // serves as the verdict.
    r.wellFormed = d != nullptr;
    if (d != nullptr) {
        xmlChar *t = xmlNodeGetContent(xmlDocGetRootElement(d));
        r.text = t ? reinterpret_cast<char *>(t) : "";
        xmlFree(t);
    }
    xmlFreeDoc(d);
    return r;
}

// Single-byte chunks split the multi-byte characters and the CR LF pairs, so the check has to
// carry its state from one call to the next.
Result pushBytes(const std::string &doc) {
    Result r;
    xmlSetStructuredErrorFunc(&r, firstError);
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "c.xml");
    for (char c : doc) xmlParseChunk(ctxt, &c, 1, 0);
    // The empty last chunk with the terminate flag ends the input; wellFormed is read after it,
    // since an unfinished document shows up there.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    r.wellFormed = ctxt->wellFormed != 0;
    if (r.wellFormed && ctxt->myDoc != nullptr) {
        xmlChar *t = xmlNodeGetContent(xmlDocGetRootElement(ctxt->myDoc));
        r.text = t ? reinterpret_cast<char *>(t) : "";
        xmlFree(t);
    }
    xmlFreeDoc(ctxt->myDoc);
    // The tree is freed by hand, and clearing the pointer keeps the context from holding a freed
    // document.
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return r;
}

class InputCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(InputCheck, WholeAndPushedAgree) {
    const CheckCase &c = GetParam();
    const std::string doc = "<r>" + c.text + "</r>";
    // Both ways of reading are held to the same expected row, which makes them agree with each
    // other too.
    for (const Result &r : {readWhole(doc), pushBytes(doc)}) {
        EXPECT_EQ(r.wellFormed, c.code == 0) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(r.text, c.expected) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, InputCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase> &i) {
                             // Test names may hold only letters, digits and underscores: "CR LF
                             // after a multi-byte run" becomes CR_LF_after_a_multi_byte_run. Row
                             // names must still differ after this.
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
