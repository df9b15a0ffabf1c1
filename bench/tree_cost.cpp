// The tree's cost beside its interface floor: for each file, the nodes a
// built tree holds times their struct sizes plus the text bytes (what the
// interface's node structures cost at the least), and the peak and held
// bytes of the build through the library's counting allocator, and the
// growth of the process's peak resident size over the parse (what the
// pages cost, which the counting allocator does not see).
//
//   tree_cost FILE        (one file per process: the peak is the process's)
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Floor {
    long elements = 0, attributes = 0, texts = 0, others = 0, namespaces = 0;
    long textBytes = 0;
    double bytes() const {
        return static_cast<double>(elements + texts + others) * sizeof(xmlNode) +
               static_cast<double>(attributes) * sizeof(xmlAttr) +
               static_cast<double>(namespaces) * sizeof(xmlNs) + static_cast<double>(textBytes);
    }
};

void count(xmlNodePtr root, Floor &f) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        switch (n->type) {
            case XML_ELEMENT_NODE:
                ++f.elements;
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    ++f.attributes;
                    for (xmlNodePtr t = a->children; t; t = t->next) {
                        ++f.texts;
                        if (t->content)
                            f.textBytes += static_cast<long>(
                                std::strlen(reinterpret_cast<char *>(t->content)) + 1);
                    }
                }
                for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) ++f.namespaces;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
                ++f.texts;
                if (n->content)
                    f.textBytes +=
                        static_cast<long>(std::strlen(reinterpret_cast<char *>(n->content)) + 1);
                break;
            default:
                ++f.others;
                break;
        }
        // A reference's children are its entity's, shared by every reference.
        if (n->type == XML_ENTITY_REF_NODE) continue;
        for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
    }
}

// Resident bytes now, from /proc (0 where it is missing).
double residentNow() {
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * 4096.0;
}

double peakResident() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tree_cost FILE\n");
        return 2;
    }
    xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
    xmlInitParser();
    std::printf("%-22s %9s %12s %12s %12s %9s %9s\n", "file", "input MB", "floor/input",
                "peak/input", "held/input", "peak/floor", "RSS/floor");
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        double resident = residentNow();
        long base = xmlMemUsed();
        xmlDocPtr doc =
            xmlReadMemory(data.data(), static_cast<int>(data.size()), "cost.xml", nullptr, 0);
        long peak = xmlMemMaxUsed() - base, held = xmlMemUsed() - base;
        double rss = peakResident() - resident;
        if (doc == nullptr) {
            std::printf("%-22s (not well formed)\n", argv[i]);
            continue;
        }
        Floor f;
        count(xmlDocGetRootElement(doc), f);
        double size = static_cast<double>(data.size());
        std::printf("%-22s %9.1f %11.2fx %11.2fx %11.2fx %8.2fx %8.2fx\n", argv[i],
                    size / 1048576.0, f.bytes() / size, peak / size, held / size, peak / f.bytes(),
                    rss / f.bytes());
        xmlFreeDoc(doc);
    }
    return 0;
}
