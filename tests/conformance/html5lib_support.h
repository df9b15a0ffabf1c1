// Readers for the html5lib test formats and the tree dump they compare with.
#ifndef TESSEL_TEST_CONFORMANCE_HTML5LIB_SUPPORT_H
#define TESSEL_TEST_CONFORMANCE_HTML5LIB_SUPPORT_H

#include <tessel/HTMLparser.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace html5lib {

// One case of a tree-construction .dat file.
struct TreeCase {
    std::string id;  // file:index
    std::string data;
    std::string fragment;  // context element ("td", "svg path"), or empty
    bool scriptOn = false;
    bool scriptOff = false;
    std::string document;  // the expected dump, lines without the "| "
};

std::vector<TreeCase> readTreeCases(const std::filesystem::path &file);
std::filesystem::path suiteDir();

// The dump of a document (or, for a fragment, of the root's children) in
// the suite's format, one line per node, "| " dropped.
std::string dumpTree(xmlDocPtr doc, bool fragment);
// Parses a fragment case by its context string.
xmlDocPtr parseFragment(const std::string &data, const std::string &context);

// A small JSON value, enough for the tokenizer suite.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    const Json *get(const std::string &key) const;
};
bool parseJson(const std::string &text, Json &out);
// Undoes the suite's doubleEscaped form (\uXXXX written out once more).
std::string unescapeDouble(const std::string &s);
// Escapes text as the tokenizer hook writes it.
std::string hookEscape(const std::string &s);

}  // namespace html5lib

#endif
