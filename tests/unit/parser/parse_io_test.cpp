// Entry points: callback inputs closed exactly once, encodings, and context reuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace {

// The tests fill this by position, so the order of the fields matters. pos never passes the size
// of data, which keeps the unsigned subtraction in readCb from wrapping.
struct Stream {
    std::string data;
    size_t pos = 0;
    int closes = 0;
    bool failRead = false;
};

// A failing stream returns -1. Otherwise the count copied is returned, and 0 once the data is used
// up, which the parser takes as the end: the 8 bytes of "<a>x</a>" come back as 8 and then 0 if
// the buffer has room.
int readCb(void *ctx, char *buf, int len) {
    auto *s = static_cast<Stream *>(ctx);
    if (s->failRead) return -1;
    size_t n = std::min(static_cast<size_t>(len), s->data.size() - s->pos);
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}
// Closing merely counts. The stream lives on the test's stack, so the count can still be read
// after the parser is done with it.
int closeCb(void *ctx) {
    static_cast<Stream *>(ctx)->closes++;
    return 0;
}

// The parser owns the close callback from the moment of the call, whether the document parses, is
// refused or cannot be read. A count of 0 would mean a leaked stream, 2 a double close.
TEST(ParseIO, ReadIOClosesExactlyOnce) {
    struct Case {
        const char *name;
        std::string doc;
        bool failRead;
        bool parses;
    } cases[] = {
        {"well formed", "<a>x</a>", false, true},
        {"not well formed", "<a>x</b>", false, false},
        {"read error", "<a>x</a>", true, false},
        {"empty", "", false, false},
    };
    for (const Case &c : cases) {
        Stream s{c.doc, 0, 0, c.failRead};
        xmlDocPtr d = xmlReadIO(readCb, closeCb, &s, "io.xml", nullptr, XML_PARSE_NOERROR);
        EXPECT_EQ(d != nullptr, c.parses) << c.name;
        EXPECT_EQ(s.closes, 1) << c.name;
        xmlFreeDoc(d);
        // The first stream is used up and already counted as closed, so the run through a context
        // needs a new one.
        Stream t{c.doc, 0, 0, c.failRead};
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        d = xmlCtxtReadIO(ctxt, readCb, closeCb, &t, "io.xml", nullptr, XML_PARSE_NOERROR);
        EXPECT_EQ(t.closes, 1) << c.name << " (context)";
        xmlFreeDoc(d);
        xmlFreeParserCtxt(ctxt);
    }
    Stream u{"<a/>", 0, 0, false};
    // Even a call refused for want of a read callback must close the stream, as the caller has
    // handed it over.
    EXPECT_EQ(xmlReadIO(nullptr, closeCb, &u, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(u.closes, 1);
}

// A missing tree turns into a marker string, so a failed parse shows up as a text mismatch instead
// of a null dereference. The content is a copy that has to be freed here.
std::string rootText(xmlDocPtr d) {
    if (d == nullptr || xmlDocGetRootElement(d) == nullptr) return "<no tree>";
    xmlChar *t = xmlNodeGetContent(xmlDocGetRootElement(d));
    std::string r = t ? reinterpret_cast<char *>(t) : "";
    xmlFree(t);
    return r;
}

TEST(ParseIO, Encodings) {
    // The UTF-16 rows contain NUL bytes, so their length is given: 2 for the mark and 2 for each
    // of 8 characters makes 18. Content is handed out as UTF-8 whatever the input was, so E9 in
    // Latin-1 or UTF-16 is expected as C3 A9. In the row that ignores the declaration the bytes
    // already are UTF-8; believing it would turn them into two characters.
    struct Case {
        const char *name;
        std::string bytes;
        int options;
        const char *text;
    } cases[] = {
        {"UTF-16LE with BOM", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), 0,
         "\xC3\xA9"},
        {"UTF-16BE with BOM", std::string("\xFE\xFF\0<\0a\0>\0\xE9\0<\0/\0a\0>", 18), 0,
         "\xC3\xA9"},
        {"Latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", 0,
         "\xC3\xA9"},
        {"UTF-8 BOM", "\xEF\xBB\xBF<a>\xC3\xA9</a>", 0, "\xC3\xA9"},
        {"declared encoding ignored", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>",
         XML_PARSE_IGNORE_ENC, "\xC3\xA9"},
        // "<a>A</a>" in EBCDIC code page 037 with its declaration.
        {"EBCDIC",
         std::string("\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7D\xF1"
                     "\x4B\xF0\x7D\x40\x85\x95\x83\x96\x84\x89\x95\x87\x7E\x7D\xC9\xC2"
                     "\xD4\xF0\xF3\xF7\x7D\x6F\x6E\x4C\x81\x6E\xC1\x4C\x61\x81\x6E",
                     47),
         0, "A"},
    };
    for (const Case &c : cases) {
        // Read from a file: that is how such documents usually arrive.
        std::string path = ::testing::TempDir() + "parse_enc_" + std::to_string(getpid()) + ".xml";
        // Binary mode keeps the platform from changing line-end bytes, and the process id in the
        // name keeps tests running in parallel off each other's file.
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        xmlDocPtr d = xmlReadFile(path.c_str(), nullptr, c.options);
        EXPECT_EQ(rootText(d), c.text) << c.name;
        xmlFreeDoc(d);
        std::remove(path.c_str());
    }
}

// Writes the mark FF FE and then each character with its low byte first. The zero high byte is
// right for ASCII only. "<r/>" becomes 2 + 4 * 2 = 10 bytes.
std::string utf16le(const char *ascii) {
    std::string out("\xFF\xFE", 2);
    for (const char *p = ascii; *p; ++p) {
        out += *p;
        out += '\0';
    }
    return out;
}

// The verdict on a document does not depend on how its bytes arrive.
TEST(ParseIO, PushInAnyChunksAgreesWithRead) {
    // The leading mark already settles how the bytes are read, so a declaration naming another
    // encoding, or an unknown one, makes the document not well formed. The third row is the
    // control: same bytes, a name that fits.
    struct Case {
        const char *name;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"UTF-16 declared as an unknown encoding",
         utf16le("<?xml version='1.0' encoding='UTF-06'?><r/>"), false},
        {"UTF-16 declared as UTF-8", utf16le("<?xml version='1.0' encoding='UTF-8'?><r/>"), false},
        {"UTF-16 declared as UTF-16", utf16le("<?xml version='1.0' encoding='UTF-16'?><r/>"), true},
        {"UTF-8 BOM declared as Latin-1",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><r/>", false},
    };
    for (const Case &c : cases) {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlDocPtr d = xmlCtxtReadMemory(ctxt, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                        "t.xml", nullptr, XML_PARSE_NOERROR);
        EXPECT_EQ(ctxt->wellFormed != 0, c.wellFormed) << c.name << " read";
        xmlFreeDoc(d);
        xmlFreeParserCtxt(ctxt);
        // A chunk of 1 splits the mark itself, and a chunk of 3 ends in the middle of the first
        // UTF-16 character. The last size pushes everything at once.
        for (size_t chunk : {size_t{1}, size_t{3}, c.bytes.size()}) {
            ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "t.xml");
            ASSERT_NE(ctxt, nullptr);
            xmlCtxtUseOptions(ctxt, XML_PARSE_NOERROR);
            for (size_t off = 0; off < c.bytes.size(); off += chunk)
                xmlParseChunk(ctxt, c.bytes.data() + off,
                              static_cast<int>(std::min(chunk, c.bytes.size() - off)), 0);
            // The verdict is read after this terminating call, when the parser knows that no more
            // bytes will come.
            xmlParseChunk(ctxt, nullptr, 0, 1);
            EXPECT_EQ(ctxt->wellFormed != 0, c.wellFormed) << c.name << " chunk " << chunk;
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(ctxt);
        }
    }
}

