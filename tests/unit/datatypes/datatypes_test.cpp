// Tests of the simple types: lexical spaces at their edges, value order and
// equality, canonical forms, facets and their consistency, lists and unions.
#include <gtest/gtest.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlschemastypes.h>

#include <string>
#include <vector>

namespace {

// Checks the schema simple types through their C interface. Value wraps one validation, keeping
// the return code, the parsed value and the message, and most tests compare such wrappers. Tables
// drive lexical validity, ordering, canonical text, clashing facets and restriction in two steps;
// the other tests build types by hand for messages, lists, unions, context callbacks and
// ownership. A type made by restriction, list or union belongs to the test that made it and must
// be freed there, while the types returned by type() are shared built-ins.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Gives null for an unknown name. The same name gives the same pointer, so tests compare types by
// address.
xmlDatatypePtr type(const char *name) {
    return xmlDatatypeGetBuiltin(X(name));
}

// A validated value that frees itself.
struct Value {
    // Starts null so that the destructor has a defined pointer when validation stores nothing.
    xmlDatatypeValuePtr v = nullptr;
    // 0 for a valid text, 1 for an invalid one and -1 for a call that could not be carried out,
    // such as one with a null type.
    int rc = -1;
    std::string message;
    Value(xmlDatatypePtr t, const std::string &text, const xmlDatatypeContext *ctx = nullptr) {
        char *msg = nullptr;
        rc = xmlDatatypeValidate(t, X(text.c_str()), ctx, &v, &msg, nullptr);
        // The message belongs to the caller, so it is copied and then freed. The check matters
        // because a std::string cannot be assigned from null.
        if (msg != nullptr) message = msg;
        xmlFree(msg);
    }
    // Looks up a built-in type and passes no context, which is why a prefixed QName fails in the
    // tables.
    Value(const char *t, const std::string &text) : Value(type(t), text) {}
    ~Value() { xmlDatatypeFreeValue(v); }
    std::string canonical() const {
        xmlChar *c = xmlDatatypeCanonical(v);
        // A failed conversion shows up as "(null)" in the comparison.
        std::string s = c == nullptr ? "(null)" : reinterpret_cast<const char *>(c);
        xmlFree(c);
        return s;
    }
};

struct LexicalCase {
    const char *type;
    const char *text;
    bool valid;
};

class Lexical : public ::testing::TestWithParam<LexicalCase> {};

TEST_P(Lexical, Validity) {
    const LexicalCase &c = GetParam();
    // Separates a misspelt type name in the table from a text that was refused.
    ASSERT_NE(type(c.type), nullptr) << c.type;
    Value v(c.type, c.text);
    // An invalid text must give exactly 1, so an error code of -1 does not pass for a refusal.
    EXPECT_EQ(v.rc, c.valid ? 0 : 1) << c.type << " '" << c.text << "': " << v.message;
}

// Bounded types are tried at a limit and mostly just beyond it, as with 127 and 128 for byte.
// Bounds apply to the value and not the spelling: "-0" is zero, so negativeInteger refuses it and
// nonNegativeInteger takes it. "1.0" is refused although its value is whole, because an integer
// may not contain a point.
INSTANTIATE_TEST_SUITE_P(
    IntegerBounds, Lexical,
    ::testing::Values(
        LexicalCase{"byte", "-128", true}, LexicalCase{"byte", "127", true},
        LexicalCase{"byte", "-129", false}, LexicalCase{"byte", "128", false},
        LexicalCase{"unsignedByte", "255", true}, LexicalCase{"unsignedByte", "256", false},
        LexicalCase{"short", "-32768", true}, LexicalCase{"short", "32768", false},
        LexicalCase{"unsignedShort", "65535", true}, LexicalCase{"unsignedShort", "-1", false},
        LexicalCase{"int", "-2147483648", true}, LexicalCase{"int", "2147483648", false},
        LexicalCase{"unsignedInt", "4294967295", true},
        LexicalCase{"unsignedInt", "4294967296", false},
        LexicalCase{"long", "-9223372036854775808", true},
        LexicalCase{"long", "9223372036854775808", false},
        LexicalCase{"unsignedLong", "18446744073709551615", true},
        LexicalCase{"unsignedLong", "18446744073709551616", false},
        LexicalCase{"positiveInteger", "1", true}, LexicalCase{"positiveInteger", "0", false},
        LexicalCase{"negativeInteger", "-1", true}, LexicalCase{"negativeInteger", "-0", false},
        LexicalCase{"nonNegativeInteger", "-0", true},
        LexicalCase{"nonPositiveInteger", "+0", true},
        LexicalCase{"integer", "-000000000000000000000000000000000000000000001", true},
        LexicalCase{"integer", "1.0", false}, LexicalCase{"integer", "", false}));

// "YR==" fails on its spare bits: two base64 characters carry twelve bits for one byte, and the
// last four must be zero. Q is 16 (010000) and passes, R is 17 (010001) and does not. 1900 is no
// leap year, as it divides by 100 but not by 400. "toolongtag" has ten letters where a language
// subtag may have eight. "1e400" is valid although it overflows, and becomes INF.
INSTANTIATE_TEST_SUITE_P(
    Lexical, Lexical,
    ::testing::Values(
        LexicalCase{"decimal", "12,50", false}, LexicalCase{"decimal", ".5", true},
        LexicalCase{"decimal", "5.", true}, LexicalCase{"decimal", ".", false},
        LexicalCase{"float", "1e400", true}, LexicalCase{"float", "+INF", false},
        LexicalCase{"double", "-INF", true}, LexicalCase{"double", "NaN", true},
        LexicalCase{"double", "1.5e", false}, LexicalCase{"double", "0x10", false},
        LexicalCase{"base64Binary", "YW Jj", true}, LexicalCase{"base64Binary", " YWJj\n", true},
        LexicalCase{"base64Binary", "YW  Jj", true},  // collapsed to one space first
        LexicalCase{"base64Binary", "YWJ", false}, LexicalCase{"base64Binary", "Y=Jj", false},
        LexicalCase{"base64Binary", "YQ==", true}, LexicalCase{"base64Binary", "YR==", false},
        LexicalCase{"hexBinary", "0fA9", true}, LexicalCase{"hexBinary", "0", false},
        LexicalCase{"anyURI", "", true}, LexicalCase{"anyURI", "http://a.example/x y", true},
        LexicalCase{"anyURI", "\xc3\xa9t\xc3\xa9", true}, LexicalCase{"anyURI", "#frag", true},
        LexicalCase{"anyURI", "urn:isbn:0-395-36341-1", true}, LexicalCase{"anyURI", "%zz", false},
        LexicalCase{"anyURI", "1abc:x", false}, LexicalCase{"anyURI", "a#b#c", false},
        LexicalCase{"anyURI", "../a:b", true}, LexicalCase{"anyURI", "a%2", false},
        LexicalCase{"dateTime", "2000-02-29T00:00:00", true},
        LexicalCase{"dateTime", "1900-02-29T00:00:00", false},
        LexicalCase{"dateTime", "2000-01-01T24:00:00", true},
        LexicalCase{"dateTime", "2000-01-01T24:00:01", false},
        LexicalCase{"dateTime", "0000-01-01T00:00:00", false},
        LexicalCase{"dateTime", "12000-01-01T00:00:00", true},
        LexicalCase{"dateTime", "012000-01-01T00:00:00", false},
        LexicalCase{"dateTime", "2000-01-01T00:00:00+14:00", true},
        LexicalCase{"dateTime", "2000-01-01T00:00:00+14:01", false},
        LexicalCase{"dateTime", "2000-01-01T00:00:00.", false},
        LexicalCase{"time", "23:59:59.999999999999", true}, LexicalCase{"time", "23:60:00", false},
        LexicalCase{"gMonthDay", "--02-29", true}, LexicalCase{"gMonthDay", "--04-31", false},
        LexicalCase{"gDay", "---31", true}, LexicalCase{"gDay", "---32", false},
        LexicalCase{"duration", "P0D", true}, LexicalCase{"duration", "PT", false},
        LexicalCase{"duration", "P-1D", false}, LexicalCase{"duration", "PT1.5S", true},
        LexicalCase{"duration", "P1D2Y", false},
        LexicalCase{"duration", "PT123456789012345678901234567890S", true},
        LexicalCase{"duration", "P99999999999999999999Y", false},
        LexicalCase{"language", "en-GB-oed", true}, LexicalCase{"language", "toolongtag", false},
        LexicalCase{"language", "1en", false}, LexicalCase{"NCName", "a:b", false},
        LexicalCase{"NMTOKENS", "  a  b  ", true}, LexicalCase{"IDREFS", "", false},
        LexicalCase{"QName", "p:local", false},  // no namespace context
        LexicalCase{"normalizedString", "a\tb", true}, LexicalCase{"boolean", "TRUE", false},
        LexicalCase{"string", "\xff", false}));

TEST(Datatypes, DecimalsOfAHundredDigits) {
    std::string big(100, '9');
    std::string bigger = "1" + std::string(100, '0');
    // a is 10^100 - 0.5 and b is 10^100, a difference far too fine for a double, so the comparison
    // has to work on the digits.
    Value a("decimal", big + ".5"), b("decimal", bigger), c("integer", "-" + big);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(xmlDatatypeCompareValues(a.v, b.v), XML_DATATYPE_LESS);
    EXPECT_EQ(xmlDatatypeCompareValues(c.v, a.v), XML_DATATYPE_LESS);
    EXPECT_EQ(a.canonical(), big + ".5");
    EXPECT_EQ(c.canonical(), "-" + big);
    // Leading and trailing zeros change the spelling but not the value.
    Value d("decimal", "000" + big + ".50000");
    EXPECT_EQ(xmlDatatypeValuesEqual(a.v, d.v), 1);
}

struct OrderCase {
    const char *type;
    const char *a;
    const char *b;
    // The result for a against b; the test derives the result for b against a.
    int expected;
};

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, Compare) {
    const OrderCase &c = GetParam();
    Value a(c.type, c.a), b(c.type, c.b);
    ASSERT_EQ(a.rc, 0) << a.message;
    ASSERT_EQ(b.rc, 0) << b.message;
    EXPECT_EQ(xmlDatatypeCompareValues(a.v, b.v), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands turns less into greater and back. Equal, indeterminate and
    // incomparable read the same both ways, so they are kept.
    int back = c.expected == XML_DATATYPE_LESS      ? XML_DATATYPE_GREATER
               : c.expected == XML_DATATYPE_GREATER ? XML_DATATYPE_LESS
                                                    : c.expected;
    EXPECT_EQ(xmlDatatypeCompareValues(b.v, a.v), back);
}

// Noon on 1 January without a zone can mean any instant from 22:00Z on 31 December (+14:00) to
// 02:00Z on 2 January (-14:00). 01:59:59Z on 2 January falls inside that span and is
// indeterminate, while 02:00:01Z lies after all of it, so the first value is less. With zones the
// instants decide: 2000-01-01+13:00 starts at 11:00Z on 31 December, after 1999-12-31Z starts.
INSTANTIATE_TEST_SUITE_P(
    Dates, Order,
    ::testing::Values(
        OrderCase{"dateTime", "2000-01-01T12:00:00Z", "2000-01-01T13:00:00+01:00",
                  XML_DATATYPE_EQUAL},
        OrderCase{"dateTime", "2000-01-01T12:00:00Z", "2000-01-01T12:00:00.001Z",
                  XML_DATATYPE_LESS},
        // Without a time zone a value may lie anywhere within 14 hours.
        OrderCase{"dateTime", "2000-01-01T12:00:00", "2000-01-02T12:00:00Z", XML_DATATYPE_LESS},
        OrderCase{"dateTime", "2000-01-01T12:00:00", "2000-01-01T12:00:00Z",
                  XML_DATATYPE_INDETERMINATE},
        OrderCase{"dateTime", "2000-01-01T12:00:00", "2000-01-02T01:59:59Z",
                  XML_DATATYPE_INDETERMINATE},
        OrderCase{"dateTime", "2000-01-01T12:00:00", "2000-01-02T02:00:01Z", XML_DATATYPE_LESS},
        OrderCase{"dateTime", "-0001-12-31T23:59:59Z", "0001-01-01T00:00:00Z", XML_DATATYPE_LESS},
        OrderCase{"dateTime", "1999-12-31T24:00:00", "2000-01-01T00:00:00", XML_DATATYPE_EQUAL},
        OrderCase{"date", "2000-01-01+13:00", "1999-12-31Z", XML_DATATYPE_GREATER},
        OrderCase{"time", "10:00:00-05:00", "15:00:00Z", XML_DATATYPE_EQUAL},
        OrderCase{"gYear", "-0044", "0044", XML_DATATYPE_LESS}));

// A month has 28 to 31 days, so P1M cannot be ordered against P30D but is longer than P27D in
// every case. A year has 365 or 366 days, which leaves P1Y against P365D open in the same way.
INSTANTIATE_TEST_SUITE_P(
    Durations, Order,
    ::testing::Values(OrderCase{"duration", "P1M", "P30D", XML_DATATYPE_INDETERMINATE},
                      OrderCase{"duration", "P1M", "P27D", XML_DATATYPE_GREATER},
                      OrderCase{"duration", "P1Y", "P365D", XML_DATATYPE_INDETERMINATE},
                      OrderCase{"duration", "PT1H", "PT61M", XML_DATATYPE_LESS},
                      OrderCase{"duration", "-P1D", "PT1S", XML_DATATYPE_LESS},
                      OrderCase{"duration", "PT0.5S", "PT0.25S", XML_DATATYPE_GREATER},
                      OrderCase{"duration", "-PT0.5S", "-PT0.25S", XML_DATATYPE_LESS},
                      OrderCase{"duration", "P0Y", "-PT0S", XML_DATATYPE_EQUAL}));

// NaN equals itself here, unlike in C++ arithmetic, but has no order against a number. "1e400"
// overflows to infinity and so equals INF. Strings have no order, so two different ones are
// incomparable. "0A" and "0a" spell the same byte.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Order,
    ::testing::Values(OrderCase{"float", "NaN", "1", XML_DATATYPE_INCOMPARABLE},
                      OrderCase{"float", "NaN", "NaN", XML_DATATYPE_EQUAL},
                      OrderCase{"double", "-0", "0", XML_DATATYPE_EQUAL},
                      OrderCase{"double", "INF", "1e308", XML_DATATYPE_GREATER},
                      OrderCase{"double", "1e400", "INF", XML_DATATYPE_EQUAL},
                      OrderCase{"float", "-INF", "-3.4e38", XML_DATATYPE_LESS},
                      OrderCase{"decimal", "-0.001", "0", XML_DATATYPE_LESS},
                      OrderCase{"string", "a", "b", XML_DATATYPE_INCOMPARABLE},
                      OrderCase{"hexBinary", "0A", "0a", XML_DATATYPE_EQUAL}));

