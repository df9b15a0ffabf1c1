// CLI cases for docprobe's tree, output and validation stages: what is written
// where, which form wins, the files left behind and the exit status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::anything;
using cli::contains;
using cli::exact;
using cli::Expect;
using cli::pattern;

// Marks a scratch directory in arguments and expectations: every case gets
// a fresh one, so that files it writes can be looked at and none is left in
// the data folder. Its name holds only letters, digits, '-' and '/', so it
// may stand in a pattern as it is.
const std::string scratchMark = "@T";

// Decides how far Runs goes after the output checks. Unchecked ends the test there, Absent only
// asks whether the path exists, and the other two read the file and compare it. Absent serves the
// rows where -o is given but --memory, --c14n or --noout must leave it unused; since the directory
// is new for each case, a file found there comes from this run.
enum class FileWant {
    Unchecked,
    Absent,  // the run must not have created it
    Plain,   // it exists; its bytes match fileText
    Gzip     // it exists, starts with the gzip magic; its inflated bytes match fileText
};

// Rows fill this aggregate by position, so the order of the fields is part of the table. The first
// six are given in each row and the rest may be left out from the right. To reach a late field a
// row must spell out the ones before it: the closed_stdout rows write nullptr, Unchecked,
// anything() and false just to set closedStdout to true. A new field with a default therefore
// belongs at the end.
struct StageCase {
    const char *name;
    // The scratch mark is replaced here and in out, err and fileText, but not in input, file or
    // env, which are used as written.
    std::vector<std::string> args;
    std::string input;  // standard input
    Expect out;
    // Where the wording comes from a library, rows use a pattern. There [\s\S]* stands for any
    // text including newlines, which a dot would not cross, and a leading (?!...) rules a message
    // out, such as "failed save" when no save context could be made.
    Expect err;
    // A later failure replaces an earlier one: a failed output alone gives 6, but followed by a
    // failed --postvalid it gives 3. The "Can't write data" message leaves the status as it was,
    // so closed_stdout_keeps_earlier_status still expects the 1 from the missing document.
    int status;
    // A file under the scratch directory, and what it must hold.
    const char *file = nullptr;
    // Any value but Unchecked needs file to be set, because Runs joins it to the scratch path.
    FileWant want = FileWant::Unchecked;
    // Compared after inflating when want is Gzip, and ignored for Unchecked and Absent.
    Expect fileText = anything();
    bool gzipOut = false;            // standard output is gzip data; out matches it inflated
    bool closedStdout = false;       // the program runs with descriptor 1 closed
    const char *waitsFor = nullptr;  // non-null: skipped until that exists
    // Extra environment for the run. The catalog row uses it to name sgml.cat, through which the
    // public identifier given to --dtdvalidfpi is found.
    std::vector<cli::EnvVar> env = {};
};


// Also the inflated result expected from --compress with --format and --encode ISO-8859-1, which
// shows that the compressed save takes neither setting.
const std::string smallDoc = "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n";
// The p element stays on one line because its content is text, where added white space would
// change the document.
const std::string smallFormatted = "<?xml version=\"1.0\"?>\n<doc>\n  <p>hello</p>\n</doc>\n";
// The content is plain ASCII, so the declaration is the only difference from smallDoc.
const std::string smallLatin1 =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<doc><p>hello</p></doc>\n";
// Canonical XML has no declaration and no newline after the root element, so this cannot be
// confused with smallDoc when a row tests which of two output options wins.
const std::string smallCanonical = "<doc><p>hello</p></doc>";
// A namespace declared where it is not used: the exclusive form drops it.
const std::string unusedNs = "<a xmlns:x=\"urn:x\"><b/></a>";
// Canonical XML writes an empty element as a start and end tag, hence <b></b> for <b/>.
const std::string unusedNsInclusive = "<a xmlns:x=\"urn:x\"><b></b></a>";
// Differs from the inclusive text only in the dropped declaration, so the pair tells which form
// ran when --exc-c14n is combined with --c14n or --c14n11.
const std::string unusedNsExclusive = "<a><b></b></a>";
// A piece of a regular expression, fit for pattern() and not for exact(). "Parsing" + timed
// matches "Parsing took 12 ms" and its newline; the optional minus lets a negative figure pass as
// well.
const std::string timed = " took -?[0-9]+ ms\\n";

