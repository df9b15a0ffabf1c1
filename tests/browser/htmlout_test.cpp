// docprobe --htmlout pages opened in headless Chromium: the parsed DOM and a rendered screenshot.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "browser_support.h"

namespace {

namespace fs = std::filesystem;
using browser::Token;

// One diagnostic as the reader of the page sees it.
struct ExpectedReport {
    std::string label;     // text of the bold label
    std::string location;  // pattern for the text before the label
    std::string message;   // text the message must contain
    // Source line shown under the message, and the column of the caret below
    // it; nullptr / -1 when the library's choice of position is not pinned.
    const char *excerpt;
    int caretColumn;
};

struct PageCase {
    const char *name;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<ExpectedReport> reports;
    bool ordered;  // reports appear in the listed order
};

const PageCase pageCases[] = {
    {"ErrorInsideEntity",
     {"--htmlout", "--noout", "entity_error.xml"},
     1,
     {{"error", "entity_error\\.xml:7: ", "Opening and ending tag mismatch",
       "  <body>&greeting;</body>", 18}},
     true},
    // The library decides where validation reports its position, so the
    // line number and source line are not pinned here.
    {"UndeclaredElementUnderValid",
     {"--htmlout", "--noout", "--valid", "undeclared.xml"},
     3,
     {{"validity error", "undeclared\\.xml:[0-9]+: ", "No declaration for element footnote",
       nullptr, -1},
      {"validity error",
       "undeclared\\.xml:[0-9]+: ", "Element memo content does not follow the DTD", nullptr, -1}},
     false},
    // Markup in the shown source line must stay text: a <script> element
    // appearing in the DOM would mean it reached the page unescaped.
    {"MarkupInSourceLineAndTwoDocuments",
     {"--htmlout", "--noout", "markup_line.xml", "entity_error.xml"},
     1,
     {{"error", "markup_line\\.xml:3: ", "Opening and ending tag mismatch: br line 3 and p",
       "  <p>Tom &amp; Jerry <script>alert(\"x\")</script><br></p>", 52},
      {"error", "entity_error\\.xml:7: ", "Opening and ending tag mismatch",
       "  <body>&greeting;</body>", 18}},
     true},
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const PageCase &c, std::ostream *os) {
    *os << c.name;
}

struct SeenReport {
    std::string location, label, message;
    bool hasBlock = false;
    std::string block;
};

// What a page holds once the browser has parsed it.
struct Page {
    std::string doctype;
    std::vector<std::string> tags;  // "name" for start tags, "/name" for end tags
    std::string title, heading;
    std::vector<SeenReport> reports;
    std::string strayText;  // non-blank text outside the title, heading and reports
};

bool isBlank(const std::string &s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

Page readPage(const std::vector<Token> &tokens) {
    Page page;
    // Where text goes: the element we are inside, of those that hold text.
    enum class In { None, Title, Heading, Para, Label, Block } in = In::None;
    bool afterLabel = false;
    for (const Token &t : tokens) {
        switch (t.kind) {
            case Token::Kind::Doctype:
                page.doctype = t.name;
                break;
            case Token::Kind::Start:
                page.tags.push_back(t.name);
                if (t.name == "title") {
                    in = In::Title;
                } else if (t.name == "h1") {
                    in = In::Heading;
                } else if (t.name == "p") {
                    page.reports.emplace_back();
                    in = In::Para;
                    afterLabel = false;
                } else if (t.name == "b" && in == In::Para) {
                    in = In::Label;
                } else if (t.name == "pre") {
                    if (page.reports.empty()) page.reports.emplace_back();
                    page.reports.back().hasBlock = true;
                    in = In::Block;
                }
                break;
            case Token::Kind::End:
                page.tags.push_back("/" + t.name);
                if (t.name == "b" && in == In::Label) {
                    in = In::Para;
                    afterLabel = true;
                } else {
                    in = In::None;
                }
                break;
            case Token::Kind::Text:
                switch (in) {
                    case In::Title:
                        page.title += t.text;
                        break;
                    case In::Heading:
                        page.heading += t.text;
                        break;
                    case In::Label:
                        page.reports.back().label += t.text;
                        break;
                    case In::Para:
                        (afterLabel ? page.reports.back().message : page.reports.back().location) +=
                            t.text;
                        break;
                    case In::Block:
                        page.reports.back().block += t.text;
                        break;
                    case In::None:
                        if (!isBlank(t.text)) page.strayText += t.text;
                        break;
                }
                break;
        }
    }
    return page;
}

// The element structure a well-formed page with these reports parses into.
std::vector<std::string> expectedTags(const PageCase &c) {
    std::vector<std::string> tags{"html", "head", "title", "/title", "/head", "body", "h1", "/h1"};
    for (size_t i = 0; i < c.reports.size(); i++) {
        for (const char *t : {"p", "b", "/b", "/p", "pre", "/pre"}) tags.push_back(t);
    }
    tags.push_back("/body");
    tags.push_back("/html");
    return tags;
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

// Empty when the report matches; otherwise what differs.
std::string mismatch(const ExpectedReport &want, const SeenReport &seen) {
    std::ostringstream why;
    if (seen.label != want.label) why << "label \"" << seen.label << "\"; ";
    if (!std::regex_match(seen.location, std::regex(want.location)))
        why << "location \"" << seen.location << "\"; ";
    if (seen.message.find(want.message) == std::string::npos)
        why << "message \"" << seen.message << "\"; ";
    if (!seen.hasBlock) {
        why << "no source block; ";
        return why.str();
    }
    // The browser drops the newline that opens a pre block, so the block is
    // the excerpt line, the caret line and a final newline.
    std::istringstream lines(seen.block);
    std::string excerpt, caret, rest;
    std::getline(lines, excerpt);
    std::getline(lines, caret);
    std::getline(lines, rest, '\0');
    if (want.excerpt != nullptr && excerpt != want.excerpt)
        why << "excerpt \"" << excerpt << "\"; ";
    size_t mark = caret.find('^');
    if (mark == std::string::npos || caret.find_first_not_of(' ') != mark ||
        mark + 1 != caret.size() || !rest.empty()) {
        why << "caret block \"" << seen.block << "\"; ";
    } else if (want.caretColumn >= 0 && mark != size_t(want.caretColumn)) {
        why << "caret at column " << mark << "; ";
    }
    return why.str();
}

void checkReports(const PageCase &c, const Page &page) {
    ASSERT_EQ(page.reports.size(), c.reports.size());
    std::vector<bool> used(page.reports.size(), false);
    for (size_t i = 0; i < c.reports.size(); i++) {
        const ExpectedReport &want = c.reports[i];
        if (c.ordered) {
            std::string why = mismatch(want, page.reports[i]);
            EXPECT_TRUE(why.empty()) << "report " << i << ": " << why;
            continue;
        }
        bool found = false;
        for (size_t j = 0; j < page.reports.size() && !found; j++) {
            if (!used[j] && mismatch(want, page.reports[j]).empty()) used[j] = found = true;
        }
        EXPECT_TRUE(found) << "no report matches \"" << want.message << "\"";
    }
}

fs::path dataDir() {
    return BROWSER_DATA_DIR;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class HtmloutPage : public ::testing::TestWithParam<PageCase> {
  protected:
    void SetUp() override {
        chromium_ = browser::findChromium();
        if (chromium_.empty()) {
            if (const char *set = getenv("TESSEL_CHROMIUM"); set != nullptr && *set != 0)
                FAIL() << "TESSEL_CHROMIUM=" << set << " is not an executable";
            GTEST_SKIP() << "chromium not found on PATH (set TESSEL_CHROMIUM to use another)";
        }
        std::string pattern = (fs::temp_directory_path() / "tessel-htmlout-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
    }

    void TearDown() override {
        if (work_.empty()) return;
        if (HasFailure()) {
            std::cerr << "page, DOM, screenshot and logs kept in " << work_ << "\n";
        } else {
            std::error_code ec;
            fs::remove_all(work_, ec);
        }
    }

    // A headless run over the page with a profile of its own; the browser's
    // home is the work folder so that nothing lands in the user's.
    browser::ChildResult runChromium(const std::string &tag, std::vector<std::string> extra,
                                     const fs::path &page) {
        fs::path profile = work_ / ("profile-" + tag);
        fs::create_directories(profile);
        browser::ChildLaunch launch;
        launch.program = chromium_;
        launch.argv = {chromium_};
        for (std::string &f : browser::headlessFlags(profile)) launch.argv.push_back(std::move(f));
        for (std::string &f : extra) launch.argv.push_back(std::move(f));
        launch.argv.push_back("file://" + page.string());
        launch.cwd = work_;
        launch.stdoutFile = work_ / (tag + ".out");
        launch.stderrFile = work_ / (tag + ".log");
        launch.env = {"HOME=" + work_.string(), "XDG_CONFIG_HOME=" + (work_ / "config").string(),
                      "XDG_CACHE_HOME=" + (work_ / "cache").string()};
        launch.limit = std::chrono::seconds(30);
        return browser::runChild(launch);
    }

    std::string chromium_;
    fs::path work_;
};

TEST_P(HtmloutPage, ParsesAndRenders) {
#ifndef DOCPROBE_PATH
    GTEST_SKIP() << "docprobe is not part of this build";
#else
    const PageCase &c = GetParam();

    // The page: docprobe sends it to the generic error channel, which is
    // standard error. Run from the fixtures folder so that the reports name
    // the documents as given.
    fs::path page = work_ / "page.html";
    browser::ChildLaunch probe;
    probe.program = DOCPROBE_PATH;
    probe.argv = {"docprobe"};
    probe.argv.insert(probe.argv.end(), c.args.begin(), c.args.end());
    probe.cwd = dataDir();
    probe.stdoutFile = work_ / "docprobe.out";
    probe.stderrFile = page;
    probe.env = {"XML_CATALOG_FILES=", "SGML_CATALOG_FILES=", "DOCPROBE_INDENT="};
    probe.limit = std::chrono::seconds(60);
    browser::ChildResult ran = browser::runChild(probe);
    ASSERT_TRUE(ran.started && !ran.timedOut) << "docprobe did not run to its end";
    EXPECT_EQ(ran.exitStatus, c.exitStatus);
    EXPECT_EQ(slurp(probe.stdoutFile), "");
    // The browser would quietly supply a missing head or tail, so the framing
    // is checked on the text before it gets there: one head, one tail, last.
    std::string text = slurp(page);
    EXPECT_TRUE(text.starts_with("<!DOCTYPE HTML PUBLIC")) << text;
    EXPECT_TRUE(text.ends_with("</body></html>\n")) << text;
    EXPECT_EQ(count(text, "<html>"), 1u);
    EXPECT_EQ(count(text, "</html>"), 1u);

    // Parsed by the browser.
    browser::ChildResult dumped = runChromium("dom", {"--dump-dom"}, page);
    ASSERT_TRUE(dumped.started) << "could not start " << chromium_;
    ASSERT_FALSE(dumped.timedOut) << "chromium --dump-dom hung; see " << work_ / "dom.log";
    ASSERT_EQ(dumped.exitStatus, 0) << "see " << work_ / "dom.log";
    std::string dom = slurp(work_ / "dom.out");
    auto tokens = browser::tokenizeDom(dom);
    ASSERT_TRUE(tokens.has_value()) << "unreadable DOM dump:\n" << dom;
    Page seen = readPage(*tokens);

    EXPECT_NE(seen.doctype.find("PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\""),
              std::string::npos)
        << seen.doctype;
    EXPECT_NE(seen.doctype.find("\"http://www.w3.org/TR/REC-html40/loose.dtd\""), std::string::npos)
        << seen.doctype;
    // A stray or unescaped tag anywhere in the page changes this sequence:
    // the browser would add, move or drop elements to recover.
    EXPECT_EQ(join(seen.tags), join(expectedTags(c))) << dom;
    EXPECT_EQ(seen.title, "docprobe output");
    EXPECT_EQ(seen.heading, "docprobe output");
    EXPECT_EQ(seen.strayText, "") << dom;
    checkReports(c, seen);

    // Rendered by the browser.
    fs::path shot = work_ / "page.png";
    browser::ChildResult shotRun =
        runChromium("shot", {"--screenshot=" + shot.string(), "--window-size=1024,768"}, page);
    ASSERT_TRUE(shotRun.started);
    ASSERT_FALSE(shotRun.timedOut) << "chromium --screenshot hung; see " << work_ / "shot.log";
    ASSERT_EQ(shotRun.exitStatus, 0) << "see " << work_ / "shot.log";
    std::error_code ec;
    auto size = fs::file_size(shot, ec);
    ASSERT_FALSE(ec) << "no screenshot written";
    EXPECT_GT(size, 2000u);
    EXPECT_LT(size, 10'000'000u);
    std::string error;
    auto png = browser::readPng(shot, error);
    ASSERT_TRUE(png.has_value()) << error;
    EXPECT_EQ(png->width, 1024u);
    EXPECT_EQ(png->height, 768u);
    // A white page (the body's colour) with text drawn on it: neither blank
    // nor filled with something else.
    EXPECT_GT(png->whitePixels * 2, png->pixels);
    EXPECT_GT(png->darkPixels * 2000, png->pixels) << "nothing dark drawn";
    EXPECT_LT(png->darkPixels * 5, png->pixels);
#endif
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmloutPage, ::testing::ValuesIn(pageCases),
                         [](const ::testing::TestParamInfo<PageCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
