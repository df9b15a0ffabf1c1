// The navigating shell's commands: listing, moving, showing, searching,
// validating, writing and loading documents.
#include <tessel/debug.h>
#include <tessel/dtd.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/valid.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include <cmath>
#include <cstring>
#include <new>

#include "debug/shell.h"

namespace tessel::debug {

namespace {

using core::cc;
using core::Owned;
using core::xc;

// Deep trees print in linear size: indentation stops growing here.
constexpr int kMaxIndent = 50;

// Gives the precision for %.*s, which takes an int and is needed because a string_view has no
// terminating null to stop at. Messages quote at most 200 bytes of the argument: one of 5000 bytes
// is cut to its first 200, one of 12 is shown whole.
int printable(std::string_view s) {
    return static_cast<int>(s.size() > 200 ? 200 : s.size());
}

// Tells whether a node pointer may be cast to xmlDocPtr. It reads n->type at once, so n must not
// be null.
bool isDocument(const xmlNode *n) {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// Owns an XPath result for one scope, so the early returns in resolvePath and cmdXPath need no
// cleanup of their own. Don't copy it: both copies would free the same object.
struct XPathResult {
    xmlXPathObjectPtr obj = nullptr;
    ~XPathResult() { xmlXPathFreeObject(obj); }
};

// Evaluates expr with the current node as context; null after the
// library reported why.
xmlXPathObjectPtr evaluate(ShellState &state, std::string_view expr) {
    // A fresh context is built for each evaluation, so a change of document, current node or
    // bindings takes effect on the very next command.
    xmlXPathContextPtr ctxt = xmlXPathNewContext(state.doc);
    // The command loop catches this, reports it and goes on to the next line, so running out of
    // memory here ends the command and not the session.
    if (ctxt == nullptr) throw std::bad_alloc();
    ctxt->node = state.node;
    for (const Binding &b : state.bindings) {
        if (xmlXPathRegisterNs(ctxt, b.prefix.c_str(), b.uri.c_str()) != 0) {
            xmlXPathFreeContext(ctxt);
            throw std::bad_alloc();
        }
    }
    // The view has no terminating null of its own, while xmlXPathEval reads up to one, hence the
    // copy.
    core::XString text(expr.begin(), expr.end());
    xmlXPathObjectPtr res = xmlXPathEval(text.c_str(), ctxt);
    // The result outlives its context. From here on the caller owns it, and both callers hand it
    // to an XPathResult.
    xmlXPathFreeContext(ctxt);
    return res;
}

}  // namespace

xmlNodePtr resolvePath(ShellState &state, std::string_view arg, const char *command) {
    // The four short forms are settled before any XPath is evaluated, so they need no context and
    // cannot fail.
    if (arg.empty() || arg == ".") return state.node;
    if (arg == "/") return reinterpret_cast<xmlNodePtr>(state.doc);
    if (arg == "..") {
        // The document has nothing above it, so ".." at the top stays where it is, as in a file
        // system.
        if (isDocument(state.node)) return state.node;
        return state.node->parent != nullptr ? state.node->parent
                                             : reinterpret_cast<xmlNodePtr>(state.doc);
    }
    // The result may be freed on return even though a node from it is handed out: a node set only
    // points at tree nodes, which belong to the document.
    XPathResult r;
    r.obj = evaluate(state, arg);
    if (r.obj == nullptr) {
        std::fprintf(state.out, "%s: %.*s is not a valid path\n", command, printable(arg),
                     arg.data());
        return nullptr;
    }
    // An expression can be valid and still name no place: count(*) gives a number and stops here.
    if (r.obj->type != XPATH_NODESET) {
        std::fprintf(state.out, "%s: %.*s is not a node set\n", command, printable(arg),
                     arg.data());
        return nullptr;
    }
    // An empty result may come without a node set at all, so a null nodesetval counts as zero
    // nodes.
    int n = r.obj->nodesetval != nullptr ? r.obj->nodesetval->nodeNr : 0;
    if (n == 0) {
        std::fprintf(state.out, "%s: %.*s: no such node\n", command, printable(arg), arg.data());
        return nullptr;
    }
    // Ambiguity is refused rather than settled by taking the first node. With three item children,
    // "item" selects 3 nodes and fails, while "item[2]" selects one and passes.
    if (n > 1) {
        std::fprintf(state.out, "%s: %.*s selects %d nodes, not one\n", command, printable(arg),
                     arg.data(), n);
        return nullptr;
    }
    xmlNodePtr found = r.obj->nodesetval->nodeTab[0];
    // A namespace node of a result belongs to the result and goes with it.
    if (found->type == XML_NAMESPACE_DECL) {
        std::fprintf(state.out, "%s: %.*s is a namespace node, which has no place in the tree\n",
                     command, printable(arg), arg.data());
        return nullptr;
    }
    return found;
}

namespace {

// An element is 'd' when it has a child of whatever kind, so one holding only text is shown like a
// directory too; '-' means it is empty.
char typeLetter(const xmlNode *n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
            return n->children != nullptr ? 'd' : '-';
        case XML_TEXT_NODE:
            return 't';
        case XML_CDATA_SECTION_NODE:
            return 'C';
        case XML_COMMENT_NODE:
            return 'c';
        case XML_PI_NODE:
            return 'P';
        case XML_ENTITY_REF_NODE:
            return 'e';
        case XML_DTD_NODE:
            return 'D';
        case XML_ATTRIBUTE_NODE:
            return 'a';
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            return 'x';
        default:
            return '?';
    }
}

// One line per node: kind letter, child count (elements) or length of the
// text, then the name or the start of the text.
void listOne(ShellState &state, xmlNodePtr n) {
    // A namespace node must not get this far: it is an xmlNs, not an xmlNode, and lacks the fields
    // read below. resolvePath rejects such nodes and cmdXPath prints them itself.
    std::fprintf(state.out, "%c ", typeLetter(n));
    if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
        // Attributes keep the count 0, so their names line up with those of elements. An element a
        // with two children prints as "d      2 a".
        long count = 0;
        if (n->type == XML_ELEMENT_NODE)
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next) ++count;
        std::fprintf(state.out, "%6ld ", count);
        if (n->ns != nullptr && n->ns->prefix != nullptr)
            std::fprintf(state.out, "%s:", cc(n->ns->prefix));
        std::fprintf(state.out, "%s\n", cc(n->name));
        return;
    }
    // Only the plain node kinds have a content field: a DTD or a declaration
    // is a structure of its own, with other fields where content stands.
    bool plain = n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
                 n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE ||
                 n->type == XML_ENTITY_REF_NODE;
    // The count is that of the declarations for a DTD and 0 for other kinds. The name may be null
    // here, unlike in the branch above.
    if (!plain) {
        long count = 0;
        if (n->type == XML_DTD_NODE)
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next) ++count;
        std::fprintf(state.out, "%6ld %s\n", count, n->name != nullptr ? cc(n->name) : "");
        return;
    }
    // This is a length in bytes, not characters: a two-byte UTF-8 letter counts as 2. A null
    // content counts as 0.
    std::size_t len = n->content != nullptr ? std::strlen(cc(n->content)) : 0;
    std::fprintf(state.out, "%6zu ", len);
    // These two kinds have a name as well as content, so the name goes first, with a blank only
    // when content follows.
    if (n->type == XML_PI_NODE || n->type == XML_ENTITY_REF_NODE) {
        std::fprintf(state.out, "%s", n->name != nullptr ? cc(n->name) : "");
        if (n->content != nullptr) std::fputc(' ', state.out);
    }
    if (n->content != nullptr) xmlDebugDumpString(state.out, n->content);
    std::fputc('\n', state.out);
}

