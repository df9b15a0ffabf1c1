// tessel schemas: a provisional simple-type backend (lexical checks and facets of the common built-in
// types) standing in until the shared datatypes module is linked; replacing this file is the whole swap.
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "schemas/simple_types.h"

namespace tessel::schemas::st {

namespace {

// Checks simple-type values against built-in types from a fixed table and user types derived from
// them by restriction, list or union. A type keeps only the facets set on it and points to its
// base, so validation walks the base chain. validate normalizes white space and hands the text to
// validateIn, which splits lists, tries union members, checks the form of atomic values and then
// applies facets. Enumerations and bounds are stored as canonical text when a type is built, and
// values are compared in that form. User types are reference counted and go back through release;
// built-ins live for the whole process.
enum class Lex {
    Any, String, Bool, Decimal, Integer, Float, Duration, DateTime, Date, Time, GYearMonth, GYear,
    GMonthDay, GDay, GMonth, Hex, Base64, Uri, QName, Notation, Language, NmToken, Name, NcName
};
// The order matters: restrictType compares the numeric values, and a derived type may keep its
// base's rule or move toward Collapse, not back.
enum class Ws { Preserve, Replace, Collapse };

}  // namespace

// One node in a derivation tree. A derived type holds a counted reference to its base, item and
// members, except for built-ins, which are not counted. On restriction lex, ws, id and builtin are
// copied from the base, while the facet fields describe this step alone. A restricted list or
// union leaves item and members empty and finds them through base.
struct Type {
    int refs = 1;
    bool isStatic = false;
    Variety var = Variety::Atomic;
    Lex lex = Lex::String;
    Ws ws = Ws::Preserve;
    String name;
    String builtin;  // nearest built-in ancestor's name
    Type *base = nullptr;
    Type *item = nullptr;
    Vector<Type *> members;
    IdKind id = IdNone;
    // Integer bounds of the built-in integer types, as decimal text ("" = none).
    String minInt, maxInt;
    // Facets set on this type only.
    Vector<String> enumeration;  // canonical forms
    // -1 means not set, so 0 stays usable as a real limit, as in fractionDigits 0.
    long length = -1, minLength = -1, maxLength = -1, totalDigits = -1, fractionDigits = -1;
    String minIncl, maxIncl, minExcl, maxExcl;  // canonical forms
    Vector<String> fixedFacets;
};

namespace {

struct BuiltinRow {
    const char *name;
    const char *base;
    Lex lex;
    Ws ws;
    // Both bounds must be written in canonicalDecimal's form, since compareDecimal reads them
    // without converting; an empty string leaves that side open.
    const char *minInt;
    const char *maxInt;
};

// A row must stand below the row it names as base: Builtins resolves bases while it fills the
// array, and find cannot see a name that is not filled in yet. anySimpleType must stay first,
// because index 0 becomes the Any type and the base of the built-in lists.
const BuiltinRow kRows[] = {
    {"anySimpleType", nullptr, Lex::Any, Ws::Preserve, "", ""},
    {"string", "anySimpleType", Lex::String, Ws::Preserve, "", ""},
    {"boolean", "anySimpleType", Lex::Bool, Ws::Collapse, "", ""},
    {"decimal", "anySimpleType", Lex::Decimal, Ws::Collapse, "", ""},
    {"float", "anySimpleType", Lex::Float, Ws::Collapse, "", ""},
    {"double", "anySimpleType", Lex::Float, Ws::Collapse, "", ""},
    {"duration", "anySimpleType", Lex::Duration, Ws::Collapse, "", ""},
    {"dateTime", "anySimpleType", Lex::DateTime, Ws::Collapse, "", ""},
    {"time", "anySimpleType", Lex::Time, Ws::Collapse, "", ""},
    {"date", "anySimpleType", Lex::Date, Ws::Collapse, "", ""},
    {"gYearMonth", "anySimpleType", Lex::GYearMonth, Ws::Collapse, "", ""},
    {"gYear", "anySimpleType", Lex::GYear, Ws::Collapse, "", ""},
    {"gMonthDay", "anySimpleType", Lex::GMonthDay, Ws::Collapse, "", ""},
    {"gDay", "anySimpleType", Lex::GDay, Ws::Collapse, "", ""},
    {"gMonth", "anySimpleType", Lex::GMonth, Ws::Collapse, "", ""},
    {"hexBinary", "anySimpleType", Lex::Hex, Ws::Collapse, "", ""},
    {"base64Binary", "anySimpleType", Lex::Base64, Ws::Collapse, "", ""},
    {"anyURI", "anySimpleType", Lex::Uri, Ws::Collapse, "", ""},
    {"QName", "anySimpleType", Lex::QName, Ws::Collapse, "", ""},
    {"NOTATION", "anySimpleType", Lex::Notation, Ws::Collapse, "", ""},
    {"normalizedString", "string", Lex::String, Ws::Replace, "", ""},
    {"token", "normalizedString", Lex::String, Ws::Collapse, "", ""},
    {"language", "token", Lex::Language, Ws::Collapse, "", ""},
    {"NMTOKEN", "token", Lex::NmToken, Ws::Collapse, "", ""},
    {"Name", "token", Lex::Name, Ws::Collapse, "", ""},
    {"NCName", "Name", Lex::NcName, Ws::Collapse, "", ""},
    {"ID", "NCName", Lex::NcName, Ws::Collapse, "", ""},
    {"IDREF", "NCName", Lex::NcName, Ws::Collapse, "", ""},
    {"ENTITY", "NCName", Lex::NcName, Ws::Collapse, "", ""},
    {"integer", "decimal", Lex::Integer, Ws::Collapse, "", ""},
    {"nonPositiveInteger", "integer", Lex::Integer, Ws::Collapse, "", "0"},
    {"negativeInteger", "nonPositiveInteger", Lex::Integer, Ws::Collapse, "", "-1"},
    {"long", "integer", Lex::Integer, Ws::Collapse, "-9223372036854775808", "9223372036854775807"},
    {"int", "long", Lex::Integer, Ws::Collapse, "-2147483648", "2147483647"},
    {"short", "int", Lex::Integer, Ws::Collapse, "-32768", "32767"},
    {"byte", "short", Lex::Integer, Ws::Collapse, "-128", "127"},
    {"nonNegativeInteger", "integer", Lex::Integer, Ws::Collapse, "0", ""},
    {"unsignedLong", "nonNegativeInteger", Lex::Integer, Ws::Collapse, "0", "18446744073709551615"},
    {"unsignedInt", "unsignedLong", Lex::Integer, Ws::Collapse, "0", "4294967295"},
    {"unsignedShort", "unsignedInt", Lex::Integer, Ws::Collapse, "0", "65535"},
    {"unsignedByte", "unsignedShort", Lex::Integer, Ws::Collapse, "0", "255"},
    {"positiveInteger", "nonNegativeInteger", Lex::Integer, Ws::Collapse, "1", ""},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// The three built-in lists follow the atomic rows.
const char *const kLists[][2] = {{"NMTOKENS", "NMTOKEN"}, {"IDREFS", "IDREF"}, {"ENTITIES", "ENTITY"}};

struct Builtins {
    Type atoms[kRowCount];
    Type lists[3];
    Builtins() {
        for (int i = 0; i < kRowCount; ++i) {
            Type &t = atoms[i];
            t.isStatic = true;
            t.name = kRows[i].name;
            t.builtin = kRows[i].name;
            t.lex = kRows[i].lex;
            t.ws = kRows[i].ws;
            t.minInt = kRows[i].minInt;
            t.maxInt = kRows[i].maxInt;
            t.var = i == 0 ? Variety::Any : Variety::Atomic;
            // find returns a pointer into atoms, so the array must not move afterwards; builtins
            // keeps the object at one heap address.
            if (kRows[i].base != nullptr) t.base = find(kRows[i].base);
            if (t.name == "ID") t.id = IdId;
            if (t.name == "IDREF") t.id = IdIdref;
        }
        for (int i = 0; i < 3; ++i) {
            Type &t = lists[i];
            t.isStatic = true;
            t.name = kLists[i][0];
            t.builtin = kLists[i][0];
            t.var = Variety::List;
            t.ws = Ws::Collapse;
            t.base = &atoms[0];
            t.item = find(kLists[i][1]);
            // A built-in list needs at least one token. validateIn enforces this floor, not
            // checkFacets, which skips minLength on static types.
            t.minLength = 1;
            if (i == 1) t.id = IdIdrefs;
        }
    }
    Type *find(const char *n) {
        for (int i = 0; i < kRowCount; ++i)
            if (atoms[i].name == n) return &atoms[i];
        for (auto &l : lists)
            if (l.name == n) return &l;
        return nullptr;
    }
};

Builtins &builtins() {
    static Builtins *b = new Builtins();  // lives for the process; never freed so exit order cannot matter
    return *b;
}

bool isSpace(xmlChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Replace turns each white space character into a space; Collapse also drops leading and trailing
// runs and shrinks inner ones to a single space. With a tab between a and b and a space at each
// end, Replace keeps five characters and Collapse gives "a b".
String applyWs(const xmlChar *in, Ws ws) {
    String out;
    if (in == nullptr) return out;
    if (ws == Ws::Preserve) return String(core::cc(in));
    bool pending = false;
    for (const xmlChar *p = in; *p; ++p) {
        if (isSpace(*p)) {
            if (ws == Ws::Replace)
                out.push_back(' ');
            else
                pending = !out.empty();
        } else {
            // A run is written only when another character follows, so trailing space is not
            // output; pending stays false while out is empty, which drops leading space.
            if (pending) out.push_back(' ');
            pending = false;
            out.push_back(static_cast<char>(*p));
        }
    }
    return out;
}

// Decimal text to a canonical form: sign, integer digits without leading
// zeros, '.', fraction digits without trailing zeros. False when not decimal.
bool canonicalDecimal(std::string_view s, bool integerOnly, String &out) {
    size_t i = 0;
    bool neg = false;
    // Traced: "-007.50" gives neg true, ip 007 and fp 50, and ends as -7.5. "5." and ".5" are
    // accepted too, as 5 and 0.5.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    String ip, fp;
    while (i < s.size() && isDigit(s[i])) ip.push_back(s[i++]);
    bool dot = false;
    if (i < s.size() && s[i] == '.' && !integerOnly) {
        dot = true;
        ++i;
        while (i < s.size() && isDigit(s[i])) fp.push_back(s[i++]);
    }
    // Leftover text, such as a second sign or a '.' when integerOnly is set, and a number without
    // digits are refused before out is touched.
    if (i != s.size() || (ip.empty() && fp.empty()) || (dot && ip.empty() && fp.empty())) return false;
    // Stops one digit short so that 000 keeps a single 0.
    size_t z = 0;
    while (z + 1 < ip.size() && ip[z] == '0') ++z;
    ip.erase(0, z);
    if (ip.empty()) ip = "0";
    while (!fp.empty() && fp.back() == '0') fp.pop_back();
    // Without this, -0 and 0 would have different canonical forms and an enumeration of 0 would
    // refuse -0.
    if (ip == "0" && fp.empty()) neg = false;
    out.clear();
    if (neg) out.push_back('-');
    out += ip;
    if (!fp.empty()) {
        out.push_back('.');
        out += fp;
    }
    return true;
}

// Compares two canonical decimals: -1, 0, 1.
int compareDecimal(std::string_view a, std::string_view b) {
    bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
    if (na != nb) return na ? -1 : 1;
    if (na) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    auto ia = a.substr(0, a.find('.')), ib = b.substr(0, b.find('.'));
    int r = 0;
    // With no leading zeros, more integer digits means a larger magnitude, so text is compared
    // only at equal length. This works for numbers of any size, since nothing is converted to a
    // machine integer.
    if (ia.size() != ib.size()) {
        r = ia.size() < ib.size() ? -1 : 1;
    } else {
        int c = ia.compare(ib);
        if (c != 0) {
            r = c < 0 ? -1 : 1;
        } else {
            auto fa = a.size() > ia.size() ? a.substr(ia.size() + 1) : std::string_view();
            auto fb = b.size() > ib.size() ? b.substr(ib.size() + 1) : std::string_view();
            // Comparing fractions as text is right since both start at the same decimal place: 5
            // beats 45 because 0.5 is more than 0.45, and a missing fraction is the smallest.
            c = fa.compare(fb);
            r = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }
    // r compares magnitudes, so it is turned round for two negatives: -130 against -128 gives r =
    // 1 and the result -1.
    return na ? -r : r;
}

bool parseFloat(std::string_view s, double &v) {
    if (s == "INF") return v = HUGE_VAL, true;
    if (s == "-INF") return v = -HUGE_VAL, true;
    if (s == "NaN") return v = NAN, true;
    if (s.empty()) return false;
    // The form is checked by hand because strtod accepts more than this type allows, such as
    // hexadecimal numbers and other spellings of infinity.
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool ed = false;
        while (i < s.size() && isDigit(s[i])) ++i, ed = true;
        if (!ed) return false;
    }
    if (i != s.size()) return false;
    String copy(s);
    v = std::strtod(copy.c_str(), nullptr);
    return true;
}

// Reads exactly n digits at s[i].
bool digitsAt(std::string_view s, size_t &i, size_t n, int &value) {
    value = 0;
    for (size_t k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || !isDigit(s[i])) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}
// Moves i only on a match, which lets yearAt and checkDuration use it for an optional sign.
bool litAt(std::string_view s, size_t &i, char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
}
// Takes an optional minus and at least four digits; a longer year may not start with 0, and a year
// of zeros alone is refused. 2024, -0044 and 12024 pass; 02024 and 0000 do not.
bool yearAt(std::string_view s, size_t &i) {
    litAt(s, i, '-');
    size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i - start < 4) return false;
    if (i - start > 4 && s[start] == '0') return false;
    return s.substr(start, i - start).find_first_not_of('0') != std::string_view::npos;
}
// Must come last in a check, since it also demands the end of the text. A missing zone is
// accepted, as are Z and offsets up to 14:00 either way; +13:59 passes, +14:01 does not.
bool zoneAt(std::string_view s, size_t &i) {
    if (i == s.size()) return true;
    if (litAt(s, i, 'Z')) return i == s.size();
    if (s[i] != '+' && s[i] != '-') return false;
    ++i;
    int h, m;
    if (!digitsAt(s, i, 2, h) || !litAt(s, i, ':') || !digitsAt(s, i, 2, m)) return false;
    return i == s.size() && (h < 14 || (h == 14 && m == 0)) && m < 60;
}
bool monthDayOk(int y, bool haveYear, int mo, int d) {
    // February is given 29 days so that a month and day without a year can be 29 February; the
    // leap-year rule runs only when the year is known, and refuses 1900-02-29 but takes
    // 2000-02-29.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1]) return false;
    if (mo == 2 && d == 29 && haveYear) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return true;
}
bool timeAt(std::string_view s, size_t &i) {
    int h, m, sec;
    if (!digitsAt(s, i, 2, h) || !litAt(s, i, ':') || !digitsAt(s, i, 2, m) || !litAt(s, i, ':') ||
        !digitsAt(s, i, 2, sec))
        return false;
    bool frac = false, nonzero = false;
    if (litAt(s, i, '.')) {
        size_t st = i;
        while (i < s.size() && isDigit(s[i])) nonzero |= s[i++] != '0';
        if (i == st) return false;
        frac = true;
    }
    // 24:00:00 is allowed as the end of a day, with a fraction only if all its digits are 0.
    if (h == 24) return m == 0 && sec == 0 && (!frac || !nonzero);
    return h < 24 && m < 60 && sec < 60;
}

bool checkDateLike(Lex lex, std::string_view s) {
    // Each form reads its parts from left to right through this one index, stops at the first
    // failure and ends with the zone check, so trailing text is refused.
    size_t i = 0;
    int y = 0, mo = 1, d = 1;
    switch (lex) {
        case Lex::DateTime:
        case Lex::Date: {
            size_t ys = i;
            if (!yearAt(s, i)) return false;
            y = std::atoi(String(s.substr(ys, i - ys)).c_str());
            if (!litAt(s, i, '-') || !digitsAt(s, i, 2, mo) || !litAt(s, i, '-') ||
                !digitsAt(s, i, 2, d) || !monthDayOk(y, true, mo, d))
                return false;
            if (lex == Lex::DateTime && (!litAt(s, i, 'T') || !timeAt(s, i))) return false;
            return zoneAt(s, i);
        }
        case Lex::Time:
            return timeAt(s, i) && zoneAt(s, i);
        case Lex::GYearMonth:
            return yearAt(s, i) && litAt(s, i, '-') && digitsAt(s, i, 2, mo) && mo >= 1 &&
                   mo <= 12 && zoneAt(s, i);
        case Lex::GYear:
            return yearAt(s, i) && zoneAt(s, i);
        case Lex::GMonthDay:
            return litAt(s, i, '-') && litAt(s, i, '-') && digitsAt(s, i, 2, mo) &&
                   litAt(s, i, '-') && digitsAt(s, i, 2, d) && monthDayOk(0, false, mo, d) &&
                   zoneAt(s, i);
        case Lex::GDay:
            return litAt(s, i, '-') && litAt(s, i, '-') && litAt(s, i, '-') &&
                   digitsAt(s, i, 2, d) && d >= 1 && d <= 31 && zoneAt(s, i);
        case Lex::GMonth:
            return litAt(s, i, '-') && litAt(s, i, '-') && digitsAt(s, i, 2, mo) && mo >= 1 &&
                   mo <= 12 && zoneAt(s, i);
        default:
            return false;
    }
}

bool checkDuration(std::string_view s) {
    size_t i = 0;
    litAt(s, i, '-');
    if (!litAt(s, i, 'P')) return false;
    // The position in this string gives a unit's place. A unit is searched from pos on, so units
    // must appear in order and at most once; M is found at 1 as month before T and at 5 as minute
    // after it.
    const char *order = "YMDTHMS";
    int pos = 0;
    bool any = false, inTime = false, timeAny = false;
    while (i < s.size()) {
        if (s[i] == 'T') {
            if (inTime) return false;
            inTime = true;
            ++i;
            pos = 4;
            continue;
        }
        size_t st = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        bool frac = false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            size_t fs = i;
            while (i < s.size() && isDigit(s[i])) ++i;
            if (fs == i) return false;
            frac = true;
        }
        // Refuses a unit without a number, as in PY, and a number without a unit, as in P5.
        if (i == st || i >= s.size()) return false;
        char u = s[i++];
        int k = pos;
        while (order[k] != '\0' && order[k] != u) ++k;
        // The middle test keeps date units before T and time units after it: in P1H, H is at 4
        // while inTime is false, so the value is refused.
        if (order[k] == '\0' || (k >= 4) != inTime || k == 3) return false;
        if (frac && u != 'S') return false;
        pos = k + 1;
        any = true;
        if (inTime) timeAny = true;
    }
    // P alone and a T with nothing after it, as in P1DT, are refused.
    return any && (!inTime || timeAny);
}

bool checkLanguage(std::string_view s) {
    size_t i = 0, part = 0;
    while (true) {
        size_t st = i;
        // Subtags are 1 to 8 characters long; the first has letters only and later ones may have
        // digits, so en-419 passes and 4n does not.
        while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) ||
                                (part > 0 && isDigit(s[i]))))
            ++i;
        if (i == st || i - st > 8) return false;
        if (i == s.size()) return true;
        if (s[i] != '-') return false;
        ++i;
        ++part;
    }
}

