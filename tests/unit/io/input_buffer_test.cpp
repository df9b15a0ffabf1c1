// Input buffers: every kind of source, gzip, refusing URLs, callbacks'
// close discipline, large chunked reads, decoding and encoding switches.
#include <fcntl.h>
#include <tessel/encoding.h>
#include <tessel/io.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "io_test_util.h"

namespace {

using tessel::test::io::CapturedErrors;
using tessel::test::io::drain;
using tessel::test::io::ScratchDir;

// Holds a two-byte UTF-8 character and an entity. Both must come out byte for byte, since input
// buffers deliver text and do not expand references.
const std::string kDoc = "<?xml version=\"1.0\"?>\n<doc>caf\xc3\xa9 &amp; more</doc>\n";

// A document of a few MiB whose bytes differ by position, so a lost or
// repeated chunk shows.
std::string bigDocument() {
    std::string s = "<doc>";
    // The loop ends at the first size of 5,242,880 bytes or more, so the document passes that mark
    // by less than one element plus the closing tag.
    for (int i = 0; s.size() < 5 * 1024 * 1024; ++i) s += "<e n=\"" + std::to_string(i) + "\"/>";
    return s + "</doc>";
}

// The plain path is used as it stands, with its space, while the other four names carry %20 and
// must be unescaped to reach the same file. That includes the last one, which has no scheme at
// all.
TEST(InputFile, NamesOpenTheSameFile) {
    ScratchDir dir;
    std::string p = dir.write("plain doc.xml", kDoc);
    std::string escaped = dir.path("plain%20doc.xml");
    const std::string names[] = {p, "file://" + escaped, "file://localhost" + escaped,
                                 "file:" + escaped, escaped};
    for (const auto &name : names) {
        xmlParserInputBufferPtr in =
            xmlParserInputBufferCreateFilename(name.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr) << name;
        // Starts at 1 because drain loops while the result is positive and so can never leave that
        // value. Reading 0 afterwards shows a clean end was really reported.
        int status = 1;
        EXPECT_EQ(drain(in, &status), kDoc) << name;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(in->compressed, 0);
        EXPECT_EQ(in->error, 0);
        EXPECT_EQ(in->eof, 1);
        xmlFreeParserInputBuffer(in);
    }
}

TEST(InputFile, GzipIsInflated) {
    ScratchDir dir;
    std::string big = bigDocument();
    struct Case {
        // Each string is compressed as a gzip member of its own, appended to the same file. A
        // reader that stopped at the end of the first member would return just "<doc>" for the
        // second case.
        std::vector<std::string> members;
        std::string expected;
    } cases[] = {
        {{kDoc}, kDoc},
        {{"<doc>", "part two", "</doc>"}, "<doc>part two</doc>"},  // concatenated members
        {{big}, big},
    };
    for (const auto &c : cases) {
        // The name can be reused for each case because writeGzip empties the file before appending
        // members.
        std::string p = dir.writeGzip("doc.xml.gz", c.members);
        xmlParserInputBufferPtr in =
            xmlParserInputBufferCreateFilename(p.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        int status = 1;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(drain(in, &status) == c.expected);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(in->compressed, 1);
        xmlFreeParserInputBuffer(in);
    }
}

TEST(InputFile, TruncatedGzipDeliversDataThenFails) {
    ScratchDir dir;
    std::string big = bigDocument();
    std::string whole = tessel::test::io::readFileBytes(dir.writeGzip("t.gz", {big}));
    // Keeps half of the compressed bytes, so the deflate stream breaks off before its end and the
    // gzip trailer is gone.
    std::string p = dir.write("cut.gz", whole.substr(0, whole.size() / 2));
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateFilename(p.c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    int status = 0;
    std::string got = drain(in, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(in->error, XML_IO_GZIP_FAILED);
    EXPECT_GT(got.size(), 0u);
    // What was delivered before the failure must be an exact prefix of the original. Its length is
    // not fixed, as it depends on how much could be inflated from the half that remains.
    EXPECT_TRUE(big.compare(0, got.size(), got) == 0);
    xmlFreeParserInputBuffer(in);
}

TEST(InputFile, FailuresAreReportedAndNamed) {
    ScratchDir dir;
    std::string missing = dir.path("missing.xml");
    // An empty name yields the scratch directory itself, which exists but cannot be read as a
    // file.
    std::string subdir = dir.path("");
    struct Case {
        std::string name;
        int code;
        // Only searched for within the reported message. The URL cases therefore require just that
        // the name appears, whatever the wording around it.
        std::string message;
    } cases[] = {
        {missing, XML_IO_ENOENT, "failed to load \"" + missing + "\": No such file or directory"},
        {subdir, XML_IO_EISDIR, "failed to load \"" + subdir + "\": Is a directory"},
        {"http://example.com/doc.dtd", XML_IO_NETWORK_ATTEMPT, "http://example.com/doc.dtd"},
        {"ftp://example.com/doc.dtd", XML_IO_NETWORK_ATTEMPT, "ftp://example.com/doc.dtd"},
        {"file://elsewhere/doc.xml", XML_IO_UNSUPPORTED_SCHEME, "file://elsewhere/doc.xml"},
        {"gopher-ish:thing", XML_IO_UNSUPPORTED_SCHEME, "gopher-ish:thing"},
    };
    for (const auto &c : cases) {
        // Created anew for each case, so the record count starts at zero and exactly one report
        // can be demanded.
        CapturedErrors errors;
        EXPECT_EQ(xmlParserInputBufferCreateFilename(c.name.c_str(), XML_CHAR_ENCODING_NONE),
                  nullptr);
        ASSERT_EQ(errors.records.size(), 1u) << c.name;
        EXPECT_EQ(errors.records[0].domain, XML_FROM_IO);
        EXPECT_EQ(errors.records[0].code, c.code) << c.name;
        EXPECT_NE(errors.records[0].message.find(c.message), std::string::npos)
            << errors.records[0].message;

        int code = 0;
        // The capturing handler is still installed here, so the count staying at 1 shows that the
        // quiet form hands its code back through the pointer alone.
        EXPECT_EQ(
            xmlParserInputBufferCreateFilenameQuiet(c.name.c_str(), XML_CHAR_ENCODING_NONE, &code),
            nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(errors.records.size(), 1u) << "the quiet form reports nothing";
    }
    EXPECT_EQ(xmlParserInputBufferCreateFilename(nullptr, XML_CHAR_ENCODING_NONE), nullptr);
}

TEST(InputFile, DashIsStandardInput) {
    ScratchDir dir;
    std::string p = dir.write("in.xml", kDoc);
    // Keeps a duplicate of the real standard input, because descriptor 0 is about to be pointed at
    // the scratch file.
    int saved = dup(0);
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    // After dup2 descriptor 0 refers to the file independently, so this one is no longer needed.
    close(fd);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename("-", XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in), kDoc);
    xmlFreeParserInputBuffer(in);
    // Standard input stays open.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    // Puts the original standard input back for later tests in the same process. This must come
    // after the check above, which looks at the descriptor the buffer was using.
    dup2(saved, 0);
    close(saved);
}

TEST(InputFd, DescriptorAndStreamStayOpen) {
    ScratchDir dir;
    std::string p = dir.write("d.xml", kDoc);
    std::string gz = dir.writeGzip("d.xml.gz", {kDoc});
    // Plain and compressed files are both tried, since the caller must keep ownership of the
    // descriptor even when the data passes through inflation.
    for (const auto &name : {p, gz}) {
        int fd = open(name.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(drain(in), kDoc);
        xmlFreeParserInputBuffer(in);
        // A descriptor that had already been closed would make this call return -1.
        EXPECT_EQ(close(fd), 0) << "the buffer must not close the descriptor";
    }
    FILE *f = fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFile(f, XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in), kDoc);
    xmlFreeParserInputBuffer(in);
    // The stream form follows the same ownership rule: the caller opened the stream and closes it
    // after the buffer is gone.
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(xmlParserInputBufferCreateFd(-1, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateFile(nullptr, XML_CHAR_ENCODING_NONE), nullptr);
}

TEST(InputMemory, CopiedAndStatic) {
    std::string big = bigDocument();
    // The casts give both pointers one type. kDoc is const and big is not, so without them the
    // type of the braced list could not be deduced.
    for (const std::string *src :
         {static_cast<const std::string *>(&kDoc), static_cast<const std::string *>(&big)}) {
        std::string copy = *src;
        xmlParserInputBufferPtr mem = xmlParserInputBufferCreateMem(
            copy.data(), static_cast<int>(copy.size()), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(mem, nullptr);
        std::fill(copy.begin(), copy.end(), 'x');  // the buffer has its own copy
        EXPECT_TRUE(drain(mem) == *src);
        xmlFreeParserInputBuffer(mem);

        // The static form is given the source string itself, which is left unchanged and outlives
        // the buffer, unlike the copy overwritten above.
        xmlParserInputBufferPtr st = xmlParserInputBufferCreateStatic(
            src->data(), static_cast<int>(src->size()), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(st, nullptr);
        EXPECT_TRUE(drain(st) == *src);
        xmlFreeParserInputBuffer(st);
    }
    // A length of zero is valid input: a buffer is created and the first Grow reports a clean end.
    // A negative length or a null pointer gives no buffer, as the last three checks show.
    xmlParserInputBufferPtr empty = xmlParserInputBufferCreateMem("", 0, XML_CHAR_ENCODING_NONE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(xmlParserInputBufferGrow(empty, 0), 0);
    xmlFreeParserInputBuffer(empty);
    EXPECT_EQ(xmlParserInputBufferCreateMem(nullptr, 3, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateMem("abc", -1, XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlParserInputBufferCreateStatic("abc", -1, XML_CHAR_ENCODING_NONE), nullptr);
}

TEST(InputChunks, LargeInputInEveryChunkSize) {
    ScratchDir dir;
    std::string big = bigDocument();
    std::string p = dir.write("big.xml", big);
    // The lengths run from 0, which is what drain passes by default, through a single byte up to
    // 1,048,576. The text must be the same for each of them.
    for (int len : {0, 1, 100, 70000, 1 << 20}) {
        xmlParserInputBufferPtr in =
            xmlParserInputBufferCreateFilename(p.c_str(), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        int status = 1;
        EXPECT_TRUE(drain(in, &status, len) == big) << len;
        EXPECT_EQ(status, 0);
        // Counts source bytes. With no decoder in place it has to match the file's size exactly,
        // so a chunk counted twice or missed shows up here.
        EXPECT_EQ(in->rawconsumed, big.size());
        xmlFreeParserInputBuffer(in);
    }
}

// Callback sources: the close callback runs exactly once on every path.
struct CallbackSource {
    std::string data;
    std::size_t pos = 0;
    // The default is far larger than any data used here, so reads are then bounded only by the
    // requested length and what is left.
    std::size_t step = 1 << 30;  // bytes per read
    // A negative value means no failure. The test is on the position when a read starts, so a read
    // may run past the mark. With failAt 10 and 7 bytes per read, the reads at 0 and 7 succeed and
    // the one at 14 fails.
    long failAt = -1;            // a read at this offset fails
    int closes = 0;
    static int read(void *ctx, char *buf, int len) {
        auto *s = static_cast<CallbackSource *>(ctx);
        if (s->failAt >= 0 && s->pos >= static_cast<std::size_t>(s->failAt)) return -1;
        // At the end of the data this comes to 0, which is how the callback signals the end of
        // input.
        std::size_t n = std::min({static_cast<std::size_t>(len), s->step, s->data.size() - s->pos});
        std::memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
    static int close(void *ctx) {
        ++static_cast<CallbackSource *>(ctx)->closes;
        return 0;
    }
};

TEST(InputCallbacks, CloseCalledExactlyOnce) {
    struct Case {
        const char *name;
        bool nullRead;
        xmlCharEncoding enc;
        long failAt;
        bool created;
        // Compared only when a buffer was created, so the 0 in the two rows that create none plays
        // no part.
        int status;
    } cases[] = {
        {"success", false, XML_CHAR_ENCODING_NONE, -1, true, 0},
        {"read error", false, XML_CHAR_ENCODING_NONE, 10, true, -1},
        {"read error at once", false, XML_CHAR_ENCODING_NONE, 0, true, -1},
        {"no read callback", true, XML_CHAR_ENCODING_NONE, -1, false, 0},
        {"bad encoding", false, XML_CHAR_ENCODING_ERROR, -1, false, 0},
    };
    for (const auto &c : cases) {
        CallbackSource src;
        src.data = kDoc;
        src.step = 7;
        src.failAt = c.failAt;
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(
            c.nullRead ? nullptr : CallbackSource::read, CallbackSource::close, &src, c.enc);
        EXPECT_EQ(in != nullptr, c.created) << c.name;
        if (in != nullptr) {
            // Nothing may be closed while the buffer is alive. Together with the count of 1 after
            // the free, this fixes when the close happens as well as how often.
            EXPECT_EQ(src.closes, 0) << c.name;
            int status = 1;
            std::string got = drain(in, &status);
            EXPECT_EQ(status, c.status) << c.name;
            if (c.status == 0) {
                EXPECT_EQ(got, kDoc);
            }
            if (c.status != 0) {
                EXPECT_EQ(in->error, XML_IO_READ_FAILED);
                EXPECT_EQ(xmlParserInputBufferGrow(in, 0), -1) << "errors are sticky";
            }
            xmlFreeParserInputBuffer(in);
        }
        // Stands outside the branch above on purpose. When creation fails the caller has no buffer
        // to free, so the create function itself must have closed the source.
        EXPECT_EQ(src.closes, 1) << c.name;
    }
}

// Writes the low byte of each unit first, so U+20AC becomes AC 20. A surrogate pair is already two
// units in the input and needs no special handling.
std::string utf16le(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// "<d>é€𝄞</d>" with a supplementary character (a surrogate pair).
const std::u16string kWide = u"<d>\u00e9\u20ac\U0001D11E</d>";
// The same text in UTF-8, where the three characters take two, three and four bytes. That covers
// each multi-byte length.
const std::string kWideUtf8 = "<d>\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e</d>";

TEST(InputDecoding, Utf16InAnyChunking) {
    std::string bytes = utf16le(kWide);
    // The text is 11 units, or 22 bytes. Odd steps cut units in half, a step of 2 separates the
    // surrogates, and 1000 allows everything in one read.
    for (std::size_t step : {1, 2, 3, 5, 1000}) {
        CallbackSource src;
        src.data = bytes;
        src.step = step;
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(
            CallbackSource::read, CallbackSource::close, &src, XML_CHAR_ENCODING_UTF16LE);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(in->encoder, nullptr);
        int status = 1;
        EXPECT_EQ(drain(in, &status), kWideUtf8) << step;
        EXPECT_EQ(status, 0);
        // Counts the 22 UTF-16 bytes taken from the source, not the length of the UTF-8 result.
        EXPECT_EQ(in->rawconsumed, bytes.size());
        xmlFreeParserInputBuffer(in);
    }
    xmlParserInputBufferPtr mem = xmlParserInputBufferCreateMem(
        bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_UTF16LE);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(drain(mem), kWideUtf8);
    xmlFreeParserInputBuffer(mem);
}

TEST(InputDecoding, PushCarriesPartialSequences) {
    std::string bytes = utf16le(kWide);
    xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_UTF16LE);
    ASSERT_NE(in, nullptr);
    // Three bytes at a time splits every other unit between pushes, and the last of the eight
    // pushes carries a single byte. The decoder has to hold on to the odd byte until its partner
    // arrives.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::string part = bytes.substr(i, 3);
        EXPECT_GE(xmlParserInputBufferPush(in, static_cast<int>(part.size()), part.data()), 0);
    }
    EXPECT_EQ(xmlParserInputBufferFlush(in), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlBufContent(in->buffer))), kWideUtf8);
    // A lone byte at the end is a sequence cut short.
    EXPECT_EQ(xmlParserInputBufferPush(in, 1, "<"), 0);
    // The push of half a unit is accepted, because more could still follow. Only the flush
    // declares the input finished and turns the leftover byte into an error.
    EXPECT_EQ(xmlParserInputBufferFlush(in), -1);
    EXPECT_EQ(in->error, XML_I18N_CONV_FAILED);
    // The offset is counted over all pushes and points at the start of the incomplete sequence,
    // which follows the 22 good bytes.
    EXPECT_EQ(in->errorOffset, bytes.size());
    xmlFreeParserInputBuffer(in);
}

TEST(InputDecoding, InvalidInputKeepsWhatCameBefore) {
    // The byte 80 is outside ASCII and comes after six valid characters, hence the text "<a>abc"
    // and the error offset of 6 expected below.
    const std::string bytes = "<a>abc\x80</a>";
    // Memory and callback sources must agree. The callback delivers two bytes at a time, so there
    // the bad byte opens a chunk instead of sitting inside one block.
    for (bool viaMemory : {true, false}) {
        CallbackSource src;
        src.data = bytes;
        src.step = 2;
        xmlParserInputBufferPtr in =
            viaMemory ? xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()),
                                                      XML_CHAR_ENCODING_ASCII)
                      : xmlParserInputBufferCreateIO(CallbackSource::read, CallbackSource::close,
                                                     &src, XML_CHAR_ENCODING_ASCII);
        ASSERT_NE(in, nullptr);
        int status = 0;
        EXPECT_EQ(drain(in, &status), "<a>abc");
        EXPECT_EQ(status, -1);
        EXPECT_EQ(in->error, XML_I18N_CONV_FAILED);
        EXPECT_EQ(in->errorOffset, 6u);
        // The error stays with the buffer: another Grow fails again and does not skip the bad
        // byte.
        EXPECT_EQ(xmlParserInputBufferGrow(in, 0), -1);
        xmlFreeParserInputBuffer(in);
    }
}

TEST(InputDecoding, SwitchEncodingRedecodesFromKeep) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string body = "<a>\xe9t\xe9</a>";
    const std::string doc = decl + body;
    // keep: bytes the parser has already taken as they are.
    for (std::size_t keep : {std::size_t{0}, decl.size()}) {
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
            doc.data(), static_cast<int>(doc.size()), XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        // Brings the bytes in undecoded, so the switch has raw text waiting in the buffer to
        // convert.
        xmlParserInputBufferGrow(in, 0);
        ASSERT_EQ(
            xmlParserInputBufferSwitchEncoding(in, xmlFindCharEncodingHandler("ISO-8859-1"), keep),
            0);
        EXPECT_EQ(drain(in), decl + "<a>\xc3\xa9t\xc3\xa9</a>") << keep;
        // The total is still the document's size after the switch, so bytes decoded a second time
        // are not counted twice.
        EXPECT_EQ(in->rawconsumed, doc.size());
        xmlFreeParserInputBuffer(in);
    }
    // Switching in the middle of a file read in chunks.
    ScratchDir dir;
    std::string big = bigDocument();
    // Everything before the final byte is ASCII and reads the same in both encodings. Only the
    // trailing E9, megabytes after the switch, shows that the new decoder stayed in force to the
    // end.
    std::string latin = decl + big + "\xe9";
    std::string p = dir.write("l.xml", latin);
    xmlParserInputBufferPtr in =
        xmlParserInputBufferCreateFilename(p.c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    // Asks for 100 bytes, more than the 43-byte declaration that the switch is told to keep. The
    // rest of the file is still to be read when the encoding changes.
    ASSERT_GT(xmlParserInputBufferGrow(in, 100), 0);
    ASSERT_EQ(
        xmlParserInputBufferSwitchEncoding(in, xmlFindCharEncodingHandler("latin1"), decl.size()),
        0);
    EXPECT_TRUE(drain(in) == decl + big + "\xc3\xa9");
    xmlFreeParserInputBuffer(in);

    EXPECT_EQ(xmlParserInputBufferSwitchEncoding(nullptr, nullptr, 0), -1);
}

TEST(InputDecoding, Utf16AfterDetection) {
    std::string bytes = utf16le(u"<?xml version='1.0'?><d>\u00e9</d>");
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateStatic(
        bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    // Static memory is there from the start, before any Grow.
    ASSERT_GT(xmlBufUse(in->buffer), 0u);
    // Nothing is kept, so the UTF-16 bytes already present are all decoded again from the first
    // one.
    ASSERT_EQ(xmlParserInputBufferSwitchEncoding(
                  in, xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16LE), 0),
              0);
    EXPECT_EQ(drain(in), "<?xml version='1.0'?><d>\xc3\xa9</d>");
    xmlFreeParserInputBuffer(in);
}

}  // namespace
