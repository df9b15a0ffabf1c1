// A C++ program using the installed tessel through its CMake package: parse
// a file, list its element names in document order, and say whether it is
// valid against its DTD.
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include <iostream>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " file.xml\n";
        return 2;
    }
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadFile(argv[1], nullptr, XML_PARSE_DTDLOAD), &xmlFreeDoc);
    if (!doc) return 1;
    // An explicit stack: documents can be deeper than the call stack.
    std::vector<xmlNodePtr> todo{xmlDocGetRootElement(doc.get())};
    while (!todo.empty()) {
        xmlNodePtr n = todo.back();
        todo.pop_back();
        if (n == nullptr) continue;
        if (n->type == XML_ELEMENT_NODE) std::cout << reinterpret_cast<const char *>(n->name) << '\n';
        todo.push_back(n->next);
        todo.push_back(n->children);
    }
    xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
    bool valid = vctxt != nullptr && xmlValidateDocument(vctxt, doc.get());
    xmlFreeValidCtxt(vctxt);
    std::cout << (valid ? "valid\n" : "invalid\n");
    return valid ? 0 : 3;
}