bool checkHex(std::string_view s) {
    if (s.size() % 2 != 0) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Base64 with its padding rules; n receives the decoded octet count.
bool checkBase64(std::string_view s, long &n) {
    // Spaces may stand between characters; white space was collapsed before this point, so tabs
    // and line ends arrive as spaces.
    String clean;
    for (char c : s)
        if (c != ' ') clean.push_back(c);
    if (clean.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        char c = clean[i];
        bool b64 = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        if (c == '=') {
            // Padding is allowed in the last two places only, and the pad > 0 test below refuses
            // an ordinary character after it.
            if (i + 2 < clean.size()) return false;
            ++pad;
        } else if (!b64 || pad > 0) {
            return false;
        }
    }
    // Four characters carry three octets, less one for each '=': QUI= is one group with one pad,
    // so 3 - 1 = 2.
    n = static_cast<long>(clean.size() / 4 * 3 - pad);
    return true;
}

// Climbs to the nearest built-in, whose base chain carries the integer bounds; user types in
// between add only facets, which checkFacets handles.
const Type *atomicRoot(const Type *t) {
    while (t->base != nullptr && t->var == Variety::Atomic && !t->isStatic) t = t->base;
    return t;
}

bool numericOrdered(Lex l) {
    return l == Lex::Decimal || l == Lex::Integer;
}

String describe(const Type *t) {
    String s = t->var == Variety::List    ? "the list type '"
               : t->var == Variety::Union ? "the union type '"
                                          : "the atomic type '";
    const char *n = t->name.empty() ? nullptr : t->name.c_str();
    if (n == nullptr) {
        s = t->var == Variety::List    ? "the local list type"
            : t->var == Variety::Union ? "the local union type"
                                       : "the local atomic type";
        return s;
    }
    if (t->isStatic) s += "xs:";
    s += n;
    s += "'";
    return s;
}

int checkAtomicLexical(const Type *t, std::string_view v, const NsLookup &ns, String &canon,
                       long &len) {
    // Length counts characters, not bytes; the hex and base64 cases replace it with the octet
    // count.
    len = static_cast<long>(xmlUTF8Strlen(core::xc(String(v).c_str())));
    canon = v;
    String tmp(v);
    const xmlChar *x = core::xc(tmp.c_str());
    switch (t->lex) {
        case Lex::Any:
        case Lex::String:
        case Lex::Uri:
            return 1;
        case Lex::Bool:
            // 1 and true are the same value, so both become true and compare equal in an
            // enumeration.
            if (v == "true" || v == "1") return canon = "true", 1;
            if (v == "false" || v == "0") return canon = "false", 1;
            return 0;
        case Lex::Decimal:
            return canonicalDecimal(v, false, canon);
        case Lex::Integer: {
            if (!canonicalDecimal(v, true, canon)) return 0;
            // Each built-in adds its own bounds to those above it. 200 as a byte passes the lower
            // bound of -128, then fails against 127; 007 is compared as 7.
            for (const Type *b = t; b != nullptr; b = b->base) {
                if (!b->minInt.empty() && compareDecimal(canon, b->minInt) < 0) return 0;
                if (!b->maxInt.empty() && compareDecimal(canon, b->maxInt) > 0) return 0;
            }
            return 1;
        }
        case Lex::Float: {
            double d;
            if (!parseFloat(v, d)) return 0;
            char buf[64];
            // 17 significant digits are enough to tell any two finite doubles apart, so 1.0 and
            // 1e0 both become 1 while different numbers stay different.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            canon = buf;
            return 1;
        }
        case Lex::Duration:
            return checkDuration(v);
        case Lex::Hex:
            if (!checkHex(v)) return 0;
            for (auto &c : canon) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            len = static_cast<long>(v.size() / 2);
            return 1;
        case Lex::Base64:
            return checkBase64(v, len);
        case Lex::QName:
        case Lex::Notation: {
            if (xmlValidateQName(x, 0) != 0) return 0;
            size_t colon = v.find(':');
            String prefix = colon == std::string_view::npos ? String() : String(v.substr(0, colon));
            const xmlChar *uri = nullptr;
            if (ns.resolve != nullptr)
                uri = ns.resolve(ns.data, prefix.empty() ? nullptr : core::xc(prefix.c_str()));
            // An unbound prefix makes the value invalid; a name without a prefix passes even when
            // no default namespace is found.
            if (!prefix.empty() && uri == nullptr) return 0;
            // The prefix is replaced by its URI, so a:x and b:x are equal when both prefixes map
            // to the same namespace.
            canon = "{";
            canon += core::view(uri);
            canon += "}";
            canon += colon == std::string_view::npos ? v : v.substr(colon + 1);
            return 1;
        }
        case Lex::Language:
            return checkLanguage(v);
        case Lex::NmToken:
            return xmlValidateNMToken(x, 0) == 0;
        case Lex::Name:
            return xmlValidateName(x, 0) == 0;
        case Lex::NcName:
            return xmlValidateNCName(x, 0) == 0;
        default:
            return checkDateLike(t->lex, v);
    }
}

String quoteFacet(const char *facet) {
    String s = "[facet '";
    s += facet;
    s += "'] ";
    return s;
}

// Facets of t and its ancestors (user-derived ones) against a value.
bool checkFacets(const Type *t, std::string_view lexical, const String &canon, long len, Lex lex,
                 String &msg) {
    // Values are matched by canonical form, so 1.0 is found in a decimal enumeration of 1. The
    // nearest type with an enumeration decides alone; restrictType already required its values to
    // be valid for the base.
    for (const Type *b = t; b != nullptr; b = b->base) {
        if (!b->enumeration.empty()) {
            bool found = false;
            for (auto &e : b->enumeration) found |= e == canon;
            if (!found) {
                msg = quoteFacet("enumeration");
                msg += "The value '";
                msg += lexical;
                msg += "' is not an element of the set {";
                for (size_t i = 0; i < b->enumeration.size(); ++i) {
                    if (i) msg += ", ";
                    msg += "'" + b->enumeration[i] + "'";
                }
                msg += "}";
                return false;
            }
            break;  // an enumeration overrides those further up
        }
    }
    // These facets are checked at every step, since a derived type need not repeat the limits of
    // its base and each of them still holds.
    for (const Type *b = t; b != nullptr; b = b->base) {
        auto lenFail = [&](const char *facet, long want, const char *how) {
            char buf[256];
            // At most 120 bytes of the value are printed, which keeps the whole message inside
            // buf.
            std::snprintf(buf, sizeof buf, "The value '%.*s' has a length of '%ld'; this %s the allowed length of '%ld'",
                          static_cast<int>(std::min<size_t>(lexical.size(), 120)), lexical.data(), len,
                          how, want);
            msg = quoteFacet(facet) + buf;
            return false;
        };
        if (lex != Lex::QName && lex != Lex::Notation) {
            if (b->length >= 0 && len != b->length) return lenFail("length", b->length, "differs from");
            if (b->minLength >= 0 && len < b->minLength && !b->isStatic)
                return lenFail("minLength", b->minLength, "underruns");
            if (b->maxLength >= 0 && len > b->maxLength) return lenFail("maxLength", b->maxLength, "exceeds");
        }
        // An empty limit means the facet is not set. ok is worked out before the call, so each
        // caller tests its limit for empty first and cmp does not run on one.
        auto bound = [&](const String &lim, const char *facet, const char *rel, bool ok) {
            if (lim.empty() || ok) return true;
            msg = quoteFacet(facet) + "The value '" + String(lexical) + "' is " + rel + " ('" + lim + "').";
            return false;
        };
        if (numericOrdered(lex) || lex == Lex::Float) {
            auto cmp = [&](const String &lim) {
                if (lex == Lex::Float) {
                    double a, c;
                    parseFloat(canon, a);
                    parseFloat(lim, c);
                    return a < c ? -1 : (a > c ? 1 : (a == c ? 0 : 2));
                }
                return compareDecimal(canon, lim);
            };
            if (!bound(b->maxIncl, "maxInclusive", "greater than the maximum value allowed",
                       b->maxIncl.empty() || (cmp(b->maxIncl) <= 0)))
                return false;
            if (!bound(b->maxExcl, "maxExclusive", "greater than or equal to the maximum value allowed",
                       b->maxExcl.empty() || cmp(b->maxExcl) == -1))
                return false;
            if (!bound(b->minIncl, "minInclusive", "less than the minimum value allowed",
                       b->minIncl.empty() || (cmp(b->minIncl) >= 0 && cmp(b->minIncl) != 2)))
                return false;
            if (!bound(b->minExcl, "minExclusive", "less than or equal to the minimum value allowed",
                       b->minExcl.empty() || cmp(b->minExcl) == 1))
                return false;
        }
        if (numericOrdered(lex) && (b->totalDigits >= 0 || b->fractionDigits >= 0)) {
            String digits;
            for (char c : canon)
                if (isDigit(c)) digits.push_back(c);
            size_t dot = canon.find('.');
            long frac = dot == String::npos ? 0 : static_cast<long>(canon.size() - dot - 1);
            long total = static_cast<long>(digits.size());
            // The lone 0 before the point is not a significant digit: 0.05 gives digits 005,
            // counted as 3 and lowered to 2. For -0.05 the comparison starts after the sign.
            if (dot != String::npos && canon.compare(canon[0] == '-' ? 1 : 0, 2, "0.") == 0) --total;
            if (b->totalDigits >= 0 && total > b->totalDigits) {
                msg = quoteFacet("totalDigits") + "The value '" + String(lexical) + "' has more digits than are allowed ('" +
                      String(std::to_string(b->totalDigits).c_str()) + "')";
                return false;
            }
            if (b->fractionDigits >= 0 && frac > b->fractionDigits) {
                msg = quoteFacet("fractionDigits") + "The value '" + String(lexical) +
                      "' has more fractional digits than are allowed ('" +
                      String(std::to_string(b->fractionDigits).c_str()) + "')";
                return false;
            }
        }
    }
    return true;
}

Lex lexOf(const Type *t) {
    while (t->var == Variety::Atomic && !t->isStatic && t->base != nullptr) t = t->base;
    return t->lex;
}

int validateIn(const Type *t, std::string_view value, const NsLookup &ns, String &msg, String &canon,
               int depth) {
    // Bounds the recursion through nested unions and lists; a value that needs deeper nesting is
    // invalid.
    if (depth > 64) return 0;
    if (t->var == Variety::Any) {
        canon = value;
        return 1;
    }
    if (t->var == Variety::Union) {
        // A restricted union has no members of its own, so u is the union that lists them, while t
        // may carry extra facets.
        const Type *u = t;
        while (u->members.empty() && u->base != nullptr) u = u->base;
        for (Type *m : u->members) {
            String sub, c;
            String wsv = applyWs(core::xc(String(value).c_str()),
                                 m->var == Variety::Atomic ? m->ws : Ws::Collapse);
            if (validateIn(m, wsv, ns, sub, c, depth + 1) == 1) {
                // The first member that accepts decides the canonical form: 01 becomes 1 in a
                // union of integer and string, and stays 01 with string first.
                canon = c;
                long len = 0;
                // The union itself can have no facets, so null is passed and checkFacets succeeds
                // at once; a restriction is checked from t upward.
                return checkFacets(t == u ? nullptr : t, value, canon, len, Lex::String, msg) ? 1 : 0;
            }
        }
        msg = "'" + String(value) + "' is not a valid value of " + describe(t) + ".";
        return 0;
    }
    if (t->var == Variety::List) {
        const Type *l = t;
        while (l->item == nullptr && l->base != nullptr) l = l->base;
        long count = 0;
        canon.clear();
        size_t i = 0;
        while (i < value.size()) {
            size_t j = value.find(' ', i);
            if (j == std::string_view::npos) j = value.size();
            if (j > i) {
                String sub, c;
                if (validateIn(l->item, value.substr(i, j - i), ns, sub, c, depth + 1) != 1) {
                    msg = "'" + String(value) + "' is not a valid value of " + describe(t) + ".";
                    return 0;
                }
                if (count++) canon.push_back(' ');
                canon += c;
            }
            i = j + 1;
        }
        for (const Type *b = t; b != nullptr; b = b->base) {
            if (b->minLength >= 0 && count < b->minLength && b->isStatic) {
                msg = "'" + String(value) + "' is not a valid value of " + describe(t) + ".";
                return 0;
            }
        }
        // For a list the length facets count items, so count is passed as the length.
        return checkFacets(t, value, canon, count, Lex::String, msg) ? 1 : 0;
    }
    long len = 0;
    const Type *root = atomicRoot(t);
    if (!checkAtomicLexical(root->isStatic ? root : t, value, ns, canon, len)) {
        msg = "'" + String(value) + "' is not a valid value of " + describe(t) + ".";
        return 0;
    }
    return checkFacets(t, value, canon, len, lexOf(t), msg) ? 1 : 0;
}

Ws wsOf(const Type *t) {
    return t->var == Variety::Atomic || t->var == Variety::Any ? t->ws : Ws::Collapse;
}

}  // namespace

