// The tree builder's work grows in proportion to its input on the shapes
// that make naive builders quadratic. Work is counted, never timed.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Shape {
    const char *name;
    std::function<std::string(int)> make;  // an input with n repetitions
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::vector<Shape> shapes = {
    {"deep_nesting", [](int n) { return repeat("<div>", n) + "x"; }},
    {"nesting_under_a_paragraph_in_a_button",
     [](int n) { return "<p><button>" + repeat("<span>", n) + repeat("<div>x</div>", n); }},
    {"misnested_formatting", [](int n) { return repeat("<b><i>x</b>y</i>", n); }},
    {"many_distinct_formatting_elements",
     [](int n) {
         std::string s;
         for (int i = 0; i < n; ++i) s += "<b id=" + std::to_string(i) + ">";
         return s + repeat("x</i>", n) + repeat("<a>y", n);
     }},
    {"unmatched_end_tags",
     [](int n) { return repeat("<span>", n) + repeat("</i></em></foo></div>", n); }},
    {"formatting_reopened_in_blocks", [](int n) { return "<b><i><u>" + repeat("<p>x", n); }},
    {"table_text", [](int n) { return "<table>" + repeat("a<tr><td>b</td></tr>", n); }},
    {"many_attributes",
     [](int n) {
         std::string s = "<p";
         for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=v";
         return s + "><html" + s.substr(2) + ">";
     }},
};

class Scaling : public testing::TestWithParam<Shape> {};

// Doubling the input at most a little more than doubles the work.
TEST_P(Scaling, WorkIsLinear) {
    const Shape &s = GetParam();
    std::string small = s.make(2000), large = s.make(8000);
    long w1 = htmlParseWorkForTest(small.data(), static_cast<int>(small.size()));
    long w2 = htmlParseWorkForTest(large.data(), static_cast<int>(large.size()));
    ASSERT_GE(w1, 0);
    ASSERT_GE(w2, 0);
    EXPECT_LE(w2, 5 * w1 + 1000) << s.name << ": " << w1 << " then " << w2;
}

INSTANTIATE_TEST_SUITE_P(Html, Scaling, testing::ValuesIn(shapes),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
