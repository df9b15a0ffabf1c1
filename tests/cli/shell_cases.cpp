// CLI cases for docprobe's navigating shell, fed on standard input: the
// prompt, the answers of each command, bad commands and lines of any length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;

// Feeds a whole shell session to the program as standard input and compares the full transcript
// once the program has ended. The input is not echoed, so a silent command such as cd leaves two
// prompts side by side in the expected text. A session of n lines without exit or quit shows n + 1
// prompts, the last one meeting the end of input; after exit no further prompt appears. There is
// no status field because every session, even one full of failing commands, must end with status
// 0.
struct ShellCase {
    const char *name;
    std::vector<std::string> args;
    // One command per line. The last line may lack its newline: a bare "pwd" is still answered
    // before the shell ends. The 1200-character word must draw one answer, with the word cut to 80
    // characters, and not one answer for each piece read.
    std::string input;
    // The shell's own complaints, such as "unknown command", belong here and not in err. The row
    // for the full help list accepts exactly 20 lines between two prompts, so its count has to
    // change when a command is added or removed.
    Expect out;
    // Messages from beneath the shell. A failed save shows both sides: "save: could not write" in
    // out and the "I/O error" line here.
    Expect err;
};

// The prompt while the document itself is the current node. After "cd doc" it becomes "/doc > ",
// so rows that move around write those prompts out and return to this one after a bare cd. It must
// be defined above cases, which copies it into the expected texts during initialisation.
const std::string p = "/ > ";
// A command word longer than the line reader's 499-byte pieces.
const std::string longWord(1200, 'x');

