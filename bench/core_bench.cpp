// Micro-benchmarks of the core module: dictionary lookups and UTF-8 validation, each against
// memchr.
#include <benchmark/benchmark.h>
#include <tessel/dict.h>
#include <tessel/xmlstring.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "encoding/utf8.h"

namespace {

// Names as a parser meets them: a small vocabulary of element and attribute
// names repeated many times (document markup), prefixed names, and a tail of
// rarer names that appear once or twice (ids used as names, generated keys).
struct NameRef {
    // A position instead of a pointer, because bytes reallocates while the stream is being built.
    // 32 bits are ample: the longest name, "generated-key-27993", takes 20 bytes with its NUL, so
    // 200,000 names stay within 4,000,000 bytes.
    std::uint32_t offset;
    // Leaves out the NUL that follows the name in bytes.
    std::uint32_t len;
};
struct NameStream {
    std::string bytes;           // the names in lookup order, NUL-separated, as in a buffer
    std::vector<NameRef> names;  // where each occurrence sits in bytes
};

// Built on the first call and shared from then on. The benchmarks call it before their timed
// loops, so building the stream is never measured, and the names are scanned and looked up over
// identical bytes.
const NameStream &nameStream() {
    static const NameStream s = [] {
        const char *common[] = {
            "div",
            "span",
            "p",
            "a",
            "href",
            "class",
            "id",
            "section",
            "title",
            "para",
            "emphasis",
            "link",
            "xmlns",
            "xml:lang",
            "table",
            "tr",
            "td",
            "th",
            "li",
            "ul",
            "ol",
            "item",
            "name",
            "value",
            "type",
            "xlink:href",
            "svg:path",
            "d",
            "style",
            "chapter",
            "sect1",
            "sect2",
            "programlisting",
            "xs:element",
            "xs:complexType",
            "xs:sequence",
            "minOccurs",
            "maxOccurs",
            "ref",
            "entry",
            "row",
            "tbody",
            "thead",
            "colspec",
            "author",
            "firstname",
            "surname",
            "date",
            "revision",
            "revnumber",
            "body",
            "head",
            "meta",
            "content",
        };
        // The fixed seed repeats the same stream on every run with one standard library. The
        // distributions may map the engine's output differently in another library, so absolute
        // figures compare best within one build environment.
        std::mt19937 rng(12345);
        std::vector<std::string> rare;
        // Multiplying by 7 gives 4000 distinct keys, from generated-key-0 to generated-key-27993,
        // all with a long shared prefix.
        for (int i = 0; i < 4000; ++i) rare.push_back("generated-key-" + std::to_string(i * 7));
        NameStream out;
        std::uniform_int_distribution<int> pick(0, 99);
        for (int i = 0; i < 200000; ++i) {
            // Draws from 0 to 99: the 93 values below 93 choose a common name, and the other 7
            // choose a rare one, so about 14,000 of the 200,000 occurrences are rare keys.
            int r = pick(rng);
            const std::string n = r < 93 ? std::string(common[(static_cast<unsigned>(rng()) %
                                                               (sizeof(common) / sizeof(*common)))])
                                         : rare[static_cast<unsigned>(rng()) % rare.size()];
            // The offset must be read before the name is appended. If "div" comes first it gets
            // offset 0 and length 3, and after its NUL the next name starts at offset 4.
            out.names.push_back(NameRef{static_cast<std::uint32_t>(out.bytes.size()),
                                        static_cast<std::uint32_t>(n.size())});
            out.bytes += n;
            out.bytes.push_back('\0');
        }
        return out;
    }();
    return s;
}

// Text as markup carries it: mostly ASCII, with runs of Latin accents, Greek
// and CJK as documents in several languages have.
const std::string &textCorpus() {
    // Built once on first use, like the name stream, so callers fetch it before they start timing.
    static const std::string s = [] {
        const char *pieces[] = {
            "<para>The quick brown fox jumps over the lazy dog.</para>\n",
            "<p class=\"note\">Caf\xc3\xa9 cr\xc3\xa8"
            "me br\xc3\xbbl\xc3\xa9"
            "e, na\xc3\xaf"
            "ve fa\xc3\xa7"
            "ade.</p>\n",
            "<title>\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac</title>\n",
            "<td>"
            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
            "\xe3\x83\x88</td>\n",
            "<item key=\"value\" other=\"a somewhat longer attribute value here\"/>\n",
            "    <entry>12345.678</entry><entry>stra\xc3\x9f"
            "e</entry>\n",
        };
        // One weight for each entry of pieces, in the same order, since the drawn position indexes
        // that array. The weights count pieces, not bytes: they sum to 84, so the first piece is
        // drawn about 30 times in 84. Adding a piece means adding a weight.
        const int weights[] = {30, 8, 3, 3, 30, 10};
        std::string out;
        std::mt19937 rng(777);
        std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
        while (out.size() < (4u << 20)) out += pieces[pick(rng)];
        // Only whole pieces are appended, so the text passes 4 MiB by less than one piece and
        // never ends in the middle of a UTF-8 sequence.
        return out;
    }();
    return s;
}

// Sets the ceiling for the dictionary benchmarks: the rate at which the same bytes can merely be
// scanned.
void BM_MemchrNames(benchmark::State &state) {
    const NameStream &s = nameStream();
    for (auto _ : state) {
        // The names are pure ASCII, so 0xff is never found and memchr has to read the whole
        // buffer. A byte that did occur would end the scan early and inflate the ceiling.
        const void *r = std::memchr(s.bytes.data(), 0xff, s.bytes.size());
        // Keeps the result observable, since the compiler could otherwise drop a call whose value
        // is unused.
        benchmark::DoNotOptimize(r);
    }
    // This is what makes the library publish the bytes_per_second counter that RatioReporter
    // collects. A benchmark without it gets no ratio.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_MemchrNames);

// The parser's steady state: names already interned, lookups with a length.
void BM_DictLookupHit(benchmark::State &state) {
    const NameStream &s = nameStream();
    xmlDictPtr d = xmlDictCreate();
    const auto *base = reinterpret_cast<const xmlChar *>(s.bytes.data());
    // An untimed pass over the whole stream, so that every name looked up in the timed loop has
    // already been seen by this dictionary.
    for (const NameRef &n : s.names) xmlDictLookup(d, base + n.offset, static_cast<int>(n.len));
    for (auto _ : state) {
        for (const NameRef &n : s.names) {
            const xmlChar *r = xmlDictLookup(d, base + n.offset, static_cast<int>(n.len));
            benchmark::DoNotOptimize(r);
        }
    }
    xmlDictFree(d);
    // Counts the NUL separators too, although lookups skip them, so that the total equals that of
    // BM_MemchrNames and the two rates divide fairly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DictLookupHit);

// One document's worth: a fresh dictionary that interns as it goes.
void BM_DictBuildAndLookup(benchmark::State &state) {
    const NameStream &s = nameStream();
    const auto *base = reinterpret_cast<const xmlChar *>(s.bytes.data());
    for (auto _ : state) {
        // Creation and release sit inside the timed loop on purpose: their cost is part of
        // handling one document, and a dictionary kept across iterations would turn the later ones
        // into pure hits.
        xmlDictPtr d = xmlDictCreate();
        for (const NameRef &n : s.names) {
            const xmlChar *r = xmlDictLookup(d, base + n.offset, static_cast<int>(n.len));
            benchmark::DoNotOptimize(r);
        }
        xmlDictFree(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DictBuildAndLookup);

// The ceiling for the three UTF-8 benchmarks. 0xff cannot occur in valid UTF-8, so the scan runs
// to the end of the corpus.
void BM_MemchrText(benchmark::State &state) {
    const std::string &t = textCorpus();
    for (auto _ : state) {
        const void *r = std::memchr(t.data(), 0xff, t.size());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_MemchrText);

void BM_Utf8Validate(benchmark::State &state) {
    const std::string &t = textCorpus();
    const auto *p = reinterpret_cast<const unsigned char *>(t.data());
    for (auto _ : state) {
        std::size_t n = tessel::core::utf8ValidPrefix(p, t.size());
        benchmark::DoNotOptimize(n);
    }
    // Charges the full corpus to each iteration, which is a fair rate only while the whole text is
    // valid UTF-8. A malformed piece added to the corpus would distort the figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_Utf8Validate);

// Character by character with the decoder that tells a cut-short sequence
// from a bad one (the converters' loop), summing the values.
void BM_Utf8DecodeChars(benchmark::State &state) {
    const std::string &t = textCorpus();
    const auto *p = reinterpret_cast<const std::uint8_t *>(t.data());
    for (auto _ : state) {
        // Unsigned, so the sum wraps harmlessly over millions of characters. It exists to make
        // every decoded value count towards a result.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < t.size();) {
            // The decoder gets the number of bytes left, not the corpus size, so its limit stays
            // at the end of the text as i moves forward.
            const tessel::encoding::Utf8Char c = tessel::encoding::decodeUtf8(p + i, t.size() - i);
            // Leaves the pass at the first sequence that is not complete and valid. The corpus has
            // none, so i normally reaches t.size().
            if (c.step != tessel::encoding::Utf8Step::Ok) break;
            sum += static_cast<std::uint32_t>(c.value);
            i += c.length;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_Utf8DecodeChars);

// The public form, which also has to find the terminator.
void BM_CheckUTF8(benchmark::State &state) {
    const std::string &t = textCorpus();
    // No length is passed below, so the terminator from c_str() is what ends the check, and the
    // corpus must hold no zero byte of its own.
    const auto *p = reinterpret_cast<const unsigned char *>(t.c_str());
    for (auto _ : state) {
        int ok = xmlCheckUTF8(p);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_CheckUTF8);

// Prints each measurement's throughput as a fraction of its memchr ceiling
// after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // May be called many times as runs complete, so rates are only gathered here and compared in
    // Finalize. A later run of the same name replaces the earlier rate.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Looked up with find because a run need not carry this counter.
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
        }
    }
    // Runs after the last report, when both sides of each pair have had their chance to be
    // recorded, whatever order they ran in.
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Each measurement stands beside the memchr run over the same buffer. The strings must
        // match the registered function names exactly, or the pair is silently left out.
        const char *pairs[][2] = {{"BM_DictLookupHit", "BM_MemchrNames"},
                                  {"BM_DictBuildAndLookup", "BM_MemchrNames"},
                                  {"BM_Utf8Validate", "BM_MemchrText"},
                                  {"BM_Utf8DecodeChars", "BM_MemchrText"},
                                  {"BM_CheckUTF8", "BM_MemchrText"}};
        std::printf("\nthroughput relative to the memchr ceiling over the same bytes:\n");
        for (const auto &p : pairs) {
            auto a = rates_.find(p[0]), b = rates_.find(p[1]);
            // A command-line filter can leave out either side, and then the pair is skipped. The
            // last test avoids dividing by zero.
            if (a == rates_.end() || b == rates_.end() || b->second <= 0) continue;
            // MB here means 1,000,000 bytes. A rate of 5e8 against a ceiling of 1e10 prints as
            // 500.0 MB/s = 0.050.
            std::printf("  %-24s %8.1f MB/s  = %.3f of %s (%.1f MB/s)\n", p[0], a->second / 1e6,
                        a->second / b->second, p[1], b->second / 1e6);
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    // Has to come first: it removes the library's own flags from argv, so whatever the next check
    // finds is a mistake by the user.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
