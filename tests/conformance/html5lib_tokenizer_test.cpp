// The html5lib tokenizer suite through the tokenizer's test hook: every
// case's tokens in every initial state it names, against the committed results.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "html5lib_support.h"
#include "xmlts_results.h"

namespace {

using html5lib::Json;

// Compares token streams as text: each JSON case goes through htmlTokenizeForTest once per initial
// state, and the result must equal the lines built here from the case's output array. Every token
// becomes one line, with its kind first and its fields after bars, except that neighbouring
// Character tokens share a line. Doubly escaped cases have names and values decoded before
// hookEscape is applied, in the same way as their input. The test then gathers one outcome per
// case and state and reports them together.
std::string expectedLines(const Json &output, bool doubleEscaped) {
    auto text = [&](const Json &j) { return doubleEscaped ? html5lib::unescapeDouble(j.s) : j.s; };
    std::string out, chars;
    // Character tokens "a" and "b" in a row give the single line "Character|ab". The collected
    // text must go out before any other token, and once more after the loop, or it would land in
    // the wrong place or be lost.
    auto flush = [&]() {
        if (chars.empty()) return;
        out += "Character|" + html5lib::hookEscape(chars) + "\n";
        chars.clear();
    };
    for (const Json &tok : output.items) {
        const std::string &kind = tok.items[0].s;
        if (kind == "Character") {
            chars += text(tok.items[1]);
            continue;
        }
        flush();
        if (kind == "StartTag") {
            out += "StartTag|" + html5lib::hookEscape(text(tok.items[1]));
            // The self-closing flag is an optional fourth item; a start tag without it is written
            // with 0.
            bool self = tok.items.size() > 3 && tok.items[3].b;
            out += self ? "|1|" : "|0|";
            std::vector<std::pair<std::string, std::string>> attrs;
            if (tok.items.size() > 2)
                for (auto &[k, v] : tok.items[2].members)
                    attrs.emplace_back(doubleEscaped ? html5lib::unescapeDouble(k) : k, text(v));
            // Sorting happens on the decoded names, before they are joined, so attributes c=2 and
            // b=1 always give "b=1;c=2".
            std::sort(attrs.begin(), attrs.end());
            for (size_t i = 0; i < attrs.size(); ++i) {
                if (i > 0) out += ";";
                out += html5lib::hookEscape(attrs[i].first) + "=" +
                       html5lib::hookEscape(attrs[i].second);
            }
            out += "\n";
        } else if (kind == "EndTag") {
            out += "EndTag|" + html5lib::hookEscape(text(tok.items[1])) + "\n";
        } else if (kind == "Comment") {
            out += "Comment|" + html5lib::hookEscape(text(tok.items[1])) + "\n";
        } else if (kind == "DOCTYPE") {
            out += "DOCTYPE";
            // Items 1 to 3 are the name and the public and system identifiers. A JSON null is
            // written as \N, which keeps it apart from an empty string; hookEscape cannot produce
            // \N from a value because it doubles backslashes.
            for (size_t i = 1; i <= 3; ++i) {
                const Json &p = tok.items[i];
                out += "|" +
                       (p.kind == Json::Null ? std::string("\\N") : html5lib::hookEscape(text(p)));
            }
            out += tok.items[4].b ? "|1\n" : "|0\n";
        }
    }
    flush();
    return out;
}

// Inputs holding lone surrogates cannot be written in UTF-8, the only form
// the parser takes text in.
bool holdsLoneSurrogate(const std::string &raw) {
    for (size_t i = 0; i + 5 < raw.size(); ++i)
        if (raw[i] == '\\' && raw[i + 1] == 'u' && (raw[i + 2] | 32) == 'd' &&
            std::string("89abcdef").find(static_cast<char>(raw[i + 3] | 32)) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(Html5libTokenizer, Tokens) {
    std::filesystem::path dir = html5lib::suiteDir() / "tokenizer";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "html5lib-tests not found";
    std::vector<std::filesystem::path> files;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".test") files.push_back(e.path());
    // A directory iterator promises no order, so the files are sorted to give the same sequence on
    // every run.
    std::sort(files.begin(), files.end());
    std::vector<xmlts::Outcome> outcomes;
    for (auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Json root;
        // A file that cannot be read as JSON ends the whole test here, before any outcome is
        // reported.
        ASSERT_TRUE(html5lib::parseJson(ss.str(), root)) << f;
        const Json *tests = root.get("tests");
        if (tests == nullptr) continue;  // the XML-violation cases are for another mode
        std::string stem = f.stem().string();
        for (size_t i = 0; i < tests->items.size(); ++i) {
            const Json &t = tests->items[i];
            // get returns null for an absent key, so the flag holds only when the key is present
            // and true.
            bool dbl = t.get("doubleEscaped") != nullptr && t.get("doubleEscaped")->b;
            std::string input =
                dbl ? html5lib::unescapeDouble(t.get("input")->s) : t.get("input")->s;
            if (dbl && holdsLoneSurrogate(t.get("input")->s)) continue;
            // A case that names no initial states runs in the data state alone.
            std::vector<std::string> states{"Data state"};
            if (const Json *s = t.get("initialStates")) {
                states.clear();
                for (const Json &st : s->items) states.push_back(st.s);
            }
            const Json *last = t.get("lastStartTag");
            std::string want = expectedLines(*t.get("output"), dbl);
            for (const std::string &state : states) {
                xmlChar *got = htmlTokenizeForTest(input.data(), static_cast<int>(input.size()),
                                                   state.c_str(), last ? last->s.c_str() : nullptr);
                // The text is copied first because the hook's buffer is released on the next line.
                std::string g = got ? reinterpret_cast<const char *>(got) : "(null)";
                xmlFree(got);
                // The number is the case's place in the file, counting skipped cases too, so
                // skipping one does not shift the ids after it. The fifth case of test1.test in
                // the data state is "test1:5:Data_state".
                std::string id = stem + ":" + std::to_string(i + 1) + ":" + state;
                std::replace(id.begin(), id.end(), ' ', '_');
                bool pass = g == want;
                outcomes.push_back({id, "tokenizer", stem, pass, "got\n" + g + "want\n" + want});
                if (!pass && std::getenv("HTML5LIB_VERBOSE") != nullptr)
                    std::printf("FAIL %s %s\n--- got\n%s--- want\n%s\n", id.c_str(),
                                t.get("description")->s.c_str(), g.c_str(), want.c_str());
            }
        }
    }
    xmlts::reportOutcomes(outcomes, "html5lib_tokenizer.txt", "html5lib tokenizer");
}
