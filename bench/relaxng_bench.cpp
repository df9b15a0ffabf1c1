// RELAX NG benchmark: tessel compiling a schema and validating a corpus, beside jing on the
// same files in the same run; prints throughputs and the ratio.
//
//   relaxng_bench SCHEMA DOCUMENT [JING]
//   relaxng_bench --stream SCHEMA DOCUMENT
//
// JING is the jing command (default "jing"). --stream validates from parser
// events alone (one transient node per open element, as a streaming reader
// holds them), once, and prints the throughput and the peak resident size.
#include <tessel/dict.h>
#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// Validation from SAX events: each start tag becomes a node of its own with
// its namespace and attributes, pushed to the validator and freed at its end
// tag, so memory follows the depth of the document, not its length.
struct EventState {
    xmlDocPtr doc;
    xmlRelaxNGValidCtxtPtr v;
    std::vector<xmlNodePtr> open;
    std::string value;
};

void onStart(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI, int,
             const xmlChar **, int nbAttributes, int, const xmlChar **attributes) {
    auto *st = static_cast<EventState *>(ctx);
    xmlNodePtr n = xmlNewDocNode(st->doc, nullptr, localname, nullptr);
    if (URI != nullptr) xmlSetNs(n, xmlNewNs(n, URI, prefix));
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar **a = attributes + 5 * i;
        st->value.assign(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
        xmlNsPtr ns = a[2] != nullptr ? xmlNewNs(n, a[2], a[1]) : nullptr;
        xmlNewNsProp(n, ns, a[0], reinterpret_cast<const xmlChar *>(st->value.c_str()));
    }
    xmlRelaxNGValidatePushElement(st->v, st->doc, n);
    st->open.push_back(n);
}

void onEnd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    auto *st = static_cast<EventState *>(ctx);
    xmlNodePtr n = st->open.back();
    st->open.pop_back();
    xmlRelaxNGValidatePopElement(st->v, st->doc, n);
    xmlFreeNode(n);
}

void onText(void *ctx, const xmlChar *ch, int len) {
    auto *st = static_cast<EventState *>(ctx);
    xmlRelaxNGValidatePushCData(st->v, ch, len);
}

int streamOnly(const char *schemaFile, const char *docFile) {
    xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(schemaFile);
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pc);
    xmlRelaxNGFreeParserCtxt(pc);
    if (schema == nullptr) return 1;
    EventState st{xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")), nullptr, {}, {}};
    st.doc->dict = xmlDictCreate();
    st.v = xmlRelaxNGNewValidCtxt(schema);
    xmlRelaxNGSetValidStructuredErrors(st.v, quiet, nullptr);
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    auto t = std::chrono::steady_clock::now();
    xmlSAXUserParseFile(&sax, &st, docFile);
    int result = xmlRelaxNGValidateStreamEnd(st.v);
    double took = seconds(t);
    double mb = static_cast<double>(std::filesystem::file_size(docFile)) / 1e6;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("document %s: %.1f MB, result %d\n", docFile, mb, result);
    std::printf("tessel SAX events + validate (no tree)     %8.1f MB/s, peak RSS %.1f MiB\n",
                mb / took, static_cast<double>(ru.ru_maxrss) / 1024.0);
    xmlRelaxNGFreeValidCtxt(st.v);
    xmlFreeDoc(st.doc);
    xmlRelaxNGFree(schema);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--stream") return streamOnly(argv[2], argv[3]);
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
