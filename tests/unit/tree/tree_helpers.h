// Shared helpers for the tree tests: a registration-hook counter, a structural tree comparison and
// small builders.
#ifndef TESSEL_TESTS_UNIT_TREE_HELPERS_H
#define TESSEL_TESTS_UNIT_TREE_HELPERS_H

#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <set>
#include <string>
#include <vector>

namespace tessel::test {

inline const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
inline std::string S(const xmlChar *s) {
    return s == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char *>(s));
}
// Takes a library string, frees it, returns its text.
inline std::string take(xmlChar *s) {
    std::string r = S(s);
    if (s != nullptr) xmlFree(s);
    return r;
}

// Counts live registered nodes while in scope and checks the hooks see each
// node exactly once each way.
class HookCounter {
  public:
    HookCounter() {
        live() = 0;
        seen().clear();
        errors() = 0;
        oldReg_ = xmlRegisterNodeDefault(&HookCounter::reg);
        oldDereg_ = xmlDeregisterNodeDefault(&HookCounter::dereg);
    }
    ~HookCounter() {
        xmlRegisterNodeDefault(oldReg_);
        xmlDeregisterNodeDefault(oldDereg_);
    }
    HookCounter(const HookCounter &) = delete;
    HookCounter &operator=(const HookCounter &) = delete;

    static int count() { return live(); }
    static int faults() { return errors(); }

  private:
    static int &live() {
        static int n = 0;
        return n;
    }
    static int &errors() {
        static int n = 0;
        return n;
    }
    static std::set<void *> &seen() {
        static std::set<void *> s;
        return s;
    }
    static void reg(xmlNodePtr node) {
        if (!seen().insert(node).second) ++errors();  // registered twice
        ++live();
    }
    static void dereg(xmlNodePtr node) {
        if (seen().erase(node) != 1) ++errors();  // never registered, or twice freed
        --live();
    }
    xmlRegisterNodeFunc oldReg_;
    xmlDeregisterNodeFunc oldDereg_;
};

// Compares two trees node by node (iteratively); returns "" when they match,
// else a description of the first difference. Entity references in b must
// point at b's own declarations; namespaces must match by prefix and name
// and, in b, be declarations b's tree holds (or b's xml namespace).
std::string compareTrees(const xmlNode *a, const xmlNode *b);
// Compares two documents: properties, subsets (declarations in order) and trees.
std::string compareDocs(const xmlDoc *a, const xmlDoc *b);

// A document with a DTD (elements, attributes, entities, a notation), namespaces,
// entity references, IDs, comments, PIs and CDATA.
xmlDocPtr buildSampleDoc(bool withDict);

}  // namespace tessel::test

#endif
