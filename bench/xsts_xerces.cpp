// The W3C XML Schema 1.0 test cases run through Xerces-C, beside tessel's committed outcomes.
//
//   xsts_xerces [--out LIST] [--tessel EXPECTED] [--only PREFIX] [--why] XSDTESTS_DIR
//
// The cases are chosen as tessel's conformance runner chooses them (XML
// Schema 1.0 only, 1.1-only sets, groups and tests left out, "queried"
// results counted apart) and named the same way, so that the two lists join
// on the case name. Each group's schema is loaded once into Xerces-C's
// grammar cache (several documents through one wrapper that includes or
// imports them, as tessel is given them) and every instance is validated
// against the cached grammar with full checking, namespaces and identity
// constraints on and xsi:schemaLocation hints not followed. A group runs in
// a child process, so that a crash or a hang of the peer costs that group
// only. --out writes the per-case list in the expected-list format; with
// --tessel the cases where one passes and the other fails are listed.
// --why prints Xerces-C's errors (for a few groups chosen with --only).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "xsts_index.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const int kQuiet = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

using xsts::Group;
using xsts::Instance;
using xsts::kXlinkNs;
using xsts::prop;
using xsts::readSuite;

struct Outcome {
    std::string id, category, why;
    bool pass;
};


// The target namespace of a schema document, read with tessel as the runner does.
std::string targetNamespace(const std::string &path) {
    xmlDocPtr d = xmlReadFile(path.c_str(), nullptr, kQuiet);
    std::string tns = d != nullptr && xmlDocGetRootElement(d) != nullptr
                          ? prop(xmlDocGetRootElement(d), "targetNamespace")
                          : "";
    if (d != nullptr) xmlFreeDoc(d);
    return tns;
}

bool gWhy = false;  // print each error

// Counts errors and fatal errors; warnings do not make a document invalid.
class Counter : public xercesc::DefaultHandler {
  public:
    int errors = 0;
    void warning(const xercesc::SAXParseException &) override {}
    void error(const xercesc::SAXParseException &e) override { count(e); }
    void fatalError(const xercesc::SAXParseException &e) override { count(e); }
    void resetErrors() override { errors = 0; }

  private:
    void count(const xercesc::SAXParseException &e) {
        ++errors;
        if (!gWhy) return;
        char *id = xercesc::XMLString::transcode(e.getSystemId());
        char *m = xercesc::XMLString::transcode(e.getMessage());
        std::fprintf(stderr, "%s:%llu: %s\n", id != nullptr ? id : "?",
                     static_cast<unsigned long long>(e.getLineNumber()), m != nullptr ? m : "?");
        xercesc::XMLString::release(&id);
        xercesc::XMLString::release(&m);
    }
};

// Runs one group in this (child) process and writes one character per
// result to fd: the schema ('1' accepted, '0' refused), then per instance
// ('0' valid, '1' invalid, '2' the peer threw).
void runGroup(const Group &g, const std::string &wrapper, int fd) {
    using namespace xercesc;
    std::unique_ptr<SAX2XMLReader> r(XMLReaderFactory::createXMLReader());
    r->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    r->setFeature(XMLUni::fgSAX2CoreValidation, true);
    r->setFeature(XMLUni::fgXercesDynamic, false);
    r->setFeature(XMLUni::fgXercesSchema, true);
    r->setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    r->setFeature(XMLUni::fgXercesIdentityConstraintChecking, true);
    r->setFeature(XMLUni::fgXercesHandleMultipleImports, true);
    r->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    r->setFeature(XMLUni::fgXercesCacheGrammarFromParse, false);
    r->setFeature(XMLUni::fgXercesLoadSchema, false);
    Counter h;
    r->setErrorHandler(&h);
    bool accepted = false;
    try {
        Grammar *gr = nullptr;
        if (wrapper.empty()) {
            gr = r->loadGrammar(g.schemas[0].c_str(), Grammar::SchemaGrammarType, true);
        } else {
            MemBufInputSource src(reinterpret_cast<const XMLByte *>(wrapper.data()), wrapper.size(),
                                  "wrapper.xsd");
            gr = r->loadGrammar(src, Grammar::SchemaGrammarType, true);
        }
        accepted = gr != nullptr && h.errors == 0;
    } catch (...) {
        accepted = false;
    }
    char c = accepted ? '1' : '0';
    if (write(fd, &c, 1) != 1) return;
    if (!accepted) return;  // the instances are not run
    for (const Instance &in : g.instances) {
        h.resetErrors();
        try {
            r->parse(in.path.c_str());
            c = h.errors == 0 ? '0' : '1';
        } catch (...) {
            c = '2';
        }
        if (write(fd, &c, 1) != 1) return;
    }
}

// The group's results, read from a child; missing ones are 'x' (crash or hang).
std::string runChild(const Group &g, const std::string &wrapper) {
    int p[2];
    if (pipe(p) != 0) return "";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        close(p[0]);
        close(p[1]);
        return "";
    }
    if (pid == 0) {
        close(p[0]);
        alarm(60);
        runGroup(g, wrapper, p[1]);
        close(p[1]);
        _exit(0);
    }
    close(p[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) got += WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? 'h' : 'x';
    return got;
}

std::map<std::string, std::string> readList(const std::string &path) {
    std::map<std::string, std::string> m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.rfind(' ');
        if (sp != std::string::npos) m[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return m;
}

}  // namespace

