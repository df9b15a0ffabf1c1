// CLI cases for idmapper: command lines with their files and standard input,
// the expected standard output, standard error, exit status and the files
// left behind.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "idmapper_run.h"

namespace {

// Each row of the table in cases() describes one run of idmapper, and the parameterised test at
// the end carries it out. Runs writes the row's files into a fresh directory and has idmtest::run
// start the program there. It then compares both output streams, the exit status and the files
// left behind with what the row expects. An Expect is either the whole text of a stream or a piece
// that must occur in it. Rows share no files, so they can run in any order.
struct Expect {
    bool exact = true;
    std::string text;
};
// The stream must equal t byte for byte, so exact("") demands silence, which is stricter than
// leaving the stream unchecked.
Expect exact(std::string t) {
    return {true, std::move(t)};
}
// The test looks for t with find(), so the place of the text and whatever surrounds it do not
// matter. An empty t would match every output, since find("") succeeds at position 0.
Expect contains(std::string t) {
    return {false, std::move(t)};
}
// Anything at all (a sanitizer report still fails the case).
Expect anythingErr() {
    // This pair, not exact and empty, is what Runs looks for when it skips the comparison of
    // standard error.
    return {false, ""};
}

using Files = std::vector<std::pair<std::string, std::string>>;
// A file's expected content after the run; nullopt: the file must not exist.
using After = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Rows fill this aggregate by position, so a field inserted in the middle shifts the values of
// every row. A new field belongs at the end with a default, like after, so that existing rows can
// leave it out.
struct Case {
    // The name is turned into the gtest parameter name by NameOfCase. It has to differ from row to
    // row, because gtest rejects duplicate names within a suite.
    const char *name;
    // Names are relative to the scratch directory, and parent directories are made as needed. The
    // name "super" is special: run() points IDMAPPER_SUPER_CATALOG at it, so a row that lists it
    // starts with a filled super catalog, and a row without it starts with none.
    Files files;
    // These are the arguments after the program name, which run() supplies itself. Their order is
    // part of what is tested: "--noout" behind the catalog file is looked up as an identifier,
    // while a further "--add" there still counts once an earlier one has started the batch.
    std::vector<std::string> args;
    // The shell rows put their commands here, one to a line. The last line may lack its newline:
    // "dump" at the very end of the input is still expected to run.
    std::string input;
    Expect out;
    Expect err;
    int status;
    // Only the files named here are looked at, so an unexpected extra file goes unnoticed. Rows
    // that must not save list their input again unchanged: an add without "--noout" prints the new
    // catalog, and cat.xml has to stay as it was. Removing the last SGML entry expects nullopt,
    // because the file itself has to go.
    After after = {};
};

// Compared byte for byte on standard output, so a change to the program's usage text has to be
// made here as well. The reason for the error, such as "Unknown option --bogus", is expected on
// standard error instead.
const std::string usage =
    "Usage : idmapper [options] catalogfile entities...\n"
    "\tParse the catalog file and query it for the entities\n"
    "\t--sgml : handle SGML Super catalogs for --add and --del\n"
    "\t--shell : run a shell allowing interactive queries\n"
    "\t--create : create a new catalog\n"
    "\t--add 'type' 'orig' 'replace' : add an XML entry\n"
    "\t--add 'entry' : add an SGML entry\n"
    "\t--del 'values' : remove values\n"
    "\t--noout: avoid dumping the result on stdout\n"
    "\t         used with --add or --del, it saves the catalog changes\n"
    "\t         and with --sgml it automatically updates the super catalog\n"
    "\t--no-super-update: do not update the SGML super catalog\n"
    "\t-v --verbose : provide debug informations\n";

// The shell prints this list for "help" and also after a command it does not know. Commands are
// case sensitive, so in the session row "Exit" is reported as unrecognized and followed by the
// list, and the session goes on. "quit now" does end it in spite of the extra word, which is why
// the line after it produces no output.
const std::string help =
    "Commands available:\n"
    "\tpublic PublicID: make a PUBLIC identifier lookup\n"
    "\tsystem SystemID: make a SYSTEM identifier lookup\n"
    "\tresolve PublicID SystemID: do a full resolver lookup\n"
    "\tadd 'type' 'orig' 'replace' : add an entry\n"
    "\tdel 'values' : remove values\n"
    "\tdump: print the current catalog state\n"
    "\tdebug: increase the verbosity level\n"
    "\tquiet: decrease the verbosity level\n"
    "\texit:  quit the shell\n";

// This is the fixed start of a serialised catalog. It ends with the newline after the opening tag,
// so entries follow directly, each bringing its own indent of two spaces and its own newline.
const std::string head =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN\"\n"
    " \"http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd\">\n"
    "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n";
const std::string tail = "</catalog>\n";
// Without entries the result is a catalog whose opening and closing tags stand on consecutive
// lines. That is both what "--create" is expected to produce and the starting file of the rows
// that add entries.
std::string dumped(const std::string &entries = "") {
    return head + entries + tail;
}

// The identifier contains blanks. On the command line it is a single argument, but shell input has
// to put it in single or double quotes to keep it in one piece.
const std::string P = "-//Test//DTD Sample 1.0//EN";
const std::string catXml =
    dumped("  <public publicId=\"" + P +
           "\" uri=\"http://local/sample.dtd\"/>\n"
           "  <system systemId=\"http://remote/s.dtd\" uri=\"http://local/s.dtd\"/>\n"
           "  <uri name=\"http://remote/u.xsd\" uri=\"http://local/u.xsd\"/>\n");

const std::vector<Case> &cases() {
    static const std::vector<Case> list = {
        // Command line errors.
        {"no arguments", {}, {}, "", exact(usage), exact(""), 1},
        {"unknown option",
         {},
         {"--bogus", "cat.xml"},
         "",
         exact(usage),
         exact("Unknown option --bogus\n"),
         1},
        {"single dash form of an option is accepted",
         {{"cat.xml", catXml}},
         {"-noout", "cat.xml", P},
         "",
         exact("http://local/sample.dtd\n"),
         exact(""),
         0},
        {"dash ends the options",
         {{"cat.xml", catXml}},
         {"-", "--weird", "cat.xml", P},
         "",
         exact("http://local/sample.dtd\n"),
         exact(""),
         0},
        {"del without its value",
         {},
         {"--del"},
         "",
         exact(usage),
         exact("No catalog entry specified to remove from\n"),
         1},
        {"sgml del with one argument",
         {},
         {"--sgml", "--del", "a.cat"},
         "",
         exact(usage),
         exact("No catalog entry specified to remove from\n"),
         1},

        // Lookups.
        {"lookups found",
         {{"cat.xml", catXml}},
         {"cat.xml", P, "http://remote/s.dtd", "http://remote/u.xsd"},
         "",
         exact("http://local/sample.dtd\nhttp://local/s.dtd\nNo entry for SYSTEM "
               "http://remote/u.xsd\nhttp://local/u.xsd\n"),
         exact(""),
         0},
        {"public miss",
         {{"cat.xml", catXml}},
         {"cat.xml", "-//Nobody//DTD None//EN"},
         "",
         exact("No entry for PUBLIC -//Nobody//DTD None//EN\n"),
         exact(""),
         4},
        {"system and uri miss",
         {{"cat.xml", catXml}},
         {"cat.xml", "http://nowhere/x"},
         "",
         exact("No entry for SYSTEM http://nowhere/x\nNo entry for URI http://nowhere/x\n"),
         exact(""),
         4},
        {"a miss then a hit keeps status 4",
         {{"cat.xml", catXml}},
         {"cat.xml", "http://nowhere/x", P},
         "",
         exact("No entry for SYSTEM http://nowhere/x\nNo entry for URI http://nowhere/x\n"
               "http://local/sample.dtd\n"),
         exact(""),
         4},
        {"options after the catalog file are looked up",
         {{"cat.xml", catXml}},
         {"cat.xml", "--noout"},
         "",
         exact("No entry for SYSTEM --noout\nNo entry for URI --noout\n"),
         exact(""),
         4},
        {"missing catalog file",
         {},
         {"gone.xml", P},
         "",
         exact("No entry for PUBLIC " + P + "\n"),
         anythingErr(),
         4},
        {"verbose traces the lookup",
         {{"cat.xml", catXml}},
         {"-v", "cat.xml", P},
         "",
         exact("http://local/sample.dtd\n"),
         contains("Resolve"),
         0},

        // XML batch.
        {"add and save",
         {{"cat.xml", dumped()}},
         {"--noout", "--add", "public", P, "http://local/p.dtd", "--add", "nextCatalog", "next.xml",
          "", "cat.xml"},
         "",
         exact(""),
         exact(""),
         0,
         {{"cat.xml", dumped("  <public publicId=\"" + P +
                             "\" uri=\"http://local/p.dtd\"/>\n"
                             "  <nextCatalog catalog=\"next.xml\"/>\n")}}},
        {"add without noout dumps",
         {{"cat.xml", dumped()}},
         {"--add", "system", "http://r/a", "a.dtd", "cat.xml"},
         "",
         exact(dumped("  <system systemId=\"http://r/a\" uri=\"a.dtd\"/>\n")),
         exact(""),
         0,
         {{"cat.xml", dumped()}}},
        {"add after the catalog file once the batch is on",
         {{"cat.xml", dumped()}},
         {"--noout", "--add", "system", "http://r/a", "a.dtd", "cat.xml", "--add", "uri",
          "http://r/u", "u.xsd"},
         "",
         exact(""),
         exact(""),
         0,
         {{"cat.xml", dumped("  <system systemId=\"http://r/a\" uri=\"a.dtd\"/>\n"
                             "  <uri name=\"http://r/u\" uri=\"u.xsd\"/>\n")}}},
        {"add of an unknown type",
         {{"cat.xml", dumped()}},
         {"--add", "nosuchtype", "a", "b", "cat.xml"},
         "",
         exact("add command failed\n" + dumped()),
         exact(""),
         3},
        {"del and save",
         {{"cat.xml", catXml}},
         {"--noout", "--del", "http://remote/s.dtd", "--del", "nothing-matches", "cat.xml"},
         "",
         exact(""),
         exact(""),
         0,
         {{"cat.xml",
           dumped("  <public publicId=\"" + P +
                  "\" uri=\"http://local/sample.dtd\"/>\n"
                  "  <uri name=\"http://remote/u.xsd\" uri=\"http://local/u.xsd\"/>\n")}}},
        {"create without noout prints",
         {},
         {"--create", "new.xml"},
         "",
         exact(dumped()),
         exact(""),
         0,
         {{"new.xml", std::nullopt}}},
        {"create with noout writes",
         {},
         {"--create", "--noout", "new.xml"},
         "",
         exact(""),
         exact(""),
         0,
         {{"new.xml", dumped()}}},
        {"save that cannot open its file",
         {},
         {"--create", "--noout", "--add", "system", "http://a", "b", "nodir/new.xml"},
         "",
         exact(""),
         exact("could not open nodir/new.xml for saving\n"),
         2},
        {"convert prints",
         {{"c.cat", "PUBLIC \"" + P + "\" \"s.dtd\"\nCATALOG \"more.cat\"\n"}},
         {"--convert", "c.cat"},
         "",
         exact(dumped("  <public publicId=\"" + P +
                      "\" uri=\"s.dtd\"/>\n"
                      "  <nextCatalog catalog=\"more.cat\"/>\n")),
         exact(""),
         0},
        {"convert with noout rewrites",
         {{"c.cat", "PUBLIC \"" + P + "\" \"s.dtd\"\n"}},
         {"--convert", "--noout", "c.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"c.cat", dumped("  <public publicId=\"" + P + "\" uri=\"s.dtd\"/>\n")}}},