Type *builtin(const char *local) {
    if (local == nullptr) return nullptr;
    return builtins().find(local);
}

// The caller owns the result and gives it back with release. Each refusal sets message and returns
// null, except a null base, which returns null with message untouched.
Type *restrictType(Type *base, const char *nm, const Vector<Facet> &facets, const NsLookup &ns,
                   String &message) {
    if (base == nullptr) return nullptr;
    Type *t = core::newObject<Type>();
    t->var = base->var == Variety::Any ? Variety::Atomic : base->var;
    t->lex = base->lex;
    t->ws = base->ws;
    t->base = base;
    t->builtin = base->builtin;
    t->id = base->id;
    // Taken before any facet is read, so that release(t) on a refusal gives back exactly this
    // reference.
    if (!base->isStatic) ++base->refs;
    if (nm != nullptr) t->name = nm;
    Lex lex = lexOf(base);
    for (const Facet &f : facets) {
        auto number = [&](long &slot) {
            char *end = nullptr;
            long v = std::strtol(f.value.c_str(), &end, 10);
            // *end catches trailing text such as 5x; the empty test is needed because strtol stops
            // at the terminator of an empty string and returns 0.
            if (f.value.empty() || *end != '\0' || v < 0) {
                message = "The facet '" + f.name + "' has the value '" + f.value +
                          "', which is not a non-negative integer";
                return false;
            }
            slot = v;
            return true;
        };
        auto valueFacet = [&](String &slot) {
            String sub;
            String wsv = applyWs(core::xc(f.value.c_str()), wsOf(base));
            // The bound is checked as a value of the base and kept in canonical form, as
            // compareDecimal needs; 0100 on an integer base is stored as 100.
            if (validateIn(base, wsv, ns, sub, slot, 0) != 1) {
                message = "The value '" + f.value + "' of the facet '" + f.name +
                          "' is not a valid value of the base type";
                return false;
            }
            return true;
        };
        bool ok = true;
        if (f.name == "enumeration") {
            String c, sub;
            String wsv = applyWs(core::xc(f.value.c_str()), wsOf(base));
            if (validateIn(base, wsv, ns, sub, c, 0) != 1) {
                message = "The enumeration value '" + f.value + "' is not a valid value of the base type";
                ok = false;
            } else {
                t->enumeration.push_back(c);
            }
        } else if (f.name == "length") {
            ok = number(t->length);
        } else if (f.name == "minLength") {
            ok = number(t->minLength);
        } else if (f.name == "maxLength") {
            ok = number(t->maxLength);
        } else if (f.name == "totalDigits") {
            ok = number(t->totalDigits);
            if (ok && t->totalDigits == 0) {
                message = "The facet 'totalDigits' must be a positive integer";
                ok = false;
            }
        } else if (f.name == "fractionDigits") {
            ok = number(t->fractionDigits);
        } else if (f.name == "whiteSpace") {
            // 9 lies outside the enum and marks an unknown word. The comparison with the base
            // refuses loosening: replace (1) on a base of collapse (2) fails, collapse on replace
            // passes.
            Ws w = f.value == "preserve" ? Ws::Preserve
                   : f.value == "replace" ? Ws::Replace
                   : f.value == "collapse" ? Ws::Collapse
                                           : static_cast<Ws>(9);
            if (static_cast<int>(w) == 9 || static_cast<int>(w) < static_cast<int>(base->ws)) {
                message = "The facet 'whiteSpace' has the value '" + f.value + "', which is not allowed here";
                ok = false;
            } else {
                t->ws = w;
            }
        } else if (f.name == "maxInclusive") {
            ok = valueFacet(t->maxIncl);
        } else if (f.name == "maxExclusive") {
            ok = valueFacet(t->maxExcl);
        } else if (f.name == "minInclusive") {
            ok = valueFacet(t->minIncl);
        } else if (f.name == "minExclusive") {
            ok = valueFacet(t->minExcl);
        } else if (f.name == "pattern") {
            // Patterns need the regular-expression engine; until it is linked they are not enforced.
        } else {
            message = "The facet '" + f.name + "' is not known";
            ok = false;
        }
        if (ok && f.fixed) t->fixedFacets.push_back(f.name);
        if (ok && (f.name == "length" || f.name == "minLength" || f.name == "maxLength") &&
            (lex == Lex::Bool || numericOrdered(lex) || lex == Lex::Float) && t->var == Variety::Atomic) {
            message = "The facet '" + f.name + "' does not apply to this type";
            ok = false;
        }
        if (ok && (f.name == "totalDigits" || f.name == "fractionDigits") && !numericOrdered(lex)) {
            message = "The facet '" + f.name + "' does not apply to this type";
            ok = false;
        }
        if (!ok) {
            release(t);
            return nullptr;
        }
    }
    // Only values set in this same step are compared; a limit on the base is still enforced by
    // checkFacets at validation.
    if (t->minLength >= 0 && t->maxLength >= 0 && t->minLength > t->maxLength) {
        message = "The value of 'minLength' is greater than the value of 'maxLength'";
        release(t);
        return nullptr;
    }
    if ((!t->maxIncl.empty() && !t->maxExcl.empty()) || (!t->minIncl.empty() && !t->minExcl.empty())) {
        message = "The facets 'maxInclusive' and 'maxExclusive' (or 'minInclusive' and 'minExclusive') may not both be given";
        release(t);
        return nullptr;
    }
    return t;
}

