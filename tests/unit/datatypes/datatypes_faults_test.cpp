// Allocation-failure sweeps over deriving types and validating, comparing
// and printing values.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlschemastypes.h>

#include "fault.h"

namespace {

// Gives named scenarios to sweepAllocationFaults, each a callable that builds types or values,
// uses them, frees them and returns true only if every step worked. Scenarios on built-in types go
// through validates, while those that derive types do their own cleanup. Since any step may be
// refused memory, a result is checked before a later step depends on it, and the cleanup accepts
// pointers that are still null.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

bool validates(const char *typeName, const char *text) {
    // Freed below whatever happens, so it needs a defined value in case validation stores nothing.
    xmlDatatypeValuePtr v = nullptr;
    int rc = xmlDatatypeValidate(xmlDatatypeGetBuiltin(X(typeName)), X(text), nullptr, &v, nullptr,
                                 nullptr);
    // Printing allocates as well, so a null here after a good validation counts as a failed run.
    xmlChar *c = rc == 0 ? xmlDatatypeCanonical(v) : nullptr;
    bool ok = rc == 0 && c != nullptr;
    xmlFree(c);
    xmlDatatypeFreeValue(v);
    return ok;
}

class DatatypeFaults : public ::testing::TestWithParam<tessel::test::FaultCase> {};

// Has the printf-like signature of the generic error handler and drops what it is given, which
// keeps reports made during the sweep out of the test output.
void quiet(void *, const char *, ...) {}

TEST_P(DatatypeFaults, FailCleanly) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    tessel::test::sweepAllocationFaults(GetParam());
    // The handler outlives the test, so the default is put back for the tests that run after it.
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

// The decimal has thirty integer digits, more than a 64-bit integer holds, and the dateTime has
// hour 24 and a zone offset to work through.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, DatatypeFaults,
    ::testing::Values(
        tessel::test::FaultCase{
            "decimal", [] { return validates("decimal", "-123456789012345678901234567890.5"); }},
        tessel::test::FaultCase{"dateTime",
                                [] { return validates("dateTime", "2001-12-31T24:00:00+01:00"); }},
        tessel::test::FaultCase{"duration",
                                [] { return validates("duration", "-P1Y2M3DT4H5M6.7S"); }},
        tessel::test::FaultCase{"base64", [] { return validates("base64Binary", "YW Jj ZA=="); }},
        tessel::test::FaultCase{"list", [] { return validates("NMTOKENS", "a b c"); }},
        tessel::test::FaultCase{
            "restriction",
            [] {
                xmlDatatypeFacet f[] = {{X("pattern"), X("[a-z]+\\d"), 0},
                                        {X("enumeration"), X("ab1"), 0},
                                        {X("enumeration"), X("cd2"), 0},
                                        {X("maxLength"), X("9"), 0}};
                xmlDatatypePtr t = xmlDatatypeRestrict(xmlDatatypeGetBuiltin(X("token")), X("code"),
                                                       f, 4, nullptr, nullptr, nullptr);
                // Nothing else has been allocated yet, so leaving early leaks nothing.
                if (t == nullptr) return false;
                // The chain below stops at the first failure, so these may be freed without having
                // been set.
                xmlDatatypeValuePtr a = nullptr, b = nullptr;
                char *msg = nullptr;
                // " cd2 " passes because token collapses the outer spaces. "zz9" fits the pattern
                // and the length but is not enumerated, so the answer must be exactly 1; any other
                // code, as from a failed allocation, makes the run count as failed.
                bool ok = xmlDatatypeValidate(t, X(" cd2 "), nullptr, &a, nullptr, nullptr) == 0 &&
                          xmlDatatypeValidate(t, X("zz9"), nullptr, nullptr, &msg, nullptr) == 1 &&
                          xmlDatatypeValidate(t, X("ab1"), nullptr, &b, nullptr, nullptr) == 0 &&
                          xmlDatatypeValuesEqual(a, b) == 0;
                xmlDatatypeValuePtr c = ok ? xmlDatatypeCopyValue(a) : nullptr;
                // The copy must equal its source, so a copy cut short by a refusal cannot pass for
                // success.
                ok = ok && c != nullptr && xmlDatatypeValuesEqual(a, c) == 1;
                xmlFree(msg);
                xmlDatatypeFreeValue(a);
                xmlDatatypeFreeValue(b);
                xmlDatatypeFreeValue(c);
                xmlDatatypeFree(t);
                return ok;
            }},
        tessel::test::FaultCase{
            "builtin_facets",
            [] {
                // Checked against the facets the built-in types have by definition.
                xmlDatatypeFacet f[] = {{X("maxExclusive"), X("100"), 0},
                                        {X("fractionDigits"), X("0"), 0}};
                xmlDatatypePtr t = xmlDatatypeRestrict(xmlDatatypeGetBuiltin(X("positiveInteger")),
                                                       nullptr, f, 2, nullptr, nullptr, nullptr);
                xmlDatatypeFacet g[] = {{X("maxLength"), X("3"), 0}};
                xmlDatatypePtr l = xmlDatatypeRestrict(xmlDatatypeGetBuiltin(X("NMTOKENS")),
                                                       nullptr, g, 1, nullptr, nullptr, nullptr);
                // Both derivations are tried before either is checked, so one may be null while
                // the other has to be freed.
                bool ok = t != nullptr && l != nullptr &&
                          xmlDatatypeValidate(t, X("99"), nullptr, nullptr, nullptr, nullptr) == 0;
                xmlDatatypeFree(t);
                xmlDatatypeFree(l);
                return ok;
            }},
        tessel::test::FaultCase{
            "union",
            [] {
                // Members are tried in order: "2001" is no date and falls through to gYear, while
                // "2002-01-01" is taken as a date.
                xmlDatatypePtr m[] = {xmlDatatypeGetBuiltin(X("date")),
                                      xmlDatatypeGetBuiltin(X("gYear"))};
                xmlDatatypePtr u = xmlDatatypeNewUnion(m, 2, X("when"), nullptr);
                // The list needs the union as its item type, so it is skipped when the union could
                // not be made.
                xmlDatatypePtr l = u == nullptr ? nullptr : xmlDatatypeNewList(u, nullptr, nullptr);
                xmlDatatypeValuePtr v = nullptr;
                bool ok = l != nullptr && xmlDatatypeValidate(l, X("2001 2002-01-01"), nullptr, &v,
                                                              nullptr, nullptr) == 0;
                xmlDatatypeFreeValue(v);
                xmlDatatypeFree(l);
                xmlDatatypeFree(u);
                return ok;
            }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
