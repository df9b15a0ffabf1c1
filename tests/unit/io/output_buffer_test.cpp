// Output buffers: encoders and character references, memory, descriptors,
// streams, callbacks, gzip files, and write errors that must not pass as success.
#include <fcntl.h>
#include <tessel/buf.h>
#include <tessel/encoding.h>
#include <tessel/io.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "io_test_util.h"

namespace {

using tessel::test::io::drain;
using tessel::test::io::readFileBytes;
using tessel::test::io::ScratchDir;

// Sends known text through output buffers that end in memory, callbacks, files, descriptors or
// streams, then compares the bytes that arrive with the total the close returns. The output tests
// create a buffer, write, close, and then look at the destination, because bytes may be held back
// until a flush or the close. The close result is the verdict: a byte count when a destination
// took everything, -1 once something failed. Targets are read by their used length, not up to the
// first zero byte, so UTF-16 output is compared whole.
std::string contentOf(xmlBufPtr b) {
    return std::string(reinterpret_cast<const char *>(xmlBufContent(b)), xmlBufUse(b));
}

// Writes each piece with its own call, so sequences split across writes show.
int writeAll(xmlOutputBufferPtr out, const std::vector<std::string> &pieces) {
    // Stops at the first negative result, so no later piece is sent after a failure. Any other
    // result counts as accepted, whatever its value.
    for (const auto &p : pieces)
        if (xmlOutputBufferWrite(out, static_cast<int>(p.size()), p.data()) < 0) return -1;
    return 0;
}

TEST(OutputEncoding, CharacterReferencesForWhatTheEncodingLacks) {
    // In the third row the euro sign's bytes e2 82 ac are split after e2, so the first byte has to
    // be held until the next write. U+20AC then becomes the decimal reference 8364, and U+1D11E a
    // single reference 119070 rather than two surrogates.
    struct Case {
        const char *encoding;  // null: UTF-8
        std::vector<std::string> pieces;
        // Leaves out the "pre:" already in the target. The UTF-16LE row passes its length of 4,
        // since the string would otherwise end at the first zero byte, after "a".
        std::string expected;
    } cases[] = {
        {nullptr, {"a\xc3\xa9", "\xe2\x82", "\xac"}, "a\xc3\xa9\xe2\x82\xac"},
        {"ISO-8859-1", {"a\xc3\xa9\xe2\x82\xac", "z"}, "a\xe9&#8364;z"},
        {"ISO-8859-1", {"x\xe2", "\x82\xac", "\xf0\x9d\x84\x9e"}, "x&#8364;&#119070;"},
        {"US-ASCII", {"<p>\xc3\xa9t\xc3\xa9</p>"}, "<p>&#233;t&#233;</p>"},
        {"UTF-16LE", {"a\xc3\xa9"}, std::string("a\0\xe9\0", 4)},
    };
    for (const auto &c : cases) {
        xmlBufPtr target = xmlBufCreate();
        ASSERT_NE(target, nullptr);
        // Text present before the output buffer is attached shows that output is appended. It
        // counts in the content and size, but not in the total from the close.
        xmlBufCCat(target, "pre:");
        xmlCharEncodingHandlerPtr enc =
            c.encoding ? xmlFindCharEncodingHandler(c.encoding) : nullptr;
        // A missing handler has to stop the test here: a null encoder means UTF-8, so the case
        // would run on without conversion.
        if (c.encoding) {
            ASSERT_NE(enc, nullptr) << c.encoding;
        }
        xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(target, enc);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(writeAll(out, c.pieces), 0);
        // Pushes pending text through the encoder, so the content can be checked while the output
        // buffer still exists.
        EXPECT_GE(xmlOutputBufferFlush(out), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                              xmlOutputBufferGetSize(out)),
                  "pre:" + c.expected);
        // The total counts bytes after encoding. The second row puts in 7 bytes of UTF-8 and gets
        // 10: "a", e9, seven for the reference, and "z".
        EXPECT_EQ(xmlOutputBufferClose(out), static_cast<int>(c.expected.size()));
        // The target outlives the close and is still the test's to read and free.
        EXPECT_EQ(contentOf(target), "pre:" + c.expected) << (c.encoding ? c.encoding : "UTF-8");
        xmlBufFree(target);
    }
}

TEST(OutputEncoding, InvalidUtf8IsAnError) {
    const char *invalid[] = {"a\xff", "a\xc3"};  // a bad byte; a sequence never finished
    for (const char *text : invalid) {
        xmlBufPtr target = xmlBufCreate();
        xmlOutputBufferPtr out =
            xmlOutputBufferCreateBuffer(target, xmlFindCharEncodingHandler("ISO-8859-1"));
        ASSERT_NE(out, nullptr);
        // The result is not checked, because a lone c3 could still be completed by another write.
        // Only the close can tell that the sequence has no end.
        xmlOutputBufferWriteString(out, text);
        EXPECT_EQ(xmlOutputBufferClose(out), -1) << text;
        xmlBufFree(target);
    }
}