TEST(Datatypes, DifferentPrimitivesAreIncomparable) {
    // f and d hold the same number but float and double are separate primitives. int derives from
    // decimal, so i and n share one value space, where 1 equals 1.0.
    Value f("float", "1"), d("double", "1"), i("int", "1"), n("decimal", "1.0");
    EXPECT_EQ(xmlDatatypeCompareValues(f.v, d.v), XML_DATATYPE_INCOMPARABLE);
    EXPECT_EQ(xmlDatatypeValuesEqual(f.v, d.v), 0);
    // One primitive across derived types.
    EXPECT_EQ(xmlDatatypeValuesEqual(i.v, n.v), 1);
    // ID goes back to string through its base types, so equal text means equal values.
    Value id("ID", "x"), s("string", "x");
    EXPECT_EQ(xmlDatatypeValuesEqual(id.v, s.v), 1);
}

struct CanonicalCase {
    const char *type;
    const char *text;
    const char *canonical;
};

class Canonical : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(Canonical, Form) {
    Value v(GetParam().type, GetParam().text);
    // Stops here on a bad row, since there would be no value to print.
    ASSERT_EQ(v.rc, 0) << v.message;
    EXPECT_EQ(v.canonical(), GetParam().canonical);
}

// A zoned time is shifted to UTC, 20:45+01:00 becoming 19:45Z, while one without a zone gets no Z.
// Hour 24 rolls into the next day and here into the next year. Negative zero loses its sign as a
// decimal but keeps it as a double, and doubles have one digit before the point: 0.00012 becomes
// 1.2E-4.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, Canonical,
    ::testing::Values(
        CanonicalCase{"decimal", "+001.500", "1.5"}, CanonicalCase{"decimal", "-0.0", "0.0"},
        CanonicalCase{"integer", "-000", "0"}, CanonicalCase{"byte", "+07", "7"},
        CanonicalCase{"double", "100", "1.0E2"}, CanonicalCase{"double", "-0", "-0.0E0"},
        CanonicalCase{"double", "0.00012", "1.2E-4"}, CanonicalCase{"float", "INF", "INF"},
        CanonicalCase{"boolean", "1", "true"},
        CanonicalCase{"dateTime", "2001-12-01T20:45:00+01:00", "2001-12-01T19:45:00Z"},
        CanonicalCase{"dateTime", "2001-12-31T24:00:00", "2002-01-01T00:00:00"},
        CanonicalCase{"dateTime", "2001-01-01T00:00:00.5000", "2001-01-01T00:00:00.5"},
        CanonicalCase{"duration", "P0Y0M1DT0H", "P1D"}, CanonicalCase{"duration", "-P0D", "PT0S"},
        CanonicalCase{"hexBinary", "0a1b", "0A1B"}, CanonicalCase{"base64Binary", "YW Jj", "YWJj"},
        CanonicalCase{"token", "  a \t b ", "a b"}, CanonicalCase{"NMTOKENS", " a  b ", "a b"}));

