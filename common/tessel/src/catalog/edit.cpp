// Changing catalogs: adding and removing entries, and turning TR9401
// entries into XML catalog entries.
#include <cstring>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {

// Gives addEntry the file of the first root, in the Loaded state, and makes a root with an empty
// URL when the catalog has none.
CatalogFile &editableFile(idmapper &catal) {
    if (catal.roots.empty()) catal.roots.push_back(String());
    CatalogFile &file = fileFor(catal, catal.roots.front());
    // Loading comes first so that edits join the entries already in the file. If it does not
    // succeed, the file starts out empty and is marked Loaded, so ensureLoaded will not read it
    // again over the edits.
    if (file.state == CatalogFile::State::Unloaded) ensureLoaded(catal, file);
    if (file.state != CatalogFile::State::Loaded) {
        // A file that is not there yet is the one the edits will create.
        file.entries.clear();
        file.groups.clear();
        file.format = catal.type;
        file.state = CatalogFile::State::Loaded;
    }
    return file;
}

// Adds an entry to the first file, or updates the one with the same kind and identifier; returns
// 0, or -1 for an unknown type or a missing argument. The arguments are checked before
// editableFile is called, so a refused call leaves the catalog as it was.
int addEntry(idmapper &catal, const xmlChar *type, const xmlChar *orig, const xmlChar *replace) {
    std::optional<Kind> kind = catal.type == Format::Sgml ? kindFromSgmlKeyword(core::cc(type))
                                                          : kindFromXmlName(core::cc(type));
    if (!kind) {
        debugf(1, "Unknown catalog entry type %s\n", core::cc(type));
        return -1;
    }
    Entry e;
    e.kind = *kind;
    e.prefer = catal.prefer;
    if (singleValued(*kind)) {
        // A one-value entry such as nextCatalog may have its value in either argument; orig wins
        // when both are given.
        const xmlChar *v = orig != nullptr ? orig : replace;
        if (v == nullptr) return -1;
        e.value = String(core::cc(v));
    } else {
        if (orig == nullptr || replace == nullptr) return -1;
        e.name = String(core::cc(orig));
        e.key = entryKey(*kind, e.name);
        e.value = String(core::cc(replace));
    }
    // Lookups answer with resolved, so it has to be set along with value; no base is applied here.
    e.resolved = e.value;
    CatalogFile &file = editableFile(catal);
    for (Entry &old : file.entries) {
        if (old.kind != e.kind) continue;
        // Identifiers are compared by normalised key, so public identifiers that differ only in
        // the amount of white space name the same entry. An update changes the value alone: the
        // old entry keeps its place, its group and its prefer setting.
        bool same = singleValued(*kind) ? old.value == e.value : old.key == e.key;
        if (!same) continue;
        debugf(1, "Updating %s entry %s\n", core::cc(type), e.name.c_str());
        old.value = std::move(e.value);
        old.resolved = std::move(e.resolved);
        return 0;
    }
    debugf(1, "Adding %s entry %s %s\n", core::cc(type), e.name.c_str(), e.value.c_str());
    file.entries.push_back(std::move(e));
    return 0;
}

// Removes matching entries from the root files and returns how many went; catalogs that are merely
// referred to by entries are not searched. The value is normalised both ways up front because the
// kind of each entry decides which form its key is compared with.
int removeEntries(idmapper &catal, const xmlChar *value) {
    std::string_view v = core::cc(value);
    const String pub = normalizePublic(v), sys = normalizeSystem(v);
    int removed = 0;
    for (const String &url : catal.roots) {
        CatalogFile &file = fileFor(catal, url);
        if (!ensureLoaded(catal, file)) continue;
        auto &entries = file.entries;
        for (std::size_t i = 0; i < entries.size();) {
            const Entry &e = entries[i];
            // One-value entries have no name or key, and the tests for empty strings keep those
            // from counting as a match.
            bool match = e.value == v || (!e.name.empty() && e.name == v) ||
                         (!e.key.empty() && e.key == (keyIsPublicId(e.kind) ? pub : sys));
            if (match) {
                debugf(1, "Removing entry %s %s\n", e.name.c_str(), e.value.c_str());
                // The erase moves the next entry into slot i, so i advances only when nothing was
                // removed. It also invalidates e, which is why the log line comes first.
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                ++removed;
            } else {
                ++i;
            }
        }
    }
    return removed;
}

// Roots that cannot be loaded count as empty, and a lone nextCatalog entry is enough to make a
// catalog not empty.
bool isEmpty(idmapper &catal) {
    for (const String &url : catal.roots) {
        CatalogFile &file = fileFor(catal, url);
        if (ensureLoaded(catal, file) && !file.entries.empty()) return false;
    }
    return true;
}

// BASE and OVERRIDE have no XML entries of their own: their effect is
// written into the converted entries (absolute values, a prefer group).
int convertToXml(idmapper &catal) {
    if (catal.type != Format::Sgml) return -1;
    int converted = 0;
    for (const String &url : catal.roots) {
        CatalogFile &file = fileFor(catal, url);
        if (!ensureLoaded(catal, file) || file.format != Format::Sgml) continue;
        Vector<Entry> out;
        Vector<Group> groups;
        for (Entry &e : file.entries) {
            if (e.kind == Kind::Base || e.kind == Kind::Override) continue;
            if (absolutize(e.value, file.url) != e.resolved) e.value = e.resolved;
            // Entries that differ from the catalog's own preference share one group, created at
            // the first of them. Group numbers count from 1, so 1 means groups[0].
            if (e.prefer != catal.prefer) {
                if (groups.empty()) {
                    Group g;
                    g.hasPrefer = true;
                    g.prefer = e.prefer;
                    groups.push_back(std::move(g));
                }
                e.group = 1;
            }
            debugf(1, "Converting %s entry %s\n", sgmlKeyword(e.kind), e.name.c_str());
            out.push_back(std::move(e));
            ++converted;
        }
        file.entries = std::move(out);
        file.groups = std::move(groups);
        file.format = Format::Xml;
    }
    catal.type = Format::Xml;
    return converted;
}

}  // namespace tessel::catalog