// Bigger than any output buffer, so that a failing descriptor is met while
// the document is still being written.
std::string bigDocument() {
    std::string doc = "<doc>";
    // Each paragraph is 16 bytes, so the 40000 of them make 640000, and the doc tags bring the
    // document to 640011 bytes.
    for (int i = 0; i < 40000; i++) doc += "<p>some text</p>";
    return doc + "</doc>";
}

// The row numbers in the group comments give the order of precedence, lowest first: HTML (1) beats
// the canonical forms (2 to 4), which beat the memory dump (5), the compressed save (6) and the
// save context (7). The debug dump beats them all. A precedence case passes two or more of these
// options and expects the winner's text. Each case has its own process and directory, so the order
// of the entries does not affect results.
std::vector<StageCase> buildCases() {
    // Sent as standard input by closed_stdout_save_context, which expects "failed save to -" and
    // status 6.
    const std::string big = bigDocument();
    // clang-format off
    return {
        // Row 7, the save context, and its settings.
        {"plain_save", {"small.xml"}, "", exact(smallDoc), exact(""), 0},
        {"format", {"--format", "small.xml"}, "", exact(smallFormatted), exact(""), 0},
        {"pretty_2_adds_white_space_inside_tags", {"--pretty", "2", "small.xml"}, "",
         pattern("<\\?xml version=\"1\\.0\"\\?>\\n<doc\\s+><p\\s+>hello</p\\s+></doc\\s+>\\n"),
         exact(""), 0},
        {"pretty_3_formats_nothing", {"--pretty", "3", "small.xml"}, "", exact(smallDoc),
         exact(""), 0},
        {"format_then_pretty_0", {"--format", "--pretty", "0", "small.xml"}, "", exact(smallDoc),
         exact(""), 0},
        {"encode", {"--encode", "ISO-8859-1", "small.xml"}, "", exact(smallLatin1), exact(""), 0},
        {"format_with_encode", {"--format", "--encode", "ISO-8859-1", "small.xml"}, "",
         exact("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<doc>\n  <p>hello</p>\n</doc>\n"),
         exact(""), 0},
        {"encode_mirror8_is_utf8", {"--encode", "Mirror8", "-"}, "<doc>\xc3\xa9</doc>",
         exact("<?xml version=\"1.0\" encoding=\"Mirror8\"?>\n<doc>\xc3\xa9</doc>\n"),
         exact(""), 0},
        {"unknown_encoding_gives_no_save_context", {"--encode", "no-such-encoding", "small.xml"},
         "", exact(""), pattern("(?![\\s\\S]*failed save)[\\s\\S]*"), 6},
        {"xmlout_on_xml_document", {"--xmlout", "small.xml"}, "", exact(smallDoc), exact(""), 0},
        {"output_file", {"--format", "-o", "@T/out.xml", "small.xml"}, "", exact(""), exact(""), 0,
         "out.xml", FileWant::Plain, exact(smallFormatted)},
        {"output_long_form", {"--output", "@T/out.xml", "small.xml"}, "", exact(""), exact(""), 0,
         "out.xml", FileWant::Plain, exact(smallDoc)},
        {"output_dash_is_standard_output", {"-o", "-", "small.xml"}, "", exact(smallDoc),
         exact(""), 0},
        {"output_in_missing_directory", {"-o", "@T/missing/out.xml", "small.xml"}, "", exact(""),
         pattern("(?![\\s\\S]*failed save)[\\s\\S]*"), 6},
        {"two_documents_in_order", {"small.xml", "-"}, "<second/>",
         exact(smallDoc + "<?xml version=\"1.0\"?>\n<second/>\n"), exact(""), 0},

        // Row 6, the compressed save: level 9, no encoding, no formatting.
        {"compress_to_file",
         {"--compress", "--format", "--encode", "ISO-8859-1", "-o", "@T/out.xml.gz", "small.xml"},
         "", exact(""), exact(""), 0, "out.xml.gz", FileWant::Gzip, exact(smallDoc)},
        {"compress_to_standard_output", {"--compress", "small.xml"}, "", exact(smallDoc),
         exact(""), 0, nullptr, FileWant::Unchecked, anything(), true},

        // Row 5, the in-memory dump: one write to descriptor 1, never to -o.
        {"memory_dump", {"--memory", "small.xml"}, "", exact(smallDoc), exact(""), 0},
        {"memory_format", {"--memory", "--format", "small.xml"}, "", exact(smallFormatted),
         exact(""), 0},
        {"memory_encode", {"--memory", "--encode", "ISO-8859-1", "small.xml"}, "",
         exact(smallLatin1), exact(""), 0},
        {"memory_pretty_2_formats_nothing", {"--memory", "--pretty", "2", "small.xml"}, "",
         exact(smallDoc), exact(""), 0},
        {"memory_ignores_output", {"--memory", "-o", "@T/out.xml", "small.xml"}, "",
         exact(smallDoc), exact(""), 0, "out.xml", FileWant::Absent},
        {"memory_wins_over_compress", {"--memory", "--compress", "-o", "@T/out.xml", "small.xml"},
         "", exact(smallDoc), exact(""), 0, "out.xml", FileWant::Absent},

        // Rows 2 to 4, the canonical forms.
        {"c14n_document", {"--c14n", "entities.xml"}, "",
         exact("<doc>\n"
               "  <item id=\"i1\" kind=\"a\">first item</item>\n"
               "  <item id=\"i2\" kind=\"b\">second first item</item>\n"
               "  <item id=\"i3\" kind=\"a\">&lt;raw &amp; text&gt;</item>\n"
               "  <!-- a comment -->\n"
               "  <?pi some data?>\n"
               "</doc>"),
         exact(""), 0},
        {"c14n_keeps_unused_namespace", {"--c14n", "-"}, unusedNs, exact(unusedNsInclusive),
         exact(""), 0},
        {"exc_c14n_drops_unused_namespace", {"--exc-c14n", "-"}, unusedNs,
         exact(unusedNsExclusive), exact(""), 0},
        {"c14n11_whole_document", {"--c14n11", "-"}, unusedNs, exact(unusedNsInclusive),
         exact(""), 0},
        {"c14n_wins_over_exc_c14n", {"--exc-c14n", "--c14n", "-"}, unusedNs,
         exact(unusedNsInclusive), exact(""), 0},
        {"c14n11_wins_over_exc_c14n", {"--exc-c14n", "--c14n11", "-"}, unusedNs,
         exact(unusedNsInclusive), exact(""), 0},
        {"c14n_and_c14n11", {"--c14n11", "--c14n", "small.xml"}, "", exact(smallCanonical),
         exact(""), 0},
        {"c14n_wins_over_memory", {"--memory", "--c14n", "small.xml"}, "", exact(smallCanonical),
         exact(""), 0},
        {"c14n_wins_over_compress", {"--compress", "--c14n", "small.xml"}, "",
         exact(smallCanonical), exact(""), 0},
        {"c14n_ignores_output", {"--c14n", "-o", "@T/out.xml", "small.xml"}, "",
         exact(smallCanonical), exact(""), 0, "out.xml", FileWant::Absent},
        {"c14n_ignores_format_and_encode", {"--c14n", "--format", "--encode", "ISO-8859-1",
          "small.xml"}, "", exact(smallCanonical), exact(""), 0},
        {"c14n_relative_namespace_fails", {"--c14n", "-"}, "<a xmlns:p=\"relative/uri\"/>",
         exact(""), pattern("[\\s\\S]*Failed to canonicalize\\n"), 6},
        {"exc_c14n_failure_goes_on_with_the_next_document", {"--exc-c14n", "-", "small.xml"},
         "<a xmlns=\"rel\"/>", exact(smallCanonical),
         pattern("[\\s\\S]*Failed to canonicalize\\n"), 6},

        // Row 1: HTML output wins over the canonical forms, unless --xmlout.
        {"html_wins_over_c14n", {"--html", "--c14n", "small.xml"}, "",
         contains("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"),
         contains("Expected doctype"), 0},
        {"html_xmlout_c14n_is_canonical", {"--html", "--xmlout", "--c14n", "small.xml"}, "",
         exact("<!--?xml version=\"1.0\"?-->\n<html><head></head><body><doc><p>hello</p></doc>\n"
               "</body></html>"),
         contains("Expected doctype"), 0},

        // The debug dump replaces serialisation.
        {"debug_dump", {"--debug", "small.xml"}, "",
         pattern("DOCUMENT\\n[\\s\\S]*ELEMENT doc[\\s\\S]*ELEMENT p[\\s\\S]*hello[\\s\\S]*"),
         exact(""), 0},
        {"debug_wins_over_every_row", {"--debug", "--c14n", "--memory", "small.xml"}, "",
         pattern("DOCUMENT\\n[\\s\\S]*ELEMENT doc[\\s\\S]*"), exact(""), 0},
        {"debug_to_output_file", {"--debug", "-o", "@T/dump.txt", "small.xml"}, "", exact(""),
         exact(""), 0, "dump.txt", FileWant::Plain,
         pattern("DOCUMENT\\n[\\s\\S]*ELEMENT doc[\\s\\S]*")},
        {"debug_output_cannot_be_opened", {"--debug", "-o", "@T/missing/dump.txt", "small.xml"},
         "", exact(""), exact("failed to open @T/missing/dump.txt\n"), 6},
        {"noout_silences_debug", {"--noout", "--debug", "small.xml"}, "", exact(""), exact(""), 0},
        {"noout_writes_no_file", {"--noout", "-o", "@T/out.xml", "small.xml"}, "", exact(""),
         exact(""), 0, "out.xml", FileWant::Absent},

        // Timing of the output stage: one "Saving" line, none for the dump.
        {"timing_saving", {"--timing", "small.xml"}, "", exact(smallDoc),
         pattern("Parsing" + timed + "Saving" + timed + "Freeing" + timed), 0},
        {"timing_saving_c14n", {"--timing", "--c14n", "small.xml"}, "", exact(smallCanonical),
         pattern("Parsing" + timed + "Saving" + timed + "Freeing" + timed), 0},
        {"timing_debug_is_not_timed", {"--timing", "--debug", "small.xml"}, "", anything(),
         pattern("Parsing" + timed + "Freeing" + timed), 0},
        {"timing_repeat_has_no_saving_line", {"--timing", "--repeat", "small.xml"}, "",
         anything(), pattern("100 iterations" + timed), 0},

        // Standard output closed.
        {"closed_stdout_c14n", {"--c14n", "small.xml"}, "", exact(""),
         exact("Can't write data\n"), 0, nullptr, FileWant::Unchecked, anything(), false, true},
        {"closed_stdout_memory", {"--memory", "small.xml"}, "", exact(""),
         exact("Can't write data\n"), 0, nullptr, FileWant::Unchecked, anything(), false, true},
        {"closed_stdout_keeps_earlier_status", {"--c14n", "nothere.xml", "small.xml"}, "",
         exact(""), pattern("[\\s\\S]*Can't write data\\n"), 1, nullptr, FileWant::Unchecked,
         anything(), false, true},
        {"closed_stdout_save_context", {"-"}, big, exact(""), exact("failed save to -\n"), 6,
         nullptr, FileWant::Unchecked, anything(), false, true},
        {"closed_stdout_output_file_still_written", {"-o", "@T/out.xml", "small.xml"}, "",
         exact(""), exact(""), 0, "out.xml", FileWant::Plain, exact(smallDoc), false, true},

        // Validation against the document's own DTD.
        {"postvalid_valid", {"--postvalid", "--noout", "book.xml"}, "", exact(""), exact(""), 0},
        {"postvalid_invalid", {"--postvalid", "--noout", "invalid.xml"}, "", exact(""),
         pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate\\n"), 3},
        {"postvalid_after_output", {"--postvalid", "invalid.xml"}, "",
         contains("<author>Nobody</author>"),
         pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate\\n"), 3},
        {"postvalid_after_failed_output", {"--postvalid", "-o", "@T/missing/x.xml", "invalid.xml"},
         "", exact(""), pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate\\n"), 3},
        {"postvalid_generated_document", {"--auto", "--postvalid", "--noout"}, "", exact(""),
         pattern("[\\s\\S]*Document \\(null\\) does not validate\\n"), 3},
        {"valid_and_postvalid", {"--valid", "--postvalid", "--noout", "invalid.xml"}, "",
         exact(""), pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate\\n"), 3},
        {"timing_postvalid", {"--timing", "--postvalid", "--noout", "book.xml"}, "", exact(""),
         pattern("Parsing" + timed + "Validating" + timed + "Freeing" + timed), 0},

        // Validation against a named DTD.
        {"dtdvalid_valid", {"--dtdvalid", "book.dtd", "--noout", "book.xml"}, "",
                 exact(""), exact(""), 0},
        {"dtdvalid_invalid", {"--dtdvalid", "book.dtd", "--noout", "invalid.xml"}, "",
                 exact(""),
                 pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate against "
                         "book\\.dtd\\n"), 3},
        {"dtdvalid_other_dtd", {"--dtdvalid", "closed.dtd", "--noout", "small.xml"}, "",
                 exact(""),
                 pattern("[\\s\\S]+\\nDocument small\\.xml does not validate against "
                         "closed\\.dtd\\n"), 3},
        {"dtdvalid_missing_file", {"--dtdvalid", "nothere.dtd", "--noout", "small.xml"}, "",
         exact(""), pattern("[\\s\\S]*Could not parse DTD nothere\\.dtd\\n"), 2},
        {"dtdvalid_missing_file_after_output", {"--dtdvalid", "nothere.dtd", "small.xml"}, "",
         exact(smallDoc), pattern("[\\s\\S]*Could not parse DTD nothere\\.dtd\\n"), 2},
        {"dtdvalid_wins_over_postvalid",
         {"--dtdvalid", "nothere.dtd", "--postvalid", "--noout", "invalid.xml"}, "", exact(""),
         pattern("(?![\\s\\S]*does not validate)[\\s\\S]*Could not parse DTD nothere\\.dtd\\n"),
         2},
        {"dtdvalid_wins_over_dtdvalidfpi",
         {"--dtdvalidfpi", "-//Nobody//DTD None//EN", "--dtdvalid", "nothere.dtd", "--noout",
          "small.xml"},
         "", exact(""),
         pattern("(?![\\s\\S]*Nobody)[\\s\\S]*Could not parse DTD nothere\\.dtd\\n"), 2},
        {"dtdvalidfpi_unknown", {"--dtdvalidfpi", "-//Nobody//DTD None//EN", "--noout",
          "small.xml"}, "", exact(""),
         pattern("[\\s\\S]*Could not parse DTD -//Nobody//DTD None//EN\\n"), 2},
        {"dtdvalidfpi_through_catalog",
                 {"--catalogs", "--dtdvalidfpi", "-//Tessel Tests//DTD Greeting//EN", "--noout",
                  "small.xml"}, "", exact(""),
                 pattern("[\\s\\S]+\\nDocument small\\.xml does not validate against "
                         "-//Tessel Tests//DTD Greeting//EN\\n"), 3, nullptr,
                 FileWant::Unchecked, anything(), false, false, nullptr,
                 {{"SGML_CATALOG_FILES", "sgml.cat"}}},
        {"dtdvalid_every_document",
                 {"--dtdvalid", "book.dtd", "--noout", "invalid.xml", "book.xml"}, "", exact(""),
                 pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate against "
                         "book\\.dtd\\n"), 3},
        {"dtdvalid_last_failure_wins",
         {"--dtdvalid", "nothere.dtd", "--noout", "broken.xml", "small.xml"}, "", exact(""),
         pattern("[\\s\\S]*broken\\.xml:3[\\s\\S]*Could not parse DTD nothere\\.dtd\\n"), 2},
        {"dtdvalid_with_repeat",
                 {"--dtdvalid", "book.dtd", "--repeat", "--noout", "book.xml"}, "", exact(""),
                 exact(""), 0},
        {"timing_dtdvalid", {"--timing", "--dtdvalid", "book.dtd", "--noout", "book.xml"},
                 "", exact(""),
                 pattern("Parsing" + timed + "Parsing DTD" + timed + "Validating against DTD" +
                         timed + "Freeing" + timed), 0},
        {"timing_dtdvalid_missing",
         {"--timing", "--dtdvalid", "nothere.dtd", "--noout", "small.xml"}, "", exact(""),
         pattern("Parsing" + timed + "[\\s\\S]*Parsing DTD" + timed +
                 "Could not parse DTD nothere\\.dtd\\nFreeing" + timed), 2},

        // Entity dump.
        {"debugent", {"--debugent", "--noout", "entities.xml"}, "", exact(""),
         pattern("[\\s\\S]*one[\\s\\S]*first item[\\s\\S]*two[\\s\\S]*"), 0},
        {"debugent_after_validation", {"--debugent", "--postvalid", "--noout", "invalid.xml"}, "",
         exact(""), pattern("[\\s\\S]*does not validate\\n[\\s\\S]+"), 3},
        {"debugent_html_dumps_nothing", {"--debugent", "--html", "--noout", "small.xml"}, "",
         exact(""), pattern("(small\\.xml:[0-9]+: HTML parser error : [^\\n]*\\n[^\\n]*\\n[^\\n]*\\n)+"),
         0},

        // Tree stage: dropping the internal subset.
        {"dropdtd", {"--dropdtd", "-"}, "<!DOCTYPE d [<!ELEMENT d (#PCDATA)>]><d>x</d>",
         exact("<?xml version=\"1.0\"?>\n<d>x</d>\n"), exact(""), 0},
        {"dropdtd_without_subset", {"--dropdtd", "small.xml"}, "", exact(smallDoc), exact(""), 0},
        {"dropdtd_before_postvalid", {"--dropdtd", "--postvalid", "--noout", "-"},
         "<!DOCTYPE d [<!ELEMENT d (#PCDATA)>]><d>x</d>", exact(""),
         pattern("[\\s\\S]*Document - does not validate\\n"), 3},
        {"dropdtd_before_c14n", {"--dropdtd", "--c14n", "entities.xml"}, "",
         pattern("<doc>\\n  <item id=\"i1\" kind=\"a\">first item</item>[\\s\\S]*"), exact(""),
         0},

        // Tree stage: the copy.
        {"copy", {"--copy", "entities.xml"}, "",
         contains("<item id=\"i2\" kind=\"b\">&two;</item>"),
         exact(""), 0},
        {"copy_then_postvalid", {"--copy", "--postvalid", "--noout", "invalid.xml"}, "",
         exact(""), pattern("[\\s\\S]+\\nDocument invalid\\.xml does not validate\\n"), 3},
        {"timing_copy", {"--timing", "--copy", "--noout", "small.xml"}, "", exact(""),
         pattern("Parsing" + timed + "Copying" + timed + "Freeing original" + timed + "Freeing" +
                 timed), 0},
        {"timing_copy_every_repetition", {"--timing", "--copy", "--repeat", "--noout", "small.xml"},
         "", exact(""),
         pattern("(Copying" + timed + "Freeing original" + timed + "){100}100 iterations" + timed),
         0},

        // Tree stage: the insert test.
        {"insert_after_last_child", {"--insert", "--loaddtd", "--noout", "book.xml"}, "",
         exact(""), exact("1 element types can be inserted under root:\nchapter\n"), 0},
        {"insert_nothing_fits", {"--insert", "--loaddtd", "--noout", "closed.xml"}, "", exact(""),
         exact("No element can be inserted under root\n"), 0},
        {"insert_asks_about_the_internal_subset", {"--insert", "--noout", "entities.xml"}, "",
         exact(""), exact("could not get valid list of elements\n"), 0},
        {"insert_keeps_the_status", {"--insert", "--noout", "broken.xml", "entities.xml"}, "",
         exact(""), pattern("[\\s\\S]*could not get valid list of elements\\n"), 1},
        {"insert_empty_root_has_no_children", {"--insert", "--noout", "-"}, "<doc/>", exact(""),
         exact(""), 0},
        {"insert_excludes_the_walk", {"--insert", "--walker", "--loaddtd", "book.xml"}, "",
         exact(""), exact("1 element types can be inserted under root:\nchapter\n"), 0},
        {"insert_with_copy", {"--copy", "--insert", "--loaddtd", "--noout", "closed.xml"}, "",
         exact(""), exact("No element can be inserted under root\n"), 0},
    };
    // clang-format on
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Building it reads smallDoc, timed and the other strings above, which must be
// initialised before that first call; keep their definitions above the code that calls this.
const std::vector<StageCase> &cases() {
    static const std::vector<StageCase> table = buildCases();
    return table;
}

// Replaces from left to right and returns the text unchanged when there is no match. With "/tmp/d"
// for the mark, "@T/missing/x.xml" becomes "/tmp/d/missing/x.xml". The string looked for must not
// be empty, since an empty one is found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Moves past the inserted text, so a replacement that itself contains the searched string
        // is not replaced again.
        at += to.size();
    }
    return text;
}

// Builds a new expectation with the same kind of match, leaving the shared row untouched for other
// uses. It is needed where a message repeats a path, as in "failed to open @T/missing/dump.txt".
Expect withScratch(const Expect &e, const std::string &dir) {
    return {e.how, replaceAll(e.text, scratchMark, dir)};
}

// Inflates a whole gzip stream; false when it is not one.
bool gunzip(const std::string &data, std::string *text) {
    // The zeroed fields include the allocator pointers; null there tells zlib to use its own
    // defaults, and they must be set before the init call.
    z_stream zs{};
    // MAX_WBITS is 15, and adding 16 gives 31, which makes zlib accept a gzip wrapper only. Plain
    // zlib data then fails in the first inflate call.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    // The cast is needed because zlib declares this pointer as non-const by default; inflate only
    // reads through it.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    // All the input is offered at once, so the loop below has only the output buffer to renew.
    zs.avail_in = static_cast<uInt>(data.size());
    int ret = Z_OK;
    char chunk[4096];
    // Goes on while inflate reports progress. A result of 10000 bytes is appended as 4096, 4096
    // and 1808. Input that stops too early ends the loop as well, since inflate returns
    // Z_BUF_ERROR once it can do nothing more.
    while (ret == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        ret = inflate(&zs, Z_NO_FLUSH);
        // The space left over is subtracted to get the bytes produced in this pass. They are added
        // even when the pass failed, so a damaged stream leaves its readable start in text for the
        // failure message.
        text->append(chunk, sizeof chunk - zs.avail_out);
    }
    inflateEnd(&zs);
    // Z_STREAM_END is returned only after the checksum and length at the end of the gzip data have
    // matched, so a truncated or altered stream yields false.
    return ret == Z_STREAM_END;
}

bool isGzip(const std::string &data) {
    // The size is tested first so that a string of zero or one byte is not indexed past its
    // content. The casts matter where char is signed: the byte 0x8b would read as -117 and not
    // equal 139.
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

// Owns one temporary directory: the constructor creates it and the destructor removes it with all
// it holds. An empty path() means that creation failed, and the caller must check for that before
// using it.
class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp requires the name to end in six X characters, which it replaces to make the name
        // unique.
        std::string tmpl = (std::filesystem::temp_directory_path() / "docprobe-stages-XXXXXX");
        // mkdtemp writes the final name into the buffer it is given, so tmpl is copied only after
        // the call has succeeded.
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    // With two owners of one path, the first to be destroyed would delete the directory under the
    // other.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    ~ScratchDir() {
        // The overload that takes an error code reports failure there and does not throw a
        // filesystem error, which would end the program if it left a destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Starts the program for one row and returns the raw result; judging it is left to Runs. The
// scratch mark is replaced in the arguments first, so both ways of starting get real paths.
cli::RunResult runCase(const StageCase &c, const std::string &scratch) {
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(replaceAll(a, scratchMark, scratch));
    if (!c.closedStdout) {
        return cli::run(cli::docprobePath(), "docprobe", args, c.input, cli::dataDir(), c.env);
    }
    // The shell closes descriptor 1 and then becomes docprobe.
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" >&-", cli::docprobePath()};
    // The shell takes the word after its script as $0 and the rest as "$@", so for "--c14n
    // small.xml" it runs the program's path with those two arguments, each kept whole even with
    // spaces inside. Because exec replaces the shell, the status and signal returned are those of
    // docprobe.
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return cli::run("/bin/sh", "sh", shellArgs, c.input, cli::dataDir(), c.env);
}

class StageCaseTest : public testing::TestWithParam<StageCase> {};

// Checks go from the process itself to its two streams and then to the file. Those that later
// steps depend on are assertions and end the test; the others are expectations, so one run can
// report a wrong status, stream and file together.
TEST_P(StageCaseTest, Runs) {
    const StageCase &c = GetParam();
    // The skip returns from the test, so neither a directory nor a process is created for such a
    // row.
    if (c.waitsFor != nullptr) GTEST_SKIP() << "waits: " << c.waitsFor;
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    // Must live until the file checks are done. Its destructor also runs on each early return
    // below, so a failed case leaves no directory behind either.
    ScratchDir scratch;
    // With an empty path "@T/out.xml" would turn into "/out.xml" and the program would write to
    // the root directory.
    ASSERT_FALSE(scratch.path().empty()) << "no scratch directory";

    cli::RunResult r = runCase(c, scratch.path());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, 0) << "ended by a signal; stderr:\n" << r.err;
    // Tested apart from the expected text, because rows with a loose pattern for standard error
    // could let such a report through.
    EXPECT_FALSE(cli::hasSanitizerReport(r.err)) << r.err;
    EXPECT_EQ(r.status, c.status) << "stderr:\n" << r.err;

    // A copy, so that r.out still holds the compressed bytes when out is refilled with the
    // inflated ones.
    std::string out = r.out;
    if (c.gzipOut) {
        EXPECT_TRUE(isGzip(r.out)) << "standard output is not gzip data";
        // gunzip appends to its target, so the compressed bytes must be removed first.
        out.clear();
        EXPECT_TRUE(gunzip(r.out, &out)) << "standard output does not inflate";
    }
    // The expectations can be completed only now, since the directory name differs from run to
    // run.
    Expect wantOut = withScratch(c.out, scratch.path());
    Expect wantErr = withScratch(c.err, scratch.path());
    EXPECT_TRUE(cli::matches(wantOut, out)) << "stdout:\n"
                                            << out << "\nexpected " << cli::describe(wantOut);
    EXPECT_TRUE(cli::matches(wantErr, r.err)) << "stderr:\n"
                                              << r.err << "\nexpected " << cli::describe(wantErr);

    if (c.want == FileWant::Unchecked) return;
    // The name in file must be relative: joining an absolute path would discard the scratch
    // directory.
    std::filesystem::path file = std::filesystem::path(scratch.path()) / c.file;
    if (c.want == FileWant::Absent) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file << " was created";
        return;
    }
    // Ends the test, as there would be no content to compare.
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " was not written";
    std::string bytes = cli::readFile(file.string());
    std::string text = bytes;
    if (c.want == FileWant::Gzip) {
        EXPECT_TRUE(isGzip(bytes)) << file << " is not gzip data";
        // Emptied for the same reason as out above; for Plain the text stays equal to the bytes.
        text.clear();
        EXPECT_TRUE(gunzip(bytes, &text)) << file << " does not inflate";
    }
    Expect wantText = withScratch(c.fileText, scratch.path());
    EXPECT_TRUE(cli::matches(wantText, text)) << file << " holds:\n"
                                              << text << "\nexpected " << cli::describe(wantText);
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StageCase. Without it, failure messages would show the row as a dump of raw bytes.
void PrintTo(const StageCase &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Stages, StageCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<StageCase> &info) {
                             // Names must be unique and limited to letters, digits and
                             // underscores, or googletest stops before running the cases.
                             return std::string(info.param.name);
                         });

}  // namespace
