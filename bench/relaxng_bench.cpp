// RELAX NG benchmark: tessel compiling a schema and validating a corpus, beside jing on the
// same files in the same run; prints throughputs and the ratio.
//
//   relaxng_bench SCHEMA DOCUMENT [JING]
//
// JING is the jing command (default "jing"); without it only tessel is measured.
#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void quiet(void *, xmlErrorPtr) {}

// Best of three, so that one disturbed run does not decide.
template <class Fn>
double bestOf3(Fn &&fn) {
    double best = 1e100;
    for (int i = 0; i < 3; ++i) {
        auto t = std::chrono::steady_clock::now();
        if (!fn()) return -1;
        best = std::min(best, seconds(t));
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: relaxng_bench SCHEMA DOCUMENT [JING]\n");
        return 2;
    }
    const char *schemaFile = argv[1], *docFile = argv[2];
    std::string jing = argc > 3 ? argv[3] : "jing";
    double mb = static_cast<double>(std::filesystem::file_size(docFile)) / 1e6;

    xmlRelaxNGPtr schema = nullptr;
    double compile = bestOf3([&] {
        xmlRelaxNGFree(schema);
        xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(schemaFile);
        schema = xmlRelaxNGParse(pc);
        xmlRelaxNGFreeParserCtxt(pc);
        return schema != nullptr;
    });
    if (schema == nullptr) {
        std::fprintf(stderr, "%s does not compile\n", schemaFile);
        return 1;
    }
    xmlDocPtr doc = xmlReadFile(docFile, nullptr, 0);
    if (doc == nullptr) return 1;
    int result = 0;
    double validate = bestOf3([&] {
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        xmlRelaxNGSetValidStructuredErrors(v, quiet, nullptr);
        result = xmlRelaxNGValidateDoc(v, doc);
        xmlRelaxNGFreeValidCtxt(v);
        return true;
    });
    xmlFreeDoc(doc);
    double parseAndValidate = bestOf3([&] {
        xmlDocPtr d = xmlReadFile(docFile, nullptr, 0);
        if (d == nullptr) return false;
        xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
        xmlRelaxNGSetValidStructuredErrors(v, quiet, nullptr);
        xmlRelaxNGValidateDoc(v, d);
        xmlRelaxNGFreeValidCtxt(v);
        xmlFreeDoc(d);
        return true;
    });
    xmlRelaxNGFree(schema);
    std::printf("document %s: %.1f MB, result %d\n", docFile, mb, result);
    std::printf("tessel compile %-40s %8.2f ms\n", schemaFile, compile * 1e3);
    std::printf("tessel validate (tree already built)       %8.1f MB/s\n", mb / validate);
    std::printf("tessel parse + validate                    %8.1f MB/s\n", mb / parseAndValidate);

    std::string cmd = jing + " " + schemaFile + " " + docFile + " > /dev/null 2>&1";
    double jingTime = bestOf3([&] { return std::system(cmd.c_str()) != -1; });
    if (jingTime < 0) return 0;
    std::printf("jing parse + validate                      %8.1f MB/s\n", mb / jingTime);
    std::printf("ratio tessel/jing (parse + validate)       %8.2f\n", jingTime / parseAndValidate);
    return 0;
}
