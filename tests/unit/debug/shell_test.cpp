// The navigating shell driven by a scripted line reader: answers, edits,
// files written and read, lines in pieces, and refused allocations.
#include <gtest/gtest.h>
#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fault.h"

namespace {

// The pieces the reader hands out, in order; each is one call's answer.
std::vector<std::string> gPieces;
// Index of the next piece to hand out. It equals the size of gPieces once the whole script has
// been read, which the allocation test uses as its sign of success.
std::size_t gNext = 0;
// One entry per call of the reader, including the last call that finds no piece left, so a fully
// read script leaves one more prompt than it has pieces.
std::vector<std::string> gPrompts;

// Returns a fresh malloc copy, so the shell never holds a pointer into gPieces. Null means the end
// of input; a failed malloc looks the same, though gNext has already moved on.
char *scripted(char *prompt) {
    gPrompts.push_back(prompt != nullptr ? prompt : "(null)");
    if (gNext >= gPieces.size()) return nullptr;
    const std::string &p = gPieces[gNext++];
    char *copy = static_cast<char *>(std::malloc(p.size() + 1));
    if (copy != nullptr) std::memcpy(copy, p.c_str(), p.size() + 1);
    return copy;
}

// Resets the reader's globals before each session, so nothing carries over from an earlier test.
// gPrompts and gNext keep their values afterwards for the caller to check. The document stays the
// caller's to free.
std::string run(xmlDocPtr doc, std::vector<std::string> pieces, const char *filename = "d.xml") {
    gPieces = std::move(pieces);
    gNext = 0;
    gPrompts.clear();
    FILE *out = std::tmpfile();
    xmlShell(doc, filename, scripted, out);
    std::fflush(out);
    std::rewind(out);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    std::fclose(out);
    return s;
}

xmlDocPtr sample() {
    const char *text = "<doc xml:base='http://example.org/'><p>hello</p><q>world</q></doc>";
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "d.xml", nullptr, 0);
    xmlXPathOrderDocElems(doc);
    return doc;
}

// Only builds a path and creates nothing. The process id keeps test processes running at the same
// time from sharing a file.
std::string scratchFile(const char *name) {
    return (std::filesystem::temp_directory_path() /
            ("tessel-shell-" + std::to_string(getpid()) + "-" + name))
        .string();
}

TEST(Shell, PromptFollowsTheCurrentNode) {
    xmlDocPtr doc = sample();
    run(doc, {"cd doc\n", "cd q\n", "cd /\n"});
    // Three commands give four prompts: the first is shown before any input, and the last belongs
    // to the call that returns null and ends the session.
    EXPECT_EQ(gPrompts, (std::vector<std::string>{"/ > ", "/doc > ", "/doc/q > ", "/ > "}));
    xmlFreeDoc(doc);
}

TEST(Shell, LinesInPiecesAreJoinedAndContinuationsShowNoPrompt) {
    xmlDocPtr doc = sample();
    // Only a newline ends a command, so the first three pieces join into "xpath string(//q)". The
    // second and third calls get an empty prompt because the line is still incomplete.
    std::string out = run(doc, {"xpa", "th string(", "//q)\n", "pwd\n"});
    EXPECT_EQ(out, "world\n/\n") << "the reader, not the shell, shows prompts";
    EXPECT_EQ(gPrompts[1], "");
    EXPECT_EQ(gPrompts[2], "");
    xmlFreeDoc(doc);
}

TEST(Shell, SetbaseChangesTheBaseOfTheCurrentElement) {
    xmlDocPtr doc = sample();
    // p has no base of its own, so the first answer comes from xml:base on doc. The relative
    // "sub/" is then resolved against it, and setbase itself prints nothing.
    std::string out = run(doc, {"cd //p\n", "base\n", "setbase sub/\n", "base\n"});
    EXPECT_EQ(out, "http://example.org/\nhttp://example.org/sub/\n");
    xmlFreeDoc(doc);
}

TEST(Shell, WriteAndSaveProduceFilesLoadReadsOne) {
    xmlDocPtr doc = sample();
    std::string node = scratchFile("node.xml"), whole = scratchFile("whole.xml");
    // The order matters: save must create the file before load reads it. The session was at q, yet
    // du then lists from "/", so load also moves the current node to the new document.
    std::string out = run(doc, {"cd //q\n", "write " + node + "\n", "save " + whole + "\n",
                                "load " + whole + "\n", "du\n"});
    EXPECT_EQ(out, "/\n  doc\n    p\n    q\n");
    std::ifstream n(node), w(whole);
    std::stringstream ns, ws;
    ns << n.rdbuf();
    ws << w.rdbuf();
    // write puts out just the current node, without an XML declaration, while save puts out the
    // whole document with one. The attribute's single quotes come back as double quotes.
    EXPECT_EQ(ns.str(), "<q>world</q>");
    EXPECT_EQ(ws.str(), "<?xml version=\"1.0\"?>\n<doc xml:base=\"http://example.org/\"><p>hello"
                        "</p><q>world</q></doc>\n");
    std::filesystem::remove(node);
    std::filesystem::remove(whole);
    // The caller's tree is neither freed nor replaced by the loaded one.
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(doc)->name), "doc");
    xmlFreeDoc(doc);
}

TEST(Shell, RefusesMissingArguments) {
    std::string none = run(nullptr, {"ls\n"});
    EXPECT_EQ(none, "shell: no document or no line reader\n");
    EXPECT_TRUE(gPrompts.empty()) << "nothing is read without a document";
    xmlDocPtr doc = sample();
    FILE *out = std::tmpfile();
    // Called directly because run always supplies a reader. Nothing is compared here; the call
    // only has to return.
    xmlShell(doc, nullptr, nullptr, out);
    std::fclose(out);
    xmlFreeDoc(doc);
}

TEST(Shell, EveryRefusedAllocationEndsCleanly) {
    xmlDocPtr doc = sample();
    std::vector<std::string> script = {"cd doc\n",    "ls\n",   "du\n",         "pwd\n",
                                       "grep wor\n",  "cat\n",  "xpath //p\n",  "setrootns\n",
                                       "setns a=b\n", "base\n", "help pwd\n",   "dir\n"};
    // The document is built before the sweep, so its parsing is not part of the swept session. run
    // takes the script by value, which leaves the vector here intact for every repeat.
    tessel::test::sweepAllocationFaults("shell session", [&] {
        run(doc, script);
        // The shell answers every failure on its own output; success here
        // means it read the whole script.
        return gNext == script.size();
    });
    xmlFreeDoc(doc);
}

}  // namespace
