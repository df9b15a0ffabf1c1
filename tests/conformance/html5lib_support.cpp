// The .dat reader, the tree dump and the JSON reader of the html5lib runners.
#include "html5lib_support.h"

#include <tessel/HTMLparser.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fixtures.h"

namespace html5lib {

std::filesystem::path suiteDir() {
    return std::filesystem::path(TESSEL_CONFORMANCE_DIR) / "html5lib-tests";
}

// A #data line closes the previous case and opens the next, the other known markers switch the
// section, and remaining lines go to the current section. Lines under #errors and #new-errors are
// dropped. A file that cannot be opened gives an empty list.
std::vector<TreeCase> readTreeCases(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<TreeCase> cases;
    std::string line, section;
    TreeCase cur;
    bool open = false;
    std::string name = file.stem().string();
    auto finish = [&]() {
        if (!open) return;
        if (!cur.data.empty() && cur.data.back() == '\n') cur.data.pop_back();
        // The index is taken before the case is stored and counts from 1, so the third case of
        // tests1.dat becomes "tests1:3".
        cur.id = name + ":" + std::to_string(cases.size() + 1);
        cases.push_back(cur);
        cur = TreeCase();
        open = false;
    };
    while (std::getline(in, line)) {
        if (line == "#data") {
            finish();
            open = true;
            section = "data";
            continue;
        }
        if (!open) continue;
        if (line == "#errors" || line == "#new-errors" || line == "#document" ||
            line == "#document-fragment" || line == "#script-on" || line == "#script-off") {
            section = line.substr(1);
            // The script markers carry no body, so the flag is set on the marker line itself;
            // lines up to the next marker then match no section and are ignored.
            if (section == "script-on") cur.scriptOn = true;
            if (section == "script-off") cur.scriptOff = true;
            continue;
        }
        if (section == "data") {
            cur.data += line + "\n";
        } else if (section == "document-fragment") {
            cur.fragment = line;
        } else if (section == "document") {
            if (line.rfind("| ", 0) == 0) {
                // Only the two-character prefix goes; the indentation behind it stays, so "|
                // <head>" is kept as "  <head>".
                cur.document += line.substr(2) + "\n";
            } else if (!line.empty()) {
                // A text node running over several lines.
                cur.document += line + "\n";
            } else {
                // An empty line can be part of a text node, so it is kept here; those that merely
                // end the case are trimmed after the loop.
                cur.document += "\n";
            }
        }
    }
    finish();
    // The blank line between two cases was collected as document text. Removing the trailing
    // newlines also brings the text in line with dumpTree, which drops its own last one.
    for (TreeCase &c : cases)
        while (!c.document.empty() && c.document.back() == '\n') c.document.pop_back();
    return cases;
}

namespace {

// Decides by namespace URI, not by the prefix written in the input. No namespace gives null, which
// prints the bare name; an unknown URI gives "?", so it cannot pass for a bare name in the
// comparison.
const char *nsPrefix(xmlNsPtr ns) {
    if (ns == nullptr || ns->href == nullptr) return nullptr;
    std::string h = reinterpret_cast<const char *>(ns->href);
    if (h == "http://www.w3.org/2000/svg") return "svg";
    if (h == "http://www.w3.org/1998/Math/MathML") return "math";
    if (h == "http://www.w3.org/1999/xlink") return "xlink";
    if (h == "http://www.w3.org/XML/1998/namespace") return "xml";
    if (h == "http://www.w3.org/2000/xmlns/") return "xmlns";
    return "?";
}

// Absent names, identifiers and contents become empty strings, so dumpNode can join them without
// testing each pointer.
std::string str(const xmlChar *s) {
    return s ? reinterpret_cast<const char *>(s) : "";
}

// Writes the lines of one node only; dumpChildren supplies the children. Each level is two spaces,
// so an element at depth 2 starts after four spaces and its attributes after six.
void dumpNode(std::string &out, xmlNodePtr n, int depth) {
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    switch (n->type) {
        case XML_DTD_NODE: {
            auto *d = reinterpret_cast<xmlDtdPtr>(n);
            out += indent + "<!DOCTYPE " + str(d->name);
            // One identifier is enough to print both, the absent one as an empty string: a system
            // identifier alone gives <!DOCTYPE html "" "about:legacy-compat">.
            if (d->ExternalID != nullptr || d->SystemID != nullptr)
                out += " \"" + str(d->ExternalID) + "\" \"" + str(d->SystemID) + "\"";
            out += ">\n";
            break;
        }
        case XML_ELEMENT_NODE: {
            const char *p = nsPrefix(n->ns);
            out += indent + "<" + (p ? std::string(p) + " " : "") + str(n->name) + ">\n";
            std::vector<std::pair<std::string, std::string>> attrs;
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                const char *ap = nsPrefix(a->ns);
                std::string v;
                // An attribute's value is held in child nodes, so the pieces are joined; an
                // attribute without children prints as an empty value.
                for (xmlNodePtr c = a->children; c != nullptr; c = c->next) v += str(c->content);
                attrs.emplace_back((ap ? std::string(ap) + " " : "") + str(a->name), v);
            }
            // Sorting by the printed name, prefix included, makes the dump independent of the
            // order in which the attributes were written.
            std::sort(attrs.begin(), attrs.end());
            for (auto &[k, v] : attrs) out += indent + "  " + k + "=\"" + v + "\"\n";
            break;
        }
        case XML_TEXT_NODE:
            out += indent + "\"" + str(n->content) + "\"\n";
            break;
        case XML_COMMENT_NODE:
            out += indent + "<!-- " + str(n->content) + " -->\n";
            break;
        default:
            out += indent + "?\n";
            break;
    }
}

// The name alone is not enough: a template element in the SVG namespace is an ordinary element and
// gets no "content" line.
bool isTemplate(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE && n->ns == nullptr &&
           xmlStrEqual(n->name, BAD_CAST "template");
}

// Walks without recursion; a template's children are its contents, shown
// under a "content" line.
void dumpChildren(std::string &out, xmlNodePtr first, int depth) {
    struct Frame {
        xmlNodePtr node;
        int depth;
    };
    std::vector<Frame> stack;
    for (xmlNodePtr c = first; c != nullptr; c = c->next) stack.push_back({c, depth});
    // The stack is popped from the back, so siblings go in reversed and come out in document
    // order. Children are pushed on top of the remaining siblings, which writes a node's whole
    // subtree before the next sibling.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        dumpNode(out, f.node, f.depth);
        if (f.node->type != XML_ELEMENT_NODE) continue;
        int childDepth = f.depth + 1;
        if (isTemplate(f.node)) {
            out += std::string(static_cast<size_t>(childDepth) * 2, ' ') + "content\n";
            // The contents sit one level below the "content" line: for a template at depth 1 that
            // line is at depth 2 and the children at depth 3.
            ++childDepth;
        }
        std::vector<Frame> kids;
        for (xmlNodePtr c = f.node->children; c != nullptr; c = c->next)
            kids.push_back({c, childDepth});
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
}

}  // namespace

