// Reading XML catalog entry files: the document is parsed by the library's
// own parser, then its catalog, group and entry elements become entries.
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include <cstring>
#include <limits>
#include <new>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

constexpr const char *kTr9401Namespace = "urn:oasis:names:tc:entity:xmlns:tr9401:catalog";

struct DocHolder {
    xmlDocPtr doc = nullptr;
    ~DocHolder() {
        if (doc != nullptr) xmlFreeDoc(doc);
    }
};

bool inNamespace(const xmlNode *node, const char *ns) noexcept {
    return node->ns != nullptr && node->ns->href != nullptr &&
           std::strcmp(core::cc(node->ns->href), ns) == 0;
}

std::optional<String> attribute(const xmlNode *node, const char *name, const xmlChar *ns) {
    core::Owned<xmlChar> v(ns == nullptr ? xmlGetNoNsProp(node, core::xc(name))
                                         : xmlGetNsProp(node, core::xc(name), ns));
    if (v == nullptr) {
        // Null for an attribute that is there means its value could not be
        // copied: the entry must not load as if the attribute were absent.
        if (xmlHasNsProp(node, core::xc(name), ns) != nullptr) throw std::bad_alloc();
        return std::nullopt;
    }
    return String(core::cc(v.get()));
}

std::optional<Prefer> preferAttribute(const xmlNode *node) {
    auto p = attribute(node, "prefer", nullptr);
    if (!p) return std::nullopt;
    if (*p == "public") return Prefer::Public;
    if (*p == "system") return Prefer::System;
    debugf(1, "Invalid value for prefer: '%s'\n", p->c_str());
    return std::nullopt;
}

// The context an element's children inherit.
struct Frame {
    const xmlNode *next;  // the next child to look at
    String base;
    Prefer prefer;
    std::uint32_t group;
};

void addEntry(CatalogFile &file, const xmlNode *node, Kind kind, const Frame &ctx) {
    Entry e;
    e.kind = kind;
    e.prefer = ctx.prefer;
    e.group = ctx.group;
    const char *keyAttr = xmlKeyAttribute(kind);
    if (keyAttr != nullptr) {
        auto key = attribute(node, keyAttr, nullptr);
        if (!key) {
            debugf(1, "%s entry lacks %s\n", xmlName(kind), keyAttr);
            return;
        }
        e.name = std::move(*key);
        e.key = entryKey(kind, e.name);
    }
    auto value = attribute(node, xmlValueAttribute(kind), nullptr);
    if (!value) {
        debugf(1, "%s entry lacks %s\n", xmlName(kind), xmlValueAttribute(kind));
        return;
    }
    e.value = std::move(*value);
    String base = ctx.base;
    if (auto b = attribute(node, "base", XML_XML_NAMESPACE)) {
        base = absolutize(*b, ctx.base);
        e.base = std::move(*b);
        e.hasBase = true;
    }
    e.resolved = absolutize(e.value, base);
    file.entries.push_back(std::move(e));
}

}  // namespace

bool loadXmlCatalog(std::string_view text, CatalogFile &file, Prefer prefer) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    DocHolder holder;
    // No DTD is read: catalogs often name the OASIS DTD by an http: URL. The
    // library-wide defaults (a program's "load DTDs", "validate", "substitute
    // entities") would otherwise apply to this parse too, so they are
    // switched off around it.
    struct QuietDefaults {
        int loadDtd = *__xmlLoadExtDtdDefaultValue();
        int validity = *__xmlDoValidityCheckingDefaultValue();
        int substitute = xmlSubstituteEntitiesDefault(0);
        QuietDefaults() {
            *__xmlLoadExtDtdDefaultValue() = 0;
            *__xmlDoValidityCheckingDefaultValue() = 0;
        }
        ~QuietDefaults() {
            *__xmlLoadExtDtdDefaultValue() = loadDtd;
            *__xmlDoValidityCheckingDefaultValue() = validity;
            xmlSubstituteEntitiesDefault(substitute);
        }
    } quiet;
    holder.doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), file.url.c_str(),
                               nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    if (holder.doc == nullptr) {
        const xmlError *err = xmlGetLastError();
        if (err != nullptr && err->code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        return false;
    }
    const xmlNode *root = xmlDocGetRootElement(holder.doc);
    if (root == nullptr || root->name == nullptr ||
        std::strcmp(core::cc(root->name), "catalog") != 0 ||
        !inNamespace(root, core::cc(XML_CATALOGS_NAMESPACE))) {
        debugf(1, "File %s is not an XML catalog\n", file.url.c_str());
        return false;
    }
    Frame top{root->children, file.url, prefer, 0};
    if (auto p = preferAttribute(root)) {
        file.hasPrefer = true;
        file.prefer = *p;
        top.prefer = *p;
    }
    if (auto b = attribute(root, "base", XML_XML_NAMESPACE)) {
        top.base = absolutize(*b, file.url);
        file.base = std::move(*b);
        file.hasBase = true;
    }
    // Groups do not nest in valid catalogs, but an explicit stack costs
    // nothing and keeps odd input from deepening the native stack.
    Vector<Frame> stack;
    stack.push_back(std::move(top));
    while (!stack.empty()) {
        Frame &f = stack.back();
        const xmlNode *node = f.next;
        if (node == nullptr) {
            stack.pop_back();
            continue;
        }
        f.next = node->next;
        if (node->type != XML_ELEMENT_NODE || node->name == nullptr) continue;
        std::string_view name = core::cc(node->name);
        bool catalogNs = inNamespace(node, core::cc(XML_CATALOGS_NAMESPACE));
        if (catalogNs && name == "group") {
            Group g;
            Frame inner{node->children, f.base, f.prefer, 0};
            if (auto p = preferAttribute(node)) {
                g.hasPrefer = true;
                g.prefer = *p;
                inner.prefer = *p;
            }
            if (auto b = attribute(node, "base", XML_XML_NAMESPACE)) {
                inner.base = absolutize(*b, f.base);
                g.base = std::move(*b);
                g.hasBase = true;
            }
            if (auto id = attribute(node, "id", nullptr)) g.id = std::move(*id);
            file.groups.push_back(std::move(g));
            inner.group = static_cast<std::uint32_t>(file.groups.size());
            stack.push_back(std::move(inner));  // f is not used after this
            continue;
        }
        auto kind = kindFromXmlName(name);
        if (!kind) continue;
        // TR9401 entry kinds are taken from their own namespace and, as
        // some catalogs write them, from the catalog namespace too.
        bool known = catalogNs || (inNamespace(node, kTr9401Namespace) && *kind >= Kind::Doctype);
        if (!known) continue;
        addEntry(file, node, *kind, f);
    }
    file.format = Format::Xml;
    return true;
}

}  // namespace tessel::catalog