void cmdLs(ShellState &state, std::string_view arg) {
    xmlNodePtr n = resolvePath(state, arg, "ls");
    if (n == nullptr) return;
    // Elements and documents show their children, other kinds show themselves. Attributes are not
    // in the children list, so ls on an element leaves them out; an empty element prints nothing.
    if (n->type == XML_ELEMENT_NODE || isDocument(n)) {
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next) listOne(state, c);
    } else {
        listOne(state, n);
    }
}

void cmdDir(ShellState &state, std::string_view arg) {
    xmlNodePtr n = resolvePath(state, arg, "dir");
    if (n == nullptr) return;
    if (isDocument(n))
        xmlDebugDumpDocumentHead(state.out, reinterpret_cast<xmlDocPtr>(n));
    else if (n->type == XML_ATTRIBUTE_NODE)
        xmlDebugDumpAttr(state.out, reinterpret_cast<xmlAttrPtr>(n), 0);
    else
        xmlDebugDumpOneNode(state.out, n, 0);
}

void cmdCd(ShellState &state, std::string_view arg) {
    // An empty argument means the document here, whereas resolvePath would take it as the current
    // node, so the case is handled before the call.
    xmlNodePtr n =
        arg.empty() ? reinterpret_cast<xmlNodePtr>(state.doc) : resolvePath(state, arg, "cd");
    if (n == nullptr) return;
    // Keeps a rule the other commands rely on: the current node is an element or the document. The
    // shell's start and cmdLoad both set it to a document, and this is the only other place that
    // changes it.
    if (n->type != XML_ELEMENT_NODE && !isDocument(n)) {
        std::fprintf(state.out, "cd: %.*s is not an element or the document\n", printable(arg),
                     arg.data());
        return;
    }
    state.node = n;
}