        // SGML batch and the super catalog.
        {"sgml add saves the file and the super catalog",
         {},
         {"--sgml", "--noout", "--add", "one.cat", "/x/a.cat", "--add", "one.cat", "/x/b.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"one.cat", "CATALOG \"/x/a.cat\"\nCATALOG \"/x/b.cat\"\n"},
          {"super", "CATALOG \"one.cat\"\n"}}},
        {"sgml add to a file that cannot be written leaves the super catalog alone",
         {{"super", "CATALOG \"two.cat\"\n"}},
         {"--sgml", "--noout", "--add", "nodir/one.cat", "/x/a.cat"},
         "",
         exact(""),
         exact("could not open nodir/one.cat for saving\n"),
         2,
         {{"super", "CATALOG \"two.cat\"\n"}}},
        {"sgml add without noout prints",
         {{"one.cat", "CATALOG \"/x/a.cat\"\n"}},
         {"--sgml", "--add", "one.cat", "/x/b.cat"},
         "",
         exact("CATALOG \"/x/a.cat\"\nCATALOG \"/x/b.cat\"\n"),
         exact(""),
         0,
         {{"one.cat", "CATALOG \"/x/a.cat\"\n"}, {"super", std::nullopt}}},
        {"sgml del keeps a file that still has entries",
         {{"one.cat", "CATALOG \"/x/a.cat\"\nCATALOG \"/x/b.cat\"\n"},
          {"super", "CATALOG \"one.cat\"\n"}},
         {"--sgml", "--noout", "--del", "one.cat", "/x/a.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"one.cat", "CATALOG \"/x/b.cat\"\n"}, {"super", "CATALOG \"one.cat\"\n"}}},
        {"sgml del of the last entry removes the file and its super entry",
         {{"one.cat", "CATALOG \"/x/a.cat\"\n"},
          {"super", "CATALOG \"one.cat\"\nCATALOG \"two.cat\"\n"}},
         {"--sgml", "--noout", "--del", "one.cat", "/x/a.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"one.cat", std::nullopt}, {"super", "CATALOG \"two.cat\"\n"}}},
        {"an emptied super catalog is removed too",
         {{"one.cat", "CATALOG \"/x/a.cat\"\n"}, {"super", "CATALOG \"one.cat\"\n"}},
         {"--sgml", "--noout", "--del", "one.cat", "/x/a.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"one.cat", std::nullopt}, {"super", std::nullopt}}},
        {"no-super-update leaves the super catalog alone",
         {{"one.cat", "CATALOG \"/x/a.cat\"\n"}, {"super", "CATALOG \"one.cat\"\n"}},
         {"--sgml", "--noout", "--no-super-update", "--del", "one.cat", "/x/a.cat"},
         "",
         exact(""),
         exact(""),
         0,
         {{"one.cat", std::nullopt}, {"super", "CATALOG \"one.cat\"\n"}}},
        {"sgml del from a missing file",
         {},
         {"--sgml", "--noout", "--del", "none.cat", "/x/a"},
         "",
         exact(""),
         exact("Failed to remove entry from none.cat\n"),
         1,
         {{"none.cat", std::nullopt}}},

        // The shell.
        {"shell session",
         {{"cat.xml", catXml}},
         {"--shell", "cat.xml"},
         "public \"" + P +
             "\"\n"
             "public '" +
             P +
             "' \n"
             "system http://remote/s.dtd\n"
             "\n"
             "   \t \n"
             "system http://nowhere\n"
             "resolve '" +
             P +
             "' http://remote/s.dtd\n"
             "resolve a b\n"
             "add system http://q q.dtd\n"
             "system http://q\n"
             "add bogus a b\n"
             "add system\n"
             "del http://q\n"
             "del http://q\n"
             "dump x\n"
             "debug\n"
             "quiet\n"
             "quiet\n"
             "Exit\n"
             "help me\n"
             "quit now\n"
             "public never-reached\n",
         exact("> http://local/sample.dtd\n"
               "> public requires 1 arguments\n"
               "> http://local/s.dtd\n"
               "> > > No entry for SYSTEM http://nowhere\n"
               "> http://local/s.dtd\n"
               "> Resolver failed to find an answer\n"
               "> > q.dtd\n"
               "> add command failed\n"
               "> add requires 2 or 3 arguments\n"
               "> > del command failed\n"
               "> dump has no arguments\n"
               "> > > > Unrecognized command Exit\n" +
               help + "> " + help + "> "),
         anythingErr(),
         0,
         {{"cat.xml", catXml}}},
        {"shell dump and end of input",
         {{"cat.xml", dumped()}},
         {"--shell", "cat.xml"},
         "add public '" + P + "' \"x y.dtd\"\ndump",
         exact("> > " + dumped("  <public publicId=\"" + P + "\" uri=\"x y.dtd\"/>\n") + "> "),
         exact(""),
         0,
         {{"cat.xml", dumped()}}},
        {"shell lines beyond the buffers are cut, not overrun",
         {{"cat.xml", dumped()}},
         {"--shell", "cat.xml"},
         std::string(150, 'c') + "\npublic " + std::string(450, 'q') + "\npublic" +
             [] {
                 // The third overlong line is "public" with thirty one-letter arguments, far more
                 // than the one it takes, and the answer is the ordinary complaint about the
                 // argument count. The two lines before it test length: of 150 letters c the
                 // message repeats the first 99, and of 450 letters q the lookup sees 399. After
                 // each cut the shell must go on to the next line, which the following prompts
                 // prove.
                 std::string many;
                 for (int k = 0; k < 30; ++k) many += " a";
                 return many;
             }() +
             "\n",
         exact("> Unrecognized command " + std::string(99, 'c') + "\n" + help +
               "> No entry for PUBLIC " + std::string(399, 'q') + "\n" +
               "> public requires 1 arguments\n> "),
         exact(""),
         0},
        {"shell edits saved with create",
         {{"cat.xml", dumped()}},
         {"--shell", "--create", "cat.xml"},
         "add nextCatalog n.xml\nadd system 'http://a' ''\nbye\n",
         exact("> > > "),
         exact(""),
         0,
         {{"cat.xml", dumped("  <nextCatalog catalog=\"n.xml\"/>\n"
                             "  <system systemId=\"http://a\" uri=\"\"/>\n")}}},
    };
    return list;
}

