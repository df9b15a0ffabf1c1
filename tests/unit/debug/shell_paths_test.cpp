// The navigating shell run on scripts over a small document: what each command writes back.
#include <gtest/gtest.h>
#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kDoc[] = "<a xmlns:p='urn:p'><b x='1'>t</b><c/></a>";

const char *gScript = nullptr;

// Hands the script over a line at a time, as a reader built on fgets does.
char *scriptLine(char *) {
    if (gScript == nullptr || *gScript == 0) return nullptr;
    const char *nl = std::strchr(gScript, '\n');
    std::size_t n =
        nl != nullptr ? static_cast<std::size_t>(nl - gScript) + 1 : std::strlen(gScript);
    char *line = static_cast<char *>(std::malloc(n + 1));
    std::memcpy(line, gScript, n);
    line[n] = 0;
    gScript += n;
    return line;
}

std::string run(const char *script) {
    xmlDocPtr doc = xmlReadMemory(kDoc, sizeof kDoc - 1, "doc.xml", nullptr, 0);
    if (doc == nullptr) return "<no document>";
    char *buf = nullptr;
    std::size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    gScript = script;
    xmlShell(doc, nullptr, scriptLine, out);
    std::fclose(out);
    std::string s(buf, len);
    std::free(buf);
    xmlFreeDoc(doc);
    return s;
}

struct ShellCase {
    const char *name;
    const char *script;
    const char *expected;  // a part of the output
};

class ShellScript : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellScript, Answers) {
    std::string out = run(GetParam().script);
    EXPECT_NE(out.find(GetParam().expected), std::string::npos) << out;
}

// A namespace node from XPath is a copy that dies with the result, so no
// command may keep or walk it.
INSTANTIATE_TEST_SUITE_P(
    Shell, ShellScript,
    ::testing::Values(
        ShellCase{"cd_to_an_element", "cd a/b\npwd\n", "/a/b\n"},
        ShellCase{"cd_to_a_namespace_node", "cd a/namespace::p\npwd\n",
                  "cd: a/namespace::p is a namespace node, which has no place in the tree\n"},
        ShellCase{"cat_of_a_namespace_node", "cat a/namespace::p\n",
                  "cat: a/namespace::p is a namespace node"},
        ShellCase{"du_of_a_namespace_node", "du (//namespace::p)[1]\n", "is a namespace node"},
        ShellCase{"several_nodes", "cd //*\n", "selects 3 nodes, not one"},
        ShellCase{"unknown_command", "frob\n", "frob: unknown command"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
