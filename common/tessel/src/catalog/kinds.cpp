// The names of catalog entry kinds: XML element and attribute names, TR9401
// keywords, and how each kind's identifier is compared.
#include <array>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

struct KindInfo {
    Kind kind;
    const char *element;  // XML element local name, null when none
    const char *keyword;  // TR9401 keyword, null when none
    const char *keyAttr;  // XML attribute holding the identifier, null for one-value kinds
    // Null for BASE and OVERRIDE, which have no XML form.
    const char *valueAttr;
    // True when the entry is a value with no identifier; addEntry then needs just one argument.
    bool single;
    // True when the identifier is compared as a public one, by white space; entryKey and
    // removeEntries choose the normalisation from it.
    bool publicKey;
};

// Rows are found by their kind field, so their order is free, but the size must follow the number
// of rows: too many rows do not compile, and too few leave zero-filled ones at the end.
constexpr std::array<KindInfo, 20> kInfo{{
    {Kind::Public, "public", "PUBLIC", "publicId", "uri", false, true},
    {Kind::System, "system", "SYSTEM", "systemId", "uri", false, false},
    {Kind::RewriteSystem, "rewriteSystem", nullptr, "systemIdStartString", "rewritePrefix", false,
     false},
    {Kind::SystemSuffix, "systemSuffix", nullptr, "systemIdSuffix", "uri", false, false},
    {Kind::DelegatePublic, "delegatePublic", "DELEGATE", "publicIdStartString", "catalog", false,
     true},
    {Kind::DelegateSystem, "delegateSystem", nullptr, "systemIdStartString", "catalog", false,
     false},
    {Kind::Uri, "uri", nullptr, "name", "uri", false, false},
    {Kind::RewriteUri, "rewriteURI", nullptr, "uriStartString", "rewritePrefix", false, false},
    {Kind::UriSuffix, "uriSuffix", nullptr, "uriSuffix", "uri", false, false},
    {Kind::DelegateUri, "delegateURI", nullptr, "uriStartString", "catalog", false, false},
    {Kind::NextCatalog, "nextCatalog", "CATALOG", nullptr, "catalog", true, false},
    {Kind::Base, nullptr, "BASE", nullptr, nullptr, true, false},
    {Kind::Override, nullptr, "OVERRIDE", nullptr, nullptr, true, false},
    {Kind::Doctype, "doctype", "DOCTYPE", "name", "uri", false, false},
    {Kind::Entity, "entity", "ENTITY", "name", "uri", false, false},
    {Kind::Document, "document", "DOCUMENT", nullptr, "uri", true, false},
    {Kind::Linktype, "linktype", "LINKTYPE", "name", "uri", false, false},
    {Kind::Notation, "notation", "NOTATION", "name", "uri", false, false},
    {Kind::SgmlDecl, "sgmldecl", "SGMLDECL", nullptr, "uri", true, false},
    {Kind::DtdDecl, "dtddecl", "DTDDECL", "publicId", "uri", false, true},
}};

// A kind with no row gets the first one and would be treated as Public, so a new kind needs its
// row here.
const KindInfo &info(Kind kind) noexcept {
    for (const auto &i : kInfo)
        if (i.kind == kind) return i;
    return kInfo[0];
}

// Compares without regard to ASCII case; upper must already be in upper case. The zero test inside
// the loop stops a longer word from reading past the end of upper, and the last test rejects a
// mere beginning: DOC against DOCTYPE stops with T left over.
bool equalsUpper(std::string_view word, const char *upper) noexcept {
    std::size_t i = 0;
    for (; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper[i] == 0 || c != upper[i]) return false;
    }
    return upper[i] == 0;
}

}  // namespace

// Null for BASE and OVERRIDE, so callers test the result before they print it.
const char *xmlName(Kind kind) noexcept {
    return info(kind).element;
}
const char *sgmlKeyword(Kind kind) noexcept {
    return info(kind).keyword;
}
bool singleValued(Kind kind) noexcept {
    return info(kind).single;
}
const char *xmlKeyAttribute(Kind kind) noexcept {
    return info(kind).keyAttr;
}
const char *xmlValueAttribute(Kind kind) noexcept {
    return info(kind).valueAttr;
}
bool keyIsPublicId(Kind kind) noexcept {
    return info(kind).publicKey;
}

// Matches the local name exactly, case included: doctype is found, tr:doctype is not. The null
// test comes first because a string_view cannot be compared with a null pointer.
std::optional<Kind> kindFromXmlName(std::string_view name) noexcept {
    for (const auto &i : kInfo)
        if (i.element != nullptr && name == i.element) return i.kind;
    return std::nullopt;
}

// Keywords match in either case, so public finds PUBLIC. Kinds known only to XML catalogs are
// passed over and cannot be found this way.
std::optional<Kind> kindFromSgmlKeyword(std::string_view word) noexcept {
    for (const auto &i : kInfo)
        if (i.keyword != nullptr && equalsUpper(word, i.keyword)) return i.kind;
    return std::nullopt;
}

}  // namespace tessel::catalog
