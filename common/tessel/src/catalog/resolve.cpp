// Lookups through a catalog: external identifiers and URI references,
// file by file in the order XML Catalogs 1.1 gives (exact entries, then
// rewrites, suffixes, delegation, then the next catalogs).
#include <algorithm>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

// Delegation starts a new list; a chain of catalogs delegating to each
// other would otherwise never end.
constexpr int kMaxDelegations = 32;

// What is being looked up. Either uri is set alone, or pub, sys or both are; lookInFile tests uri
// first. An absent identifier differs from an empty one, and delegation may clear pub or sys on
// the way.
struct Query {
    std::optional<String> pub;  // normalised public identifier
    std::optional<String> sys;  // normalised system identifier
    std::optional<String> uri;  // normalised URI reference (URI lookups)
};

bool startsWith(std::string_view s, std::string_view p) noexcept {
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}
bool endsWith(std::string_view s, std::string_view p) noexcept {
    // The size test must come first, as the unsigned subtraction would otherwise wrap round for a
    // suffix longer than s.
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

bool contains(const Vector<String> &v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The longest entry of kind whose key is a prefix (or suffix) of id.
const Entry *longest(const CatalogFile &file, Kind kind, std::string_view id, bool suffix) {
    const Entry *best = nullptr;
    for (const Entry &e : file.entries) {
        if (e.kind != kind) continue;
        bool match = suffix ? endsWith(id, e.key) : startsWith(id, e.key);
        // The strict comparison lets the first entry in document order win among keys of equal
        // length.
        if (match && (best == nullptr || e.key.size() > best->key.size())) best = &e;
    }
    return best;
}

// The catalogs of the matching delegate entries, longest match first.
Vector<String> delegates(const CatalogFile &file, Kind kind, std::string_view id,
                         bool publicWithSystem) {
    Vector<const Entry *> found;
    for (const Entry &e : file.entries) {
        if (e.kind != kind || !startsWith(id, e.key)) continue;
        // With a system identifier also given, public delegation counts only for entries under
        // prefer public.
        if (publicWithSystem && e.prefer != Prefer::Public) continue;
        found.push_back(&e);
    }
    // Longer prefixes come first, so for -//A//DTD X a key of -//A//DTD goes ahead of -//A. The
    // stable sort keeps document order between keys of equal length.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry *a, const Entry *b) { return a->key.size() > b->key.size(); });
    Vector<String> list;
    // A catalog named by several entries is listed once, at the place of its longest match.
    for (const Entry *e : found)
        if (!contains(list, e->resolved)) list.push_back(e->resolved);
    return list;
}

// Tells run how to go on: Found means answer is set, Delegated that newList replaces the search
// list, and Next that the file had no match and its next catalogs follow.
enum class Step { Found, Delegated, Next };

// Tries one file in a fixed order. A URI query uses only the URI entries; otherwise the system
// entries, delegation included, are all tried before the public ones. The query is changed when
// the search is delegated.
Step lookInFile(const CatalogFile &file, Query &q, String &answer, Vector<String> &newList) {
    if (q.uri) {
        const std::string_view u = *q.uri;
        for (const Entry &e : file.entries) {
            if (e.kind == Kind::Uri && e.key == u) {
                answer = e.resolved;
                return Step::Found;
            }
        }
        if (const Entry *e = longest(file, Kind::RewriteUri, u, false)) {
            answer = e->resolved;
            answer.append(u.substr(e->key.size()));
            return Step::Found;
        }
        if (const Entry *e = longest(file, Kind::UriSuffix, u, true)) {
            answer = e->resolved;
            return Step::Found;
        }
        newList = delegates(file, Kind::DelegateUri, u, false);
        return newList.empty() ? Step::Next : Step::Delegated;
    }
    if (q.sys) {
        const std::string_view s = *q.sys;
        for (const Entry &e : file.entries) {
            if (e.kind == Kind::System && e.key == s) {
                answer = e.resolved;
                return Step::Found;
            }
        }
        if (const Entry *e = longest(file, Kind::RewriteSystem, s, false)) {
            answer = e->resolved;
            answer.append(s.substr(e->key.size()));
            return Step::Found;
        }
        if (const Entry *e = longest(file, Kind::SystemSuffix, s, true)) {
            answer = e->resolved;
            return Step::Found;
        }
        newList = delegates(file, Kind::DelegateSystem, s, false);
        if (!newList.empty()) {
            // The delegated catalogs are searched by system identifier alone, so a public entry in
            // them cannot answer.
            q.pub.reset();
            return Step::Delegated;
        }
    }
    if (q.pub) {
        const std::string_view p = *q.pub;
        // A system identifier that found nothing above still matters here: it rules out public
        // entries that are not under prefer public.
        const bool withSystem = q.sys.has_value();
        for (const Entry &e : file.entries) {
            if (e.kind == Kind::Public && e.key == p &&
                (!withSystem || e.prefer == Prefer::Public)) {
                answer = e.resolved;
                return Step::Found;
            }
        }
        newList = delegates(file, Kind::DelegatePublic, p, withSystem);
        if (!newList.empty()) {
            // From here the search is by public identifier alone, which also means the prefer
            // setting no longer holds entries back in the delegated catalogs.
            q.sys.reset();
            return Step::Delegated;
        }
    }
    return Step::Next;
}

// Walks a working list of catalog URLs, loading files as it reaches them. The list is a copy of
// the roots because it grows and is replaced on the way, and the query is taken by value because
// lookInFile may clear parts of it.
std::optional<String> run(idmapper &catal, Query q) {
    Vector<String> list = catal.roots;
    Vector<String> visited;
    int delegations = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        // Copied out because inserting into list or replacing it below would invalidate a
        // reference.
        String url = list[i++];
        // Keeps catalogs that name each other as next catalogs from being searched for ever.
        if (contains(visited, url)) {
            debugf(2, "Catalog %s already searched\n", url.c_str());
            continue;
        }
        visited.push_back(url);
        CatalogFile &file = fileFor(catal, url);
        // A catalog that cannot be loaded is skipped and the search goes on with the rest of the
        // list.
        if (!ensureLoaded(catal, file)) continue;
        debugf(2, "Searching catalog %s\n", url.c_str());
        String answer;
        Vector<String> newList;
        switch (lookInFile(file, q, answer, newList)) {
            case Step::Found:
                return answer;
            case Step::Delegated:
                // The visited list is cleared at each delegation and cannot stop a circle of
                // delegations, so this count does: the 33rd ends the lookup without an answer.
                if (++delegations > kMaxDelegations) {
                    debugf(1, "Too many delegations, giving up\n");
                    return std::nullopt;
                }
                debugf(1, "Delegating from catalog %s\n", url.c_str());
                // Only the delegated catalogs are searched from here on.
                list = std::move(newList);
                visited.clear();
                i = 0;
                // Goes on with the outer loop, so the next catalogs of the delegating file are not
                // added.
                continue;
            case Step::Next:
                break;
        }
        // Next catalogs go right after the current file, in document order.
        std::size_t at = i;
        for (const Entry &e : file.entries) {
            if (e.kind != Kind::NextCatalog) continue;
            // Advancing the position keeps document order: with list a, b and next catalogs x, y
            // in a, the list becomes a, x, y, b.
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at++), e.resolved);
        }
    }
    return std::nullopt;
}

}  // namespace

