// The W3C XML conformance suite as seen by the runners: the case index, judging, canonical output.
#ifndef TESSEL_TEST_CONFORMANCE_XMLTS_H
#define TESSEL_TEST_CONFORMANCE_XMLTS_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tessel/error.h>
#include <tessel/tree.h>

namespace xmlts {

struct Case {
    std::string id;
    std::string type;        // valid, invalid, not-wf, error
    std::string entities;    // none, parameter, general, both
    std::string version;     // "1.0", "1.1" or empty
    std::string edition;     // space-separated editions, empty for all
    std::string namespaces;  // "no" when the case is meant for a processor without namespaces
    std::string recommendation;
    std::string suite;  // the index file the case comes from, relative to the suite root
    std::filesystem::path file;
    std::filesystem::path output;  // expected canonical form, empty when none
};

// Reads xmlconf.xml and the index files it includes. Throws std::runtime_error
// when the index cannot be read. Case ids are made unique by a "#n" suffix.
std::vector<Case> loadIndex(const std::filesystem::path &suiteRoot);

// True when the case applies to XML 1.0 fifth edition (or has no edition list).
bool appliesToFifthEdition(const Case &c);
// The valid cases that apply to the fifth edition, in index order.
std::vector<const Case *> validFifthEditionCases(const std::vector<Case> &cases);

// The parse options for a case: external entities are read when it asks.
int optionsFor(const Case &c);

// One diagnostic as seen by a structured handler.
struct Diagnostic {
    int domain;
    int code;
    int level;
    int line;
    std::string message;
};

// Collects every diagnostic raised while it is installed (structured handler
// plus a silent generic channel).
class DiagnosticCollector {
  public:
    DiagnosticCollector();
    ~DiagnosticCollector();
    DiagnosticCollector(const DiagnosticCollector &) = delete;
    DiagnosticCollector &operator=(const DiagnosticCollector &) = delete;
    std::vector<Diagnostic> diagnostics;
    static void receive(void *userData, xmlErrorPtr error);
};

// Whether the diagnostics refuse the document: a fatal error, or (unless the
// case is meant for a processor without namespaces) a namespace error.
bool refuses(const std::vector<Diagnostic> &diags, bool namespaceAware);

// James Clark's canonical form of a parsed document (second form: with the
// notation declarations); XML 1.1 documents get the 1.1 variant.
std::string canonicalForm(xmlDocPtr doc);

// Expected results: case id -> "pass" / "fail".
std::map<std::string, std::string> readExpected(const std::filesystem::path &path);
void writeExpected(const std::filesystem::path &path,
                   const std::vector<std::pair<std::string, std::string>> &results);
bool updateRequested();

}  // namespace xmlts

#endif