void cmdPwd(ShellState &state, std::string_view) {
    // The document is printed directly, which leaves the path lookup below to elements; a null
    // path there is treated as lack of memory.
    if (isDocument(state.node)) {
        std::fputs("/\n", state.out);
        return;
    }
    Owned<xmlChar> path(xmlGetNodePath(state.node));
    if (path == nullptr) throw std::bad_alloc();
    std::fprintf(state.out, "%s\n", cc(path.get()));
}

void cmdCat(ShellState &state, std::string_view arg) {
    xmlNodePtr n = resolvePath(state, arg, "cat");
    if (n == nullptr) return;
    if (isDocument(n)) {
        xmlDocDump(state.out, reinterpret_cast<xmlDocPtr>(n));
    } else {
        xmlElemDump(state.out, state.doc, n);
        // The element dump does not end its output with a newline, so one is added to keep the
        // next prompt on its own line.
        std::fputc('\n', state.out);
    }
}

// The subtree's elements, one per line, indented by depth; walked without
// recursion so any depth is safe.
void cmdDu(ShellState &state, std::string_view arg) {
    xmlNodePtr top = resolvePath(state, arg, "du");
    if (top == nullptr) return;
    // For a holding b and d, with c inside b, the walk prints a at depth 0, b at 1 and c at 2,
    // climbs back to b at 1, then steps across to d at 1.
    xmlNodePtr cur = top;
    int depth = 0;
    for (;;) {
        if (cur->type == XML_ELEMENT_NODE) {
            // Two blanks per level up to the cap, so a line is indented by at most 100 blanks.
            // Only the printing is capped; depth itself goes on counting.
            for (int i = 0; i < (depth < kMaxIndent ? depth : kMaxIndent); ++i)
                std::fputs("  ", state.out);
            if (cur->ns != nullptr && cur->ns->prefix != nullptr)
                std::fprintf(state.out, "%s:", cc(cur->ns->prefix));
            std::fprintf(state.out, "%s\n", cc(cur->name));
        } else if (isDocument(cur)) {
            std::fputs("/\n", state.out);
        }
        // Only elements and documents are entered. The child of an entity reference is the
        // entity's declaration, whose parent is not the reference, so climbing from there would
        // not lead back to top.
        if ((cur->type == XML_ELEMENT_NODE || isDocument(cur)) && cur->children != nullptr) {
            cur = cur->children;
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling, with depth lowered once per step to match
        // the increments made on the way down.
        while (cur != top && cur->next == nullptr) {
            cur = cur->parent;
            --depth;
        }
        // This test must come before the step to next: top may have siblings of its own, and they
        // are outside the subtree asked for.
        if (cur == top) return;
        cur = cur->next;
    }
}

void cmdBase(ShellState &state, std::string_view) {
    Owned<xmlChar> base(xmlNodeGetBase(state.doc, state.node));
    if (base == nullptr)
        std::fputs("no base URI\n", state.out);
    else
        std::fprintf(state.out, "%s\n", cc(base.get()));
}

void cmdSetBase(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        std::fputs("setbase: expected a URI\n", state.out);
        return;
    }
    // The document can be the current node, but the base is stored as an xml:base attribute, which
    // needs an element to hold it.
    if (state.node->type != XML_ELEMENT_NODE) {
        std::fputs("setbase: the current node is not an element\n", state.out);
        return;
    }
    core::XString uri(arg.begin(), arg.end());
    xmlNodeSetBase(state.node, uri.c_str());
}