int main(int argc, char **argv) {
    std::string out, tesselList, only, dir;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (std::strcmp(argv[i], "--tessel") == 0 && i + 1 < argc)
            tesselList = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--why") == 0)
            gWhy = true;
        else
            dir = argv[i];
    }
    if (dir.empty()) {
        std::fprintf(stderr,
                     "usage: xsts_xerces [--out LIST] [--tessel EXPECTED] [--only PREFIX] [--why] "
                     "XSDTESTS_DIR\n");
        return 2;
    }
    xmlInitParser();
    std::vector<Group> groups = readSuite(dir);
    if (groups.empty()) {
        std::fprintf(stderr, "xsts_xerces: no test groups under %s\n", dir.c_str());
        return 1;
    }
    xercesc::XMLPlatformUtils::Initialize();
    std::vector<Outcome> outcomes;
    for (const Group &g : groups) {
        if (!only.empty() && g.id.compare(0, only.size(), only) != 0) continue;
        std::string wrapper;
        if (g.schemas.size() > 1) {
            wrapper = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
            for (auto &s : g.schemas) {
                std::string tns = targetNamespace(s);
                if (tns.empty())
                    wrapper += "<xs:include schemaLocation='file://" + s + "'/>";
                else
                    wrapper +=
                        "<xs:import namespace='" + tns + "' schemaLocation='file://" + s + "'/>";
            }
            wrapper += "</xs:schema>";
        }
        std::string res = runChild(g, wrapper);
        char sc = res.empty() ? 'x' : res[0];
        bool accepted = sc == '1';
        const char *fault = sc == 'h' ? "peer hung" : "peer crashed";
        outcomes.push_back(
            {g.id + "/" + g.schemaName, g.schemaQueried ? "queried" : "schema",
             sc == '1' || sc == '0' ? (accepted ? "schema accepted" : "schema refused") : fault,
             (sc == '1' || sc == '0') && accepted == g.schemaValid});
        for (size_t k = 0; k < g.instances.size(); k++) {
            const Instance &in = g.instances[k];
            std::string id = g.id + "/" + in.name;
            const char *cat = in.queried ? "queried" : "instance";
            if (sc == '0') {
                if (g.schemaValid) outcomes.push_back({id, cat, "schema refused", false});
                continue;
            }
            char c = k + 1 < res.size() ? res[k + 1] : (res.back() == 'h' ? 'h' : 'x');
            if (c == '0' || c == '1' || c == '2') {
                bool pass = in.valid ? c == '0' : c == '1';
                outcomes.push_back({id, cat,
                                    c == '0' ? "instance accepted"
                                             : (c == '1' ? "instance refused" : "peer threw"),
                                    pass});
            } else {
                outcomes.push_back({id, cat, c == 'h' ? "peer hung" : "peer crashed", false});
            }
        }
    }
    xercesc::XMLPlatformUtils::Terminate();

    std::map<std::string, std::pair<int, int>> byCat;
    for (auto &o : outcomes) (o.pass ? byCat[o.category].first : byCat[o.category].second)++;
    std::map<std::string, std::string> tessel;
    if (!tesselList.empty()) tessel = readList(tesselList);
    std::map<std::string, std::pair<int, int>> tesselByCat;
    // One passes and the other fails, by category and direction.
    std::map<std::string, std::vector<std::string>> differ;
    for (auto &o : outcomes) {
        if (tessel.empty()) break;
        auto it = tessel.find(o.id);
        if (it == tessel.end()) {
            differ[o.category + ": not in tessel's list"].push_back(o.id);
            continue;
        }
        bool tp = it->second == "pass";
        (tp ? tesselByCat[o.category].first : tesselByCat[o.category].second)++;
        if (tp != o.pass)
            differ[o.category +
                   (tp ? ": tessel passes, Xerces-C fails" : ": Xerces-C passes, tessel fails")]
                .push_back(o.id + "  (Xerces-C: " + o.why + ")");
    }
    auto line = [&](const char *label, const std::map<std::string, std::pair<int, int>> &m,
                    const char *cat) {
        auto it = m.find(cat);
        std::pair<int, int> t = it != m.end() ? it->second : std::pair<int, int>{0, 0};
        std::printf("  %-10s %-10s %6d / %6d\n", label, cat, t.first, t.first + t.second);
    };
    std::printf("%zu groups, %zu cases\n", groups.size(), outcomes.size());
    for (const char *cat : {"schema", "instance", "queried"}) {
        line("Xerces-C", byCat, cat);
        if (!tessel.empty()) line("tessel", tesselByCat, cat);
    }
    auto total = [](const std::map<std::string, std::pair<int, int>> &m) {
        std::pair<int, int> t{0, 0};
        for (const char *cat : {"schema", "instance"})
            if (auto it = m.find(cat); it != m.end())
                t = {t.first + it->second.first, t.second + it->second.second};
        return t;
    };
    auto xt = total(byCat);
    std::printf("  Xerces-C   undisputed %6d / %6d\n", xt.first, xt.first + xt.second);
    if (!tessel.empty()) {
        auto tt = total(tesselByCat);
        std::printf("  tessel     undisputed %6d / %6d\n", tt.first, tt.first + tt.second);
    }
    for (auto &[cls, ids] : differ) {
        std::printf("\n%s: %zu\n", cls.c_str(), ids.size());
        for (auto &id : ids) std::printf("    %s\n", id.c_str());
    }
    if (!out.empty()) {
        std::ofstream f(out);
        f << "# W3C XML Schema 1.0 test cases through Xerces-C (bench/xsts_xerces): result per "
             "case.\n";
        for (auto &o : outcomes) f << o.id << ' ' << (o.pass ? "pass" : "fail") << '\n';
    }
    return 0;
}