TEST(ParseIO, ReusedContextGivesFreshResults) {
    // Documents and options are paired by index, and neighbours differ in options, so a setting
    // left over from the previous parse would be noticed.
    const char *docs[] = {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "<b>y</b>", "<c><d/></c>"};
    const int opts[] = {XML_PARSE_NOENT, 0, XML_PARSE_NOBLANKS};
    xmlParserCtxtPtr reused = xmlNewParserCtxt();
    // The second round lets the first document follow the last one, so its entity is declared
    // again in a context that has seen it before.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            int n = static_cast<int>(std::strlen(docs[i]));
            xmlDocPtr a = xmlCtxtReadMemory(reused, docs[i], n, "r.xml", nullptr, opts[i]);
            xmlDocPtr b = xmlReadMemory(docs[i], n, "r.xml", nullptr, opts[i]);
            EXPECT_EQ(rootText(a), rootText(b)) << docs[i];
            // Comparing text alone could miss a stale flag: after the first document
            // replaceEntities is 1, and the next parse, which does not ask for substitution, must
            // set it back to 0.
            EXPECT_EQ(reused->replaceEntities, (opts[i] & XML_PARSE_NOENT) ? 1 : 0);
            xmlFreeDoc(a);
            xmlFreeDoc(b);
        }
    }
    xmlFreeParserCtxt(reused);
}

}  // namespace

namespace {

// A DTD read on its own outlives the scratch document it was built in:
// every declaration must let go of that document, elements that only an
// attribute-list declaration names included.
TEST(ParseIO, ExternalDtdOnItsOwnOwnsEveryDeclaration) {
    // The element d has an attribute list but no element declaration, and so has b in the second
    // text, next to a, which is declared properly.
    const char *const dtds[] = {
        "<!ATTLIST d f IDREF #IMPLIED>\n",
        "<!ELEMENT a (b*)><!ATTLIST a x CDATA 'y'><!ATTLIST b z (p|q) #REQUIRED>"
        "<!ENTITY e 'text'><!NOTATION n SYSTEM 'n'>\n",
    };
    for (const char *text : dtds) {
        std::string path = ::testing::TempDir() + "parse_dtd_" + std::to_string(getpid()) + ".dtd";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
        xmlDtdPtr dtd = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar *>(path.c_str()));
        // The file is removed before the assertion, which would leave the test at once and skip
        // any clean-up after it.
        std::remove(path.c_str());
        ASSERT_NE(dtd, nullptr) << text;
        // The link to the scratch document must be gone, since the caller frees the DTD alone.
        EXPECT_EQ(dtd->doc, nullptr);
        xmlFreeDtd(dtd);
    }
}

}  // namespace