// Normalises both identifiers into a query and runs it. A public identifier may itself be written
// as a urn:publicid: URN and is unwrapped first.
std::optional<String> resolveExternal(idmapper &catal, const xmlChar *pubID, const xmlChar *sysID) {
    Query q;
    if (pubID != nullptr) {
        String u;
        q.pub = unwrapUrn(core::cc(pubID), u) ? u : normalizePublic(core::cc(pubID));
    }
    if (sysID != nullptr) {
        String u;
        if (unwrapUrn(core::cc(sysID), u)) {
            // A system identifier that is a public identifier in disguise:
            // taken as the public identifier when none was given; one that
            // disagrees with the given public identifier is dropped.
            if (!q.pub) {
                q.pub = std::move(u);
            } else if (*q.pub != u) {
                debugf(1, "System identifier %s does not match public identifier %s\n",
                       core::cc(sysID), q.pub->c_str());
            }
        } else {
            q.sys = normalizeSystem(core::cc(sysID));
        }
    }
    debugf(1, "Resolve: pubID %s sysID %s\n", pubID ? core::cc(pubID) : "(null)",
           sysID ? core::cc(sysID) : "(null)");
    // Only a call with two null arguments ends here, since a system identifier in URN form either
    // fills pub or finds it already set.
    if (!q.pub && !q.sys) return std::nullopt;
    auto r = run(catal, std::move(q));
    if (r) debugf(1, "Resolved to %s\n", r->c_str());
    return r;
}

std::optional<String> resolveUri(idmapper &catal, const xmlChar *uri) {
    String u;
    // A urn:publicid: reference is looked up as a public identifier, so the URI entries are not
    // consulted for it.
    if (unwrapUrn(core::cc(uri), u)) return resolveExternal(catal, core::xc(u.c_str()), nullptr);
    Query q;
    q.uri = normalizeSystem(core::cc(uri));
    debugf(1, "Resolve URI %s\n", core::cc(uri));
    auto r = run(catal, std::move(q));
    if (r) debugf(1, "Resolved to %s\n", r->c_str());
    return r;
}

}  // namespace tessel::catalog