// NaN and the infinities are spelled as XPath spells them, since printf has its own forms. Other
// values get six significant digits: 3.0 prints as 3, and 1234567 as 1.23457e+06.
void printNumber(FILE *out, double v) {
    if (std::isnan(v))
        std::fputs("NaN\n", out);
    else if (std::isinf(v))
        std::fputs(v > 0 ? "Infinity\n" : "-Infinity\n", out);
    else
        std::fprintf(out, "%g\n", v);
}

void cmdXPath(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        std::fputs("xpath: expected an expression\n", state.out);
        return;
    }
    XPathResult r;
    r.obj = evaluate(state, arg);
    if (r.obj == nullptr) {
        std::fprintf(state.out, "xpath: %.*s could not be evaluated\n", printable(arg), arg.data());
        return;
    }
    switch (r.obj->type) {
        case XPATH_NODESET: {
            xmlNodeSetPtr set = r.obj->nodesetval;
            // As in resolvePath, a missing node set is the same as an empty one.
            int n = set != nullptr ? set->nodeNr : 0;
            if (n == 0) {
                std::fputs("empty node set\n", state.out);
                break;
            }
            std::fprintf(state.out, "%d node%s\n", n, n == 1 ? "" : "s");
            for (int i = 0; i < n; ++i) {
                xmlNodePtr node = set->nodeTab[i];
                // Positions start at 1, as they do in XPath, so the number shown can be used as an
                // index: (expr)[2] is the line marked 2.
                std::fprintf(state.out, "%d  ", i + 1);
                // Such an entry is really an xmlNs behind a node pointer. Its type can be read
                // through either struct, but nothing else may be before the cast, so this check
                // comes ahead of listOne.
                if (node->type == XML_NAMESPACE_DECL) {
                    auto *ns = reinterpret_cast<xmlNsPtr>(node);
                    std::fprintf(state.out, "namespace %s=%s\n",
                                 ns->prefix != nullptr ? cc(ns->prefix) : "#default",
                                 ns->href != nullptr ? cc(ns->href) : "");
                    continue;
                }
                listOne(state, node);
            }
            break;
        }
        case XPATH_BOOLEAN:
            std::fputs(r.obj->boolval ? "true\n" : "false\n", state.out);
            break;
        case XPATH_NUMBER:
            printNumber(state.out, r.obj->floatval);
            break;
        case XPATH_STRING:
            std::fprintf(state.out, "%s\n",
                         r.obj->stringval != nullptr ? cc(r.obj->stringval) : "");
            break;
        default:
            std::fputs("xpath: the result is of a kind the shell cannot show\n", state.out);
    }
}

// Keeps one entry per prefix: binding a known prefix again replaces its URI, so the later setns or
// setrootns wins. The list is searched in order, which is enough for a handful of prefixes typed
// by hand.
void bind(ShellState &state, const xmlChar *prefix, const xmlChar *uri) {
    core::XString p(prefix);
    for (Binding &b : state.bindings) {
        if (b.prefix == p) {
            b.uri = uri;
            return;
        }
    }
    state.bindings.push_back(Binding{std::move(p), core::XString(uri)});
}

void cmdSetNs(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        state.bindings.clear();
        return;
    }
    while (!arg.empty()) {
        // Without a blank, end is npos and substr takes all that is left. For "a=u  b=v" the first
        // item is "a=u", the extra blank is dropped, and the second round sees "b=v".
        std::size_t end = arg.find_first_of(" \t");
        std::string_view item = arg.substr(0, end);
        arg = end == std::string_view::npos ? std::string_view() : arg.substr(end + 1);
        while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t')) arg.remove_prefix(1);
        // The first equals sign splits the item, so a URI may contain more of them: "p=u?x=1"
        // binds p to "u?x=1".
        std::size_t eq = item.find('=');
        // Refuses an item with no equals sign, no prefix or no URI. Items before it on the line
        // are already bound and stay so; those after it are not looked at.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == item.size()) {
            std::fprintf(state.out, "setns: expected prefix=URI, got %.*s\n", printable(item),
                         item.data());
            return;
        }
        core::XString prefix(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(eq));
        core::XString uri(item.begin() + static_cast<std::ptrdiff_t>(eq) + 1, item.end());
        bind(state, prefix.c_str(), uri.c_str());
    }
}

