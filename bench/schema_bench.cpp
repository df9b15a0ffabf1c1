// XML Schema validation throughput: tessel's stream and tree validation beside Xerces-C (its SAXCount
// sample, validating with the schema named by xsi:noNamespaceSchemaLocation) on the same file.
//
//   schema_bench SCHEMA.xsd INSTANCE.xml [xerces-command]
//
// The instance should name the schema with xsi:noNamespaceSchemaLocation so
// that Xerces-C finds it; tessel is given the schema and ignores that hint.
#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: schema_bench SCHEMA.xsd INSTANCE.xml [xerces-command]\n");
        return 2;
    }
    const char *xsd = argv[1];
    const char *xml = argv[2];
    std::string xerces = argc > 3 ? argv[3] : "SAXCount -v=always -n -s -f";
    double mb = static_cast<double>(std::filesystem::file_size(xml)) / (1024.0 * 1024.0);

    auto t0 = std::chrono::steady_clock::now();
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(xsd);
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    double compile = seconds(t0);
    if (schema == nullptr) return 1;

    t0 = std::chrono::steady_clock::now();
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    int r = xmlSchemaValidateStream(
        v, xmlParserInputBufferCreateFilename(xml, XML_CHAR_ENCODING_NONE), XML_CHAR_ENCODING_NONE,
        nullptr, nullptr);
    double stream = seconds(t0);
    xmlSchemaFreeValidCtxt(v);

    // SCHEMA_BENCH_STREAM_ONLY=1 stops here, for profiling the stream path alone.
    if (std::getenv("SCHEMA_BENCH_STREAM_ONLY") != nullptr) {
        std::printf("tessel stream validation: %.2f s, %.1f MB/s (result %d)\n", stream, mb / stream, r);
        xmlSchemaFree(schema);
        return 0;
    }
    t0 = std::chrono::steady_clock::now();
    xmlDocPtr doc = xmlReadFile(xml, nullptr, 0);
    double parse = seconds(t0);
    v = xmlSchemaNewValidCtxt(schema);
    auto t1 = std::chrono::steady_clock::now();
    int rt = doc != nullptr ? xmlSchemaValidateDoc(v, doc) : -1;
    double treeOnly = seconds(t1);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlSchemaFree(schema);

    t0 = std::chrono::steady_clock::now();
    std::string cmd = xerces + " " + xml + " > /dev/null";
    int xr = std::system(cmd.c_str());
    double peer = seconds(t0);

    std::printf("input %.1f MB; schema compiled in %.2f ms\n", mb, compile * 1000);
    std::printf("tessel stream validation: %.2f s, %.1f MB/s (result %d)\n", stream, mb / stream, r);
    std::printf("tessel tree: parse %.2f s + validate %.2f s, validation alone %.1f MB/s (result %d)\n",
                parse, treeOnly, mb / treeOnly, rt);
    std::printf("Xerces-C (%s): %.2f s, %.1f MB/s (status %d)\n", xerces.c_str(), peer, mb / peer, xr);
    std::printf("ratio stream/Xerces-C: %.2fx\n", peer / stream);
    return 0;
}
