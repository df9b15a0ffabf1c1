// Refused allocations while creating, reading, decoding, encoding and writing
// buffers, and while building URIs: each must fail cleanly without leaks.
#include <fault.h>
#include <gtest/gtest.h>
#include <tessel/buf.h>
#include <tessel/encoding.h>
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <string>

#include "io_test_util.h"

namespace {

using tessel::test::FaultCase;
using tessel::test::io::drain;
using tessel::test::io::ScratchDir;

// Works for ASCII only: each character gets a zero high byte after it, so "<" becomes 3C 00.
std::string utf16le(const std::string &ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Takes ownership of the string and frees it after copying. Null turns into "(null)", so a refused
// allocation simply compares unequal to the expected text and the caller needs no check of its
// own.
std::string take(xmlChar *s) {
    std::string r = s != nullptr ? reinterpret_cast<char *>(s) : "(null)";
    xmlFree(s);
    return r;
}

// Serves as a source or a sink for the callback cases. Reading advances pos through data, writing
// appends to data, and both uses share the close counter.
struct Closes {
    std::string data;
    std::size_t pos = 0;
    int closes = 0;
    static int read(void *ctx, char *buf, int len) {
        auto *c = static_cast<Closes *>(ctx);
        // Hands out at most five bytes per call. The odd number makes reads end in the middle of
        // UTF-16 units, so the decoder must carry a byte over while allocations are being refused.
        std::size_t n =
            std::min<std::size_t>({static_cast<std::size_t>(len), 5, c->data.size() - c->pos});
        std::memcpy(buf, c->data.data() + c->pos, n);
        c->pos += n;
        return static_cast<int>(n);
    }
    static int write(void *ctx, const char *buf, int len) {
        static_cast<Closes *>(ctx)->data.append(buf, static_cast<std::size_t>(len));
        return len;
    }
    static int close(void *ctx) {
        ++static_cast<Closes *>(ctx)->closes;
        return 0;
    }
};

class IoFaults : public ::testing::Test {
  protected:
    // The directory is made once for the whole suite, before any test body runs, and its
    // destructor removes the files when the suite ends.
    static void SetUpTestSuite() { dir_ = new ScratchDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static ScratchDir *dir_;
};
ScratchDir *IoFaults::dir_ = nullptr;

TEST_F(IoFaults, Table) {
    const std::string doc = "<?xml version=\"1.0\"?><doc a=\"1\">text</doc>";
    const std::string wide = utf16le(doc);
    // The input files are written before the table is built, so the cases only open them and never
    // create them.
    const std::string gz = dir_->writeGzip("f.xml.gz", {doc});
    const std::string plain = dir_->write("f.xml", doc);
    const std::string outGz = dir_->path("out.xml.gz");

    // Each callable returns true only if the whole operation gave the right result. A refused
    // allocation may make it return false, but every path must still release what it obtained, or
    // the refusal would leak.
    const FaultCase cases[] = {
        {"file read",
         [&] {
             xmlParserInputBufferPtr in =
                 xmlParserInputBufferCreateFilename(plain.c_str(), XML_CHAR_ENCODING_NONE);
             // A refusal during creation leaves no buffer, so there is nothing to free on this
             // path.
             if (in == nullptr) return false;
             bool ok = drain(in) == doc;
             xmlFreeParserInputBuffer(in);
             return ok;
         }},
        {"gzip file read",
         [&] {
             xmlParserInputBufferPtr in =
                 xmlParserInputBufferCreateFilename(gz.c_str(), XML_CHAR_ENCODING_NONE);
             if (in == nullptr) return false;
             bool ok = drain(in) == doc;
             xmlFreeParserInputBuffer(in);
             return ok;
         }},
        {"memory with decoder",
         [&] {
             xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(
                 wide.data(), static_cast<int>(wide.size()), XML_CHAR_ENCODING_UTF16LE);
             if (in == nullptr) return false;
             bool ok = drain(in) == doc;
             xmlFreeParserInputBuffer(in);
             return ok;
         }},
        {"callbacks close once",
         [&] {
             // Declared inside the callable, so the position and the close count start from zero
             // on each run.
             Closes src;
             src.data = wide;
             xmlParserInputBufferPtr in = xmlParserInputBufferCreateIO(
                 Closes::read, Closes::close, &src, XML_CHAR_ENCODING_UTF16LE);
             bool ok = false;
             if (in != nullptr) {
                 ok = drain(in) == doc;
                 xmlFreeParserInputBuffer(in);
             }
             // Checked whether or not a buffer was created, because a failed creation must also
             // close the source exactly once.
             EXPECT_EQ(src.closes, 1);
             return ok;
         }},
        {"switch encoding",
         [&] {
             xmlParserInputBufferPtr in = xmlParserInputBufferCreateStatic(
                 wide.data(), static_cast<int>(wide.size()), XML_CHAR_ENCODING_NONE);
             if (in == nullptr) return false;
             // The order matters: the raw bytes must be present before the switch, and the switch
             // must succeed before draining. The error field is looked at last, so matching text
             // alone is not enough.
             bool ok = xmlBufUse(in->buffer) > 0 &&
                       xmlParserInputBufferSwitchEncoding(
                           in, xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16LE), 0) == 0 &&
                       drain(in) == doc && in->error == 0;
             xmlFreeParserInputBuffer(in);
             return ok;
         }},
        {"push with decoder",
         [&] {
             xmlParserInputBufferPtr in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_UTF16LE);
             if (in == nullptr) return false;
             bool ok = true;
             // Seven bytes per push is odd, so units straddle the boundaries. The loop stops at
             // the first refused push, and the flush is then skipped too.
             for (std::size_t i = 0; ok && i < wide.size(); i += 7) {
                 std::string part = wide.substr(i, 7);
                 ok = xmlParserInputBufferPush(in, static_cast<int>(part.size()), part.data()) >= 0;
             }
             ok = ok && xmlParserInputBufferFlush(in) >= 0 &&
                  std::string(reinterpret_cast<const char *>(xmlBufContent(in->buffer))) == doc;
             xmlFreeParserInputBuffer(in);
             return ok;
         }},
        {"buffer output with references",
         [&] {
             xmlBufPtr target = xmlBufCreate();
             if (target == nullptr) return false;
             // Closing the output leaves target alive. It is read afterwards and freed by this
             // case whether or not the output could be created.
             xmlOutputBufferPtr out =
                 xmlOutputBufferCreateBuffer(target, xmlFindCharEncodingHandler("US-ASCII"));
             // Neither character exists in US-ASCII, so each is written as a decimal reference:
             // U+00E9 is 233 and U+20AC is 8364.
             bool ok = out != nullptr &&
                       xmlOutputBufferWriteString(out, "<a>\xc3\xa9\xe2\x82\xac</a>") > 0;
             // The close runs even after a failed write, since it also releases the output. A
             // negative result counts as a failure because an error may surface only then.
             if (out != nullptr && xmlOutputBufferClose(out) < 0) ok = false;
             ok = ok && std::string(reinterpret_cast<const char *>(xmlBufContent(target))) ==
                            "<a>&#233;&#8364;</a>";
             xmlBufFree(target);
             return ok;
         }},
        {"callback output close once",
         [&] {
             Closes sink;
             xmlOutputBufferPtr out = xmlOutputBufferCreateIO(
                 Closes::write, Closes::close, &sink, xmlFindCharEncodingHandler("UTF-16LE"));
             bool ok = out != nullptr && xmlOutputBufferWriteString(out, doc.c_str()) > 0;
             if (out != nullptr && xmlOutputBufferClose(out) < 0) ok = false;
             // The rule for sources holds for sinks too: one close, even if the output was never
             // created.
             EXPECT_EQ(sink.closes, 1);
             // The sink must hold exactly the encoded document, with no byte order mark in front.
             return ok && sink.data == wide;
         }},
        {"gzip output",
         [&] {
             xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(outGz.c_str(), nullptr, 6);
             if (out == nullptr) return false;
             bool ok = xmlOutputBufferWriteString(out, doc.c_str()) > 0;
             // The close is the left operand so that it runs even when the write failed. Its
             // result is the number of bytes before compression, not the size of the gzip file.
             return xmlOutputBufferClose(out) == static_cast<int>(doc.size()) && ok;
         }},
        {"uri functions",
         [&] {
             // Resolving drops the last segment and the query of the base, leaving /b/c/, and ".."
             // then removes c, which gives /b/g.
             bool ok = take(xmlBuildURI(BAD_CAST "../g?y#s", BAD_CAST "http://a/b/c/d;p?q")) ==
                       "http://a/b/g?y#s";
             // The previous result is the last operand here and below, so a failure does not
             // short-circuit the remaining calls and each still gets exercised. From the directory
             // /b/ one step up reaches the root, hence "../x/y".
             ok = take(xmlBuildRelativeURI(BAD_CAST "http://a/x/y", BAD_CAST "http://a/b/c")) ==
                      "../x/y" &&
                  ok;
             ok = take(xmlURIEscapeStr(BAD_CAST "a b", nullptr)) == "a%20b" && ok;
             ok = take(xmlPathToFileURI("/t/a b")) == "file:///t/a%20b" && ok;
             xmlURIPtr uri = xmlParseURI("http://u@h:8/p%20q?x#f");
             ok = uri != nullptr && take(xmlSaveUri(uri)) == "http://u@h:8/p%20q?x#f" && ok;
             xmlFreeURI(uri);
             char *path = xmlURIToFilePath("file:///a%20b");
             ok = path != nullptr && std::strcmp(path, "/a b") == 0 && ok;
             xmlFree(path);
             return ok;
         }},
        {"uri resolution says when memory ran out",
         [&] {
             // Clears any earlier error, so one found below must come from this call.
             xmlResetLastError();
             xmlChar *s = xmlBuildURI(BAD_CAST "g", BAD_CAST "http://a/b/c");
             const xmlError *err = xmlGetLastError();
             // A null result alone could mean an invalid URI. Both inputs are valid, so the only
             // acceptable reason is a reported lack of memory.
             if (s == nullptr) {
                 EXPECT_TRUE(err != nullptr && err->code == XML_ERR_NO_MEMORY)
                     << "a refusal while resolving was not reported";
             }
             return take(s) == "http://a/b/g";
         }},
    };
    for (const auto &c : cases) tessel::test::sweepAllocationFaults(c);
}

}  // namespace
