// Writes deterministic benchmark documents of a given shape and size.
//
//   corpus_gen SHAPE SIZE_MB OUT        one document
//   corpus_gen --all DIR [SIZE_MB...]   every shape at each size (default 1 10 100)
//
// Shapes: records (many small records with short fields), text (long
// paragraphs with character references), deep (nesting hundreds of levels
// deep, repeated), attrs (elements with many attributes), dtd (an internal
// subset with entities and attribute defaults, content referring to them),
// records-dtd (the records naming an external DTD of their elements and
// attributes, written beside the document as records.dtd: the validating
// parse's corpus).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A fixed generator so every run writes the same bytes.
struct Rng {
    // writeShape creates a fresh generator for each document, so a document's bytes depend on its
    // shape and size alone, not on what was written before it.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A linear congruential step modulo 2^64. The low bits of such a generator repeat quickly, so
    // the shift keeps only the top 31 bits, giving values below 2^31.
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // Yields 0 to n - 1; n must not be zero.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Plain letters only, so the words can go into text and attribute values without escaping.
const char *const kWords[] = {"alpha", "bravo",  "charlie", "delta",  "echo",   "foxtrot",
                              "golf",  "hotel",  "india",   "juliet", "kilo",   "lima",
                              "mike",  "oscar",  "papa",    "quebec", "romeo",  "sierra",
                              "tango", "victor", "whiskey", "xray",   "yankee", "zulu"};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

// Puts spaces between words only, with none at either end, and appends nothing when n is zero or
// less.
void words(std::string &out, Rng &rng, int n) {
    for (int i = 0; i < n; i++) {
        if (i > 0) out += ' ';
        out += kWords[rng.below(kWordCount)];
    }
}

using Writer = void (*)(std::string &out, Rng &rng, long index);

// The index makes every id unique, and the leading "r" makes it a legal XML name. Both are
// required because records.dtd declares id as type ID.
void record(std::string &out, Rng &rng, long i) {
    out += "  <record id=\"r" + std::to_string(i) + "\" status=\"";
    out += (rng.below(3) == 0) ? "inactive" : "active";
    out += "\">\n    <name>";
    words(out, rng, 2);
    out +=
        "</name>\n    <email>user" + std::to_string(rng.below(100000)) + "@example.org</email>\n";
    // Ages run from 18 to 87, and the note below has 3 to 8 words.
    out += "    <age>" + std::to_string(18 + rng.below(70)) + "</age>\n    <note>";
    words(out, rng, 3 + static_cast<int>(rng.below(6)));
    out += "</note>\n  </record>\n";
}

// The index is unnamed because paragraphs carry no number, but the parameter must stay to match
// Writer.
void paragraph(std::string &out, Rng &rng, long) {
    out += "<p>";
    int n = 60 + static_cast<int>(rng.below(80));
    for (int i = 0; i < n; i++) {
        if (i > 0) out += ' ';
        out += kWords[rng.below(kWordCount)];
        // One draw decides among all four insertions, so a word is followed by at most one of
        // them, each with a chance of 1 in 40.
        uint32_t r = rng.below(40);
        if (r == 0) out += " &amp;";
        if (r == 1) out += " &#233;t&#xE9;";
        if (r == 2) out += " &lt;tag&gt;";
        if (r == 3) out += ",\n";
    }
    out += ".</p>\n";
}

// Opens 200 to 499 nested elements around two words and closes just as many, so each block is
// balanced and the next starts again directly under the root.
void deepBlock(std::string &out, Rng &rng, long) {
    int depth = 200 + static_cast<int>(rng.below(300));
    for (int d = 0; d < depth; d++) out += "<n d=\"" + std::to_string(d) + "\">";
    words(out, rng, 2);
    for (int d = 0; d < depth; d++) out += "</n>";
    out += "\n";
}

// Writes 10 to 24 numbered attributes and then k. The numbering keeps names distinct, since XML
// forbids repeating an attribute within an element.
void attrElement(std::string &out, Rng &rng, long i) {
    out += "<e";
    int n = 10 + static_cast<int>(rng.below(15));
    for (int a = 0; a < n; a++) {
        out += " a" + std::to_string(a) + "=\"";
        words(out, rng, 1 + static_cast<int>(rng.below(2)));
        out += "\"";
    }
    out += " k=\"" + std::to_string(i) + "\"/>\n";
}

// Refers to &e0; through &e19;, exactly the entities dtdProlog declares. The two limits of 20 must
// change together, or items would name undeclared entities. Only n is written, which leaves kind
// and lang to their declared defaults.
void dtdItem(std::string &out, Rng &rng, long i) {
    out += "<item n=\"" + std::to_string(i) + "\">";
    words(out, rng, 3);
    out += " &e" + std::to_string(rng.below(20)) + "; ";
    words(out, rng, 2);
    out += "</item>\n";
}

struct Shape {
    const char *name;
    Writer writer;
    // Null means that the opening text is built by dtdProlog instead. close has no such fallback
    // and must not be null.
    const char *open;
    const char *close;
};

// Ends with the root element already open, to be closed by the "</items>" of the dtd row in
// kShapes.
std::string dtdProlog() {
    std::string s = "<!DOCTYPE items [\n<!ELEMENT items (item*)>\n<!ELEMENT item (#PCDATA)>\n";
    s += "<!ATTLIST item n CDATA #REQUIRED kind (plain|fancy) \"plain\" lang CDATA \"en\">\n";
    for (int e = 0; e < 20; e++)
        s += "<!ENTITY e" + std::to_string(e) + " \"entity text number " + std::to_string(e) +
             "\">\n";
    s += "]>\n<items>\n";
    return s;
}

// The DTD the records-dtd shape names; every record is valid against it.
const char *const kRecordsDtd =
    "<!ELEMENT records (record*)>\n"
    "<!ELEMENT record (name, email, age, note)>\n"
    "<!ATTLIST record id ID #REQUIRED status (active|inactive) #REQUIRED>\n"
    "<!ELEMENT name (#PCDATA)>\n"
    "<!ELEMENT email (#PCDATA)>\n"
    "<!ELEMENT age (#PCDATA)>\n"
    "<!ELEMENT note (#PCDATA)>\n";

// Serves both modes: a name given on the command line is searched for here, and --all walks the
// rows in order. Each open text must leave exactly the element open that its close text ends.
const Shape kShapes[] = {
    {"records", record, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n", "</records>\n"},
    {"records-dtd", record,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE records SYSTEM \"records.dtd\">\n"
     "<records>\n",
     "</records>\n"},
    {"text", paragraph, "<?xml version=\"1.0\"?>\n<doc>\n", "</doc>\n"},
    {"deep", deepBlock, "<?xml version=\"1.0\"?>\n<root>\n", "</root>\n"},
    {"attrs", attrElement, "<?xml version=\"1.0\"?>\n<root>\n", "</root>\n"},
    {"dtd", dtdItem, nullptr, "</items>\n"},
};

// Appends whole units until the size is reached, so the document stays well formed and passes the
// target by less than one unit. Returns false when the output cannot be opened or a stream reports
// failure.
bool writeShape(const Shape &shape, long megabytes, const std::filesystem::path &out) {
    const size_t target = static_cast<size_t>(megabytes) * 1024 * 1024;
    std::ofstream f(out, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", out.string().c_str());
        return false;
    }
    Rng rng;
    std::string buf = shape.open != nullptr ? shape.open : dtdProlog();
    size_t written = 0;
    long index = 0;
    size_t closeLen = std::string(shape.close).size();
    // The total is what was flushed, plus what is still buffered, plus the closing tag to come.
    // For 1 megabyte the loop stops once that reaches 1,048,576 bytes.
    while (written + buf.size() + closeLen < target) {
        shape.writer(buf, rng, index++);
        // Flushing past 1 MiB keeps memory use flat for large documents. The count moves from buf
        // to written, so the loop's total is unchanged by a flush.
        if (buf.size() > (1u << 20)) {
            f.write(buf.data(), static_cast<std::streamsize>(buf.size()));
            written += buf.size();
            buf.clear();
        }
    }
    buf += shape.close;
    f.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The document names its DTD by a relative path, so the file has to lie in the same directory.
    // Documents of several sizes there share one DTD, rewritten with the same contents each time.
    if (std::string(shape.name) == "records-dtd") {
        std::ofstream dtd(out.parent_path() / "records.dtd", std::ios::binary);
        dtd << kRecordsDtd;
        if (!dtd) return false;
    }
    return static_cast<bool>(f);
}

// The match is exact. The result points into the static table, so the caller does not own it; null
// means an unknown name.
const Shape *findShape(const std::string &name) {
    for (const Shape &s : kShapes)
        if (name == s.name) return &s;
    return nullptr;
}

// Returns the exit status so that main can return the call directly: 2 for bad arguments, as
// opposed to 1 for a failed write.
int usage() {
    std::fprintf(stderr,
                 "usage: corpus_gen SHAPE SIZE_MB OUT\n"
                 "       corpus_gen --all DIR [SIZE_MB...]\n"
                 "shapes: records records-dtd text deep attrs dtd\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string first = argv[1];
    if (first == "--all") {
        std::filesystem::path dir = argv[2];
        std::filesystem::create_directories(dir);
        std::vector<long> sizes;
        // atol gives 0 for text that is not a number, which the test for mb <= 0 below turns into
        // the usage message.
        for (int i = 3; i < argc; i++) sizes.push_back(std::atol(argv[i]));
        if (sizes.empty()) sizes = {1, 10, 100};
        for (long mb : sizes) {
            if (mb <= 0) return usage();
            for (const Shape &s : kShapes) {
                // Shape and size both go into the name, as in records-10mb.xml, so no document of
                // a run with distinct sizes overwrites another.
                auto path = dir / (std::string(s.name) + "-" + std::to_string(mb) + "mb.xml");
                if (!writeShape(s, mb, path)) return 1;
                std::printf("%s\n", path.string().c_str());
            }
        }
        return 0;
    }
    if (argc != 4) return usage();
    const Shape *shape = findShape(first);
    long mb = std::atol(argv[2]);
    if (shape == nullptr || mb <= 0) return usage();
    return writeShape(*shape, mb, argv[3]) ? 0 : 1;
}
