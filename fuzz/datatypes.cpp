// Fuzz target: the datatype parser. The first line names a built-in type,
// the second optionally holds facets as name=value pairs separated by tabs,
// and each further line is a lexical value to validate, compare with the
// previous one and print in canonical form (which must validate again and
// give an equal value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/xmlmemory.h>
#include <tessel/xmlschemastypes.h>

#include "fuzz_common.h"

namespace {

// Cuts s at every sep and keeps empty pieces, so the result has at least one element: "" gives one
// empty string and "a\n" gives "a" and "".
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t end = s.find(sep, at);
        out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// Borrows the string's buffer, so the pointer holds only while s lives unmoved and unchanged.
const xmlChar *X(const std::string &s) {
    return reinterpret_cast<const xmlChar *>(s.c_str());
}

// Binds each prefix to the same namespace, so prefixed lexical values resolve without a document;
// a null prefix stays unbound.
const xmlChar *anyPrefix(void *, const xmlChar *prefix) {
    return prefix == nullptr ? nullptr : reinterpret_cast<const xmlChar *>("urn:fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 14) return 0;
    std::vector<std::string> lines =
        split(std::string(reinterpret_cast<const char *>(data), size), '\n');
    xmlDatatypePtr base = xmlDatatypeGetBuiltin(X(lines[0]));
    if (base == nullptr) return 0;
    xmlDatatypeContext ctx{anyPrefix, nullptr, nullptr, nullptr};
    xmlDatatypePtr t = base;
    if (lines.size() > 1 && !lines[1].empty()) {
        std::vector<std::string> names, values;
        for (const std::string &pair : split(lines[1], '\t')) {
            size_t eq = pair.find('=');
            // Without '=', eq is npos, so the whole piece becomes the name and the value is empty.
            // Only the first '=' splits: "a=b=c" gives "a" and "b=c".
            names.push_back(pair.substr(0, eq));
            values.push_back(eq == std::string::npos ? "" : pair.substr(eq + 1));
        }
        std::vector<xmlDatatypeFacet> facets;
        // Pointers are taken only once both vectors are complete, since a later push_back could
        // move the strings and leave earlier facets dangling.
        for (size_t i = 0; i < names.size(); ++i) facets.push_back({X(names[i]), X(values[i]), 0});
        char *msg = nullptr;
        t = xmlDatatypeRestrict(base, nullptr, facets.data(), static_cast<int>(facets.size()), &ctx,
                                &msg, nullptr);
        xmlFree(msg);
        if (t == nullptr) return 0;
    }
    xmlDatatypeValuePtr prev = nullptr;
    for (size_t i = 2; i < lines.size(); ++i) {
        xmlDatatypeValuePtr v = nullptr;
        char *msg = nullptr;
        int rc = xmlDatatypeValidate(t, X(lines[i]), &ctx, &v, &msg, nullptr);
        xmlFree(msg);
        // A rejected value leaves prev alone, so the next valid one is compared with the last
        // accepted value.
        if (rc != 0) continue;
        xmlChar *canon = xmlDatatypeCanonical(v);
        // Checked for the bare built-in type only: a facet such as a pattern may reject the
        // canonical spelling of a value it accepted.
        if (canon != nullptr && t == base) {
            xmlDatatypeValuePtr again = nullptr;
            if (xmlDatatypeValidate(t, canon, &ctx, &again, nullptr, nullptr) != 0) std::abort();
            // The self-comparison excuses values that do not equal even themselves, such as NaN.
            if (xmlDatatypeValuesEqual(v, again) != 1 &&
                xmlDatatypeCompareValues(v, v) == XML_DATATYPE_EQUAL)
                std::abort();
            xmlDatatypeFreeValue(again);
        }
        xmlFree(canon);
        if (prev != nullptr) {
            int a = xmlDatatypeCompareValues(prev, v), b = xmlDatatypeCompareValues(v, prev);
            if ((a == XML_DATATYPE_LESS) != (b == XML_DATATYPE_GREATER)) std::abort();
        }
        // Ownership of v passes to prev, so each value lives one more round and the last is freed
        // after the loop.
        xmlDatatypeFreeValue(prev);
        prev = v;
    }
    xmlDatatypeFreeValue(prev);
    // Only a restricted type belongs to this run; the built-in one is left alone.
    if (t != base) xmlDatatypeFree(t);
    return 0;
}