Type *listOf(Type *item, const char *nm, String &message) {
    if (item == nullptr) return nullptr;
    if (item->var == Variety::List) {
        message = "The item type of a list may not itself be a list";
        return nullptr;
    }
    Type *t = core::newObject<Type>();
    t->var = Variety::List;
    t->ws = Ws::Collapse;
    t->base = builtin("anySimpleType");
    t->item = item;
    if (!item->isStatic) ++item->refs;
    if (nm != nullptr) t->name = nm;
    return t;
}

Type *unionOf(const Vector<Type *> &members, const char *nm, String &) {
    Type *t = core::newObject<Type>();
    t->var = Variety::Union;
    t->ws = Ws::Collapse;
    t->base = builtin("anySimpleType");
    // Members keep their order, which validateIn relies on to pick the first match; each
    // user-defined member gains a reference held until release.
    for (Type *m : members) {
        t->members.push_back(m);
        if (!m->isStatic) ++m->refs;
    }
    if (nm != nullptr) t->name = nm;
    return t;
}

void release(Type *t) {
    // Iterative along the base chain so long derivation chains cannot deepen the stack.
    while (t != nullptr && !t->isStatic) {
        // Other holders remain, so the chain above is left alone too; this type still needs the
        // reference it holds on its base.
        if (--t->refs > 0) return;
        // next is read before t is deleted. Dropping t gives up its hold on the base, which the
        // next round then releases.
        Type *next = t->base;
        release(t->item);
        for (Type *m : t->members) release(m);
        core::deleteObject(t);
        t = next;
    }
}

