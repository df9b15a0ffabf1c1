// Reads the W3C suite index (xmlconf.xml and the files its entities name) with a small scanner.
//
// The index is read without the library under test on purpose: a broken
// parser must not hide the cases it fails.
#include "xmlts.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace xmlts {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened throws, so an
// index file that an entity names but that is missing stops the whole load instead of silently
// dropping its cases.
std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Picks the sequence length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. For example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string &out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Resolves the five predefined entities and character references in one pass. Replaced text is not
// looked at again, so "&amp;lt;" becomes "&lt;" and not "<". An unknown reference is copied
// through as written.
std::string decodeValue(const std::string &v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        size_t semi = v.find(';', i);
        // An ampersand with no semicolon after it cannot start a reference, so the rest of the
        // value is kept literally.
        if (semi == std::string::npos) {
            out += v.substr(i);
            break;
        }
        std::string ref = v.substr(i + 1, semi - i - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (!ref.empty() && ref[0] == '#')
            appendUtf8(out, ref.size() > 1 && ref[1] == 'x'
                                ? std::strtoul(ref.c_str() + 2, nullptr, 16)
                                : std::strtoul(ref.c_str() + 1, nullptr, 10));
        else
            out += "&" + ref + ";";
        // Stops on the semicolon, because the loop's own increment then moves past it.
        i = semi;
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Attributes of the start tag beginning at text[pos] (just after the name);
// pos ends after the '>'.
std::map<std::string, std::string> readAttributes(const std::string &text, size_t &pos) {
    std::map<std::string, std::string> attrs;
    while (pos < text.size()) {
        while (pos < text.size() && isSpace(text[pos])) pos++;
        if (pos >= text.size()) break;
        if (text[pos] == '>') {
            pos++;
            break;
        }
        // The slash of an empty element is skipped here. scan looks back at text[pos - 2] to find
        // out whether it was there.
        if (text[pos] == '/') {
            pos++;
            continue;
        }
        size_t nameStart = pos;
        while (pos < text.size() && text[pos] != '=' && !isSpace(text[pos]) && text[pos] != '>')
            pos++;
        std::string name = text.substr(nameStart, pos - nameStart);
        while (pos < text.size() && isSpace(text[pos])) pos++;
        // A name without '=' is dropped. The name's characters are already behind pos, so the loop
        // still moves forward.
        if (pos >= text.size() || text[pos] != '=') continue;
        pos++;
        while (pos < text.size() && isSpace(text[pos])) pos++;
        if (pos >= text.size()) break;
        char quote = text[pos];
        if (quote != '"' && quote != '\'') continue;
        // Searching for the same quote character lets a value hold '>' or the other kind of quote
        // without ending the tag early.
        size_t end = text.find(quote, pos + 1);
        if (end == std::string::npos) break;
        attrs[name] = decodeValue(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return attrs;
}

struct Scanner {
    fs::path root;
    std::map<std::string, fs::path> entities;  // entity name -> index file
    std::vector<Case> cases;
    // How often an ID has been met so far, keyed by the ID as the index spells it, before a suffix
    // is added.
    std::map<std::string, int> seenIds;

    void addCase(const std::map<std::string, std::string> &a, const std::string &base,
                 const fs::path &indexFile) {
        // A missing attribute reads as an empty string, the same as one written with an empty
        // value.
        auto get = [&](const char *k) {
            auto it = a.find(k);
            return it == a.end() ? std::string() : it->second;
        };
        Case c;
        c.id = get("ID");
        c.type = get("TYPE");
        c.entities = get("ENTITIES");
        if (c.entities.empty()) c.entities = "none";
        c.version = get("VERSION");
        c.edition = get("EDITION");
        c.namespaces = get("NAMESPACE");
        c.recommendation = get("RECOMMENDATION");
        // The error_code overloads keep file system errors from throwing. locate reuses ec, so the
        // suite name has to be settled before locate is first called.
        std::error_code ec;
        c.suite = fs::relative(indexFile, root, ec).generic_string();
        if (ec) c.suite = indexFile.string();
        // Files are found through the xml:base chain; one entry of the index
        // gives a base that does not exist, so fall back to the index file's
        // own folder.
        auto locate = [&](const std::string &rel) -> fs::path {
            // No attribute means no path. judge relies on this: an empty output path tells it that
            // there is no canonical form to compare.
            if (rel.empty()) return {};
            fs::path p = (root / base / rel).lexically_normal();
            if (fs::exists(p, ec)) return p;
            fs::path alt = (indexFile.parent_path() / rel).lexically_normal();
            if (fs::exists(alt, ec)) return alt;
            // When neither place has the file, the path from the base chain is kept, so a later
            // read fails and names the expected location.
            return p;
        };
        c.file = locate(get("URI"));
        c.output = locate(get("OUTPUT"));
        // Repeated IDs get a suffix: the second "x" becomes "x#2" and the third "x#3", while the
        // first stays plain. The expected lists are keyed by ID, and without the suffix such cases
        // would overwrite one another there.
        int n = ++seenIds[c.id];
        if (n > 1) c.id += "#" + std::to_string(n);
        cases.push_back(std::move(c));
    }

    // Walks one index file and calls itself for the entities it references. The bases are passed
    // by value, so an included file starts with the xml:base in force at the reference and cannot
    // disturb the caller's stack.
    void scan(const fs::path &file, std::vector<std::string> bases) {
        std::string text = readAll(file);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t lt = text.find_first_of("<&", pos);
            if (lt == std::string::npos) break;
            if (text[lt] == '&') {
                size_t semi = text.find(';', lt);
                if (semi == std::string::npos) break;
                std::string name = text.substr(lt + 1, semi - lt - 1);
                pos = semi + 1;
                // Entity names are known from the DOCTYPE, which comes before its references. A
                // name that was not recorded there is stepped over.
                auto it = entities.find(name);
                if (it != entities.end()) scan(it->second, bases);
                continue;
            }
            if (text.compare(lt, 4, "<!--") == 0) {
                size_t end = text.find("-->", lt + 4);
                pos = end == std::string::npos ? text.size() : end + 3;
                continue;
            }
            if (text.compare(lt, 2, "<?") == 0) {
                size_t end = text.find("?>", lt + 2);
                pos = end == std::string::npos ? text.size() : end + 2;
                continue;
            }
            if (text.compare(lt, 9, "<!DOCTYPE") == 0) {
                pos = readDoctype(text, lt, file);
                continue;
            }
            if (text.compare(lt, 12, "</TESTCASES>") == 0) {
                // The first entry stays in place even after a surplus end tag, because
                // bases.back() needs a non-empty list.
                if (bases.size() > 1) bases.pop_back();
                pos = lt + 12;
                continue;
            }
            // The check of the next character keeps longer element names out. If the text ends
            // right after the name, the index equals size(), where a std::string yields a null
            // character.
            if (text.compare(lt, 10, "<TESTCASES") == 0 && !isNameChar(text[lt + 10])) {
                pos = lt + 10;
                auto a = readAttributes(text, pos);
                auto it = a.find("xml:base");
                std::string base = bases.back();
                // Bases are joined as plain strings, so a nested "b/" inside "a/" gives "a/b/".
                // The slash has to come from the attribute itself.
                if (it != a.end()) base += it->second;
                bases.push_back(base);
                // An empty element opens and closes at once.
                if (pos >= 2 && text[pos - 2] == '/') bases.pop_back();
                continue;
            }
            // <TESTSUITE> fails this test because 'S' is a name character, and scanning goes on
            // inside it.
            if (text.compare(lt, 5, "<TEST") == 0 && !isNameChar(text[lt + 5])) {
                pos = lt + 5;
                auto a = readAttributes(text, pos);
                addCase(a, bases.back(), file);
                continue;
            }
            // Other tags are not parsed. Stepping over the '<' is enough to go on to whatever they
            // contain.
            pos = lt + 1;
        }
    }

    static bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

    // Records <!ENTITY name SYSTEM "file"> declarations; returns the position after the DOCTYPE.
    size_t readDoctype(const std::string &text, size_t start, const fs::path &file) {
        size_t open = text.find('[', start);
        size_t gt = text.find('>', start);
        // A '>' ahead of the first '[' means the declaration has no internal subset, and that
        // bracket belongs to later text.
        if (open == std::string::npos || (gt != std::string::npos && gt < open))
            return gt == std::string::npos ? text.size() : gt + 1;
        // The subset ends at a ']' followed (after blanks) by '>'.
        size_t close = open;
        size_t after = std::string::npos;
        while ((close = text.find(']', close + 1)) != std::string::npos) {
            size_t k = close + 1;
            while (k < text.size() && isSpace(text[k])) k++;
            if (k < text.size() && text[k] == '>') {
                after = k + 1;
                break;
            }
        }
        // With no proper end to the subset, the rest of the file counts as part of it and scanning
        // stops.
        if (close == std::string::npos) return text.size();
        size_t pos = open;
        while (true) {
            size_t e = text.find("<!ENTITY", pos);
            if (e == std::string::npos || e > close) break;
            // Splits the declaration at blanks. ' a SYSTEM "x/a.xml"' gives the name a and the
            // path x/a.xml once its quotes are cut. In a parameter entity the "%" lands in name,
            // so keyword is not SYSTEM and the declaration is ignored.
            std::istringstream decl(text.substr(e + 8, text.find('>', e) - e - 8));
            std::string name, keyword, sys;
            decl >> name >> keyword >> sys;
            if (keyword == "SYSTEM" && sys.size() >= 2)
                entities[name] = file.parent_path() / sys.substr(1, sys.size() - 2);
            pos = e + 8;
        }
        return after;
    }
};

}  // namespace

// Starts with a single empty base, which scan needs for bases.back(). An index that yields no
// cases throws, since a run over nothing would look like success.
std::vector<Case> loadIndex(const fs::path &suiteRoot) {
    Scanner s;
    s.root = suiteRoot;
    s.scan(suiteRoot / "xmlconf.xml", {""});
    if (s.cases.empty()) throw std::runtime_error("no cases found in the suite index");
    return s.cases;
}

// EDITION is a list separated by blanks: "1 2 3 4" is refused, "4 5" accepted. A case that names
// no edition applies to all of them.
bool appliesToFifthEdition(const Case &c) {
    if (c.edition.empty()) return true;
    std::istringstream in(c.edition);
    std::string e;
    while (in >> e)
        if (e == "5") return true;
    return false;
}

}  // namespace xmlts
