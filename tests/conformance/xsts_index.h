// The W3C XML Schema test suite's index read into groups of schema and
// instance tests: the XML Schema 1.0 cases only (1.1-only sets, groups and
// tests left out), with the "queried" ones marked. Shared by the conformance
// runner and the peer comparison in bench/, so both pick the same cases.
#ifndef TESSEL_TESTS_XSTS_INDEX_H
#define TESSEL_TESTS_XSTS_INDEX_H

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace xsts {

namespace fs = std::filesystem;

// Walks suite.xml and each test set it points to, and returns the applicable groups as plain
// structs with no pointers into the XML. readSuite filters by version at set, group and test
// level, asks expected10 for each test's verdict and resolves document links to paths. prop and
// isTs carry the tree access beneath it: attribute text as a string, and an element match by
// namespace and local name. Because everything kept is a copy, each set's document can be freed
// before the next is loaded.
inline const char *const kTsNs = "http://www.w3.org/XML/2004/xml-schema-test-suite/";
// Links to sets and documents are xlink:href attributes, so prop needs this namespace to find
// them.
inline const char *const kXlinkNs = "http://www.w3.org/1999/xlink";

// One per instanceDocument; documents of the same instanceTest share its name and expectation.
// valid is what the suite expects, not a result.
struct Instance {
    std::string name, path;
    bool valid = false;
    bool queried = false;
};

// schemaValid is the suite's expectation and has meaning only once hasSchemaTest is true;
// readSuite returns no group where that flag is false.
struct Group {
    std::string id;  // set/group
    std::string suite;
    std::vector<std::string> schemas;
    bool hasSchemaTest = false;
    bool schemaValid = false;
    bool schemaQueried = false;
    std::string schemaName;
    std::vector<Instance> instances;
};

// A missing attribute and an empty one both give "". The library's string is copied and released
// here, so callers have nothing to free.
inline std::string prop(xmlNodePtr n, const char *name, const char *ns = nullptr) {
    xmlChar *v = ns != nullptr ? xmlGetNsProp(n, reinterpret_cast<const xmlChar *>(name),
                                              reinterpret_cast<const xmlChar *>(ns))
                               : xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    std::string s = v != nullptr ? reinterpret_cast<char *>(v) : "";
    if (v != nullptr) xmlFree(v);
    return s;
}

inline bool isTs(xmlNodePtr n, const char *local) {
    // Type and ns are tested first because child lists also hold text and comments, and an element
    // may have no namespace.
    return n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char *>(n->ns->href), kTsNs) == 0 &&
           std::strcmp(reinterpret_cast<const char *>(n->name), local) == 0;
}

// Whether a version list admits XML Schema 1.0 (an absent list does).
inline bool admits10(const std::string &versions) {
    if (versions.empty()) return true;
    std::istringstream in(versions);
    std::string tok;
    // "1.1" gives false, "1.0 1.1" gives true since has10 wins, and a list of unrecognised tokens
    // alone is admitted.
    bool has10 = false, only11 = false;
    while (in >> tok) {
        if (tok == "1.0") has10 = true;
        if (tok == "1.1" || tok.find("CTA") != std::string::npos || tok == "Unicode_6.0.0" ||
            tok == "XML_1.1")
            only11 = true;
    }
    return has10 || !only11;
}

// The 1.0 expectation of a test: "valid", "invalid", or "" when none applies.
inline std::string expected10(xmlNodePtr test, bool &queried) {
    // An entry naming 1.0 beats the rest in any order: "invalid" for 1.1 and "valid" for 1.0 give
    // "valid". Failing that, the entry with no version counts. One with other tokens that admits10
    // accepts fills generic only while nothing else has been found.
    std::string generic, specific;
    queried = false;
    for (xmlNodePtr c = test->children; c != nullptr; c = c->next) {
        if (isTs(c, "expected")) {
            std::string v = prop(c, "version");
            std::string validity = prop(c, "validity");
            if (v.empty())
                generic = validity;
            else if (admits10(v) && v.find("1.0") != std::string::npos)
                specific = validity;
            else if (admits10(v) && specific.empty() && generic.empty())
                generic = validity;
        } else if (isTs(c, "current")) {
            queried = prop(c, "status") == "queried";
        }
    }
    std::string r = !specific.empty() ? specific : generic;
    // Any other validity word, or a test with 1.1 entries only, ends as "", which readSuite takes
    // as a reason to leave the test out.
    return r == "valid" || r == "invalid" ? r : "";
}