// The root element's declarations; the default namespace is bound to the
// prefix "defaultns", since XPath names without a prefix have none.
void cmdSetRootNs(ShellState &state, std::string_view) {
    xmlNodePtr root = xmlDocGetRootElement(state.doc);
    if (root == nullptr) {
        std::fputs("setrootns: the document has no root element\n", state.out);
        return;
    }
    for (xmlNsPtr ns = root->nsDef; ns != nullptr; ns = ns->next) {
        // A declaration without a URI has nothing to bind, and bind needs a real string.
        if (ns->href == nullptr) continue;
        bind(state, ns->prefix != nullptr ? ns->prefix : xc("defaultns"), ns->href);
    }
}

// The kinds whose content grep searches. Attribute values, element names and the targets of
// processing instructions are not among them.
bool hasText(xmlNodePtr n) {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
           n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

void cmdGrep(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        std::fputs("grep: expected a string to look for\n", state.out);
        return;
    }
    // The search string is the whole rest of the line, inner blanks included, and is matched byte
    // for byte, so case matters. A match must lie within one node: text split by an element
    // between its halves is not found.
    xmlNodePtr top = state.node;
    xmlNodePtr cur = top;
    long found = 0;
    for (;;) {
        if (hasText(cur) && cur->content != nullptr &&
            core::view(cur->content).find(arg) != std::string_view::npos) {
            Owned<xmlChar> path(xmlGetNodePath(cur));
            if (path == nullptr) throw std::bad_alloc();
            std::fprintf(state.out, "%s : ", cc(path.get()));
            xmlDebugDumpString(state.out, cur->content);
            std::fputc('\n', state.out);
            ++found;
        }
        // The same walk as in cmdDu, without the depth: down into elements and documents only,
        // then across, then up, and never past top.
        if ((cur->type == XML_ELEMENT_NODE || isDocument(cur)) && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != top && cur->next == nullptr) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
    if (found == 0) std::fprintf(state.out, "grep: %.*s not found\n", printable(arg), arg.data());
}

void cmdValidate(ShellState &state, std::string_view arg) {
    xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
    if (vctxt == nullptr) throw std::bad_alloc();
    int ok;
    // Without an argument the document is checked against the DTD it carries; with one, against a
    // DTD read from that file for this check only.
    if (arg.empty()) {
        ok = xmlValidateDocument(vctxt, state.doc);
    } else {
        core::XString path(arg.begin(), arg.end());
        xmlDtdPtr dtd = xmlParseDTD(nullptr, path.c_str());
        if (dtd == nullptr) {
            xmlFreeValidCtxt(vctxt);
            std::fprintf(state.out, "validate: could not read the DTD %.*s\n", printable(arg),
                         arg.data());
            return;
        }
        ok = xmlValidateDtd(vctxt, state.doc, dtd);
        // The DTD was parsed by this command and stays separate from the document, so it is freed
        // here, once validation has finished using it.
        xmlFreeDtd(dtd);
    }
    xmlFreeValidCtxt(vctxt);
    std::fputs(ok ? "the document is valid\n" : "the document is not valid\n", state.out);
}

// Writes node (the document for the document node) to path.
bool writeTo(ShellState &state, const char *path, xmlNodePtr node) {
    // xmlSaveFile gives the number of bytes written, or -1 on failure, hence the test against
    // zero.
    if (isDocument(node)) return xmlSaveFile(path, reinterpret_cast<xmlDocPtr>(node)) >= 0;
    xmlSaveCtxtPtr ctxt = xmlSaveToFilename(path, nullptr, 0);
    if (ctxt == nullptr) return false;
    long n = xmlSaveTree(ctxt, node);
    // The close stands first in the test so that it runs even when the save failed; the other way
    // round, a negative n would skip it and leave the context and its file open. Its own result
    // counts too, as buffered output may be written only then.
    return xmlSaveClose(ctxt) >= 0 && n >= 0;
}

void cmdWrite(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        std::fputs("write: expected a file name\n", state.out);
        return;
    }
    // Writing under a name does not make it the document's own: state.filename stays as it was, so
    // a later plain save still goes to the old place.
    core::String path(arg);
    if (!writeTo(state, path.c_str(), state.node))
        std::fprintf(state.out, "write: could not write %s\n", path.c_str());
}

void cmdSave(ShellState &state, std::string_view arg) {
    core::String path = arg.empty() ? state.filename : core::String(arg);
    if (path.empty()) {
        std::fputs("save: no file name given and the document has none\n", state.out);
        return;
    }
    // Passes the document and not the current node, so save writes everything wherever cd has
    // moved to; write is the command for a subtree.
    if (!writeTo(state, path.c_str(), reinterpret_cast<xmlNodePtr>(state.doc)))
        std::fprintf(state.out, "save: could not write %s\n", path.c_str());
}

