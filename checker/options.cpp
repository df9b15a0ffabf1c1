// docprobe: the option table and the scan that applies it to the run settings.
#include <tessel/encoding.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/version.h>
#include <tessel/xmlmemory.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docprobe.h"

namespace {

// What an option's effect may need besides its value.
struct ScanState {
    const char *progname;
    // Points at the caller's flag. The scan writes 1 here for the version option and otherwise
    // leaves it alone, so its starting value is the caller's business.
    int *version;
};

using OptionEffect = void (*)(const char *value, ScanState &state);

// One option: its name (recognised after "-" and after "--"), an extra form
// for the one option that has a short name, whether the next argument is its
// value, and what it does.
struct OptionRow {
    const char *name;
    const char *extraForm;
    // When true the next argument is consumed whatever it looks like: "--output --html" names a
    // file "--html" and does not turn HTML on.
    bool takesValue;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // scan's data through ScanState. The value is null for an option that takes none, and also for
    // a value-taking option that ends the command line.
    OptionEffect apply;
};

// Reads a decimal integer the way "%d" does: leading white space and a sign
// are accepted, trailing characters ignored. Out-of-range values are clamped
// instead of being undefined. False when no digit could be read.
bool readDecimal(const char *text, int *result) {
    if (text == nullptr) return false;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // strtol leaves end at the start of the text when it converted nothing. "12abc" gives 12,
    // while "abc" returns false with *result untouched.
    if (end == text) return false;
    // strtol itself stops at the limits of long. Where long is wider than int, these two tests do
    // the rest: 3000000000 becomes 2147483647 instead of wrapping in the cast.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *result = static_cast<int>(value);
    return true;
}

void setMemoryCeiling(const char *value) {
    // A missing value (the option ended the command line) leaves the ceiling
    // as it was rather than switching it off.
    if (value == nullptr) return;
    if (readDecimal(value, &maxmem)) {
        // The four functions go in together because they share one table of block sizes. Blocks
        // allocated before this call are not in that table, and myReallocFunc then counts their
        // whole new size on top of the memory in use.
        xmlMemSetup(myFreeFunc, myMallocFunc, myReallocFunc, myStrdupFunc);
    } else {
        maxmem = 0;
    }
}

void setPrettyStyle(const char *value) {
    if (value == nullptr) return;
    int style = 0;
    if (!readDecimal(value, &style)) style = 0;
    format = style;
    // Only style 1 indents, and blank text nodes kept by the parser would get in the way of that.
    // The switch is a library-wide default, and a later "--pretty 0" changes format but does not
    // turn it back.
    if (format == 1) xmlKeepBlanksDefault(0);
}

// Each use of the option raises the count: from zero it goes to 100, then 1000, then 10000. With a
// 32-bit int the eighth use gives 1000000000, and the ninth would overflow, so it stops at INT_MAX
// and stays there.
void multiplyRepeat() {
    if (repeat == 0) {
        repeat = 100;
    } else if (repeat > INT_MAX / 10) {
        repeat = INT_MAX;
    } else {
        repeat *= 10;
    }
}

// Row order matters only for the sequence of comparisons: no argument equals
// two rows.
const OptionRow optionTable[] = {
    {"debug", nullptr, false, [](const char *, ScanState &) { debug++; }},
    {"shell", nullptr, false,
     [](const char *, ScanState &) {
         shell++;
         // outputStage returns at once when this is set, so the tree is not written out as well.
         noout = 1;
     }},
    {"copy", nullptr, false, [](const char *, ScanState &) { copy++; }},
    {"recover", nullptr, false, [](const char *, ScanState &) { options |= 0x1; }},
    {"huge", nullptr, false, [](const char *, ScanState &) { options |= 0x80000; }},
    {"noent", nullptr, false,
     [](const char *, ScanState &) {
         noent++;
         options |= 0x2;
     }},
    {"noenc", nullptr, false, [](const char *, ScanState &) { options |= 0x200000; }},
    {"nsclean", nullptr, false, [](const char *, ScanState &) { options |= 0x2000; }},
    {"nocdata", nullptr, false, [](const char *, ScanState &) { options |= 0x4000; }},
    {"nodict", nullptr, false, [](const char *, ScanState &) { options |= 0x1000; }},
    {"version", nullptr, false,
     [](const char *, ScanState &state) {
         // Prints straight away but does not end the scan: later options still take effect, and an
         // unknown one still exits with status 1.
         showVersion(state.progname);
         *state.version = 1;
     }},
    {"noout", nullptr, false, [](const char *, ScanState &) { noout++; }},
    {"output", "-o", true, [](const char *value, ScanState &) { output = value; }},
    {"htmlout", nullptr, false, [](const char *, ScanState &) { htmlout++; }},
    {"nowrap", nullptr, false, [](const char *, ScanState &) { nowrap++; }},
    {"html", nullptr, false, [](const char *, ScanState &) { html++; }},
    {"xmlout", nullptr, false, [](const char *, ScanState &) { xmlout++; }},
    {"nodefdtd", nullptr, false, [](const char *, ScanState &) { options |= 0x4; }},
    {"loaddtd", nullptr, false,
     [](const char *, ScanState &) {
         loaddtd++;
         options |= 0x4;
     }},
    {"dtdattr", nullptr, false,
     [](const char *, ScanState &) {
         loaddtd++;
         dtdattrs++;
         options |= 0x8;
     }},
    {"valid", nullptr, false,
     [](const char *, ScanState &) {
         // The counter makes the parse stage check the result for validity, even in modes such as
         // push that are chosen before the validating read. The bit is what the library's read
         // calls receive.
         valid++;
         options |= 0x10;
     }},
    {"postvalid", nullptr, false,
     [](const char *, ScanState &) {
         // Leaves valid alone, so the parse stage neither picks its validating read nor turns an
         // invalid tree into a read failure.
         postvalid++;
         loaddtd++;
         options |= 0x4;
     }},
    {"dtdvalid", nullptr, true,
     [](const char *value, ScanState &) {
         dtdvalid = value;
         loaddtd++;
         options |= 0x4;
     }},
    {"dtdvalidfpi", nullptr, true,
     [](const char *value, ScanState &) {
         dtdvalidfpi = value;
         loaddtd++;
         options |= 0x4;
     }},
    {"dropdtd", nullptr, false, [](const char *, ScanState &) { dropdtd++; }},
    {"insert", nullptr, false, [](const char *, ScanState &) { insert++; }},
    {"timing", nullptr, false, [](const char *, ScanState &) { timing++; }},
    {"auto", nullptr, false, [](const char *, ScanState &) { generate++; }},
    {"repeat", nullptr, false, [](const char *, ScanState &) { multiplyRepeat(); }},
    {"push", nullptr, false, [](const char *, ScanState &) { push++; }},
    {"pushsmall", nullptr, false,
     [](const char *, ScanState &) {
         push++;
         // Used by the HTML push parser after its first read of 4 bytes: a 25-byte file arrives as
         // 4, 10, 10 and 1. The push row does not reset it, so the two options may come in either
         // order.
         pushsize = 10;
     }},
    {"memory", nullptr, false, [](const char *, ScanState &) { memory++; }},
    {"testIO", nullptr, false, [](const char *, ScanState &) { testIO++; }},
    {"xinclude", nullptr, false,
     [](const char *, ScanState &) {
         xinclude++;
         options |= 0x400;
     }},
    {"noxincludenode", nullptr, false,
     [](const char *, ScanState &) {
         // Switches on everything the xinclude row does and adds one more bit, so it works without
         // that option.
         xinclude++;
         options |= 0x400 | 0x8000;
     }},
    {"nofixup-base-uris", nullptr, false,
     [](const char *, ScanState &) {
         xinclude++;
         options |= 0x400 | 0x40000;
     }},
    {"compress", nullptr, false,
     [](const char *, ScanState &) {
         // The counter selects the compressing branch of the output stage, where the canonical
         // forms and the memory dump are tested first and win over it.
         compress++;
         xmlSetCompressMode(9);
     }},
    {"nowarning", nullptr, false,
     [](const char *, ScanState &) {
         *__xmlGetWarningsDefaultValue() = 0;
         xmlPedanticParserDefault(0);
         options |= 0x40;
     }},
    {"pedantic", nullptr, false,
     [](const char *, ScanState &) {
         *__xmlGetWarningsDefaultValue() = 1;
         // This row and nowarning overwrite each other's library defaults, so the last one given
         // wins there. Their bits in options are separate and both stay set.
         xmlPedanticParserDefault(1);
         options |= 0x80;
     }},
    {"debugent", nullptr, false,
     [](const char *, ScanState &) {
         debugent++;
         *__xmlParserDebugEntities() = 1;
     }},
    {"c14n", nullptr, false,
     [](const char *, ScanState &) {
         canonical++;
         // 0xe is 0x2, 0x4 and 0x8 together, the bits of the noent, loaddtd and dtdattr rows. The
         // counters of those rows are not raised.
         options |= 0xe;
     }},
    {"c14n11", nullptr, false,
     [](const char *, ScanState &) {
         canonical_11++;
         options |= 0xe;
     }},
    {"exc-c14n", nullptr, false,
     [](const char *, ScanState &) {
         // If several canonical options are given, the order of tests in writeDocument decides,
         // not the command line: canonical, then canonical_11, then this one.
         exc_canonical++;
         options |= 0xe;
     }},
    {"catalogs", nullptr, false, [](const char *, ScanState &) { catalogs++; }},
    {"nocatalogs", nullptr, false, [](const char *, ScanState &) { nocatalogs++; }},
    {"encode", nullptr, true,
     [](const char *value, ScanState &) {
         // Concerns output only: the parse stage passes no encoding to its read calls.
         encoding = value;
         // Makes "Mirror8" another name for UTF-8, so that "--encode Mirror8" finds an encoder
         // when the tree is saved.
         xmlAddEncodingAlias("UTF-8", "Mirror8");
     }},
    {"noblanks", nullptr, false,
     [](const char *, ScanState &) {
         // Both settings are needed: the read chosen by --sax1 takes no option bits and sees only
         // the library default.
         xmlKeepBlanksDefault(0);
         options |= 0x100;
     }},
    {"maxmem", nullptr, true, [](const char *value, ScanState &) { setMemoryCeiling(value); }},
    {"format", nullptr, false,
     [](const char *, ScanState &) {
         format = 1;
         xmlKeepBlanksDefault(0);
     }},
    {"pretty", nullptr, true, [](const char *value, ScanState &) { setPrettyStyle(value); }},
    {"stream", nullptr, false, [](const char *, ScanState &) { stream++; }},
    {"walker", nullptr, false,
     [](const char *, ScanState &) {
         walker++;
         noout++;
     }},
    {"sax1", nullptr, false,
     [](const char *, ScanState &) {
         sax1++;
         options |= 0x200;
     }},
    {"sax", nullptr, false, [](const char *, ScanState &) { sax++; }},
    {"chkregister", nullptr, false, [](const char *, ScanState &) { chkregister++; }},
    {"relaxng", nullptr, true,
     [](const char *value, ScanState &) {
         relaxng = value;
         noent++;
         options |= 0x2;
     }},
    {"schema", nullptr, true,
     [](const char *value, ScanState &) {
         schema = value;
         noent++;
     }},
    {"schematron", nullptr, true,
     [](const char *value, ScanState &) {
         schematron = value;
         noent++;
     }},
    {"nonet", nullptr, false,
     [](const char *, ScanState &) {
         options |= 0x800;
         // The loader is replaced for the whole process, which also covers reads that are not
         // given the option bits.
         xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
     }},
    {"nocompact", nullptr, false, [](const char *, ScanState &) { options &= ~0x10000; }},
    {"load-trace", nullptr, false, [](const char *, ScanState &) { load_trace++; }},
    {"path", nullptr, true,
     [](const char *value, ScanState &) {
         parsePath(reinterpret_cast<const xmlChar *>(value));
     }},
    {"pattern", nullptr, true, [](const char *value, ScanState &) { pattern = value; }},
    {"xpath", nullptr, true,
     [](const char *value, ScanState &) {
         noout++;
         xpathquery = value;
     }},
    {"oldxml10", nullptr, false, [](const char *, ScanState &) { options |= 0x20000; }},
};

// Adding or removing a row means changing this number too, or the build stops.
static_assert(sizeof(optionTable) / sizeof(optionTable[0]) == 65, "docprobe has 65 options");

// Whole-string comparison with "-name", "--name" and the row's extra form.
bool rowMatches(const OptionRow &row, const char *arg) {
    if (row.extraForm != nullptr && std::strcmp(arg, row.extraForm) == 0) return true;
    if (arg[0] != '-') return false;
    const char *rest = arg + 1;
    // At most two dashes are dropped, so "---debug" matches nothing. Names must match in full:
    // "--out" and "--output=x" are both unknown, and "-o" is accepted but "--o" is not.
    if (rest[0] == '-') rest++;
    return std::strcmp(rest, row.name) == 0;
}

const OptionRow *findOption(const char *arg) {
    for (const OptionRow &row : optionTable) {
        if (rowMatches(row, arg)) return &row;
    }
    return nullptr;
}

}  // namespace