class IdmapperCli : public ::testing::TestWithParam<Case> {};

// The steps depend on each other: the files must exist before the program starts, and the
// directory may be removed only after the last file comparison. Apart from a file that cannot be
// created, failures are recorded with EXPECT, so one run reports every difference and still
// reaches the cleanup.
TEST_P(IdmapperCli, Runs) {
    const Case &c = GetParam();
    // The counter separates the rows run by one process and the process id separates test
    // processes running at the same time, so no two runs share a directory.
    static int serial = 0;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tessel-idmapper-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir);
    for (const auto &[name, text] : c.files) {
        // For a plain name the parent is dir itself and nothing new is made. Directories come only
        // from this list, so "nodir" in the save failure rows does not exist and opening a file in
        // it has to fail.
        std::filesystem::create_directories((dir / name).parent_path());
        std::FILE *f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Binary mode and an explicit size put the bytes on disk exactly as the row gives them.
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    idmtest::Result r = idmtest::run(dir, c.args, c.input);
    auto check = [](const Expect &e, const std::string &got, const char *what) {
        if (e.exact)
            EXPECT_EQ(got, e.text) << what;
        else
            EXPECT_NE(got.find(e.text), std::string::npos) << what << ": " << got;
    };
    check(c.out, r.out, "standard output");
    // Only the value of anythingErr() is skipped. exact("") has exact set and is still compared,
    // so unexpected messages fail the row.
    if (c.err.exact || !c.err.text.empty()) check(c.err, r.err, "standard error");
    // This holds for every row, including those that accept any standard error, because a
    // sanitizer report there would otherwise pass unseen.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status);
    for (const auto &[name, want] : c.after) {
        bool there = std::filesystem::exists(dir / name);
        if (!want) {
            EXPECT_FALSE(there) << name << " should not exist";
            // There is no text to compare for a file that must be absent, and dereferencing the
            // empty optional below would be undefined.
            continue;
        }
        // readFile returns an empty string for a missing file as well, so presence is checked
        // separately from content.
        EXPECT_TRUE(there) << name;
        EXPECT_EQ(idmtest::readFile(dir / name), *want) << name;
    }
    // The overload taking an error code does not throw on a file system error, so a directory that
    // cannot be removed does not fail the case.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Idmapper, IdmapperCli, ::testing::ValuesIn(cases()),
                         tessel::test::NameOfCase{});

}  // namespace
