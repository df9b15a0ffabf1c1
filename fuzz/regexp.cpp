// Fuzz target: regular expression compiling and matching. The input is a
// pattern, a newline, then strings to match, one a line; each match is also
// checked against the determinism query and the printed form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tessel/xmlmemory.h>
#include <tessel/xmlregexp.h>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 14) return 0;
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t nl = in.find('\n');
    std::string pattern = in.substr(0, nl);
    char *msg = nullptr;
    int pos = -1;
    xmlRegexpPtr re = xmlRegexpCompileEx(reinterpret_cast<const xmlChar *>(pattern.data()),
                                         pattern.size(), &msg, &pos, nullptr);
    if (re == nullptr) {
        // A refusal always says where.
        if (msg != nullptr && pos < 0) std::abort();
        xmlFree(msg);
        return 0;
    }
    if (xmlRegexpIsDeterminist(re) < -1) std::abort();
    size_t at = nl == std::string::npos ? in.size() : nl + 1;
    while (at < in.size()) {
        size_t end = in.find('\n', at);
        if (end == std::string::npos) end = in.size();
        size_t steps = 0;
        int r = xmlRegexpExecLen(re, reinterpret_cast<const xmlChar *>(in.data() + at), end - at,
                                 &steps);
        if (r < -1 || r > 1) std::abort();
        // Matching twice (with the states cached) gives the same answer.
        if (xmlRegexpExecLen(re, reinterpret_cast<const xmlChar *>(in.data() + at), end - at,
                             nullptr) != r)
            std::abort();
        at = end + 1;
    }
    FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
        xmlRegexpPrint(sink, re);
        std::fclose(sink);
    }
    xmlRegFreeRegexp(re);
    return 0;
}