// Answers from the same table as scanOptions, so a caller walking the arguments can step over
// exactly the values the scan consumed.
bool optionTakesValue(const char *arg) {
    if (arg == nullptr) return false;
    const OptionRow *row = findOption(arg);
    return row != nullptr && row->takesValue;
}

void scanOptions(int argc, char **argv, int *version) {
    const char *progname = (argc > 0 && argv[0] != nullptr) ? argv[0] : "docprobe";
    if (argc <= 1) {
        usage(progname);
        std::exit(1);
    }
    // Comes before the loop because some rows already call into the library.
    xmlCheckVersion(TESSEL_VERSION);

    ScanState state{progname, version};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" stands for standard input and ends the scan, so options after it are not
        // applied. This test must precede the lookup, which would reject "-" as unknown.
        if (std::strcmp(arg, "-") == 0) break;
        // File names are passed over rather than ending the scan: in "a.xml --html" the option
        // still counts.
        if (arg[0] != '-') continue;
        const OptionRow *row = findOption(arg);
        if (row == nullptr) {
            std::fprintf(stderr, "Unknown option %s\n", arg);
            usage(progname);
            std::exit(1);
        }
        const char *value = nullptr;
        if (row->takesValue) {
            // argv[argc] is the null that ends the vector: a value-taking
            // option given last sees no value.
            i++;
            // At the end of the line i is now argc, and the loop's own increment and test then
            // finish the scan without reading further.
            value = argv[i];
        }
        // Effects run at once, from left to right: a repeated --output keeps the last name, while
        // counters and option bits add up.
        row->apply(value, state);
    }
}