// clang-format off
const std::vector<ShellCase> cases = {
    {"navigation", {"--shell", "small.xml"}, "pwd\nls\ndu\ncd ..\npwd\nexit\n",
     exact(p + "/\n" + p + "d      1 doc\n" + p + "/\n  doc\n    p\n" + p + p + "/\n" + p),
     exact("")},
    {"showing", {"--shell", "small.xml"}, "cat\nbase\ngrep hello\ngrep nothing\ndir\nquit\n",
     exact(p + "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n" + p + "small.xml\n" + p +
           "/doc/p/text() : hello\n" + p + "grep: nothing not found\n" + p +
           "DOCUMENT\n  version \"1.0\"\n  URL \"small.xml\"\n" + p),
     exact("")},
    // A document type node is listed by its name and declarations, never
    // read as if it were a text node.
    {"ls_shows_the_document_type", {"--shell", "entities.xml"}, "ls\n",
     exact(p + "D      6 doc\nd     11 doc\n" + p), exact("")},
    {"end_of_input_ends_the_shell", {"--shell", "small.xml"}, "pwd", exact(p + "/\n" + p),
     exact("")},
    {"nothing_after_exit_runs", {"--shell", "small.xml"}, "exit\nls\n", exact(p), exact("")},
    {"blank_and_comment_lines", {"--shell", "small.xml"}, "\n   \n# note\n",
     exact(p + p + p + p), exact("")},
    {"unknown_command", {"--shell", "small.xml"}, "frobnicate now\nLS\n",
     exact(p + "frobnicate: unknown command; \"help\" lists the commands\n" + p +
           "LS: unknown command; \"help\" lists the commands\n" + p),
     exact("")},
    {"very_long_line_is_one_command", {"--shell", "small.xml"}, longWord + "\n",
     exact(p + std::string(80, 'x') + ": unknown command; \"help\" lists the commands\n" + p),
     exact("")},
    {"missing_arguments", {"--shell", "small.xml"}, "setbase\nwrite\nxpath\ngrep\nsetns bad\n",
     exact(p + "setbase: expected a URI\n" + p + "write: expected a file name\n" + p +
           "xpath: expected an expression\n" + p + "grep: expected a string to look for\n" +
           p + "setns: expected prefix=URI, got bad\n" + p),
     exact("")},
    {"failed_writes", {"--shell", "small.xml"},
     "save /nonexistent-dir/out.xml\nwrite /nonexistent-dir/out.xml\n",
     exact(p + "save: could not write /nonexistent-dir/out.xml\n" + p +
           "write: could not write /nonexistent-dir/out.xml\n" + p),
     exact("I/O error : failed to open /nonexistent-dir/out.xml: No such file or directory\n"
           "I/O error : failed to open /nonexistent-dir/out.xml: No such file or directory\n")},
    {"load_another_document", {"--shell", "small.xml"}, "load nowhere.xml\nload book.xml\ndu\n",
     exact(p + "load: could not read nowhere.xml\n" + p + p + "/\n  book\n    title\n    author\n"
           "    chapter\n" + p),
     contains("failed to load external entity \"nowhere.xml\"")},
    {"validate_against_the_dtd", {"--shell", "--noent", "--loaddtd", "book.xml"}, "validate\n",
     exact(p + "the document is valid\n" + p), exact("")},
    {"validate_without_a_dtd", {"--shell", "small.xml"}, "validate\n",
     exact(p + "the document is not valid\n" + p), contains("no DTD found")},
    {"xpath_navigation", {"--shell", "small.xml"},
     "cd doc\ncd p\nls\ncd ..\nxpath count(//p)\nxpath //p\nxpath 1 div 0\nxpath string(//p)\n"
     "cd\npwd\n",
     exact(p + "/doc > /doc/p > t      5 hello\n/doc/p > /doc > 1\n/doc > 1 node\n1  d      1 p\n"
           "/doc > Infinity\n/doc > hello\n/doc > " + p + "/\n" + p),
     exact("")},
    {"bad_paths", {"--shell", "small.xml"}, "cd //nothing\ncd //p\ncd /doc/p/text()\ncd //node()\n",
     exact(p + "cd: //nothing: no such node\n" + "/ > " + "/doc/p > "
           "cd: /doc/p/text() is not an element or the document\n/doc/p > "
           "cd: //node() selects 3 nodes, not one\n/doc/p > "),
     exact("")},
    {"attributes_texts_and_namespace_nodes", {"--shell", "entities.xml"},
     "cat //item[1]/@id\nls //item[1]/@id\nls //item[3]/text()\ncat //item[1]/namespace::xml\n"
     "cd //item[1]/namespace::xml\nhelp nosuch\n",
     exact(p + " id=\"i1\"\n" + p + "a      0 id\n" + p + "C     12 <raw & text>\n" + p +
           "cat: //item[1]/namespace::xml is a namespace node, which has no place in the tree\n" +
           p + "cd: //item[1]/namespace::xml is a namespace node, which has no place in the tree\n" +
           p + "help: nosuch is not a command\n" + p),
     exact("")},
    {"bad_expression", {"--shell", "small.xml"}, "xpath ][\n",
     exact(p + "xpath: ][ could not be evaluated\n" + p), contains("XPath error")},
    {"namespace_bindings", {"--shell", "ns.xml"},
     "setrootns\nxpath count(//b:t)\nxpath count(//defaultns:u)\nsetns q=urn:b\n"
     "xpath count(//q:t)\nsetns\nxpath count(//q:t)\n",
     exact(p + p + "2\n" + p + "1\n" + p + p + "2\n" + p + p +
           "xpath: count(//q:t) could not be evaluated\n" + p),
     contains("undefined namespace prefix")},
    {"help_for_one_command", {"--shell", "small.xml"}, "help pwd\n",
     exact(p + "\tpwd                    show the path of the current node\n" + p), exact("")},
    {"help_lists_every_command", {"--shell", "small.xml"}, "help\n",
     cli::pattern("/ > (\\t[a-z]+[^\\n]*\\n){20}/ > "), exact("")},
};
// clang-format on

class DocprobeShell : public testing::TestWithParam<ShellCase> {};

TEST_P(DocprobeShell, Session) {
    const ShellCase &c = GetParam();
    // The assertion leaves the test here, so a build without the program's path gives this message
    // and not a confusing mismatch.
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", c.args, c.input, cli::dataDir());
    // Without a started process the output and status mean nothing, so the comparison below is not
    // reached.
    ASSERT_TRUE(r.started);
    // The 0 holds for failed writes, invalid documents and bad expressions too: a command that
    // fails must not alter the exit status of the shell.
    cli::expectRun(r, 0, c.out, c.err);
}

// The row name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores; googletest refuses others.
INSTANTIATE_TEST_SUITE_P(Cases, DocprobeShell, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ShellCase> &i) { return i.param.name; });

}  // namespace