std::string dumpTree(xmlDocPtr doc, bool fragment) {
    std::string out;
    // A failed parse becomes a text that matches no expected tree, so it shows up as a failed
    // case.
    if (doc == nullptr) return "(no document)";
    if (fragment) {
        xmlNodePtr root = xmlDocGetRootElement(doc);
        if (root != nullptr) dumpChildren(out, root->children, 0);
    } else {
        dumpChildren(out, doc->children, 0);
    }
    // TreeCase::document has its trailing newlines trimmed, so the last one must go here too or no
    // tree would compare equal.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A leading "svg " or "math " in the context selects the namespace: "svg path" is parsed with the
// name "path" and the SVG URI, while "td" is passed whole with a null namespace.
xmlDocPtr parseFragment(const std::string &data, const std::string &context) {
    std::string name = context;
    const char *ns = nullptr;
    if (context.rfind("svg ", 0) == 0) {
        name = context.substr(4);
        ns = "http://www.w3.org/2000/svg";
    } else if (context.rfind("math ", 0) == 0) {
        name = context.substr(5);
        ns = "http://www.w3.org/1998/Math/MathML";
    }
    return htmlParseFragmentDoc(data.data(), static_cast<int>(data.size()), BAD_CAST name.c_str(),
                                BAD_CAST ns, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
}

// ---- JSON ---------------------------------------------------------------

const Json *Json::get(const std::string &key) const {
    // Members keep the order of the text, repeated keys included, so the first match wins. The
    // pointer refers into this object and holds only while its members are left unchanged.
    for (auto &[k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

namespace {

// Appends one code point as one to four bytes, with the lead byte taking the top bits and each
// further byte six more. U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void putUtf8(std::string &out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads \uXXXX escapes (with surrogate pairs) at s[i] (after the 'u').
unsigned readEscape(const std::string &s, size_t &i) {
    auto hex4 = [&](size_t at) {
        unsigned v = 0;
        // Stops at the end of the text, so an escape that is cut short yields the digits that are
        // there.
        for (size_t k = 0; k < 4 && at + k < s.size(); ++k) {
            char c = s[at + k];
            v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 32) - 'a' + 10);
        }
        return v;
    };
    unsigned cp = hex4(i);
    i += 4;
    // The six characters asked for are the backslash, the 'u' and four digits of a second escape.
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the second escape
    // is not a low surrogate, i stays in front of it and it is read on its own.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
        unsigned lo = hex4(i + 2);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
        }
    }
    return cp;
}

// A recursive descent reader in which i is the position of the next unread byte, shared by the
// methods; each one moves it past what it has consumed. The text is held by reference and must
// outlive the reader.
struct Reader {
    const std::string &t;
    size_t i = 0;
    void ws() {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r')) ++i;
    }
    // Expects i on the opening quote and leaves it behind the closing one. Without a quote it
    // returns false and does not move. Characters are appended, so out should start empty.
    bool str(std::string &out) {
        if (t[i] != '"') return false;
        ++i;
        while (i < t.size() && t[i] != '"') {
            if (t[i] == '\\') {
                ++i;
                char c = t[i++];
                switch (c) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'u':
                        putUtf8(out, readEscape(t, i));
                        break;
                    // The quote, the backslash and the slash stand for themselves after a
                    // backslash.
                    default:
                        out += c;
                        break;
                }
            } else {
                out += t[i++];
            }
        }
        ++i;
        return true;
    }
    // Skips white space and picks the kind by the first character. Objects and arrays call back
    // into it for their contents, so the recursion is as deep as the text is nested. The target
    // must be a fresh Json: null sets nothing and false sets only the kind, both relying on the
    // defaults.
    bool value(Json &v) {
        ws();
        if (i >= t.size()) return false;
        char c = t[i];
        if (c == '{') {
            v.kind = Json::Object;
            ++i;
            ws();
            if (t[i] == '}') {
                ++i;
                return true;
            }
            for (;;) {
                ws();
                std::string k;
                if (!str(k)) return false;
                ws();
                ++i;  // ':'
                Json m;
                if (!value(m)) return false;
                v.members.emplace_back(k, std::move(m));
                ws();
                if (t[i] == ',') {
                    ++i;
                    continue;
                }
                ++i;
                return true;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++i;
            ws();
            if (t[i] == ']') {
                ++i;
                return true;
            }
            for (;;) {
                Json m;
                if (!value(m)) return false;
                v.items.push_back(std::move(m));
                ws();
                if (t[i] == ',') {
                    ++i;
                    continue;
                }
                ++i;
                return true;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return str(v.s);
        }
        if (t.compare(i, 4, "true") == 0) {
            v.kind = Json::Bool;
            v.b = true;
            i += 4;
            return true;
        }
        if (t.compare(i, 5, "false") == 0) {
            v.kind = Json::Bool;
            i += 5;
            return true;
        }
        if (t.compare(i, 4, "null") == 0) {
            i += 4;
            return true;
        }
        v.kind = Json::Number;
        size_t start = i;
        // Takes the longest run of number characters and leaves the conversion to std::stod:
        // "-1.5e3," gives -1500 and leaves i on the comma.
        while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '-' ||
                                t[i] == '.' || t[i] == 'e' || t[i] == '+'))
            ++i;
        v.n = std::stod(t.substr(start, i - start));
        return true;
    }
};

}  // namespace

// Reads one value from the start and does not look at what follows it. The target is filled as
// reading goes on, so after a false return it may hold part of the value.
bool parseJson(const std::string &text, Json &out) {
    Reader r{text};
    return r.value(out);
}

std::string unescapeDouble(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u') {
            i += 2;
            unsigned cp = readEscape(s, i);
            // readEscape leaves i on the first character after the escape, and the loop adds one
            // more. Without this step back that character would be lost.
            --i;
            putUtf8(out, cp);
        } else {
            out += s[i];
        }
    }
    return out;
}

// The bar, the equals sign and the semicolon separate the parts of a token line and a newline ends
// it, so none of them may appear raw inside a value. The backslash is doubled to keep the result
// unambiguous: "a|b" becomes "a\pb", while a literal "a\pb" becomes "a\\pb".
std::string hookEscape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '|':
                out += "\\p";
                break;
            case '=':
                out += "\\e";
                break;
            case ';':
                out += "\\s";
                break;
            // The hook's result is handled as a C string, where a raw null character would end the
            // text early.
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace html5lib