TEST(OutputMemory, AllocatedBufferKeepsContent) {
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(xmlOutputBufferWriteString(out, "<doc/>"), 6);
    // Built without a length, so this also relies on a zero byte after the content.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out))),
              "<doc/>");
    EXPECT_EQ(xmlOutputBufferGetSize(out), 6u);
    // With no destination attached nothing is written out, so the close gives 0 and not the 6
    // bytes stored.
    EXPECT_EQ(xmlOutputBufferClose(out), 0);
    EXPECT_EQ(xmlOutputBufferWrite(nullptr, 1, "a"), -1);
    EXPECT_EQ(xmlOutputBufferClose(nullptr), -1);
    EXPECT_EQ(xmlOutputBufferCreateBuffer(nullptr, nullptr), nullptr);
}

// Destination for the callback test. The context pointer is the Sink itself, so it must outlive
// the output buffer that calls it.
struct Sink {
    std::string data;
    int closes = 0;
    int failAfter = -1;  // writes allowed before failing
    static int write(void *ctx, const char *buf, int len) {
        auto *s = static_cast<Sink *>(ctx);
        // Zero is tested before counting down: starting at 3, three calls are stored and the
        // fourth fails, as do those after it. A negative start passes both tests, so the sink
        // accepts everything.
        if (s->failAfter == 0) return -1;
        if (s->failAfter > 0) --s->failAfter;
        s->data.append(buf, static_cast<std::size_t>(len));
        return len;
    }
    static int close(void *ctx) {
        ++static_cast<Sink *>(ctx)->closes;
        return 0;
    }
};

TEST(OutputCallbacks, LargeOutputAndFailures) {
    std::string chunk(1000, 'x');
    struct Case {
        const char *name;
        // Counts calls to Sink::write, which need not match the writes made by the test, as the
        // buffer may join several into one call.
        int failAfter;
        int writes;
        bool ok;
    } cases[] = {
        {"small", -1, 1, true},           {"large", -1, 500, true},
        {"fails at once", 0, 500, false}, {"fails later", 3, 500, false},
        {"fails at close", 0, 1, false},
    };
    for (const auto &c : cases) {
        Sink sink;
        sink.failAfter = c.failAfter;
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(Sink::write, Sink::close, &sink, nullptr);
        ASSERT_NE(out, nullptr);
        // Results are ignored here, since a failure may come to light only at the close, as when a
        // single 1000-byte write is still waiting.
        for (int i = 0; i < c.writes; ++i)
            xmlOutputBufferWrite(out, static_cast<int>(chunk.size()), chunk.data());
        int total = xmlOutputBufferClose(out);
        // The context is closed exactly once, also after failed writes.
        EXPECT_EQ(sink.closes, 1) << c.name;
        if (c.ok) {
            EXPECT_EQ(total, c.writes * 1000) << c.name;
            EXPECT_EQ(sink.data.size(), static_cast<std::size_t>(c.writes) * 1000);
        } else {
            EXPECT_EQ(total, -1) << c.name;
        }
    }
    Sink sink;
    EXPECT_EQ(xmlOutputBufferCreateIO(nullptr, Sink::close, &sink, nullptr), nullptr);
    // Without a write callback no buffer is made, yet the close callback has run: the context is
    // taken over even when creation fails, so a caller must not close it again.
    EXPECT_EQ(sink.closes, 1);
}

TEST(OutputFiles, PlainGzipDescriptorAndStream) {
    ScratchDir dir;
    std::string text;
    // Gives 348890 bytes of repetitive text: 13 fixed bytes a line plus 88890 digits. Compression
    // is therefore sure to make it smaller.
    for (int i = 0; i < 20000; ++i) text += "<item n=\"" + std::to_string(i) + "\"/>\n";
    for (int level : {0, 1, 6, 9}) {
        for (bool asUri : {false, true}) {
            // The space tests both spellings of one file: a plain path keeps it, while the URI
            // form writes it as %20. Either way the file is read back from this path.
            std::string p = dir.path("out " + std::to_string(level) + ".xml");
            std::string name =
                asUri ? "file://" + dir.path("out%20" + std::to_string(level) + ".xml") : p;
            xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(name.c_str(), nullptr, level);
            ASSERT_NE(out, nullptr) << name;
            EXPECT_EQ(xmlOutputBufferWriteString(out, text.c_str()), static_cast<int>(text.size()));
            // The total is the size before compression, at any level.
            EXPECT_EQ(xmlOutputBufferClose(out), static_cast<int>(text.size()));
            std::string bytes = readFileBytes(p);
            if (level == 0) {
                EXPECT_TRUE(bytes == text);
            } else {
                // Guards the index below, which expects the first byte of a gzip header.
                ASSERT_GE(bytes.size(), 2u);
                EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
                EXPECT_LT(bytes.size(), text.size());
            }
            // Whatever was written reads back through an input buffer.
            xmlParserInputBufferPtr in =
                xmlParserInputBufferCreateFilename(p.c_str(), XML_CHAR_ENCODING_NONE);
            ASSERT_NE(in, nullptr);
            EXPECT_TRUE(drain(in) == text);
            EXPECT_EQ(in->compressed, level > 0 ? 1 : 0);
            xmlFreeParserInputBuffer(in);
        }
    }
    std::string p = dir.path("fd.xml");
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, xmlFindCharEncodingHandler("ISO-8859-1"));
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWriteString(out, "\xc3\xa9\xe2\x82\xac");
    // One byte for e9 and seven for the euro sign's reference make 8.
    EXPECT_EQ(xmlOutputBufferClose(out), 8);
    EXPECT_EQ(close(fd), 0) << "the descriptor stays the caller's";
    EXPECT_EQ(readFileBytes(p), "\xe9&#8364;");

    FILE *f = fopen(p.c_str(), "wb");
    out = xmlOutputBufferCreateFile(f, nullptr);
    ASSERT_NE(out, nullptr);
    xmlOutputBufferWriteString(out, "stream");
    EXPECT_EQ(xmlOutputBufferClose(out), 6);
    // The stream is still open after the output buffer's close, so the test closes it.
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(readFileBytes(p), "stream");
}

