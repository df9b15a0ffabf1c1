// Schematron over large documents: a schema of twenty checks compiled once and
// run over each file given, with the parse timed apart. Throughput that stays
// flat from the 1 MB to the 100 MB file shows the run is linear in the document.
//   schematron_bench records-1mb.xml records-10mb.xml records-100mb.xml
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/schematron.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Twenty checks over the records shape of corpus_gen.
const char kSchema[] = R"sch(<schema xmlns="http://purl.oclc.org/dsdl/schematron">
  <pattern id="records">
    <rule context="records">
      <assert test="record">no record</assert>
      <report test="@version">unexpected version</report>
    </rule>
    <rule context="record">
      <assert test="starts-with(@id, 'r')">id <value-of select="@id"/> does not start with r</assert>
      <assert test="@status = 'active' or @status = 'inactive'">bad status</assert>
      <assert test="count(*) = 4">not four fields</assert>
      <assert test="name and email and age and note">a field is missing</assert>
      <report test="@status = 'deleted'">deleted record</report>
      <assert test="string-length(@id) &lt; 12">id too long</assert>
    </rule>
    <rule context="name">
      <assert test="normalize-space(.) != ''">empty name</assert>
      <assert test="not(*)">markup in a name</assert>
    </rule>
    <rule context="email">
      <assert test="contains(., '@')">no @ in <value-of select="."/></assert>
      <assert test="substring-after(., '@') = 'example.org'">foreign address</assert>
      <report test="contains(., ' ')">space in an address</report>
    </rule>
    <rule context="age">
      <assert test="number(.) = number(.)">age is not a number</assert>
      <assert test=". &gt;= 18">too young</assert>
      <assert test=". &lt; 120">too old</assert>
      <report test="contains(., '.')">fractional age</report>
    </rule>
    <rule context="note">
      <assert test="string-length(.) &gt; 0">empty note</assert>
      <assert test="not(@lang) or @lang = 'en'">unknown language</assert>
      <report test="string-length(.) &gt; 10000">note too long</report>
    </rule>
  </pattern>
</schema>)sch";

// Takes both end points instead of reading the clock itself, so one reading can close the parse
// interval and open the validation interval with no gap between them.
double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

// Exits with 2 when no file is named and 1 when the schema does not compile. Once the loop starts
// the status is 0, whatever the validation results are and however many files were skipped.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s records.xml...\n", argv[0]);
        return 2;
    }
    // The array's size counts the literal's terminating NUL, which is not part of the XML text,
    // hence the minus one.
    xmlSchematronParserCtxtPtr pc = xmlSchematronNewMemParserCtxt(kSchema, sizeof kSchema - 1);
    xmlSchematronPtr schema = xmlSchematronParse(pc);
    // Freed before the null test, so the early return has no parser context left to release.
    xmlSchematronFreeParserCtxt(pc);
    if (schema == nullptr) return 1;
    std::printf("%-28s %10s %10s %12s %10s\n", "file", "MB", "parse s", "validate s", "MB/s");
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) continue;
        // Decimal megabytes: a file of 25,000,000 bytes counts as 25.0.
        double mb = static_cast<double>(st.st_size) / 1e6;
        auto t0 = std::chrono::steady_clock::now();
        xmlDocPtr doc = xmlReadFile(argv[i], nullptr, 0);
        auto t1 = std::chrono::steady_clock::now();
        if (doc == nullptr) continue;
        // Each document gets its own context over the shared schema. Creating it falls between t1
        // and t2, so it counts as validation time, while both frees come after t2 and are not
        // timed.
        xmlSchematronValidCtxtPtr vc = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET);
        int ret = xmlSchematronValidateDoc(vc, doc);
        auto t2 = std::chrono::steady_clock::now();
        xmlSchematronFreeValidCtxt(vc);
        xmlFreeDoc(doc);
        // The rate divides by validation time alone: 100 MB parsed in 0.5 s and validated in 2 s
        // shows 50.0 MB/s, not 40.0.
        std::printf("%-28s %10.1f %10.3f %12.3f %10.1f   (result %d)\n", argv[i], mb,
                    seconds(t0, t1), seconds(t1, t2), mb / seconds(t1, t2), ret);
    }
    // The schema must outlive the loop because every validation context is built on it; the
    // library cleanup comes last, after all its objects are freed.
    xmlSchematronFree(schema);
    xmlCleanupParser();
    return 0;
}
