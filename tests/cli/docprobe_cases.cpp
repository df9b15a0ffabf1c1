// CLI cases for docprobe: command lines with their standard input, expected
// standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::anything;
using cli::contains;
using cli::EnvVar;
using cli::exact;
using cli::Expect;
using cli::pattern;

// Drives docprobe through a table of command lines, one test per row. buildCases writes out the
// rows, combining literal expectations with shared text such as the usage message, the version
// pattern and the HTML page frame; cases keeps the finished table, and the instantiation at the
// end turns its rows into tests named after them. Runs hands a row's arguments, input and extra
// environment to cli::run in the data directory and passes the result with the row's expectations
// to cli::expectRun. Rows are filled in by position, and out and err have the same type, so
// swapping those two still compiles.
struct CliCase {
    const char *name;
    // Without the program name, which run puts in front. Order matters, since several rows test
    // just that: an option after "-" or after a document. Documents are given relative to the data
    // directory, where the child runs.
    std::vector<std::string> args;
    std::string input;  // standard input
    Expect out;
    Expect err;
    // Checked apart from the streams, so a row about an error has to state its status too:
    // broken.xml is expected to give 1, but 0 with --recover, although both rows look for the same
    // text on standard error.
    int status;
    // Non-null: the case needs a stage that does not exist yet and is skipped
    // with this reason.
    const char *waitsFor = nullptr;
    // Set for the child on top of the test's own environment, from which the catalog and indent
    // variables have been removed. A row that gives it must also write out waitsFor as nullptr,
    // because the fields are filled by position. Naming XML_CATALOG_FILES here replaces the empty
    // catalog list the child would otherwise get.
    std::vector<EnvVar> env = {};
};

// The file is read on the first call and the same string is returned from then on, so the
// reference stays valid for the whole run. A file that cannot be read gives an empty string, which
// Runs rejects before it starts a case; otherwise the rows with exact(usage) would ask for no
// output at all.
const std::string &usageText() {
    static const std::string text = cli::readFile(cli::expectedFile("usage.txt"));
    return text;
}

// The version report's two lines; the feature words are whatever the library
// has, each followed by one space.
const std::string versionReport =
    "docprobe: using tessel version [0-9A-Za-z.+-]+\\n   compiled with: ([A-Za-z0-9]+ )*\\n";

// The start of a page made by --htmlout, expected on standard error. It is plain text: exact takes
// it as it is, but inside a pattern it has to pass through literal, or the dots in "4.0" and the
// address would match other characters too. It ends with a newline, so the first report or
// pageTail begins on a new line.
const std::string pageHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n"
    "\t\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n"
    "<html><head><title>docprobe output</title></head>\n"
    "<body bgcolor=\"#ffffff\"><h1 align=\"center\">docprobe output</h1>\n";
// Follows pageHead directly when there is nothing to report, as the row for small.xml shows. Rows
// with --nowrap expect neither part, so a valid document there leaves standard error empty.
const std::string pageTail = "</body></html>\n";

