// URI references: parsing into components, writing back, resolution (RFC 3986
// section 5.4), relative references, escaping and file path conversions.
#include <gtest/gtest.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>

#include <string>

namespace {

// Takes an xmlMalloc'd string; "(null)" stands for a null result.
std::string take(xmlChar *s) {
    if (s == nullptr) return "(null)";
    std::string r(reinterpret_cast<char *>(s));
    xmlFree(s);
    return r;
}
// Both overloads free their argument, so pass only a string the caller owns, and do not use it
// afterwards.
std::string take(char *s) {
    return take(reinterpret_cast<xmlChar *>(s));
}
// Only changes the pointer type and copies nothing, so the string must live until the call that
// uses it returns.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

struct ResolveCase {
    const char *ref;
    const char *expected;
};

// RFC 3986 section 5.4.1 (normal) and 5.4.2 (abnormal), base "http://a/b/c/d;p?q".
const ResolveCase kRfcExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    // abnormal
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(UriResolve, Rfc3986Examples) {
    for (const auto &c : kRfcExamples) {
        // The base path is /b/c/d;p with query q. A relative path replaces the last segment, so
        // "../g" becomes /b/c/../g and then /b/g. "?y" keeps the whole path and changes only the
        // query, and surplus ".." segments are dropped at the root.
        EXPECT_EQ(take(xmlBuildURI(X(c.ref), X("http://a/b/c/d;p?q"))), c.expected) << c.ref;
    }
}

// In the resolution table ref is resolved against base. The relative table further down uses the
// same fields the other way round: ref is the full target, and expected is how to reach it from
// base.
struct BaseCase {
    const char *ref;
    const char *base;
    const char *expected;
};

// Bases that are file paths or file: URIs, as documents name their DTDs.
const BaseCase kPathBases[] = {
    {"doc.dtd", "/home/u/doc.xml", "/home/u/doc.dtd"},
    {"doc.dtd", "dir/doc.xml", "dir/doc.dtd"},
    {"doc.dtd", "doc.xml", "doc.dtd"},
    {"../dtd/doc.dtd", "dir/sub/doc.xml", "dir/dtd/doc.dtd"},
    {"../../x.dtd", "dir/doc.xml", "../x.dtd"},
    {"../x.dtd", "../dir/doc.xml", "../x.dtd"},
    {"x.dtd", "/my docs/doc.xml", "/my docs/x.dtd"},
    {"x y.dtd", "/a/doc.xml", "/a/x y.dtd"},
    {"x.dtd", "file:///a/b/doc.xml", "file:///a/b/x.dtd"},
    {"/abs/x.dtd", "file:///a/b/doc.xml", "file:///abs/x.dtd"},
    {"http://h/x.dtd", "/a/doc.xml", "http://h/x.dtd"},
    {"#frag", "/a/doc.xml", "/a/doc.xml#frag"},
    {"x.dtd", "http://h", "http://h/x.dtd"},
    // Removing dot segments can leave "//" at the start of a path, which
    // without an authority must not be written as one.
    {"/.//g", "x:/b", "x:/.//g"},
    {"..//g", "x:/a", "x:/.//g"},
    {"http:/.//u:p", "x:/b", "http:/.//u:p"},
};

TEST(UriResolve, PathAndFileBases) {
    for (const auto &c : kPathBases) {
        // With a relative base, surplus ".." segments are kept: "../../x.dtd" on dir/doc.xml gives
        // "../x.dtd". Spaces in paths stay unescaped. "..//g" on x:/a reduces to //g, where g
        // would read as a host, so it is written /.//g.
        EXPECT_EQ(take(xmlBuildURI(X(c.ref), X(c.base))), c.expected) << c.ref << " on " << c.base;
    }
}

TEST(UriResolve, NullArguments) {
    EXPECT_EQ(take(xmlBuildURI(nullptr, X("http://a/"))), "(null)");
    // Without a base a relative reference comes back untouched, dot segments included, whereas the
    // absolute one below is still normalized.
    EXPECT_EQ(take(xmlBuildURI(X("a/./b"), nullptr)), "a/./b");
    EXPECT_EQ(take(xmlBuildURI(X("http://a/b/../c"), nullptr)), "http://a/c");
}

const BaseCase kRelative[] = {
    {"http://a/b/c/g", "http://a/b/c/d", "g"},
    {"http://a/b/g", "http://a/b/c/d", "../g"},
    {"http://a/x/y/z", "http://a/b/c/d", "../../x/y/z"},
    {"http://a/b/c/", "http://a/b/c/d", "./"},
    {"http://a/b/c/d", "http://a/b/c/d", "d"},
    {"http://a/b/c/d#f", "http://a/b/c/d", "d#f"},
    {"http://other/b/c", "http://a/b/c/d", "http://other/b/c"},
    {"ftp://a/b/c", "http://a/b/c/d", "ftp://a/b/c"},
    {"dir/inc.xml", "dir/doc.xml", "inc.xml"},
    {"dir/sub/inc.xml", "dir/doc.xml", "sub/inc.xml"},
    {"other/inc.xml", "dir/doc.xml", "../other/inc.xml"},
    {"/a/b.xml", "/a/c/d.xml", "../b.xml"},
    {"/a/b.xml", "rel/d.xml", "/a/b.xml"},
    {"/a/x:y.xml", "/a/d.xml", "./x:y.xml"},
    {"a.xml", nullptr, "a.xml"},
    // An empty path after an authority: "./" would resolve to "/".
    {"http://h", "http://h", ""},
    {"http://h#f", "http://h", "#f"},
    {"http://h?q", "http://h?r", "?q"},
    {"http://h", "http://h?r", "http://h"},
    {"http://h", "http://h/d", "http://h"},
    // A path with an empty segment must not become an absolute path.
    {"http://h//x", "http://h/y", ".//x"},
    {"http://h/a//x", "http://h/a/y", ".//x"},
    // Leading ".." kept in rootless paths: no relative form leads back.
    {"http:../../../../", "http:8080../../h../..", "http:../../../../"},
};

TEST(UriRelative, Table) {
    for (const auto &c : kRelative) {
        // The shared folders are dropped and one ".." is written for each base folder left: from
        // /b/c/d to /x/y/z takes two. "x:y.xml" gets "./" in front, or x would read as a scheme.
        // When the target has no query but the base has one, an empty reference would inherit it,
        // so the full URI is returned.
        EXPECT_EQ(take(xmlBuildRelativeURI(X(c.ref), c.base ? X(c.base) : nullptr)), c.expected)
            << c.ref << " from " << (c.base ? c.base : "(null)");
    }
}

// Relative references from xmlBuildRelativeURI resolve back to the original.
TEST(UriRelative, ResolvesBack) {
    for (const auto &c : kRelative) {
        // A row without a base has nothing to resolve against.
        if (c.base == nullptr) continue;
        std::string rel = take(xmlBuildRelativeURI(X(c.ref), X(c.base)));
        // "../g" on /b/c/d must lead back to /b/g. Rows whose result is the full URI are covered
        // too, since resolving one ignores the base.
        EXPECT_EQ(take(xmlBuildURI(X(rel.c_str()), X(c.base))), c.ref) << rel;
    }
}

// Null means a component is absent, an empty string that it is present but empty. The file URI
// with three slashes has the server "", the one with a single slash has null, and "?" has an empty
// query. Saving needs this difference to give back the same text.
struct ParseCase {
    const char *text;
    // An IPv6 server is stored without its brackets.
    const char *scheme, *user, *server;
    // 0 when no port is given, and -1 for a colon with no digits after it, so that saving can
    // write the colon again.
    int port;
    // Escapes are decoded in the path, so a%20b is expected as "a b".
    const char *path, *query, *fragment;
};

const ParseCase kParse[] = {
    {"http://u:p@example.com:8080/a%20b/c?x=1&y#frag", "http", "u:p", "example.com", 8080, "/a b/c",
     "x=1&y", "frag"},
    {"file:///etc/xml/catalog", "file", nullptr, "", 0, "/etc/xml/catalog", nullptr, nullptr},
    {"file:/etc/passwd", "file", nullptr, nullptr, 0, "/etc/passwd", nullptr, nullptr},
    {"urn:isbn:0451450523", "urn", nullptr, nullptr, 0, "isbn:0451450523", nullptr, nullptr},
    {"mailto:John.Doe@example.com", "mailto", nullptr, nullptr, 0, "John.Doe@example.com", nullptr,
     nullptr},
    {"http://[2001:db8::7]:80/c=GB?objectClass?one", "http", nullptr, "2001:db8::7", 80, "/c=GB",
     "objectClass?one", nullptr},
    {"ldap://[::ffff:192.0.2.1]/", "ldap", nullptr, "::ffff:192.0.2.1", 0, "/", nullptr, nullptr},
    {"http://a:/", "http", nullptr, "a", -1, "/", nullptr, nullptr},
    {"//host/p", nullptr, nullptr, "host", 0, "/p", nullptr, nullptr},
    {"../a/b.xml", nullptr, nullptr, nullptr, 0, "../a/b.xml", nullptr, nullptr},
    {"?", nullptr, nullptr, nullptr, 0, nullptr, "", nullptr},
    {"#", nullptr, nullptr, nullptr, 0, nullptr, nullptr, ""},
    {"", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// Makes null printable and comparable, while an absent component stays distinct from an empty one.
std::string str(const char *s) {
    return s ? s : "(null)";
}

TEST(UriParse, Components) {
    for (const auto &c : kParse) {
        xmlURIPtr uri = xmlParseURI(c.text);
        ASSERT_NE(uri, nullptr) << c.text;
        EXPECT_EQ(str(uri->scheme), str(c.scheme)) << c.text;
        EXPECT_EQ(str(uri->user), str(c.user)) << c.text;
        EXPECT_EQ(str(uri->server), str(c.server)) << c.text;
        EXPECT_EQ(uri->port, c.port) << c.text;
        EXPECT_EQ(str(uri->path), str(c.path)) << c.text;
        EXPECT_EQ(str(uri->query), str(c.query)) << c.text;
        EXPECT_EQ(str(uri->fragment), str(c.fragment)) << c.text;
        // Writing back gives the text parsed.
        EXPECT_EQ(take(xmlSaveUri(uri)), c.text);
        xmlFreeURI(uri);
    }
}

TEST(UriParse, RejectsWhatIsNotAUriReference) {
    // The address rows fail for an unclosed bracket, too few groups without "::", text after the
    // bracket, a group of five digits, or nine groups. "1abc:x" fails both ways: a scheme starts
    // with a letter, and the first segment of a relative path may not hold a colon.
    const char *bad[] = {"a b",
                         "http://a b/",
                         "http://[::1/",
                         "http://[1:2]/",
                         "http://a:x/",
                         "%zz",
                         "1abc:x",
                         "http://h/%",
                         "a#b#c",
                         "http://[::1]x/",
                         "http://u@h@x/",
                         "[::1]",
                         "http://[12345::]/",
                         "http://[1:2:3:4:5:6:7:8:9]/"};
    for (const char *s : bad) {
        xmlURIPtr uri = xmlParseURI(s);
        EXPECT_EQ(uri, nullptr) << s;
        // Releases the result should a row be accepted by mistake; otherwise it is null.
        xmlFreeURI(uri);
    }
    EXPECT_EQ(xmlParseURI(nullptr), nullptr);
    // This form fills a structure the caller supplies, so it reports failure by -1 and not by a
    // null result.
    EXPECT_EQ(xmlParseURIReference(nullptr, "a"), -1);
}

TEST(UriParse, RawKeepsEscapes) {
    // The 1 asks for the components as written. Decoding %2F would turn it into a slash and change
    // how the path divides into segments.
    xmlURIPtr uri = xmlParseURIRaw("http://h/a%2Fb%20c?q=%41#f%2F", 1);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(uri->path, "/a%2Fb%20c");
    EXPECT_STREQ(uri->query, "q=%41");
    EXPECT_STREQ(uri->fragment, "f%2F");
    // Escapes kept raw must not be escaped again: %2F stays as it is and does not become %252F.
    EXPECT_EQ(take(xmlSaveUri(uri)), "http://h/a%2Fb%20c?q=%41#f%2F");
    xmlFreeURI(uri);
}

TEST(UriSave, EscapesBuiltComponents) {
    xmlURIPtr uri = xmlCreateURI();
    ASSERT_NE(uri, nullptr);
    // The fields are allocated with the library's allocator because xmlFreeURI releases them along
    // with the structure.
    uri->scheme = reinterpret_cast<char *>(xmlMemStrdup("http"));
    uri->server = reinterpret_cast<char *>(xmlMemStrdup("example.org"));
    uri->path = reinterpret_cast<char *>(xmlMemStrdup("/a b/\xc3\xa9%"));
    uri->fragment = reinterpret_cast<char *>(xmlMemStrdup("x y"));
    // A bare percent sign in a component built by hand is data, so it becomes %25, and the two
    // bytes of the accented letter are escaped one by one.
    EXPECT_EQ(take(xmlSaveUri(uri)), "http://example.org/a%20b/%C3%A9%25#x%20y");
    xmlFreeURI(uri);

    // A relative path whose first segment holds a colon must not read as a scheme.
    uri = xmlCreateURI();
    uri->path = reinterpret_cast<char *>(xmlMemStrdup("a:b/c:d"));
    // Only the colon in the first segment becomes %3A. After a slash a colon can no longer end a
    // scheme, so "c:d" stays as it is.
    EXPECT_EQ(take(xmlSaveUri(uri)), "a%3Ab/c:d");
    xmlFreeURI(uri);
    EXPECT_EQ(xmlSaveUri(nullptr), nullptr);
}

// Hosts written back: only addresses go between brackets; a registered name
// that held an escaped colon keeps it escaped, so the text parses again.
struct HostCase {
    const char *in;
    const char *saved;
};
// In the first row the escape's hex digit comes back in upper case and the colon of the empty port
// is kept. In the last the host decodes to "[:]", which must be escaped again or it would read as
// a bracketed address.
const HostCase kHostCases[] = {
    {"http://user:pw@example.%3aSD(g:", "http://user:pw@example.%3ASD(g:"},
    {"http://a%3Ab:80/p", "http://a%3Ab:80/p"},
    {"http://[::1]:8080/x", "http://[::1]:8080/x"},
    {"http://[v1.a:b]/", "http://[v1.a:b]/"},
    {"http://%5B%3A%5D/", "http://%5B%3A%5D/"},
};

TEST(UriSave, HostsReadBack) {
    for (const HostCase &c : kHostCases) {
        SCOPED_TRACE(c.in);
        xmlURIPtr uri = xmlParseURI(c.in);
        ASSERT_NE(uri, nullptr);
        std::string saved = take(xmlSaveUri(uri));
        // The saved text is already a copy of its own, so the URI can go before the checks.
        xmlFreeURI(uri);
        EXPECT_EQ(saved, c.saved);
        // Checks only that the saved text is accepted, as the comparison above already fixes its
        // spelling.
        xmlURIPtr again = xmlParseURI(saved.c_str());
        EXPECT_NE(again, nullptr);
        xmlFreeURI(again);
    }
}

struct TextCase {
    const char *in;
    const char *out;
};

TEST(UriEscape, EscapeStr) {
    const TextCase cases[] = {
        {"abc-._~XYZ09", "abc-._~XYZ09"}, {"a b", "a%20b"},   {"a/b?c", "a%2Fb%3Fc"},
        {"\xc3\xa9", "%C3%A9"},           {"100%", "100%25"}, {"", ""},
    };
    // Letters, digits and "-._~" pass; anything else is escaped byte by byte, including the slash,
    // so this suits a single component and not a whole URI.
    for (const auto &c : cases) EXPECT_EQ(take(xmlURIEscapeStr(X(c.in), nullptr)), c.out) << c.in;
    // The second argument lists characters to leave alone: "/" and "?" stay, while the space is
    // still escaped.
    EXPECT_EQ(take(xmlURIEscapeStr(X("a/b?c d"), X("/?"))), "a/b?c%20d");
    EXPECT_EQ(take(xmlURIEscapeStr(nullptr, nullptr)), "(null)");
}

TEST(UriEscape, EscapeKeepsUriCharacters) {
    const TextCase cases[] = {
        {"http://h/a b?c=d#e", "http://h/a%20b?c=d#e"},
        {"a%20b", "a%20b"},
        {"50%", "50%25"},
        {"x\xc3\xa9<>\"{}|\\^`", "x%C3%A9%3C%3E%22%7B%7D%7C%5C%5E%60"},
    };
    for (const auto &c : cases) {
        // Existing escapes are recognised and kept, so a second pass changes nothing: "50%"
        // becomes "50%25", whose percent sign now begins a valid escape.
        std::string once = take(xmlURIEscape(X(c.in)));
        EXPECT_EQ(once, c.out) << c.in;
        EXPECT_EQ(take(xmlURIEscape(X(once.c_str()))), once) << "escaping twice";
    }
}

TEST(UriEscape, Unescape) {
    // Sequences that are not two hex digits, such as %zz or a cut-off %4, are copied unchanged and
    // are no error.
    const TextCase cases[] = {
        {"a%20b", "a b"},       {"%41%42c", "ABc"}, {"%zz%4", "%zz%4"},
        {"%c3%A9", "\xc3\xa9"}, {"plain", "plain"}, {"", ""},
    };
    // A length of 0 means the whole string.
    for (const auto &c : cases)
        EXPECT_EQ(take(xmlURIUnescapeString(c.in, 0, nullptr)), c.out) << c.in;
    // The length counts input bytes: the first five are "a%20b", so "cd" is left out.
    EXPECT_EQ(take(xmlURIUnescapeString("a%20bcd", 5, nullptr)), "a b");
    char target[16];
    // With a target supplied the result is that same buffer, so it must not go through take(),
    // which would free it. A negative length also means the whole string.
    EXPECT_EQ(xmlURIUnescapeString("x%2Fy", -1, target), target);
    EXPECT_STREQ(target, "x/y");
    EXPECT_EQ(xmlURIUnescapeString(nullptr, 0, nullptr), nullptr);
}

TEST(UriNormalize, DotSegments) {
    // In the first row "." vanishes and the two ".." remove c and b, leaving /a/g. An absolute
    // path stops at the root, a relative one keeps the ".." it cannot use up, and empty segments
    // survive.
    const TextCase cases[] = {
        {"/a/b/c/./../../g", "/a/g"},
        {"mid/content=5/../6", "mid/6"},
        {"/a/b/..", "/a/"},
        {"/..", "/"},
        {"/a/./b/", "/a/b/"},
        {"/a//b/../c", "/a//c"},
        {"a/../../b", "../b"},
        {"../../a", "../../a"},
        {"./a", "a"},
        {"a/b/.", "a/b/"},
        {"", ""},
        {"/", "/"},
    };
    for (const auto &c : cases) {
        // The path is changed in place, so it needs a writable copy. Its std::string length is
        // stale after the call, hence the comparison up to the zero byte.
        std::string buf = c.in;
        EXPECT_EQ(xmlNormalizeURIPath(buf.data()), 0);
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(xmlNormalizeURIPath(nullptr), -1);
}

TEST(UriPaths, FileUriToPath) {
    // Only file URIs with no host, an empty one or localhost name a local path; their escapes are
    // decoded and the fragment dropped. Plain paths pass through with %20 untouched. A %00 is
    // refused, since a zero byte would cut the path short.
    const TextCase cases[] = {
        {"file:///etc/xml/catalog", "/etc/xml/catalog"},
        {"file://localhost/tmp/a%20b.xml", "/tmp/a b.xml"},
        {"file:/tmp/x.xml#frag", "/tmp/x.xml"},
        {"/plain/path%20kept", "/plain/path%20kept"},
        {"relative/doc.xml", "relative/doc.xml"},
        {"-", "-"},
        {"http://example.com/x.xml", "(null)"},
        {"file://otherhost/x.xml", "(null)"},
        {"file:///a%00b", "(null)"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(xmlURIToFilePath(c.in)), c.out) << c.in;
}

TEST(UriPaths, PathToUri) {
    const TextCase cases[] = {
        {"/tmp/doc.xml", "/tmp/doc.xml"}, {"/tmp/my doc.xml", "/tmp/my%20doc.xml"},
        {"dir/50%.xml", "dir/50%25.xml"}, {"http://h/x", "http://h/x"},
        {"a:b c", "a%3Ab%20c"},
    };
    // A percent sign in a path is an ordinary character, so "50%" becomes "50%25". The colon in
    // "a:b c" is escaped to keep a from reading as a scheme, while text that is already a URI is
    // left alone.
    for (const auto &c : cases) EXPECT_EQ(take(xmlPathToURI(X(c.in))), c.out) << c.in;
    // Unlike the conversion above, this one keeps the space.
    EXPECT_EQ(take(xmlCanonicPath(X("/a b/c.xml"))), "/a b/c.xml");
    EXPECT_EQ(take(xmlCanonicPath(nullptr)), "(null)");
}

TEST(UriPaths, PathToFileUriIsAbsolute) {
    // The dot segments go as well: "a b" is removed together with the ".." after it, so no escape
    // is left in the result.
    EXPECT_EQ(take(xmlPathToFileURI("/tmp/a b/../c.xml")), "file:///tmp/c.xml");
    EXPECT_EQ(take(xmlPathToFileURI("file:///x.xml")), "file:///x.xml");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    std::string expected = std::string("file://") + cwd + "/rel.xml";
    // In the root directory the general form would have one slash too many before the file name.
    if (std::string(cwd) == "/") expected = "file:///rel.xml";
    EXPECT_EQ(take(xmlPathToFileURI("./rel.xml")), expected);
    // Round trip through the path form.
    std::string back = take(xmlURIToFilePath(take(xmlPathToFileURI("/tmp/x y.xml")).c_str()));
    // The space is written as %20 on the way out and decoded on the way back.
    EXPECT_EQ(back, "/tmp/x y.xml");
    EXPECT_EQ(xmlPathToFileURI(nullptr), nullptr);
}

}  // namespace