// The caller's document is never freed here: the shell works on the one it
// loaded until it ends, and the caller gets its own back unchanged.
void cmdLoad(ShellState &state, std::string_view arg) {
    if (arg.empty()) {
        std::fputs("load: expected a file name\n", state.out);
        return;
    }
    core::String path(arg);
    // The new document is read before the old one is touched, so a failed load leaves the session
    // as it was. It is parsed with the options of the current document.
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, state.doc->parseFlags);
    if (doc == nullptr) {
        std::fprintf(state.out, "load: could not read %s\n", path.c_str());
        return;
    }
    // Frees only a document from an earlier load. The caller's own is never in state.loaded, and
    // xmlShell frees the last one loaded when the loop ends.
    if (state.loaded != nullptr) xmlFreeDoc(state.loaded);
    state.loaded = doc;
    state.doc = doc;
    // The old current node may have just been freed with its tree, so it has to be replaced
    // together with the document. The prefix bindings are kept, as they don't point into a tree.
    state.node = reinterpret_cast<xmlNodePtr>(doc);
    // From now on a plain save writes to the file just loaded.
    state.filename = path;
    // Numbers the elements in document order, which lets XPath sort node sets by comparing numbers
    // instead of walking the tree.
    xmlXPathOrderDocElems(doc);
}

void cmdFree(ShellState &state, std::string_view) {
    // Only reports the library's memory counters; despite the command's name nothing is released.
    std::fprintf(state.out, "%d bytes in %d blocks held by the library\n", xmlMemUsed(),
                 xmlMemBlocks());
}

void cmdExit(ShellState &state, std::string_view) {
    // The loop in xmlShell tests this before it reads another line, so the current command still
    // finishes and its output is flushed.
    state.done = true;
}

void cmdHelp(ShellState &state, std::string_view arg) {
    bool shown = false;
    for (const Command *c = kCommands; c->name != nullptr; ++c) {
        // An empty argument lets every entry through; otherwise the name must match in full, so
        // "help se" finds nothing.
        if (!arg.empty() && arg != c->name) continue;
        std::fprintf(state.out, "\t%-22s %s\n", c->usage, c->help);
        shown = true;
    }
    if (!shown)
        std::fprintf(state.out, "help: %.*s is not a command\n", printable(arg), arg.data());
}

}  // namespace

// runLine and cmdHelp walk this table up to the null name, so that entry must stay last. A name
// must not contain a blank, since runLine cuts the line at the first one. Help lists the commands
// in this order, and two names may share a function, as exit and quit do.
const Command kCommands[] = {
    {"help", "help [command]", "show the commands, or what one does", cmdHelp},
    {"ls", "ls [path]", "list the children of the current node or of path", cmdLs},
    {"dir", "dir [path]", "dump the current node (or path) with its attributes", cmdDir},
    {"cd", "cd [path]", "make path (an XPath expression, .. or /) the current node", cmdCd},
    {"pwd", "pwd", "show the path of the current node", cmdPwd},
    {"cat", "cat [path]", "write the current node (or path) as XML", cmdCat},
    {"du", "du [path]", "show the element tree under the current node (or path)", cmdDu},
    {"base", "base", "show the base URI of the current node", cmdBase},
    {"setbase", "setbase URI", "set the base URI (xml:base) of the current element", cmdSetBase},
    {"xpath", "xpath expr", "evaluate an XPath expression at the current node", cmdXPath},
    {"setns", "setns prefix=URI ...", "bind prefixes for XPath (no argument: unbind all)",
     cmdSetNs},
    {"setrootns", "setrootns", "bind the root element's prefixes (default: defaultns)",
     cmdSetRootNs},
    {"grep", "grep string", "show the text nodes under the current node holding string", cmdGrep},
    {"validate", "validate [dtd]", "validate the document against its DTD or the file dtd",
     cmdValidate},
    {"write", "write file", "write the current node to file", cmdWrite},
    {"save", "save [file]", "write the document to file (default: its own file)", cmdSave},
    {"load", "load file", "read file and work on it instead", cmdLoad},
    {"free", "free", "show the memory the library holds", cmdFree},
    {"exit", "exit", "leave the shell", cmdExit},
    {"quit", "quit", "leave the shell", cmdExit},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace tessel::debug
