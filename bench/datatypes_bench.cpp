// Datatype validation throughput: ten million decimal and dateTime lexical
// values validated into values, and validated for validity alone.
#include <tessel/xmlschemastypes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A fixed generator, so every run sees the same values.
std::vector<std::string> makeValues(bool dates, std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    // Must not be zero: the xor and shift steps below would then produce zero forever.
    unsigned long long x = 88172645463325252ull;
    char buf[64];
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (dates) {
            // The ranges keep every value a real date and time: years 1900 to 2099, and days only
            // up to 28, which exist in every month. The remainder by 3 picks Z, an offset or no
            // time zone.
            std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02llu%s",
                          1900 + x % 200, 1 + x / 7 % 12, 1 + x / 97 % 28, x / 13 % 24, x / 31 % 60,
                          x / 61 % 60, x % 3 == 0 ? "Z" : (x % 3 == 1 ? "+05:30" : ""));
        } else {
            // For x = 12300000045 the remainder by 5 is 0, the whole part is 45 and the fraction
            // is 123 % 100 = 23, giving "-45.23".
            std::snprintf(buf, sizeof buf, "%s%llu.%02llu", x % 5 == 0 ? "-" : "", x % 100000000,
                          x / 100000000 % 100);
        }
        out.emplace_back(buf);
    }
    return out;
}

void run(const char *typeName, bool dates, std::size_t n) {
    xmlDatatypePtr t = xmlDatatypeGetBuiltin(reinterpret_cast<const xmlChar *>(typeName));
    // All strings are made before the clock starts, so only validation and the freeing of values
    // are timed.
    std::vector<std::string> values = makeValues(dates, n);
    // The first pass hands over no place for a value and asks for validity alone; the second
    // receives each value and frees it inside the timed loop.
    for (int keep = 0; keep < 2; ++keep) {
        std::size_t valid = 0;
        auto t0 = Clock::now();
        for (const auto &v : values) {
            xmlDatatypeValuePtr value = nullptr;
            valid += xmlDatatypeValidate(t, reinterpret_cast<const xmlChar *>(v.c_str()), nullptr,
                                         keep ? &value : nullptr, nullptr, nullptr) == 0;
            xmlDatatypeFreeValue(value);
        }
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%-9s %-14s %zu values, %zu valid: %.2f s, %.2f million values/s\n", typeName,
                    keep ? "into values" : "validity only", n, valid, s, n / s / 1e6);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    run("decimal", false, n);
    run("dateTime", true, n);
    return 0;
}