TEST(Datatypes, MessagesNameTheTypeAndTheFacet) {
    Value bad("decimal", "12,50");
    EXPECT_EQ(bad.rc, 1);
    // The full text is compared, so any change in the wording of a message has to be made here
    // too.
    EXPECT_EQ(bad.message, "'12,50' is not a valid value of the atomic type 'decimal'");

    // The values below break one rule each: 11 matches the pattern but is above 10, and -1 is
    // below 10 but has a sign the pattern does not allow.
    xmlDatatypeFacet f[] = {{X("maxInclusive"), X("10"), 0}, {X("pattern"), X("\\d+"), 0}};
    xmlDatatypePtr small =
        xmlDatatypeRestrict(type("int"), X("small"), f, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(small, nullptr);
    Value over(small, "11");
    EXPECT_EQ(over.message, "'11' is above the maxInclusive value '10' of the type 'small'");
    Value sign(small, "-1");
    EXPECT_EQ(sign.message, "'-1' does not match the pattern '\\d+' of the type 'small'");
    // Fails as an int before any facet could judge it, yet the message names the derived type.
    Value lexical(small, "x");
    EXPECT_EQ(lexical.message, "'x' is not a valid value of the atomic type 'small'");
    int code = 0;
    // The value and message outputs are optional; here the code alone is asked for.
    EXPECT_EQ(xmlDatatypeValidate(small, X("11"), nullptr, nullptr, nullptr, &code), 1);
    EXPECT_EQ(code, XML_DATATYPE_FACET_VALUE);
    xmlDatatypeFree(small);
}

struct ConflictCase {
    const char *base;
    std::vector<std::pair<const char *, const char *>> facets;
    int code;
    // A fragment that must occur somewhere in the message, so the rest of the wording is free.
    const char *words;
};

class FacetConflict : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(FacetConflict, RefusedWithAReason) {
    const ConflictCase &c = GetParam();
    std::vector<xmlDatatypeFacet> fs;
    // The facets point at the strings of the table without copying them, and 0 marks them as not
    // fixed.
    for (auto &[n, v] : c.facets) fs.push_back({X(n), X(v), 0});
    char *msg = nullptr;
    int code = 0;
    xmlDatatypePtr t = xmlDatatypeRestrict(type(c.base), nullptr, fs.data(),
                                           static_cast<int>(fs.size()), nullptr, &msg, &code);
    EXPECT_EQ(t, nullptr);
    // Null when the test passes. If a type was made against expectation, the check above does not
    // stop the test, and the type is still freed.
    xmlDatatypeFree(t);
    EXPECT_EQ(code, c.code);
    // Must stop the test, because the next line builds a std::string from the pointer.
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(std::string(msg).find(c.words), std::string::npos) << msg;
    xmlFree(msg);
}

// Two codes are told apart. A bad facet is one that is unknown, does not apply or has an unusable
// value: 1000 is no byte, so it cannot bound one. A conflict is between facets that are fine by
// themselves: minInclusive 5 with maxExclusive 5 leaves no int at all, and minLength 5 with
// maxLength 3 leaves no string.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, FacetConflict,
    ::testing::Values(
        ConflictCase{"string",
                     {{"minLength", "5"}, {"maxLength", "3"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minLength 5 is greater than maxLength 3"},
        ConflictCase{"string",
                     {{"length", "2"}, {"minLength", "3"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "length 2"},
        ConflictCase{"int",
                     {{"minInclusive", "5"}, {"maxExclusive", "5"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minInclusive '5' must be below the facet maxExclusive '5'"},
        ConflictCase{"int",
                     {{"minInclusive", "1"}, {"minExclusive", "0"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "cannot both be given"},
        ConflictCase{"byte",
                     {{"maxInclusive", "1000"}},
                     XML_DATATYPE_BAD_FACET,
                     "not a valid value of the type 'byte'"},
        ConflictCase{"decimal",
                     {{"totalDigits", "2"}, {"fractionDigits", "3"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "fractionDigits 3 is greater than totalDigits 2"},
        ConflictCase{
            "integer", {{"fractionDigits", "1"}}, XML_DATATYPE_FACET_CONFLICT, "fixed to '0'"},
        ConflictCase{"token",
                     {{"whiteSpace", "preserve"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "cannot be 'preserve'"},
        ConflictCase{"string",
                     {{"totalDigits", "3"}},
                     XML_DATATYPE_BAD_FACET,
                     "does not apply to the type 'string'"},
        ConflictCase{
            "boolean", {{"enumeration", "true"}}, XML_DATATYPE_BAD_FACET, "does not apply"},
        ConflictCase{"string",
                     {{"pattern", "[a"}},
                     XML_DATATYPE_BAD_FACET,
                     "not a valid regular expression"},
        ConflictCase{
            "int", {{"enumeration", "x"}}, XML_DATATYPE_BAD_FACET, "enumeration value 'x'"},
        ConflictCase{"string", {{"length", "-1"}}, XML_DATATYPE_BAD_FACET, "non-negative integer"},
        ConflictCase{
            "string", {{"colour", "red"}}, XML_DATATYPE_BAD_FACET, "unknown facet 'colour'"},
        ConflictCase{"anySimpleType", {}, XML_DATATYPE_BAD_FACET, "cannot be restricted"},
        // The facets built-in types have by definition bind like given ones.
        ConflictCase{"NMTOKENS",
                     {{"minLength", "0"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minLength 0 is less than the minLength 1 of the base type"},
        ConflictCase{"IDREFS",
                     {{"maxLength", "0"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minLength 1 is greater than maxLength 0"},
        ConflictCase{"positiveInteger",
                     {{"maxExclusive", "1"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minInclusive '1' must be below the facet maxExclusive '1'"},
        ConflictCase{"nonPositiveInteger",
                     {{"minExclusive", "0"}},
                     XML_DATATYPE_FACET_CONFLICT,
                     "minExclusive '0' must be below the facet maxInclusive '0'"}));

struct StepCase {
    const char *base;
    // An empty initialiser leaves the name null, which makes the test restrict the built-in type
    // directly.
    xmlDatatypeFacet first;  // a first step, fixed; no name for none
    xmlDatatypeFacet second;
    bool accepted;
};

class FacetStep : public ::testing::TestWithParam<StepCase> {};

// Fixed facets compare by value, and built-in facets allow what lies within them.
TEST_P(FacetStep, AcceptedOrRefused) {
    const StepCase &c = GetParam();
    xmlDatatypePtr base = type(c.base);
    xmlDatatypePtr first = nullptr;
    if (c.first.name != nullptr) {
        // Kept in its own variable besides base, because it has to be freed at the end while a
        // built-in base does not.
        first = xmlDatatypeRestrict(base, nullptr, &c.first, 1, nullptr, nullptr, nullptr);
        ASSERT_NE(first, nullptr);
        base = first;
    }
    char *msg = nullptr;
    xmlDatatypePtr t = xmlDatatypeRestrict(base, nullptr, &c.second, 1, nullptr, &msg, nullptr);
    // The message is printed only when the outcome is wrong, and it may be null if the type was
    // accepted.
    EXPECT_EQ(t != nullptr, c.accepted) << (msg != nullptr ? msg : "");
    xmlFree(msg);
    xmlDatatypeFree(t);
    xmlDatatypeFree(first);
}

// A fixed facet may be repeated in another spelling, "05" for 5 or "10.0" for 10, but not
// narrowed, so 6 and 9 are refused. Built-in bounds may be narrowed as long as a value remains:
// unsignedByte above 254 still has 255, above 255 it has nothing. A length of 1 agrees with the
// minimum of one item in NMTOKENS, while 0 does not in ENTITIES.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, FacetStep,
    ::testing::Values(
        StepCase{"string", {X("minLength"), X("5"), 1}, {X("minLength"), X("5"), 0}, true},
        StepCase{"string", {X("minLength"), X("5"), 1}, {X("minLength"), X("05"), 0}, true},
        StepCase{"string", {X("minLength"), X("5"), 1}, {X("minLength"), X("6"), 0}, false},
        StepCase{
            "decimal", {X("maxInclusive"), X("10"), 1}, {X("maxInclusive"), X("10.0"), 0}, true},
        StepCase{"decimal", {X("maxInclusive"), X("10"), 1}, {X("maxInclusive"), X("9"), 0}, false},
        StepCase{"token",
                 {X("whiteSpace"), X("collapse"), 1},
                 {X("whiteSpace"), X(" collapse"), 0},
                 true},
        StepCase{"integer", {}, {X("fractionDigits"), X("00"), 0}, true},
        StepCase{"NMTOKENS", {}, {X("minLength"), X("1"), 0}, true},
        StepCase{"NMTOKENS", {}, {X("length"), X("1"), 0}, true},
        StepCase{"ENTITIES", {}, {X("length"), X("0"), 0}, false},
        StepCase{"positiveInteger", {}, {X("maxExclusive"), X("2"), 0}, true},
        StepCase{"unsignedByte", {}, {X("minExclusive"), X("254"), 0}, true},
        StepCase{"unsignedByte", {}, {X("minExclusive"), X("255"), 0}, false}));

TEST(Datatypes, FacetsNarrowAcrossSteps) {
    // The last member marks maxLength as fixed, which later steps run into.
    xmlDatatypeFacet a[] = {{X("maxLength"), X("5"), 1},
                            {X("enumeration"), X("ab"), 0},
                            {X("enumeration"), X("abcd"), 0}};
    char *msg = nullptr;
    xmlDatatypePtr one =
        xmlDatatypeRestrict(type("string"), X("one"), a, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(one, nullptr);
    int fixed = 0;
    EXPECT_STREQ(
        reinterpret_cast<const char *>(xmlDatatypeGetFacet(one, X("maxLength"), 0, &fixed)), "5");
    EXPECT_EQ(fixed, 1);
    // Repeated facets are numbered from 0, so index 1 is the second enumeration value.
    EXPECT_STREQ(
        reinterpret_cast<const char *>(xmlDatatypeGetFacet(one, X("enumeration"), 1, nullptr)),
        "abcd");
    // Enumeration values must be values of the base, facets included.
    xmlDatatypeFacet tooLong[] = {{X("enumeration"), X("abcdefg"), 0}};
    // "abcdefg" has seven characters, over the limit of 5 set in the first step.
    EXPECT_EQ(xmlDatatypeRestrict(one, nullptr, tooLong, 1, nullptr, &msg, nullptr), nullptr);
    EXPECT_NE(std::string(msg).find("above the maxLength 5"), std::string::npos) << msg;
    // Freed before msg is used again, since the next call overwrites the pointer.
    xmlFree(msg);
    xmlDatatypeFacet b[] = {{X("maxLength"), X("4"), 0}};
    // 4 would be the tighter limit and fine otherwise, but a fixed value cannot change at all.
    EXPECT_EQ(xmlDatatypeRestrict(one, nullptr, b, 1, nullptr, &msg, nullptr), nullptr);
    EXPECT_NE(std::string(msg).find("fixed to '5'"), std::string::npos) << msg;
    xmlFree(msg);
    // Together with the inherited enumeration this leaves one value. "ab" is enumerated but
    // shorter than 3; "abc" fits the pattern and both lengths but is not enumerated; "abcd" passes
    // everything.
    xmlDatatypeFacet c[] = {{X("pattern"), X("a.*"), 0}, {X("minLength"), X("3"), 0}};
    xmlDatatypePtr two = xmlDatatypeRestrict(one, X("two"), c, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(two, nullptr);
    xmlDatatypeFree(one);  // two keeps it alive
    EXPECT_EQ(Value(two, "abcd").rc, 0);
    EXPECT_EQ(Value(two, "ab").rc, 1);
    EXPECT_EQ(Value(two, "abc").rc, 1);
    // A derived type reports the id of the built-in type it came from, here across two steps.
    EXPECT_EQ(xmlDatatypeGetBuiltinId(two), XML_DT_STRING);
    EXPECT_EQ(xmlDatatypeDerivesFrom(two, type("string")), 1);
    // token itself derives from string, so sharing that ancestor is not enough.
    EXPECT_EQ(xmlDatatypeDerivesFrom(two, type("token")), 0);
    xmlDatatypeFree(two);
}

TEST(Datatypes, ListsAndUnions) {
    xmlDatatypePtr ints = xmlDatatypeNewList(type("int"), X("ints"), nullptr);
    ASSERT_NE(ints, nullptr);
    Value l(ints, " 1  2 3 ");
    ASSERT_EQ(l.rc, 0);
    // Spaces around and between the items are collapsed first, so they add no empty items.
    EXPECT_EQ(xmlDatatypeValueListLength(l.v), 3);
    EXPECT_EQ(l.canonical(), "1 2 3");
    // The second item is what fails, but the message names the list type.
    Value bad(ints, "1 x");
    EXPECT_NE(bad.message.find("list type 'ints'"), std::string::npos) << bad.message;
    // On a list, length counts items and not characters.
    xmlDatatypeFacet len[] = {{X("length"), X("2"), 0}};
    xmlDatatypePtr pair = xmlDatatypeRestrict(ints, nullptr, len, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(Value(pair, "1 2").rc, 0);
    EXPECT_EQ(Value(pair, "1 2 3").rc, 1);
    EXPECT_EQ(xmlDatatypeNewList(ints, nullptr, nullptr), nullptr);  // no lists of lists

    // Order matters: the first member that accepts the text gives the value its type.
    xmlDatatypePtr members[] = {type("int"), type("boolean")};
    xmlDatatypePtr u = xmlDatatypeNewUnion(members, 2, X("intOrBool"), nullptr);
    ASSERT_NE(u, nullptr);
    Value t(u, " true ");
    ASSERT_EQ(t.rc, 0);
    // int refuses "true", so boolean takes it, and the value reports that member and not the
    // union.
    EXPECT_EQ(xmlDatatypeValueType(t.v), type("boolean"));
    Value seven(u, "7");
    EXPECT_EQ(xmlDatatypeValueType(seven.v), type("int"));
    EXPECT_EQ(Value(u, "maybe").message,
              "'maybe' is not a valid value of the union type 'intOrBool'");
    // A union accepts a pattern but no length limit.
    EXPECT_EQ(xmlDatatypeFacetApplies(u, X("pattern")), 1);
    EXPECT_EQ(xmlDatatypeFacetApplies(u, X("maxLength")), 0);
    // anySimpleType as the last member takes whatever the others refuse.
    xmlDatatypePtr open[] = {type("int"), type("anySimpleType")};
    xmlDatatypePtr any = xmlDatatypeNewUnion(open, 2, X("intOrAny"), nullptr);
    ASSERT_NE(any, nullptr);
    Value word(any, "maybe");
    ASSERT_EQ(word.rc, 0);
    EXPECT_EQ(xmlDatatypeValueType(word.v), type("anySimpleType"));
    // The temporary lives until the whole expression is done, and the type it reports is a shared
    // built-in that outlasts it.
    EXPECT_EQ(xmlDatatypeValueType(Value(any, "7").v), type("int"));
    // The Value objects above are destroyed only at the end of the test, after these calls, so the
    // test relies on values keeping their types alive.
    xmlDatatypeFree(any);
    xmlDatatypeFree(u);
    xmlDatatypeFree(pair);
    xmlDatatypeFree(ints);
}

// A null prefix asks for the default namespace. Returning null means that the prefix is unknown,
// which makes a QName such as "other:x" invalid.
const xmlChar *resolver(void *, const xmlChar *prefix) {
    if (prefix == nullptr) return X("urn:default");
    return std::string(reinterpret_cast<const char *>(prefix)) == "p" ? X("urn:p") : nullptr;
}
int entity(void *, const xmlChar *name) {
    return std::string(reinterpret_cast<const char *>(name)) == "pic";
}
int notation(void *, const xmlChar *ns, const xmlChar *local) {
    // Accepts "gif" only without a namespace, so the outcome also shows which namespace was passed
    // in.
    return ns == nullptr && std::string(reinterpret_cast<const char *>(local)) == "gif";
}

TEST(Datatypes, NamespaceEntityAndNotationContext) {
    xmlDatatypeContext ctx{resolver, entity, notation, nullptr};
    // Both have the local name x but resolve to urn:p and urn:default, so they must not be equal.
    Value q(type("QName"), "p:x", &ctx), q2(type("QName"), "x", &ctx);
    ASSERT_EQ(q.rc, 0);
    ASSERT_EQ(q2.rc, 0);
    EXPECT_EQ(xmlDatatypeValuesEqual(q.v, q2.v), 0);
    EXPECT_EQ(Value(type("QName"), "other:x", &ctx).rc, 1);
    EXPECT_EQ(Value(type("ENTITY"), "pic", &ctx).rc, 0);
    // One undeclared entity is enough to make the whole list invalid.
    EXPECT_EQ(Value(type("ENTITIES"), "pic nope", &ctx).rc, 1);
    // With no resolver the unprefixed name has no namespace, as notation requires; resolver would
    // have supplied urn:default.
    xmlDatatypeContext noDefault{nullptr, nullptr, notation, nullptr};
    EXPECT_EQ(Value(type("NOTATION"), "gif", &noDefault).rc, 0);
    EXPECT_EQ(Value(type("NOTATION"), "png", &noDefault).rc, 1);
}

TEST(Datatypes, LookupAndIdentityTyping) {
    EXPECT_EQ(xmlDatatypeGetBuiltin(X("nosuch")), nullptr);
    EXPECT_EQ(xmlDatatypeGetBuiltinNs(X("int"), X("urn:x")), nullptr);
    // Lookup with the schema namespace finds the very same object as lookup by name alone.
    EXPECT_EQ(xmlDatatypeGetBuiltinNs(X("int"), XML_DATATYPE_NS), type("int"));
    // Goes all the way up to the primitive type, where xmlDatatypeBase takes a single step.
    EXPECT_EQ(xmlDatatypePrimitive(type("unsignedByte")), type("decimal"));
    EXPECT_EQ(xmlDatatypeBase(type("ID")), type("NCName"));
    EXPECT_EQ(xmlDatatypeItemType(type("IDREFS")), type("IDREF"));
    EXPECT_EQ(xmlDatatypeGetVariety(type("ENTITIES")), XML_DATATYPE_LIST);
    EXPECT_EQ(xmlDatatypeGetWhitespace(type("normalizedString")), XML_DATATYPE_WS_REPLACE);
    xmlDatatypeFacet f[] = {{X("maxLength"), X("8"), 0}};
    xmlDatatypePtr shortId =
        xmlDatatypeRestrict(type("ID"), nullptr, f, 1, nullptr, nullptr, nullptr);
    // A restricted ID still counts as an ID, so code that looks for identity types by this id also
    // finds derived ones.
    EXPECT_EQ(xmlDatatypeGetBuiltinId(shortId), XML_DT_ID);
    xmlDatatypeFree(shortId);
    EXPECT_EQ(xmlDatatypeFacetApplies(type("decimal"), X("totalDigits")), 1);
    EXPECT_EQ(xmlDatatypeFacetApplies(type("float"), X("totalDigits")), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(
                     xmlDatatypeGetFacet(type("byte"), X("maxInclusive"), 0, nullptr)),
                 "127");
    // A null type is an error in the call and gives -1, not the 1 of an invalid text.
    EXPECT_EQ(xmlDatatypeValidate(nullptr, X("1"), nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xmlDatatypeCompareValues(nullptr, nullptr), XML_DATATYPE_COMPARE_ERROR);
    xmlDatatypeFree(type("int"));  // built-in types ignore frees
    EXPECT_EQ(Value("int", "1").rc, 0);
}

TEST(Datatypes, CopiedValuesStandAlone) {
    xmlDatatypePtr ints = xmlDatatypeNewList(type("int"), nullptr, nullptr);
    xmlDatatypeValuePtr copy = nullptr;
    {
        // The block ends the life of l and frees its value, so the copy must not share any storage
        // with it.
        Value l(ints, "4 5");
        copy = xmlDatatypeCopyValue(l.v);
    }
    xmlDatatypeFree(ints);  // the copy holds the type
    Value again(type("NMTOKENS"), "4 5");
    EXPECT_EQ(xmlDatatypeValueListLength(copy), 2);
    // Items count from 0, so this is the "5". The item still belongs to copy, and only the printed
    // text is freed here.
    xmlChar *c = xmlDatatypeCanonical(xmlDatatypeValueListItem(copy, 1));
    EXPECT_STREQ(reinterpret_cast<const char *>(c), "5");
    xmlFree(c);
    xmlDatatypeFreeValue(copy);
}

}  // namespace