inline std::vector<Group> readSuite(const fs::path &root) {
    std::vector<Group> groups;
    xmlDocPtr suite = xmlReadFile((root / "suite.xml").string().c_str(), nullptr, XML_PARSE_NONET);
    if (suite == nullptr) return groups;
    for (xmlNodePtr ref = xmlDocGetRootElement(suite)->children; ref != nullptr; ref = ref->next) {
        if (!isTs(ref, "testSetRef")) continue;
        fs::path setPath = root / prop(ref, "href", kXlinkNs);
        xmlDocPtr set = xmlReadFile(setPath.string().c_str(), nullptr, XML_PARSE_NONET);
        if (set == nullptr) continue;  // the NIST datatype set is not in the copy
        xmlNodePtr top = xmlDocGetRootElement(set);
        std::string setName = prop(top, "name");
        // The suite's notes call the IBM, Saxonica and Oracle contributions
        // XSD 1.1 tests: without a version of their own they are 1.1 only.
        std::string contributor = setPath.parent_path().filename().string();
        bool default11 = contributor == "ibmMeta" || contributor == "saxonMeta" || contributor == "oracleMeta";
        // A missing version falls back on the contributor: "" is refused under saxonMeta and
        // admitted under a folder not named above.
        auto admits = [&](const std::string &v) { return v.empty() ? !default11 : admits10(v); };
        std::string setVersion = prop(top, "version");
        // A refused set is skipped whole, whatever versions its groups carry. Inside an admitted
        // set the nearest version wins: the test's, then the group's, then the set's.
        if (admits(setVersion)) {
            for (xmlNodePtr g = top->children; g != nullptr; g = g->next) {
                if (!isTs(g, "testGroup")) continue;
                std::string gv = prop(g, "version");
                if (gv.empty()) gv = setVersion;
                if (!admits(gv)) continue;
                Group grp;
                grp.id = setName + "/" + prop(g, "name");
                grp.suite = setPath.parent_path().filename().string();
                for (xmlNodePtr t = g->children; t != nullptr; t = t->next) {
                    if (!(isTs(t, "schemaTest") || isTs(t, "instanceTest"))) continue;
                    std::string tv = prop(t, "version");
                    if (!admits(tv.empty() ? gv : tv)) continue;
                    bool queried = false;
                    std::string exp = expected10(t, queried);
                    if (isTs(t, "schemaTest")) {
                        // weakly_canonical folds out ".." steps and accepts a path that does not
                        // exist, so a missing file shows up when it is opened, not here.
                        for (xmlNodePtr d = t->children; d != nullptr; d = d->next)
                            if (isTs(d, "schemaDocument"))
                                grp.schemas.push_back(
                                    fs::weakly_canonical(setPath.parent_path() / prop(d, "href", kXlinkNs)).string());
                        // Without a 1.0 verdict on the schema there is nothing to judge instances
                        // by. The break ends the walk over the group's tests before this one can
                        // set hasSchemaTest, the flag that decides below whether the group is
                        // kept.
                        if (exp.empty()) {
                            grp.schemas.clear();
                            break;
                        }
                        grp.hasSchemaTest = true;
                        grp.schemaValid = exp == "valid";
                        grp.schemaQueried = queried;
                        grp.schemaName = prop(t, "name");
                    } else {
                        if (exp.empty()) continue;
                        for (xmlNodePtr d = t->children; d != nullptr; d = d->next)
                            if (isTs(d, "instanceDocument")) {
                                Instance in;
                                in.name = prop(t, "name");
                                in.path = fs::weakly_canonical(setPath.parent_path() / prop(d, "href", kXlinkNs)).string();
                                in.valid = exp == "valid";
                                in.queried = queried;
                                grp.instances.push_back(in);
                            }
                    }
                }
                if (grp.hasSchemaTest) groups.push_back(std::move(grp));
            }
        }
        xmlFreeDoc(set);
    }
    xmlFreeDoc(suite);
    return groups;
}

}  // namespace xsts

#endif