Variety variety(const Type *t) {
    return t->var;
}
const char *name(const Type *t) {
    return t->name.c_str();
}
Type *baseOf(const Type *t) {
    return t->base;
}
// Climbs to the list that defines the item, since restrictions leave item null; a type that is not
// a list ends at null.
Type *itemOf(const Type *t) {
    while (t != nullptr && t->item == nullptr) t = t->base;
    return t != nullptr ? t->item : nullptr;
}
const Vector<Type *> *membersOf(const Type *t) {
    while (t != nullptr && t->members.empty()) t = t->base;
    return t != nullptr ? &t->members : nullptr;
}
const char *builtinName(const Type *t) {
    return t->builtin.c_str();
}
bool derivesFrom(const Type *t, const Type *base) {
    // A type counts as derived from itself, and identity is by pointer, so two types of the same
    // name do not match.
    for (; t != nullptr; t = t->base)
        if (t == base) return true;
    return false;
}
bool facetFixed(const Type *t, const char *facet) {
    for (; t != nullptr; t = t->base)
        for (auto &f : t->fixedFacets)
            if (f == facet) return true;
    return false;
}

int validate(const Type *t, const xmlChar *lexical, const NsLookup &ns, String &message,
             String *canonical) {
    if (t == nullptr) return -1;
    try {
        String value = applyWs(lexical, wsOf(t));
        String canon;
        // validateIn returns 1 for valid while this function returns 0, hence the flip below.
        // canonical is written either way and is meaningful only on 0.
        int r = validateIn(t, value, ns, message, canon, 0);
        if (canonical != nullptr) *canonical = canon;
        return r == 1 ? 0 : 1;
    } catch (const std::bad_alloc &) {
        // Memory failure becomes the -1 result so that the exception does not leave this function.
        return -1;
    }
}

IdKind idKind(const Type *t) {
    // The first kind found going up wins, so a restriction of ID still counts as ID.
    for (; t != nullptr; t = t->base)
        if (t->id != IdNone) return t->id;
    return IdNone;
}

}  // namespace tessel::schemas::st
