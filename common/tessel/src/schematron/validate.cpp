// schematron: checking a document against a compiled schema, with text or SVRL reports.
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/schematron.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "core/error_internal.h"
#include "schematron/internal.h"

namespace tessel::schematron {
namespace {

using core::cc;
using core::xc;

// Runs a compiled schema over one document, counts the checks that hit and writes them as text
// lines or an SVRL tree. An entry point builds a Validator for a single run, which sets up one
// XPath context, binds the schema variables and takes the patterns in turn. For a pattern it maps
// nodes to their owning rule, then walks the document and fires that rule. Variables share the one
// context, so pattern and rule bindings are undone when their scope ends. Memory failures travel
// as std::bad_alloc to the entry points; a failed expression sets a flag and the run goes on.
constexpr const char *kSvrl = "http://purl.oclc.org/dsdl/svrl";
// Bounds the recursion of appendMessage, which starts at depth 0 and drops text nested deeper than
// this.
constexpr int kMaxMessageDepth = 32;

using NodeRules = std::unordered_map<const void *, std::size_t, std::hash<const void *>,
                                     std::equal_to<const void *>,
                                     core::Allocator<std::pair<const void *const, std::size_t>>>;

struct ContextDeleter {
    void operator()(xmlXPathContextPtr c) const noexcept { xmlXPathFreeContext(c); }
};
struct ObjectDeleter {
    void operator()(xmlXPathObjectPtr o) const noexcept { xmlXPathFreeObject(o); }
};
using ObjectPtr = std::unique_ptr<xmlXPathObject, ObjectDeleter>;

// Accepts either of two namespace names, so messages from both kinds of schema are expanded alike.
// An element in no namespace does not match.
bool isSchematron(const xmlNode *n, const char *local) {
    if (n == nullptr || n->type != XML_ELEMENT_NODE || n->ns == nullptr) return false;
    if (std::strcmp(cc(n->name), local) != 0) return false;
    return std::strcmp(cc(n->ns->href), "http://purl.oclc.org/dsdl/schematron") == 0 ||
           std::strcmp(cc(n->ns->href), "http://www.ascc.net/xml/schematron") == 0;
}

// Gives "p:item" for a prefixed node and "item" for one without a prefix; a null node or name
// gives an empty string.
String qualifiedName(const xmlNode *n) {
    String out;
    if (n == nullptr || n->name == nullptr) return out;
    if (n->type != XML_DOCUMENT_NODE && n->ns != nullptr && n->ns->prefix != nullptr) {
        out += cc(n->ns->prefix);
        out += ':';
    }
    out += cc(n->name);
    return out;
}

void collapseSpaces(String &s) {
    String out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A space is only remembered here and written before the next visible character.
            // Leading space is dropped because out is still empty, and trailing space is never
            // written: " a \n b " becomes "a b".
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    s.swap(out);
}

class Validator {
  public:
    Validator(xmlSchematronValidCtxtPtr v, xmlDocPtr doc)
        : v_(v), s_(v->schema), doc_(doc), out_(v->out != nullptr ? v->out : stderr) {}

    int run() {
        // evalFailed looks at the last error to recognise lack of memory, so an error left from
        // before this run must not be there.
        xmlResetLastError();
        xp_.reset(xmlXPathNewContext(doc_));
        if (xp_ == nullptr) throw std::bad_alloc();
        for (const auto &ns : s_->ns)
            if (xmlXPathRegisterNs(xp_.get(), xc(ns.first.c_str()), xc(ns.second.c_str())) != 0)
                throw std::bad_alloc();
        // The XSLT query binding's functions that schemas use in tests.
        if (xmlXPathRegisterFuncNS(xp_.get(), xc("current"), nullptr, currentFunction, this) != 0 ||
            xmlXPathRegisterFuncNS(xp_.get(), xc("document"), nullptr, documentFunction, this) != 0)
            throw std::bad_alloc();
        // The report root and namespace must exist before the first pattern, since svrlChild
        // attaches to them.
        if (wantXml()) startReport();
        for (const Let &l : s_->lets) bind(l, reinterpret_cast<xmlNodePtr>(doc_), nullptr);
        for (const Pattern &p : s_->patterns) runPattern(p);
        if (wantXml()) finishReport();
        // One failed expression makes the whole result -1, even though the other checks have run
        // and their reports are already written. Otherwise the result is the number of hits, 0
        // when there are none.
        if (internal_) return -1;
        return failures_;
    }

