// Allocation fault injection over building, copying and reading trees: every refusal fails cleanly.
#include <gtest/gtest.h>

#include <tessel/dict.h>
#include <tessel/error.h>

#include "fault.h"
#include "tree_helpers.h"

namespace tessel::test {
namespace {

// Swallows library error messages, since the sweep provokes failures on purpose and their reports
// would flood the test output.
void quiet(void *, const char *, ...) {}

class TreeFaults : public ::testing::TestWithParam<FaultCase> {
  protected:
    // The handler is global to the library, so TearDown has to take quiet out again before other
    // tests run.
    void SetUp() override { xmlSetGenericErrorFunc(nullptr, quiet); }
    void TearDown() override { xmlSetGenericErrorFunc(nullptr, nullptr); }
};

TEST_P(TreeFaults, FailsCleanly) {
    sweepAllocationFaults(GetParam());
}

// Each case returns true only when all its work succeeded, and releases what it made on both
// outcomes. Results are freed without null checks, so the cases lean on the free functions
// accepting null.
const FaultCase kCases[] = {
    {"build sample document",
     [] {
         xmlDocPtr doc = buildSampleDoc(true);
         bool ok = doc != nullptr;
         xmlFreeDoc(doc);
         return ok;
     }},
    {"copy document",
     [] {
         // Built without faults counted against the copy: build, then sweep the copy.
         xmlDocPtr doc = buildSampleDoc(false);
         if (doc == nullptr) return false;
         // The comparison runs only on a non-null copy, so a copy that comes back with something
         // missing also counts as a failure.
         xmlDocPtr copy = xmlCopyDoc(doc, 1);
         bool ok = copy != nullptr && compareDocs(doc, copy).empty();
         xmlFreeDoc(copy);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"copy node and DTD",
     [] {
         xmlDocPtr doc = buildSampleDoc(true);
         if (doc == nullptr) return false;
         xmlNodePtr n = xmlDocCopyNode(xmlDocGetRootElement(doc), doc, 1);
         xmlDtdPtr d = xmlCopyDtd(doc->intSubset);
         bool ok = n != nullptr && d != nullptr;
         // The copies hang in no tree, so freeing doc would not release them. They go first
         // because doc was built with a dictionary that their names may live in.
         xmlFreeNode(n);
         xmlFreeDtd(d);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"split and join values",
     [] {
         xmlDocPtr doc = buildSampleDoc(false);
         if (doc == nullptr) return false;
         xmlNodePtr list = xmlStringGetNodeList(doc, X("a &ver; b &#65; &ext; &lt;"));
         xmlChar *s = xmlNodeListGetString(doc, list, 1);
         xmlChar *r = xmlNodeListGetRawString(doc, list, 0);
         bool ok = list != nullptr && s != nullptr && r != nullptr;
         xmlFree(s);
         xmlFree(r);
         // The list was never linked into doc, so it needs its own free while doc is still there.
         xmlFreeNodeList(list);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"paths, content and namespaces",
     [] {
         xmlDocPtr doc = buildSampleDoc(true);
         if (doc == nullptr) return false;
         xmlNodePtr root = xmlDocGetRootElement(doc);
         // Title is the first child of root, para the second, and span the first child of para. No
         // link is checked, because buildSampleDoc returns either the whole tree or null.
         xmlNodePtr span = root->children->next->children;
         xmlChar *path = xmlGetNodePath(span);
         xmlChar *content = xmlNodeGetContent(root);
         xmlChar *lang = xmlNodeGetLang(span);
         xmlNsPtr *list = xmlGetNsList(doc, span);
         int rec = xmlReconciliateNs(doc, root);
         bool ok = path != nullptr && content != nullptr && lang != nullptr && list != nullptr &&
                   rec >= 0;
         xmlFree(path);
         xmlFree(content);
         xmlFree(lang);
         // Only the array belongs to the caller; the namespaces it points at stay with the tree.
         xmlFree(list);
         xmlFreeDoc(doc);
         return ok;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TreeFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             std::string n = info.param.name;
                             // Test names may hold only letters, digits and underscores, so "copy
                             // node and DTD" becomes copy_node_and_DTD. Names must still differ
                             // after this replacement.
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace tessel::test
