// Writing catalogs: an XML catalog document with the OASIS document type,
// or TR9401 text for an SGML catalog.
#include <cstdio>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

constexpr const char *kTr9401Namespace = "urn:oasis:names:tc:entity:xmlns:tr9401:catalog";

// Writes one attribute with a leading space and the value in double quotes, so markup characters
// and the double quote itself become entities: a"b comes out as a&quot;b. Tab, line feed and
// carriage return become character references because an XML parser turns the bare characters into
// spaces in an attribute value. The name is written as it stands.
void writeAttr(FILE *out, const char *name, std::string_view value) {
    std::fprintf(out, " %s=\"", name);
    for (char c : value) {
        switch (c) {
            case '&':
                std::fputs("&amp;", out);
                break;
            case '<':
                std::fputs("&lt;", out);
                break;
            case '>':
                std::fputs("&gt;", out);
                break;
            case '"':
                std::fputs("&quot;", out);
                break;
            case '\t':
                std::fputs("&#9;", out);
                break;
            case '\n':
                std::fputs("&#10;", out);
                break;
            case '\r':
                std::fputs("&#13;", out);
                break;
            default:
                std::fputc(c, out);
                break;
        }
    }
    std::fputc('"', out);
}

const char *preferName(Prefer p) noexcept {
    return p == Prefer::Public ? "public" : "system";
}

// The kind must have an XML element name, since a null one would go straight to a %s conversion;
// dumpXml skips such kinds before it calls this.
void writeXmlEntry(FILE *out, const Entry &e, const char *indent) {
    // This relies on the order of Kind: whatever is declared from Doctype on gets the tr: prefix,
    // so the place of a new kind in the enumeration decides its namespace. dumpXml makes the same
    // test to declare the prefix.
    const bool tr = e.kind >= Kind::Doctype;
    std::fprintf(out, "%s<%s%s", indent, tr ? "tr:" : "", xmlName(e.kind));
    // One-value kinds have no key attribute, so a nextCatalog entry is written with its catalog
    // attribute alone.
    if (const char *k = xmlKeyAttribute(e.kind)) writeAttr(out, k, e.name);
    writeAttr(out, xmlValueAttribute(e.kind), e.value);
    if (e.hasBase) writeAttr(out, "xml:base", e.base);
    std::fputs("/>\n", out);
}

// Writes the entries of the first root in full and refers to the other roots by nextCatalog. With
// no roots, or a first root that does not load, file stays null and the catalog element gets no
// entries of its own. Dumping may read the first file, as ensureLoaded loads it on demand.
void dumpXml(idmapper &catal, FILE *out) {
    CatalogFile *file = nullptr;
    if (!catal.roots.empty()) {
        file = &fileFor(catal, catal.roots.front());
        if (!ensureLoaded(catal, *file)) file = nullptr;
    }
    // The entries are scanned ahead of the output because xmlns:tr belongs on the start tag, which
    // is written before them.
    bool needTr = false;
    if (file != nullptr)
        for (const Entry &e : file->entries) needTr = needTr || e.kind >= Kind::Doctype;
    std::fputs("<?xml version=\"1.0\"?>\n", out);
    std::fprintf(out, "<!DOCTYPE catalog PUBLIC \"%s\"\n \"%s\">\n", XML_CATALOG_PUBLIC_ID,
                 XML_CATALOG_SYSTEM_ID);
    std::fputs("<catalog", out);
    writeAttr(out, "xmlns", core::cc(XML_CATALOGS_NAMESPACE));
    if (needTr) writeAttr(out, "xmlns:tr", kTr9401Namespace);
    if (file != nullptr && file->hasPrefer) writeAttr(out, "prefer", preferName(file->prefer));
    if (file != nullptr && file->hasBase) writeAttr(out, "xml:base", file->base);
    std::fputs(">\n", out);
    if (file != nullptr) {
        std::uint32_t open = 0;
        for (const Entry &e : file->entries) {
            if (xmlName(e.kind) == nullptr) continue;  // BASE, OVERRIDE
            // Group numbers count from 1, and 0 stands for an entry outside a group. Elements are
            // opened and closed where the number changes: for entries in groups 0, 1, 1, 2 the
            // first group opens before the second entry, and it closes before the fourth, where
            // the next one opens.
            if (e.group != open) {
                if (open != 0) std::fputs("  </group>\n", out);
                open = e.group;
                if (open != 0 && open <= file->groups.size()) {
                    const Group &g = file->groups[open - 1];
                    std::fputs("  <group", out);
                    if (!g.id.empty()) writeAttr(out, "id", g.id);
                    if (g.hasPrefer) writeAttr(out, "prefer", preferName(g.prefer));
                    if (g.hasBase) writeAttr(out, "xml:base", g.base);
                    std::fputs(">\n", out);
                } else {
                    // A number with no matching group leaves its entries at the top level; going
                    // back to 0 keeps an end tag from being written for an element that was not
                    // opened.
                    open = 0;
                }
            }
            writeXmlEntry(out, e, open != 0 ? "    " : "  ");
        }
        if (open != 0) std::fputs("  </group>\n", out);
    }
    // Starts at 1 because the first root is already written out above. Coming after its entries,
    // these references keep the order in which a lookup goes through the roots.
    for (std::size_t i = 1; i < catal.roots.size(); ++i) {
        std::fputs("  <nextCatalog", out);
        writeAttr(out, "catalog", catal.roots[i]);
        std::fputs("/>\n", out);
    }
    std::fputs("</catalog>\n", out);
}

// Picks the quote that the text does not end early: a value holding a double quote goes in single
// quotes. The length is passed to the conversion because a string_view need not end in a zero
// byte.
void writeLiteral(FILE *out, std::string_view s) {
    char q = s.find('"') == std::string_view::npos ? '"' : '\'';
    std::fprintf(out, " %c%.*s%c", q, static_cast<int>(s.size()), s.data(), q);
}

void dumpSgml(idmapper &catal, FILE *out) {
    for (std::size_t i = 0; i < catal.roots.size(); ++i) {
        CatalogFile &file = fileFor(catal, catal.roots[i]);
        // Roots after the first are only named in a CATALOG line and are not loaded for it.
        if (i > 0) {
            std::fputs("CATALOG", out);
            writeLiteral(out, file.url);
            std::fputc('\n', out);
            continue;
        }
        if (!ensureLoaded(catal, file)) continue;
        for (const Entry &e : file.entries) {
            const char *kw = sgmlKeyword(e.kind);
            // Kinds without a TR9401 keyword, such as RewriteSystem, are left out of the text.
            if (kw == nullptr) continue;
            std::fputs(kw, out);
            if (!singleValued(e.kind)) {
                // Names in these four kinds are written bare, while other identifiers, such as
                // public ones, are quoted literals.
                bool isName = e.kind == Kind::Doctype || e.kind == Kind::Entity ||
                              e.kind == Kind::Linktype || e.kind == Kind::Notation;
                if (isName)
                    std::fprintf(out, " %s", e.name.c_str());
                else
                    writeLiteral(out, e.name);
            }
            if (e.kind == Kind::Override)
                std::fprintf(out, " %s", e.value.c_str());
            else
                writeLiteral(out, e.value);
            std::fputc('\n', out);
        }
    }
}

}  // namespace

// The type of the catalog object picks the syntax, not the format its first file was read in.
void dumpCatalog(idmapper &catal, FILE *out) {
    if (catal.type == Format::Sgml)
        dumpSgml(catal, out);
    else
        dumpXml(catal, out);
}

}  // namespace tessel::catalog