  private:
    bool quiet() const { return (v_->options & XML_SCHEMATRON_OUT_QUIET) != 0; }
    // Quiet wins over both formats and XML wins over text, so at most one of wantXml and wantText
    // is true.
    bool wantXml() const { return !quiet() && (v_->options & XML_SCHEMATRON_OUT_XML) != 0; }
    bool wantText() const {
        return !quiet() && !wantXml() && (v_->options & XML_SCHEMATRON_OUT_TEXT) != 0;
    }
    const char *docName() const { return doc_->URL != nullptr ? cc(doc_->URL) : "(null)"; }

    // Binds a variable, keeping what it replaces in *previous when asked so
    // that a rule's own variables do not outlive the rule.
    void bind(const Let &l, xmlNodePtr context,
              Vector<std::pair<const Let *, ObjectPtr>> *previous) {
        xmlXPathSetContextNode(context, xp_.get());
        ObjectPtr value(xmlXPathCompiledEval(l.value.get(), xp_.get()));
        // A variable that can't be evaluated is bound to an empty string, so later expressions
        // that name it still find a value. The failure is remembered and run returns -1.
        if (value == nullptr) {
            evalFailed(context, "the value of let %s ('%s')", l.name.c_str(), l.text.c_str());
            value.reset(xmlXPathNewCString(""));
            if (value == nullptr) throw std::bad_alloc();
        }
        // The old value has to be fetched before the registration below replaces it. Schema
        // variables pass null here because they last for the whole run.
        if (previous != nullptr)
            previous->emplace_back(
                &l, ObjectPtr(xmlXPathVariableLookup(xp_.get(), xc(l.name.c_str()))));
        if (xmlXPathRegisterVariable(xp_.get(), xc(l.name.c_str()), value.release()) != 0)
            throw std::bad_alloc();
    }

    void restore(Vector<std::pair<const Let *, ObjectPtr>> &previous) {
        // Undone newest first, so that a name bound twice in one scope ends with its outer value.
        // If x was A and became B then C, the list holds A, B; going backwards sets B, then A.
        for (auto it = previous.rbegin(); it != previous.rend(); ++it)
            xmlXPathRegisterVariable(xp_.get(), xc(it->first->name.c_str()), it->second.release());
        previous.clear();
    }