TEST(OutputFiles, DashIsStandardOutputInOrder) {
    ScratchDir dir;
    for (int level : {0, 6}) {
        std::string p = dir.path("stdout" + std::to_string(level));
        // Empties stdio's buffer first, so text printed earlier does not land in the scratch file.
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        dup2(fd, 1);
        close(fd);
        // No flush follows, so this text may still sit in stdio's buffer. The library's own bytes
        // must not overtake it.
        std::printf("before|");
        xmlOutputBufferPtr out = xmlOutputBufferCreateFilename("-", nullptr, level);
        int written = -1;
        // A plain test instead of an assertion, which would return with standard output still
        // redirected. On failure written stays -1 and is reported after the restore.
        if (out != nullptr) {
            xmlOutputBufferWriteString(out, "<doc/>");
            written = xmlOutputBufferClose(out);
        }
        // Must come before descriptor 1 is restored, or leftover text would go to the real
        // standard output.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(written, 6);
        std::string bytes = readFileBytes(p);
        if (level == 0) {
            EXPECT_EQ(bytes, "before|<doc/>");
        } else {
            ASSERT_GT(bytes.size(), 9u);
            EXPECT_EQ(bytes.substr(0, 7), "before|");
            EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 0x1f);
        }
    }
}

TEST(OutputFiles, WriteErrorsAreNeverSuccess) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string big(200000, 'y');
    // Ten bytes can wait in a buffer until the close, while 200000 are likely to reach the device
    // sooner, so late and early failures are both covered.
    for (std::size_t size : {std::size_t{10}, big.size()}) {
        for (int level : {0, 6}) {
            xmlOutputBufferPtr out = xmlOutputBufferCreateFilename("/dev/full", nullptr, level);
            // Opening the device succeeds; it is writing that fails, for lack of space.
            ASSERT_NE(out, nullptr);
            xmlOutputBufferWrite(out, static_cast<int>(size), big.data());
            EXPECT_EQ(xmlOutputBufferClose(out), -1) << size << " level " << level;
        }
        FILE *f = fopen("/dev/full", "wb");
        ASSERT_NE(f, nullptr);
        xmlOutputBufferPtr out = xmlOutputBufferCreateFile(f, nullptr);
        xmlOutputBufferWrite(out, static_cast<int>(size), big.data());
        // Ten bytes fit in stdio's own buffer, so getting -1 here requires the close to flush the
        // stream as well.
        EXPECT_EQ(xmlOutputBufferClose(out), -1) << "stream, " << size;
        fclose(f);
    }
    EXPECT_EQ(xmlOutputBufferCreateFilename("/nonexistent-dir/x.xml", nullptr, 0), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFilename("http://example.com/x", nullptr, 0), nullptr);
    EXPECT_EQ(xmlOutputBufferCreateFilename(nullptr, nullptr, 0), nullptr);
}

TEST(FileNames, CheckAndDirectory) {
    ScratchDir dir;
    std::string p = dir.write("f.xml", "x");
    // The result is 1 for a file, 2 for a directory and 0 for a name that is missing or null.
    EXPECT_EQ(xmlCheckFilename(p.c_str()), 1);
    EXPECT_EQ(xmlCheckFilename(dir.path("").c_str()), 2);
    EXPECT_EQ(xmlCheckFilename(dir.path("none").c_str()), 0);
    EXPECT_EQ(xmlCheckFilename(nullptr), 0);
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {{"dir/sub/f.xml", "dir/sub/"}, {"/f.xml", "/"}, {"f.xml", nullptr}};
    for (const auto &c : cases) {
        // The directory keeps its trailing slash, and a name without any slash gives null, not
        // "./". The result is the caller's to free.
        char *d = xmlParserGetDirectory(c.in);
        if (c.out == nullptr) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d, c.out);
        }
        xmlFree(d);
    }
}

}  // namespace
