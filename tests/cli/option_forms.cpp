// CLI cases for docprobe: every option is accepted in its single- and
// double-dash forms, and the value-taking ones consume their value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

struct OptionForm {
    const char *name;  // without dashes
    bool takesValue;
};

// All 65 options. Documents are left out, so nothing is parsed; the shell,
// the SAX and streaming runs and the generated document are not triggered
// except by --auto, which builds a document from nothing.
const OptionForm allOptions[] = {
    {"debug", false},          {"shell", false},
    {"copy", false},           {"recover", false},
    {"huge", false},           {"noent", false},
    {"noenc", false},          {"nsclean", false},
    {"nocdata", false},        {"nodict", false},
    {"version", false},        {"noout", false},
    {"output", true},          {"htmlout", false},
    {"nowrap", false},         {"html", false},
    {"xmlout", false},         {"nodefdtd", false},
    {"loaddtd", false},        {"dtdattr", false},
    {"valid", false},          {"postvalid", false},
    {"dtdvalid", true},        {"dtdvalidfpi", true},
    {"dropdtd", false},        {"insert", false},
    {"timing", false},         {"auto", false},
    {"repeat", false},         {"push", false},
    {"pushsmall", false},      {"memory", false},
    {"testIO", false},         {"xinclude", false},
    {"noxincludenode", false}, {"nofixup-base-uris", false},
    {"compress", false},       {"nowarning", false},
    {"pedantic", false},       {"debugent", false},
    {"c14n", false},           {"c14n11", false},
    {"exc-c14n", false},       {"catalogs", false},
    {"nocatalogs", false},     {"encode", true},
    {"noblanks", false},       {"maxmem", true},
    {"format", false},         {"pretty", true},
    {"stream", false},         {"walker", false},
    {"sax1", false},           {"sax", false},
    {"chkregister", false},    {"relaxng", true},
    {"schema", true},          {"schematron", true},
    {"nonet", false},          {"nocompact", false},
    {"load-trace", false},     {"path", true},
    {"pattern", true},         {"xpath", true},
    {"oldxml10", false},
};

static_assert(sizeof(allOptions) / sizeof(allOptions[0]) == 65, "docprobe has 65 options");

struct FormCase {
    std::string arg;
    bool takesValue;
};

std::vector<FormCase> allForms() {
    std::vector<FormCase> forms;
    for (const OptionForm &o : allOptions) {
        forms.push_back({std::string("-") + o.name, o.takesValue});
        forms.push_back({std::string("--") + o.name, o.takesValue});
    }
    forms.push_back({"-o", true});
    return forms;
}

class OptionForms : public testing::TestWithParam<FormCase> {};

// A value-taking option swallows the next argument even when it names a
// document, so no document is read and the run ends with the usage text.
TEST_P(OptionForms, AcceptedAndValueConsumed) {
    const FormCase &f = GetParam();
    std::vector<std::string> args{f.arg};
    // The schema options would compile their value as a schema once those
    // modules exist, so they get a value that names nothing.
    if (f.takesValue) args.push_back("0");
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", args, "", cli::dataDir());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_FALSE(cli::hasSanitizerReport(r.err)) << r.err;
    EXPECT_EQ(r.err.find("Unknown option"), std::string::npos) << r.err;
    if (f.arg == "-version" || f.arg == "--version") {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    } else if (f.arg == "-auto" || f.arg == "--auto") {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Usage :"), std::string::npos);
    } else {
        EXPECT_EQ(r.out, cli::readFile(cli::expectedFile("usage.txt")));
    }
}

std::vector<FormCase> valueForms() {
    std::vector<FormCase> forms;
    for (const FormCase &f : allForms()) {
        // A schema or pattern value would be compiled once those modules exist.
        bool compiled = f.arg.find("schema") != std::string::npos ||
                        f.arg.find("relaxng") != std::string::npos ||
                        f.arg.find("pattern") != std::string::npos;
        if (f.takesValue && !compiled) forms.push_back(f);
    }
    return forms;
}

void PrintTo(const FormCase &f, std::ostream *os) {
    *os << f.arg;
}

std::string formName(const testing::TestParamInfo<FormCase> &info) {
    std::string name;
    for (char c : info.param.arg) name += (c == '-') ? '_' : c;
    return "opt" + name;
}

INSTANTIATE_TEST_SUITE_P(All, OptionForms, testing::ValuesIn(allForms()), formName);

class ValueForms : public testing::TestWithParam<FormCase> {};

TEST_P(ValueForms, ValueIsNeverADocument) {
    const FormCase &f = GetParam();
    cli::RunResult r =
        cli::run(cli::docprobePath(), "docprobe", {f.arg, "broken.xml"}, "", cli::dataDir());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.err.find("broken.xml"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, cli::readFile(cli::expectedFile("usage.txt")));
}

INSTANTIATE_TEST_SUITE_P(Values, ValueForms, testing::ValuesIn(valueForms()), formName);

}  // namespace