    void evalFailed(const xmlNode *node, const char *fmt, const char *a, const char *b = "") {
        // The evaluator reports running out of memory itself; that is not a
        // fault of the expression.
        xmlErrorPtr last = xmlGetLastError();
        if (last != nullptr && last->code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        // Never cleared during a run.
        internal_ = true;
        char what[512];
        // Formats with one placeholder ignore b. Text too long for the buffer is cut, not overrun.
        std::snprintf(what, sizeof what, fmt, a, b);
        core::reportError(core::ErrorSink{}, XML_FROM_SCHEMATRONV, XML_SCHEMATRON_EVAL,
                          XML_ERR_ERROR, docName(),
                          node != nullptr ? static_cast<int>(xmlGetLineNo(node)) : 0, 0,
                          const_cast<xmlNode *>(node), "%s could not be evaluated", what);
    }

    void runPattern(const Pattern &p) {
        Vector<std::pair<const Let *, ObjectPtr>> patternVars;
        // Bound one after another, so a variable can use those declared before it in the same
        // pattern.
        for (const Let &l : p.lets) bind(l, reinterpret_cast<xmlNodePtr>(doc_), &patternVars);
        if (wantXml()) {
            xmlNodePtr a = svrlChild("active-pattern");
            if (!p.id.empty()) setAttr(a, "id", p.id.c_str());
            if (!p.name.empty()) setAttr(a, "name", p.name.c_str());
            if (doc_->URL != nullptr) setAttr(a, "document", cc(doc_->URL));
        }
        // Each rule's context is found once over the whole document; a node
        // belongs to the first rule of the pattern that holds it, and the
        // walk then asks one table per node instead of one per rule.
        NodeRules owner;
        unsigned kinds = 0;  // node types that some rule holds
        for (std::size_t i = 0; i < p.rules.size(); ++i) {
            const Rule &r = p.rules[i];
            xmlXPathSetContextNode(reinterpret_cast<xmlNodePtr>(doc_), xp_.get());
            ObjectPtr set(xmlXPathCompiledEval(r.select.get(), xp_.get()));
            // A rule whose context fails owns no nodes; the rules after it are still tried.
            if (set == nullptr) {
                evalFailed(nullptr, "the rule context '%s'", r.context.c_str());
                continue;
            }
            if (set->type != XPATH_NODESET || set->nodesetval == nullptr) continue;
            for (int k = 0; k < set->nodesetval->nodeNr; ++k) {
                xmlNodePtr n = set->nodesetval->nodeTab[k];
                // emplace leaves an existing entry alone, so the earliest rule keeps the node. If
                // rule 0 selects item and rule 1 selects every element, an item maps to 0 and rule
                // 1 never fires on it. The type must be below 32 to fit a bit of kinds.
                if (owner.emplace(n, i).second && static_cast<unsigned>(n->type) < 32)
                    kinds |= 1u << n->type;
            }
        }
        if (!owner.empty())
            walk([&](xmlNodePtr node) {
                // Skips the table lookup for node types that no rule holds. With only elements
                // selected (type 1) kinds is 2; a text node (type 3) tests bit 8, and 2 & 8 is 0.
                if (static_cast<unsigned>(node->type) >= 32 || (kinds & (1u << node->type)) == 0)
                    return;
                auto it = owner.find(node);
                if (it != owner.end()) fire(p.rules[it->second], node);
            });
        // Must wait until the walk is over, because the rules fired in it can use the pattern's
        // variables.
        restore(patternVars);
    }

    // Every node in document order: the document, then each element with
    // its attributes before its children. No recursion: trees may be deep.
    template <class Visit>
    void walk(Visit visit) {
        visit(reinterpret_cast<xmlNodePtr>(doc_));
        xmlNodePtr n = doc_->children;
        while (n != nullptr) {
            visit(n);
            if (n->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                    visit(reinterpret_cast<xmlNodePtr>(a));
            }
            // The children of an entity reference belong to the entity's declaration, not to this
            // place in the tree, so climbing back by parent from there would not return to the
            // reference.
            if (n->children != nullptr && n->type != XML_ENTITY_REF_NODE &&
                n->type != XML_ATTRIBUTE_NODE) {
                n = n->children;
                continue;
            }
            // Climbs from a last child to the nearest ancestor with a following sibling; reaching
            // the document ends the walk. In <r><a><b/></a><c/></r>, b has no sibling, so n climbs
            // to a and moves on to c. From c it climbs through r to the document and becomes null.
            while (n != nullptr && n->next == nullptr) {
                n = n->parent;
                if (n == reinterpret_cast<xmlNodePtr>(doc_)) n = nullptr;
            }
            if (n != nullptr) n = n->next;
        }
    }

    // current(): the node the rule fired on, whatever the focus inside a
    // predicate.
    static xmlXPathObjectPtr currentFunction(xmlXPathContextPtr, int nargs, xmlXPathObjectPtr *,
                                             void *data) {
        // A null result tells the evaluator that the call failed.
        if (nargs != 0) return nullptr;
        auto *self = static_cast<Validator *>(data);
        return xmlXPathNewNodeSet(self->current_);
    }

    // document(uri): another document, found relative to the schema and read
    // once per validation through the library's loader (so only local files).
    static xmlXPathObjectPtr documentFunction(xmlXPathContextPtr, int nargs,
                                              xmlXPathObjectPtr *args, void *data) {
        if (nargs < 1 || nargs > 2) return nullptr;
        auto *self = static_cast<Validator *>(data);
        core::Owned<xmlChar> uri(xmlXPathCastToString(args[0]));
        if (uri == nullptr) return nullptr;
        try {
            xmlDocPtr doc = self->load(cc(uri.get()));
            // A document that can't be read gives an empty node set rather than a failed
            // expression, so a test such as count(document('x')) = 0 can still be answered.
            if (doc == nullptr) return xmlXPathNewNodeSet(nullptr);
            return xmlXPathNewNodeSet(reinterpret_cast<xmlNodePtr>(doc));
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    // Returns a document owned by loaded_, so callers must not free it. The key is the resolved
    // URI, so two spellings that resolve to the same string share one tree. Failures are not
    // stored, and a missing file is tried again at the next call.
    xmlDocPtr load(const char *uri) {
        const xmlChar *base = s_->doc != nullptr ? s_->doc->URL : nullptr;
        core::Owned<xmlChar> full(xmlBuildURI(xc(uri), base));
        if (full == nullptr) return nullptr;
        for (const auto &d : loaded_)
            if (d.first == cc(full.get())) return d.second;
        xmlDocPtr doc = xmlReadFile(cc(full.get()), nullptr, 0);
        if (doc == nullptr) return nullptr;
        try {
            loaded_.emplace_back(String(cc(full.get())), doc);
        } catch (...) {
            // Until the entry is stored nothing else owns the document.
            xmlFreeDoc(doc);
            throw;
        }
        return doc;
    }

  public:
    ~Validator() {
        for (auto &d : loaded_) xmlFreeDoc(d.second);
    }

  private:
    void fire(const Rule &r, xmlNodePtr node) {
        // Set before the variables are bound, so that current() gives this node in the rule's
        // variables, tests and messages alike.
        current_ = node;
        Vector<std::pair<const Let *, ObjectPtr>> ruleVars;
        for (const Let &l : r.lets) bind(l, node, &ruleVars);
        if (wantXml()) setAttr(svrlChild("fired-rule"), "context", r.context.c_str());
        for (const Check &k : r.checks) {
            xmlXPathSetContextNode(node, xp_.get());
            int result = xmlXPathCompiledEvalToBoolean(k.expr.get(), xp_.get());
            // A negative result means the test could not be evaluated. It counts neither as a hit
            // nor as a pass, and the remaining checks still run.
            if (result < 0) {
                evalFailed(k.message, "the test '%s'", k.test.c_str());
                continue;
            }
            // A test result of 0 hits an assert, and a result of 1 hits a report.
            bool hit = k.isAssert ? result == 0 : result == 1;
            if (!hit) continue;
            // Counted whether or not anything is printed, once per node: one assert that fails on
            // three nodes adds 3.
            ++failures_;
            if (wantText() || wantXml()) emit(k, node);
        }
        // Rule variables go before the next node is visited, so that it starts again from the
        // pattern's bindings.
        restore(ruleVars);
    }

    // Evaluates an expression taken from a message, with parameters already substituted by the
    // caller. A failure adds an empty string, so the rest of the message is still produced, while
    // the run's result becomes -1.
    String evalString(const String &expr, xmlNodePtr context, const Check &k) {
        xmlXPathSetContextNode(context, xp_.get());
        ObjectPtr v(xmlXPathEval(xc(expr.c_str()), xp_.get()));
        if (v == nullptr) {
            evalFailed(k.message, "'%s'", expr.c_str());
            return String();
        }
        core::Owned<xmlChar> s(xmlXPathCastToString(v.get()));
        if (s == nullptr) throw std::bad_alloc();
        return String(cc(s.get()));
    }

    String nameOf(const xmlNode *name, xmlNodePtr context, const Check &k) {
        core::Owned<xmlChar> path(xmlGetProp(name, xc("path")));
        // Without a path attribute the name is that of the node the rule fired on.
        if (path == nullptr) return qualifiedName(context);
        String expr = substitute(String(cc(path.get())), k.params);
        xmlXPathSetContextNode(context, xp_.get());
        ObjectPtr v(xmlXPathEval(xc(expr.c_str()), xp_.get()));
        if (v == nullptr) {
            evalFailed(k.message, "the path '%s'", expr.c_str());
            return String();
        }
        // A node set yields the name of its first node, not its text: path=".." on an item inside
        // list gives "list". An expression such as name(..) already returns a string, which is
        // used as it is.
        if (v->type == XPATH_NODESET) {
            if (v->nodesetval == nullptr || v->nodesetval->nodeNr == 0) return String();
            return qualifiedName(v->nodesetval->nodeTab[0]);
        }
        core::Owned<xmlChar> s(xmlXPathCastToString(v.get()));
        return s != nullptr ? String(cc(s.get())) : String();
    }

    // Builds the message in schema order. Text is copied, name and value-of are evaluated against
    // the context node, and other elements contribute only their content, so emphasis markup
    // vanishes but its words stay. Comments and processing instructions add nothing.
    void appendMessage(String &out, const xmlNode *parent, xmlNodePtr context, const Check &k,
                       int depth) {
        if (depth > kMaxMessageDepth) return;
        for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                if (c->content != nullptr) out += cc(c->content);
            } else if (isSchematron(c, "name")) {
                out += nameOf(c, context, k);
            } else if (isSchematron(c, "value-of")) {
                core::Owned<xmlChar> sel(xmlGetProp(c, xc("select")));
                if (sel == nullptr) continue;
                out += evalString(substitute(String(cc(sel.get())), k.params), context, k);
            } else if (c->type == XML_ELEMENT_NODE) {
                appendMessage(out, c, context, k, depth + 1);
            }
        }
    }

    String message(const xmlNode *element, xmlNodePtr context, const Check &k) {
        String text;
        appendMessage(text, element, context, k, 0);
        // Done once on the whole text, so that spaces from neighbouring pieces and from evaluated
        // values collapse together.
        collapseSpaces(text);
        return text;
    }

    // Returns the first diagnostic with this id, or null when there is none; both report formats
    // then leave the reference out.
    const xmlNode *diagnostic(const String &id) const {
        for (const auto &d : s_->diagnostics)
            if (d.first == id) return d.second;
        return nullptr;
    }

    void emit(const Check &k, xmlNodePtr node) {
        String text = message(k.message, node, k);
        core::Owned<xmlChar> path(xmlGetNodePath(node));
        if (path == nullptr) throw std::bad_alloc();
        if (wantText()) {
            // Diagnostics follow the message in brackets, giving a line such as "a.xml:12:
            // /list/item: No id given (Add an id)".
            String line = text;
            for (const String &d : k.diagnostics) {
                const xmlNode *dn = diagnostic(d);
                if (dn != nullptr) line += " (" + message(dn, node, k) + ")";
            }
            std::fprintf(out_, "%s:%ld: %s: %s\n", docName(), xmlGetLineNo(node), cc(path.get()),
                         line.c_str());
            return;
        }
        xmlNodePtr e = svrlChild(k.isAssert ? "failed-assert" : "successful-report");
        setAttr(e, "test", k.test.c_str());
        setAttr(e, "location", cc(path.get()));
        if (!k.id.empty()) setAttr(e, "id", k.id.c_str());
        if (!k.role.empty()) setAttr(e, "role", k.role.c_str());
        if (!k.flag.empty()) setAttr(e, "flag", k.flag.c_str());
        for (const String &d : k.diagnostics) {
            const xmlNode *dn = diagnostic(d);
            if (dn == nullptr) continue;
            // xmlNewTextChild takes its content as plain text and escapes it, so a message that
            // contains & or < stays intact.
            xmlNodePtr r = xmlNewTextChild(e, svrl_, xc("diagnostic-reference"),
                                           xc(message(dn, node, k).c_str()));
            if (r == nullptr) throw std::bad_alloc();
            setAttr(r, "diagnostic", d.c_str());
        }
        if (xmlNewTextChild(e, svrl_, xc("text"), xc(text.c_str())) == nullptr)
            throw std::bad_alloc();
    }

    // The report document (SVRL), written in full once the checks are done.
    void startReport() {
        report_.reset(xmlNewDoc(xc("1.0")));
        if (report_ == nullptr) throw std::bad_alloc();
        xmlNodePtr root = xmlNewDocNode(report_.get(), nullptr, xc("schematron-output"), nullptr);
        if (root == nullptr) throw std::bad_alloc();
        xmlDocSetRootElement(report_.get(), root);
        svrl_ = xmlNewNs(root, xc(kSvrl), xc("svrl"));
        if (svrl_ == nullptr) throw std::bad_alloc();
        // The namespace is declared on the root, so it can only be created after the root and is
        // then set on it. Later children reuse the same pointer.
        xmlSetNs(root, svrl_);
        root_ = root;
        if (!s_->title.empty()) setAttr(root, "title", s_->title.c_str());
        for (const auto &ns : s_->ns) {
            xmlNodePtr n = svrlChild("ns-prefix-in-attribute-values");
            setAttr(n, "prefix", ns.first.c_str());
            setAttr(n, "uri", ns.second.c_str());
        }
    }

    // Text hits are printed as they occur, but the XML appears only here, so a run that ends early
    // for lack of memory writes no partial report.
    void finishReport() { xmlDocFormatDump(out_, report_.get(), 1); }

    // Appends directly under the root, so patterns, fired rules and hits are siblings. Only their
    // order shows which hit belongs to which rule, which is why fire adds fired-rule before it
    // runs the checks.
    xmlNodePtr svrlChild(const char *name) {
        xmlNodePtr n = xmlNewDocNode(report_.get(), svrl_, xc(name), nullptr);
        if (n == nullptr || xmlAddChild(root_, n) == nullptr) {
            // The node has no parent yet when adding it fails, so it is freed here.
            xmlFreeNode(n);
            throw std::bad_alloc();
        }
        return n;
    }

    static void setAttr(xmlNodePtr n, const char *name, const char *value) {
        if (xmlNewProp(n, xc(name), xc(value)) == nullptr) throw std::bad_alloc();
    }

    struct DocDeleter {
        void operator()(xmlDocPtr d) const noexcept { xmlFreeDoc(d); }
    };

    xmlSchematronValidCtxtPtr v_;
    xmlSchematronPtr s_;
    xmlDocPtr doc_;
    FILE *out_;
    std::unique_ptr<xmlXPathContext, ContextDeleter> xp_;
    // Stays null unless XML output is wanted; svrlChild must not be called without it.
    std::unique_ptr<xmlDoc, DocDeleter> report_;
    xmlNodePtr root_ = nullptr;
    // Owned by the report's root element.
    xmlNsPtr svrl_ = nullptr;
    int failures_ = 0;
    bool internal_ = false;
    xmlNodePtr current_ = nullptr;
    Vector<std::pair<String, xmlDocPtr>> loaded_;
};

}  // namespace
}  // namespace tessel::schematron

using namespace tessel;

extern "C" {

// The schema is borrowed: it must outlive the context, and freeing the context leaves it alone.
xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema, int options) {
    if (schema == nullptr) return nullptr;
    try {
        auto *ctxt = core::newObject<_xmlSchematronValidCtxt>();
        ctxt->schema = schema;
        ctxt->options = options;
        return ctxt;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_SCHEMATRONV, "a validation context");
        return nullptr;
    }
}

// Passing null brings back standard error. The stream is not closed here.
void xmlSchematronSetValidOutput(xmlSchematronValidCtxtPtr ctxt, FILE *out) {
    if (ctxt != nullptr) ctxt->out = out;
}

// Returns 0 when no check hits, the number of hits otherwise, and -1 for missing arguments, a
// failed expression or lack of memory. A new Validator is made for each call, so counts, variables
// and loaded documents do not carry over when a context is used again.
int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr || ctxt->schema == nullptr) return -1;
    try {
        return schematron::Validator(ctxt, doc).run();
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_SCHEMATRONV, "validating");
        return -1;
    }
}

void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt) {
    core::deleteObject(ctxt);
}

}  // extern "C"