// Escapes a literal text for use inside a pattern.
std::string literal(const std::string &text) {
    // A backslash goes in front of each character that ECMAScript treats as special outside
    // brackets, so (null) becomes \(null\) and book.dtd becomes book\.dtd. Line breaks and quotes
    // pass through unchanged. The result is only fit for use outside a bracket expression, because
    // the hyphen is not escaped.
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// "d1 d2 ... dN": N search directories separated by single spaces.
std::string directories(int n, const char *stem = "d") {
    std::string s;
    for (int i = 1; i <= n; i++) {
        // directories(3) gives "d1 d2 d3" with no space after the last name. That matters to the
        // limit rows: 64 names are expected to pass in silence, but the same 64 with one space
        // added bring the message, so a stray separator here would change what both rows test.
        if (i > 1) s += ' ';
        s += stem + std::to_string(i);
    }
    return s;
}

// Skip reason for a row that needs --html; Runs prints it after "waits: ". To switch such a row
// on, drop the reason from the row, which lets waitsFor fall back to nullptr.
const char *const htmlParser = "the HTML parser (html module) does not exist yet";

// Serves several rows as standard input and also as expected output: --pretty abc must write
// small.xml back as exactly this text. A change here therefore has to keep in step with that data
// file and with the --format rows, which expect the same content indented.
const std::string smallDoc = "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n";
// The document itself comes through the entity loader too.
const std::string loadedNeedsDtd = "Loaded URL=\"needs_dtd.xml\" ID=\"(null)\"\n";
// The second trace line in the search path rows. The address shows where the DTD was found: with
// "paths/a paths/b:paths/c" it is expected from the third directory, and a reference to
// some/where/else/found-by-path.dtd is expected to lead to the same file, because only its last
// segment is looked up.
const std::string loadedFromPath = "Loaded URL=\"paths/c/found-by-path.dtd\" ID=\"(null)\"\n";
// Expected once per --path option that goes over 64 directories in total, not once per directory.
// With 60 names, then 5, then 1, the second option passes the limit at its fifth name and the
// third finds the list full, so that row expects the line twice.
const std::string maxPaths = "MAX_PATHS reached: too many paths\n";

// Joins the copies with nothing between them, so the text must bring any separator it needs. The
// --htmlout row with --repeat uses it for 100 equal reports, the number of iterations that the
// timing rows expect from a single --repeat.
std::string repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// A row lists name, arguments, input, standard output, standard error and status; the skip reason
// and the environment may be left off at the end. exact suits text that is fixed to the byte.
// Where a row pins only part of a message, or the text holds a measured time or a version,
// contains or pattern states just the part that matters.
std::vector<CliCase> buildCases() {
    const std::string &usage = usageText();
    // Matches the tail of a stopwatch line with any number of milliseconds: "Parsing" + timingLine
    // accepts "Parsing took 3 ms" and its line break. The sign is optional, so a negative reading
    // passes as well. The row for two documents puts the piece in twice, which also pins the
    // number of lines, since the pattern must cover all of standard error.
    const std::string timingLine = " took -?[0-9]+ ms\\n";
    // A negative lookahead: it uses up no text but fails the match if "Loaded" occurs anywhere
    // after its position. It stands right behind the trace line of the document, so a second trace
    // line for a DTD that could not be loaded would break the match. [\s\S] is needed because a
    // dot would stop at the first line end.
    const std::string noLaterLoad = "(?![\\s\\S]*Loaded)";
    // clang-format off
    return {
        // The option scan and its two early exits.
        {"no_arguments_print_usage", {}, "", exact(usage), exact(""), 1},
        {"version_alone", {"--version"}, "", exact(""), pattern(versionReport), 0},
        {"version_single_dash", {"-version"}, "", exact(""), pattern(versionReport), 0},
        {"version_twice_reports_twice", {"--version", "--version"}, "", exact(""),
         pattern(versionReport + versionReport), 0},
        {"version_then_unknown_option", {"--version", "--bogus"}, "", exact(usage),
         pattern(versionReport + "Unknown option --bogus\\n"), 1},
        {"unknown_option_reads_no_document", {"--bogus", "broken.xml"}, "", exact(usage),
         exact("Unknown option --bogus\n"), 1},
        {"unknown_single_dash_option", {"-bogus"}, "", exact(usage),
         exact("Unknown option -bogus\n"), 1},
        {"double_dash_alone_is_unknown", {"--"}, "", exact(usage), exact("Unknown option --\n"), 1},
        {"options_are_case_sensitive", {"--NoOut"}, "", exact(usage),
         exact("Unknown option --NoOut\n"), 1},
        {"no_abbreviations", {"--nou"}, "", exact(usage), exact("Unknown option --nou\n"), 1},
        {"no_joined_values", {"--maxmem=100"}, "", exact(usage),
         exact("Unknown option --maxmem=100\n"), 1},
        {"three_dashes_are_unknown", {"---noout"}, "", exact(usage),
         exact("Unknown option ---noout\n"), 1},
        {"short_output_form_has_no_double_dash", {"--o", "x.xml"}, "", exact(usage),
         exact("Unknown option --o\n"), 1},
        {"unknown_option_after_a_document", {"small.xml", "--bogus"}, "", exact(usage),
         exact("Unknown option --bogus\n"), 1},
        {"options_only_print_usage_at_the_end", {"--noout"}, "", exact(usage), exact(""), 0},
        {"nocompact_alone", {"--nocompact"}, "", exact(usage), exact(""), 0},

        // "-" stops the scan; the document pass still goes past it.
        {"dash_stops_the_scan", {"-", "--bogus"}, smallDoc, anything(), exact(""), 0},
        {"options_after_dash_take_no_effect", {"-", "--version"}, smallDoc, anything(),
         exact(""), 0},
        {"documents_after_dash_are_processed", {"--noout", "-", "broken.xml"}, smallDoc,
         exact(""), contains("broken.xml:3"), 1},
        {"noout_after_dash_is_ignored", {"-", "--noout"}, "<doc/>",
         exact("<?xml version=\"1.0\"?>\n<doc/>\n"), exact(""), 0},
        {"output_value_dash_does_not_stop_the_scan", {"-o", "-", "--bogus"}, "", exact(usage),
         exact("Unknown option --bogus\n"), 1},
        {"option_values_are_not_documents",
         {"--dtdvalid", "broken.xml", "--dtdvalidfpi", "broken.xml", "--encode", "broken.xml",
          "-output", "broken.xml", "--pattern", "broken.xml", "--pretty", "broken.xml",
          "-o", "broken.xml", "--maxmem", "broken.xml"},
         "", exact(usage), exact(""), 0, "the pattern compiler (a pattern is compiled before any document)"},
        {"option_value_may_look_like_an_option", {"--xpath", "--bogus"}, "", exact(usage),
         exact(""), 0},
        {"maxmem_given_last", {"--maxmem"}, "", exact(usage), exact(""), 0},
        {"pretty_given_last", {"--pretty"}, "", exact(usage), exact(""), 0},
        {"path_given_last", {"--path"}, "", exact(usage), exact(""), 0},
        {"encode_given_last", {"--encode"}, "", exact(usage), exact(""), 0},
        {"output_given_last", {"-o"}, "", exact(usage), exact(""), 0},
        {"version_with_a_document", {"--version", "--noout", "small.xml"}, "", exact(""),
         pattern(versionReport), 0},
        {"options_after_documents_apply", {"small.xml", "--noout"}, "", exact(""), exact(""), 0},

        // Documents through the parse stage's XML modes.
        {"well_formed_document", {"--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"not_well_formed_document", {"--noout", "broken.xml"}, "", exact(""),
         contains("broken.xml:3"), 1},
        {"missing_document", {"--noout", "nothere.xml"}, "", exact(""), anything(), 1},
        {"empty_argument_is_a_document", {"--noout", ""}, "", exact(""), anything(), 1},
        {"recover_keeps_the_tree", {"--recover", "--noout", "broken.xml"}, "", exact(""),
         contains("broken.xml:3"), 0},
        {"standard_input", {"--noout", "-"}, smallDoc, exact(""), exact(""), 0},
        {"push_mode", {"--push", "--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"pushsmall_is_xml_push", {"--pushsmall", "--noout", "entities.xml"}, "", exact(""),
         exact(""), 0},
        {"push_empty_file", {"--push", "empty.xml"}, "", exact(""), exact(""), 1},
        {"push_missing_file_is_silent", {"--push", "nothere.xml"}, "", exact(""), exact(""), 1},
        {"push_standard_input", {"--push", "--noout", "-"}, smallDoc, exact(""), exact(""), 0},
        {"push_standard_input_empty", {"--push", "--noout", "-"}, "", exact(""), exact(""), 1},
        {"push_discards_broken_document", {"--push", "--recover", "--noout", "-"}, "<a><b></a>",
         exact(""), anything(), 1},
        {"push_large_document", {"--push", "--noout", "-"},
         "<doc>" + std::string(5000, 'x') + "<e a='1'/>" + std::string(3000, 'y') + "</doc>",
         exact(""), exact(""), 0},
        {"memory_mode", {"--memory", "--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"memory_missing_file_is_silent", {"--memory", "nothere.xml"}, "", exact(""),
         exact(""), 0},
        {"memory_empty_file_is_silent", {"--memory", "empty.xml"}, "", exact(""), exact(""), 0},
        {"memory_broken_document", {"--memory", "--noout", "broken.xml"}, "", exact(""),
         contains("broken.xml:3"), 1},
        {"test_io_file", {"--testIO", "--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"test_io_standard_input", {"--testIO", "--noout", "-"}, smallDoc, exact(""),
         exact(""), 0},
        {"test_io_missing_file", {"--testIO", "nothere.xml"}, "", exact(""), exact(""), 1},
        {"sax1_file", {"--sax1", "--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"sax1_with_repeat_context", {"--sax1", "--repeat", "--noout", "entities.xml"}, "",
         exact(""), exact(""), 0},
        {"repeat_memory_mode", {"--repeat", "--memory", "--noout", "entities.xml"}, "",
         exact(""), exact(""), 0},
        {"repeat_test_io", {"--repeat", "--testIO", "--noout", "entities.xml"}, "", exact(""),
         exact(""), 0},
        {"repeat_broken_document", {"--repeat", "--noout", "broken.xml"}, "", exact(""),
         contains("broken.xml:3"), 1},
        {"nonet_loads_local_dtd", {"--nonet", "--loaddtd", "--noout", "book.xml"}, "",
         exact(""), exact(""), 0},
        {"warning_options", {"--nowarning", "--pedantic", "--noout", "small.xml"}, "",
         exact(""), exact(""), 0},
        {"last_failure_wins", {"--noout", "broken.xml", "small.xml"}, "", exact(""),
         contains("broken.xml:3"), 1},
        {"valid_mode_invalid_document", {"--valid", "--noout", "invalid.xml"}, "", exact(""),
         anything(), 4},
        {"valid_mode_valid_document", {"--valid", "--noout", "book.xml"}, "", exact(""),
         exact(""), 0},
        {"html_document", {"--html", "--noout", "small.xml"}, "", exact(""), exact(""), 0,
         htmlParser},

        // The generated document.
        {"auto_alone_prints_no_usage", {"--auto", "--noout"}, "", exact(""), exact(""), 0},
        {"auto_document_is_written", {"--auto"}, "",
         exact("<?xml version=\"1.0\"?>\n<info>abc</info>\n"), exact(""), 0},

        // Stopwatch lines.
        {"timing_lines", {"--timing", "--noout", "small.xml"}, "", exact(""),
         pattern("Parsing" + timingLine + "Freeing" + timingLine), 0},
        {"timing_auto", {"--timing", "--auto", "--noout"}, "", exact(""),
         pattern("Parsing" + timingLine + "Freeing" + timingLine), 0},
        {"timing_failed_parse_has_no_parsing_line", {"--timing", "--push", "empty.xml"}, "",
         exact(""), exact(""), 1},
        {"repeat_times_all_iterations", {"--repeat", "--timing", "--noout", "small.xml"}, "",
         exact(""), pattern("100 iterations" + timingLine), 0},
        {"repeat_thrice", {"--repeat", "--repeat", "--repeat", "--timing", "--noout", "small.xml"},
         "", exact(""), pattern("10000 iterations" + timingLine), 0},
        {"repeat_twice_two_documents",
         {"--repeat", "--repeat", "--timing", "--noout", "small.xml", "entities.xml"}, "",
         exact(""), pattern("1000 iterations" + timingLine + "1000 iterations" + timingLine), 0},

        // Registration hooks.
        {"chkregister", {"--chkregister", "--noout", "entities.xml"}, "", exact(""), exact(""), 0},
        {"chkregister_with_dtd", {"--chkregister", "--loaddtd", "--noout", "book.xml"}, "",
         exact(""), exact(""), 0},
        {"chkregister_generated_document", {"--chkregister", "--auto", "--noout"}, "",
         exact(""), exact(""), 0},
        {"chkregister_with_repeat", {"--chkregister", "--repeat", "--noout", "entities.xml"}, "",
         exact(""), exact(""), 0},

        // Memory ceiling parsing.
        {"maxmem_12abc_is_12_bytes", {"--maxmem", "12abc", "--noout", "small.xml"}, "",
         exact(""), pattern("Ran out of memory needs > 12 bytes\\n[\\s\\S]*"), 1},
        {"maxmem_abc_is_no_ceiling", {"--maxmem", "abc", "--noout", "small.xml"}, "", exact(""),
         exact(""), 0},
        {"maxmem_accepts_space_and_sign", {"--maxmem", " +5", "--noout", "small.xml"}, "",
         exact(""), pattern("Ran out of memory needs > 5 bytes\\n[\\s\\S]*"), 1},
        {"maxmem_not_a_number_after_a_ceiling",
         {"--maxmem", "1000000", "--maxmem", "abc", "--noout", "small.xml"}, "", exact(""),
         pattern("Ran out of memory needs > 0 bytes\\n[\\s\\S]*"), 1},
        {"maxmem_generous", {"--maxmem", "50000000", "--loaddtd", "--noout", "book.xml"}, "",
         exact(""), exact(""), 0},

        // Catalog environment.
        {"catalogs_without_variable", {"--catalogs", "--noout", "small.xml"}, "", exact(""),
         exact("Variable $SGML_CATALOG_FILES not set\n"), 0},
        {"nocatalogs_wins", {"--catalogs", "--nocatalogs", "--noout", "small.xml"}, "",
         exact(""), exact(""), 0},
        {"catalogs_with_variable", {"--catalogs", "--noout", "small.xml"}, "", exact(""),
         exact(""), 0, nullptr, {{"SGML_CATALOG_FILES", "nothere.cat"}}},
        {"catalogs_resolve_a_public_identifier",
         {"--catalogs", "--load-trace", "--loaddtd", "--noout", "public_id.xml"}, "", exact(""),
         exact("Loaded URL=\"public_id.xml\" ID=\"(null)\"\n"
               "Loaded URL=\"nowhere/greeting.dtd\" ID=\"-//Tessel Tests//DTD Greeting//EN\"\n"),
         0, nullptr, {{"SGML_CATALOG_FILES", "sgml.cat"}}},
        {"sgml_catalogs_need_the_option", {"--loaddtd", "--noout", "public_id.xml"}, "",
         exact(""), contains("failed to load external entity \"nowhere/greeting.dtd\""), 0,
         nullptr, {{"SGML_CATALOG_FILES", "sgml.cat"}}},
        {"nocatalogs_ignores_the_variable",
         {"--catalogs", "--nocatalogs", "--loaddtd", "--noout", "public_id.xml"}, "", exact(""),
         contains("failed to load external entity \"nowhere/greeting.dtd\""), 0, nullptr,
         {{"SGML_CATALOG_FILES", "sgml.cat"}}},

        {"default_catalog_resolves_a_public_identifier",
         {"--loaddtd", "--noout", "public_id.xml"}, "", exact(""), exact(""), 0, nullptr,
         {{"XML_CATALOG_FILES", "greeting.catalog.xml"}}},
        {"nocatalogs_switches_the_default_catalog_off",
         {"--nocatalogs", "--loaddtd", "--noout", "public_id.xml"}, "", exact(""),
         contains("failed to load external entity \"nowhere/greeting.dtd\""), 0, nullptr,
         {{"XML_CATALOG_FILES", "greeting.catalog.xml"}}},

        // Search path and the entity loader.
        {"load_trace_without_path", {"--load-trace", "--loaddtd", "--noout", "book.xml"}, "",
         exact(""),
         exact("Loaded URL=\"book.xml\" ID=\"(null)\"\nLoaded URL=\"book.dtd\" ID=\"(null)\"\n"),
         0},
        {"load_trace_memory_mode", {"--memory", "--load-trace", "--loaddtd", "--noout", "book.xml"},
         "", exact(""), exact("Loaded URL=\"book.dtd\" ID=\"(null)\"\n"), 0},
        {"load_trace_prints_nothing_for_failures",
         {"--load-trace", "--loaddtd", "--noout", "missing_dtd.xml"}, "", exact(""),
         pattern("Loaded URL=\"missing_dtd\\.xml\" ID=\"\\(null\\)\"\\n" + noLaterLoad +
                 "[\\s\\S]*failed to load external entity \"[^\"]*nowhere\\.dtd\"[\\s\\S]*"),
         0},
        {"missing_dtd_single_warning", {"--loaddtd", "--noout", "missing_dtd.xml"}, "",
         exact(""),
         pattern("(?![\\s\\S]*failed to load[\\s\\S]*failed to load)[\\s\\S]*"
                 "failed to load external entity \"[^\"]*nowhere\\.dtd\"[\\s\\S]*"),
         0},
        {"path_mixed_separators",
         {"--path", "paths/a paths/b:paths/c", "--load-trace", "--loaddtd", "--noout",
          "needs_dtd.xml"},
         "", exact(""), exact(loadedNeedsDtd + loadedFromPath), 0},
        {"path_separators_in_any_number",
         {"--path", " ::paths/a:: :paths/c  ", "--load-trace", "--loaddtd", "--noout",
          "needs_dtd.xml"},
         "", exact(""), exact(loadedNeedsDtd + loadedFromPath), 0},
        {"path_options_add_up",
         {"--path", "paths/a", "-path", "paths/c", "--load-trace", "--loaddtd", "--noout",
          "needs_dtd.xml"},
         "", exact(""), exact(loadedNeedsDtd + loadedFromPath), 0},
        {"path_found_without_any_message", {"--path", "paths/c", "--loaddtd", "--noout",
          "needs_dtd.xml"}, "", exact(""), exact(""), 0},
        {"path_only_separators_adds_nothing",
         {"--path", " : :", "--load-trace", "--loaddtd", "--noout", "needs_dtd.xml"}, "",
         exact(""),
         pattern(literal(loadedNeedsDtd) + noLaterLoad +
                 "[\\s\\S]*failed to load external entity[\\s\\S]*"),
         0},
        {"path_uses_only_the_last_segment",
         {"--path", "paths/c", "--load-trace", "--loaddtd", "--noout", "-"},
         "<!DOCTYPE doc SYSTEM \"some/where/else/found-by-path.dtd\"><doc>&greeting;</doc>",
         exact(""), exact("Loaded URL=\"-\" ID=\"(null)\"\n" + loadedFromPath), 0},
        {"path_limit_64_directories", {"--path", directories(64)}, "", exact(usage), exact(""), 0},
        {"path_limit_65th_directory", {"--path", directories(65)}, "", exact(usage),
         exact(maxPaths), 0},
        {"path_limit_trailing_separator", {"--path", directories(64) + " "}, "", exact(usage),
         exact(maxPaths), 0},
        {"path_limit_once_per_option",
         {"--path", directories(60), "--path", directories(5, "e"), "--path", "x"}, "",
         exact(usage), exact(maxPaths + maxPaths), 0},
        {"path_limit_keeps_the_first_64",
         {"--path", directories(63) + " paths/c", "--path", "extra", "--load-trace",
          "--loaddtd", "--noout", "needs_dtd.xml"},
         "", exact(""), exact(maxPaths + loadedNeedsDtd + loadedFromPath), 0},

        // HTML-formatted diagnostics.
        {"htmlout_page_around_nothing", {"--htmlout", "--noout", "small.xml"}, "", exact(""),
         exact(pageHead + pageTail), 0},
        {"htmlout_nowrap_prints_nothing", {"--htmlout", "--nowrap", "--noout", "small.xml"}, "",
         exact(""), exact(""), 0},
        {"htmlout_error_in_an_entity", {"--htmlout", "--noout", "entity_error.xml"}, "",
         exact(""),
         pattern(literal(pageHead) +
                 "<p>entity_error\\.xml:5: <b>error</b>: [^<>]*</p>\\n"
                 "<pre>\\n&lt;doc&gt;&amp;broken;&lt;/doc&gt;\\n *\\^\\n</pre>"
                 "(<p>[^\\n]*</p>\\n(<pre>\\n[^\\n]*\\n *\\^\\n</pre>)?)*" +
                 literal(pageTail)),
         1},
        {"htmlout_document_error_escaped", {"--htmlout", "--nowrap", "--noout", "broken.xml"},
         "", exact(""),
         pattern("<p>broken\\.xml:3: <b>error</b>: [^<>]*</p>\\n"
                 "<pre>\\n  &lt;p&gt;text&lt;/doc&gt;\\n *\\^\\n</pre>[\\s\\S]*"),
         1},
        {"htmlout_missing_dtd_warning",
         {"--htmlout", "--nowrap", "--loaddtd", "--noout", "missing_dtd.xml"}, "", exact(""),
         pattern("<p>missing_dtd\\.xml:[0-9]+: <b>warning</b>: failed to load external entity "
                 "\"[^\"]*nowhere\\.dtd\"\\n</p>\\n<pre>\\n[^\\n]*\\n *\\^\\n</pre>"),
         0},
        {"htmlout_long_line_excerpt", {"--htmlout", "--nowrap", "--noout", "long_line.xml"}, "",
         exact(""),
         pattern("<p>long_line\\.xml:1: <b>error</b>: [^<>]*</p>\\n"
                 "<pre>\\na+(&amp;[a-z;]*)?\\n {80}\\^\\n</pre>"),
         1},
        {"htmlout_percent_in_file_name", {"--htmlout", "--nowrap", "--noout", "percent%sname.xml"},
         "", exact(""), contains("<p>percent%sname.xml:3: <b>error</b>: "), 1},
        {"htmlout_reporters_stay_for_repetitions",
         {"--htmlout", "--nowrap", "--repeat", "--noout", "broken.xml"}, "", exact(""),
         // The same report once per repetition (written out: a regular
         // expression repeated a hundred times overflows std::regex's stack).
         exact(repeated("<p>broken.xml:3: <b>error</b>: Opening and ending tag mismatch: "
                        "p line 3 and doc\n</p>\n<pre>\n  &lt;p&gt;text&lt;/doc&gt;\n"
                        "         ^\n</pre>",
                        100)),
         1},
        {"htmlout_valid_document", {"--htmlout", "--nowrap", "--valid", "--noout", "book.xml"},
         "", exact(""), exact(""), 0},
        {"htmlout_validity_error", {"--htmlout", "--nowrap", "--valid", "--noout", "invalid.xml"},
         "", exact(""), contains("<b>validity error</b>: "), 3},

        // Per-file entry points still to come.
        {"sax_run", {"--sax", "small.xml"}, "", contains("SAX.startDocument()"), exact(""), 0},

        // Output stage.
        {"format_reindents", {"--format", "small.xml"}, "",
         exact("<?xml version=\"1.0\"?>\n<doc>\n  <p>hello</p>\n</doc>\n"), exact(""), 0},
        {"pretty_1_is_format", {"--pretty", "1", "small.xml"}, "",
         exact("<?xml version=\"1.0\"?>\n<doc>\n  <p>hello</p>\n</doc>\n"), exact(""), 0},
        {"pretty_not_a_number_is_style_0", {"--pretty", "abc", "small.xml"}, "",
         exact(smallDoc), exact(""), 0},
        {"indent_from_environment", {"--format", "small.xml"}, "",
         exact("<?xml version=\"1.0\"?>\n<doc>\n\t<p>hello</p>\n</doc>\n"), exact(""), 0,
         nullptr, {{"DOCPROBE_INDENT", "\t"}}},
    };
    // clang-format on
}

// The table is built once, on the first call. The string constants that the rows use are defined
// higher up in this file, and so are initialised before the instantiation below can ask for the
// table.
const std::vector<CliCase> &cases() {
    static const std::vector<CliCase> table = buildCases();
    return table;
}

// Holds no state and needs no set-up; it is there to give Runs its row through GetParam.
class DocprobeCase : public testing::TestWithParam<CliCase> {};

TEST_P(DocprobeCase, Runs) {
    const CliCase &c = GetParam();
    // Comes before the build checks, so a waiting row is reported as skipped even where docprobe
    // was not built.
    if (c.waitsFor != nullptr) GTEST_SKIP() << "waits: " << c.waitsFor;
    // docprobePath is empty when DOCPROBE_PATH was not defined at build time. The row then fails
    // instead of being skipped, so a build without docprobe does not go unnoticed.
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    ASSERT_FALSE(usageText().empty()) << "golden usage text missing";

    // The data directory is the working directory because reports repeat the document name as
    // given, and the expectations contain names such as broken.xml:3 without a folder. The name
    // "docprobe" becomes argv[0], whatever path the program was built to.
    cli::RunResult r =
        cli::run(cli::docprobePath(), "docprobe", c.args, c.input, cli::dataDir(), c.env);
    // False only if a pipe or the fork failed. Going on would compare the default status -1 and
    // two empty streams, and hide the real cause behind several mismatches.
    ASSERT_TRUE(r.started);
    // These checks do not stop at the first failure, so one run can report a wrong status and
    // wrong streams together.
    cli::expectRun(r, c.status, c.out, c.err);
}

// Parameters print as their case name in failure messages.
void PrintTo(const CliCase &c, std::ostream *os) {
    *os << c.name;
}

// Full test names read Table/DocprobeCase.Runs/version_alone, which is what --gtest_filter has to
// match to run one row.
INSTANTIATE_TEST_SUITE_P(Table, DocprobeCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<CliCase> &info) {
                             // googletest accepts only letters, digits and underscores here and
                             // requires each name to be unique, so the name field of the rows has
                             // to keep to that rule.
                             return std::string(info.param.name);
                         });

}  // namespace
