// schematron: reading a Schematron 1.5 or ISO Schematron schema into its compiled form.
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/schematron.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "core/error_internal.h"
#include "schematron/internal.h"

namespace tessel::schematron {
namespace {

using core::cc;
using core::xc;

// Turns a Schematron document into a compiled schema whose rule contexts and tests are already
// parsed as XPath. The C functions at the end make a parser context for a file or a buffer;
// parsing reads it into a tree and hands that to one Compiler. This works in passes: splice in
// inclusions, gather what is looked up by name, build the concrete patterns, check diagnostic
// references. A schema error is reported where it is found and thrown as Refused; the parse
// function catches that and std::bad_alloc, and returns null. The compiled schema points into the
// tree, so it owns the document.
constexpr const char *kNs15 = "http://www.ascc.net/xml/schematron";
constexpr const char *kNsIso = "http://purl.oclc.org/dsdl/schematron";
// Deeper than any schema people write; keeps a loop of inclusions or of
// rule extensions from running away.
constexpr int kMaxNesting = 32;
// This bounds the total number of inclusions in one schema, not their depth, so the 257th is
// refused even when no loop exists.
constexpr int kMaxIncludes = 256;

// The schema could not be compiled; the message has been reported.
struct Refused {};

// Gives an empty string both for a missing attribute and for an empty one; callers that must tell
// the two apart also ask hasAttr.
String attr(const xmlNode *node, const char *name) {
    core::Owned<xmlChar> v(xmlGetProp(node, xc(name)));
    if (v == nullptr) {
        // A missing attribute and a refused copy look alike: tell them apart.
        for (const xmlAttr *a = node->properties; a != nullptr; a = a->next)
            if (a->ns == nullptr && std::strcmp(cc(a->name), name) == 0) throw std::bad_alloc();
        return String();
    }
    return String(cc(v.get()));
}

bool hasAttr(const xmlNode *node, const char *name) {
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next)
        if (a->ns == nullptr && std::strcmp(cc(a->name), name) == 0) return true;
    return false;
}

// Bytes from 0x80 up count as name characters, so a UTF-8 name is taken whole without decoding.
// The cast is needed where char is signed, since such bytes would otherwise be negative and fail
// the comparison.
bool isNameChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ':';
}

// A rule context is a pattern: it matches a node when some ancestor-or-self
// of it, taken as context, selects it. Each alternative that is not already
// absolute is therefore searched for from the document down.
String documentExpression(std::string_view pattern) {
    // Split at the top-level bars only, then prefix each piece. For "a | b[c|d]" the bar at index
    // 2 splits, while the one inside the brackets is at depth 1 and does not, which gives "//a  |
    // //b[c|d]".
    Vector<std::string_view> alternatives;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Inside a literal only the matching quote counts, so a bar or bracket in a string such as
        // '|' neither splits the pattern nor changes the depth.
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            --depth;
        } else if (c == '|' && depth == 0) {
            alternatives.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last alternative has no bar after it, so it is added here; a pattern without a bar is
    // this single piece.
    alternatives.push_back(pattern.substr(start));
    String out;
    for (std::string_view alt : alternatives) {
        // Leading blanks must go first, or the test for an absolute alternative below would miss a
        // slash that follows a space.
        while (!alt.empty() && (alt.front() == ' ' || alt.front() == '\t' || alt.front() == '\n' ||
                                alt.front() == '\r'))
            alt.remove_prefix(1);
        if (!out.empty()) out += " | ";
        bool absolute = alt.starts_with("/") || alt.starts_with("id(") || alt.starts_with("key(");
        if (!absolute) out += "//";
        out += alt;
    }
    return out;
}

class Compiler {
  public:
    Compiler(xmlSchematronPtr schema, xmlDocPtr doc) : s_(schema), doc_(doc) {}

    void compile(xmlNodePtr root) {
        if (root == nullptr || root->type != XML_ELEMENT_NODE || root->ns == nullptr ||
            std::strcmp(cc(root->name), "schema") != 0) {
            refuse(root, "the document element is not a Schematron schema (expected schema in %s "
                         "or %s)", kNsIso, kNs15);
        }
        // ns_ must be settled before any call to is, which compares every element against it; the
        // later passes would otherwise recognise nothing in an ISO schema.
        if (std::strcmp(cc(root->ns->href), kNsIso) == 0) {
            s_->iso = true;
            ns_ = kNsIso;
        } else if (std::strcmp(cc(root->ns->href), kNs15) == 0) {
            ns_ = kNs15;
        } else {
            refuse(root, "the document element is in the namespace %s, not a Schematron one",
                   cc(root->ns->href));
        }
        // A missing queryBinding reads as empty and is accepted. The comparison is case-sensitive.
        String binding = attr(root, "queryBinding");
        if (!binding.empty() && binding != "xslt" && binding != "xpath" && binding != "xslt1" &&
            binding != "xpath1" && binding != "exslt") {
            refuse(root, "query binding '%s' is not supported: only XPath 1.0 (xslt, xpath) is",
                   binding.c_str());
        }
        // Inclusions come first so that included patterns, rules and diagnostics are seen by
        // collect. All names are then gathered before a pattern is built, which lets a pattern or
        // rule refer to an abstract one defined further down.
        expandIncludes(root);
        collect(root);
        for (xmlNodePtr c = root->children; c != nullptr; c = c->next) {
            if (!is(c, "pattern")) continue;
            // An abstract pattern is not compiled by itself, since its expressions may hold $name
            // references that get a value only from a pattern that instantiates it.
            if (attr(c, "abstract") == "true") continue;
            Pattern p;
            buildPattern(c, p);
            // The phase filter is applied after building, so an error in an inactive pattern still
            // refuses the whole schema.
            if (active(p)) s_->patterns.push_back(std::move(p));
        }
        // The count is taken before the phase filter, so a schema whose phase activates nothing
        // still compiles, with an empty pattern list.
        if (patternCount_ == 0) refuse(root, "the schema has no pattern");
        checkDiagnosticReferences();
    }

  private:
    // Matches on the schema's own namespace as well as the local name, so foreign elements and
    // those of the other Schematron version are skipped rather than refused.
    bool is(const xmlNode *n, const char *local) const {
        return n != nullptr && n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
               std::strcmp(cc(n->ns->href), ns_) == 0 && std::strcmp(cc(n->name), local) == 0;
    }

    // Reports the error and never returns, so callers need no code after it. The format positions
    // are 3 and 4 because the implicit this pointer is argument 1. The report comes before the
    // throw, as Refused carries no message.
    [[noreturn]] void refuse(const xmlNode *node, const char *fmt, ...)
        __attribute__((format(printf, 3, 4))) {
        va_list ap;
        va_start(ap, fmt);
        core::reportErrorV(core::ErrorSink{}, XML_FROM_SCHEMATRONV, XML_SCHEMATRON_SCHEMA_INVALID,
                           XML_ERR_ERROR, s_->file.empty() ? nullptr : s_->file.c_str(),
                           node != nullptr ? static_cast<int>(node->line) : 0, 0,
                           const_cast<xmlNode *>(node), core::ErrorDetails{}, fmt, ap);
        va_end(ap);
        throw Refused{};
    }

    Expr compileExpr(const xmlNode *node, const String &text, const char *what) {
        // Clears any earlier error, so that an old out-of-memory code is not mistaken for the
        // outcome of this compilation.
        xmlResetLastError();
        xmlXPathCompExprPtr comp = xmlXPathCompile(xc(text.c_str()));
        if (comp == nullptr) {
            throwIfOutOfMemory();
            core::reportError(core::ErrorSink{}, XML_FROM_SCHEMATRONV, XML_SCHEMATRON_XPATH,
                              XML_ERR_ERROR, s_->file.empty() ? nullptr : s_->file.c_str(),
                              static_cast<int>(node->line), 0, const_cast<xmlNode *>(node),
                              "%s '%s' is not a valid XPath 1.0 expression", what, text.c_str());
            throw Refused{};
        }
        return Expr(comp);
    }

    // The XPath compiler says out of memory through the last error; that is
    // no fault of the schema.
    static void throwIfOutOfMemory() {
        xmlErrorPtr last = xmlGetLastError();
        if (last != nullptr && last->code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
    }

    // Works like compileExpr, but compiles the rewritten expression while the error message quotes
    // the context as the schema gives it.
    Expr compilePattern(const xmlNode *node, const String &context) {
        xmlResetLastError();
        xmlXPathCompExprPtr comp = xmlXPathCompile(xc(documentExpression(context).c_str()));
        if (comp == nullptr) {
            throwIfOutOfMemory();
            core::reportError(core::ErrorSink{}, XML_FROM_SCHEMATRONV, XML_SCHEMATRON_XPATH,
                              XML_ERR_ERROR, s_->file.empty() ? nullptr : s_->file.c_str(),
                              static_cast<int>(node->line), 0, const_cast<xmlNode *>(node),
                              "the rule context '%s' is not a valid XPath 1.0 pattern",
                              context.c_str());
            throw Refused{};
        }
        return Expr(comp);
    }

    // Each include (ISO) is replaced by the document element of what it
    // names, so the rest of the compiler sees one tree.
    void expandIncludes(xmlNodePtr root) {
        // An explicit stack replaces recursion, so a deep tree does not use up the call stack. The
        // order of visits does not matter, because each inclusion is replaced in place.
        Vector<xmlNodePtr> todo{root};
        int includes = 0;
        while (!todo.empty()) {
            xmlNodePtr n = todo.back();
            todo.pop_back();
            for (xmlNodePtr c = n->children; c != nullptr;) {
                xmlNodePtr next = c->next;
                if (is(c, "include")) {
                    if (++includes > kMaxIncludes)
                        refuse(c, "more than %d inclusions: the schema includes itself", kMaxIncludes);
                    // The include node is freed by this call, so c must take the returned copy.
                    // Pushing that copy below lets inclusions inside it be expanded in turn.
                    c = include(c);
                    next = c->next;
                }
                if (c->type == XML_ELEMENT_NODE) todo.push_back(c);
                c = next;
            }
        }
    }

    // Replaces inc in the tree and frees it; the caller must go on with the returned node. A
    // relative href is resolved against the base URI of the include element.
    xmlNodePtr include(xmlNodePtr inc) {
        String href = attr(inc, "href");
        if (href.empty()) refuse(inc, "include without an href attribute");
        core::Owned<xmlChar> base(xmlNodeGetBase(doc_, inc));
        core::Owned<xmlChar> url(xmlBuildURI(xc(href.c_str()), base.get()));
        if (url == nullptr) refuse(inc, "include: '%s' is not a URI reference", href.c_str());
        xmlDocPtr sub = xmlReadFile(cc(url.get()), nullptr, 0);
        if (sub == nullptr) refuse(inc, "include: '%s' could not be read", cc(url.get()));
        // The deep copy is made for doc_, which lets the included document be freed at once while
        // the copy lives on in the main tree.
        xmlNodePtr copy = xmlDocCopyNode(xmlDocGetRootElement(sub), doc_, 1);
        xmlFreeDoc(sub);
        if (copy == nullptr) throw std::bad_alloc();
        // Replacing only unlinks the old node, so it still has to be freed separately.
        xmlReplaceNode(inc, copy);
        xmlFreeNode(inc);
        return copy;
    }

    // Everything that is looked up by name: namespaces, variables of the
    // schema, phases, diagnostics, abstract patterns and rules.
    void collect(xmlNodePtr root) {
        s_->title.clear();
        for (xmlNodePtr c = root->children; c != nullptr; c = c->next) {
            if (is(c, "title")) {
                core::Owned<xmlChar> t(xmlNodeGetContent(c));
                if (t != nullptr) s_->title = cc(t.get());
            } else if (is(c, "ns")) {
                String prefix = attr(c, "prefix");
                String uri = attr(c, "uri");
                // The uri attribute has to be present but may be empty, whereas an empty prefix is
                // refused.
                if (prefix.empty() || !hasAttr(c, "uri"))
                    refuse(c, "ns needs both a prefix and a uri attribute");
                s_->ns.emplace_back(std::move(prefix), std::move(uri));
            } else if (is(c, "let")) {
                // Schema-level variables get no parameters, so a $name in them is left for XPath
                // to read as a variable.
                s_->lets.push_back(buildLet(c, {}));
            } else if (is(c, "phase")) {
                phases_.push_back(c);
            } else if (is(c, "diagnostics")) {
                for (xmlNodePtr d = c->children; d != nullptr; d = d->next) {
                    if (!is(d, "diagnostic")) continue;
                    String id = attr(d, "id");
                    if (id.empty()) refuse(d, "diagnostic without an id attribute");
                    // Keeps a pointer to the diagnostic element, not a copy of its content; this
                    // is one reason the document must live as long as the schema.
                    s_->diagnostics.emplace_back(std::move(id), d);
                }
            } else if (is(c, "pattern")) {
                ++patternCount_;
                if (attr(c, "abstract") == "true") {
                    String id = attr(c, "id");
                    if (id.empty()) refuse(c, "an abstract pattern needs an id");
                    abstractPatterns_.emplace_back(std::move(id), c);
                }
                // Abstract rules are gathered from every top-level pattern, abstract or not, into
                // one table, so a rule can extend one that stands in another pattern.
                for (xmlNodePtr r = c->children; r != nullptr; r = r->next) {
                    if (is(r, "rule") && attr(r, "abstract") == "true") {
                        String id = attr(r, "id");
                        if (id.empty()) refuse(r, "an abstract rule needs an id");
                        abstractRules_.emplace_back(std::move(id), r);
                    }
                }
            }
        }
        // The phase is resolved after the loop, when all phases are known, wherever they stand in
        // the schema. With no default phase, or with #ALL, no filter is set and every concrete
        // pattern is kept.
        String phase = attr(root, "defaultPhase");
        if (!phase.empty() && phase != "#ALL") choosePhase(root, phase);
    }

    // The first phase with the given id is used. Its variables are appended after those of the
    // schema, and a phase without active elements leaves no pattern active.
    void choosePhase(xmlNodePtr root, const String &phase) {
        for (xmlNodePtr p : phases_) {
            if (attr(p, "id") != phase) continue;
            usePhase_ = true;
            for (xmlNodePtr a = p->children; a != nullptr; a = a->next) {
                if (is(a, "active")) {
                    String pat = attr(a, "pattern");
                    if (pat.empty()) refuse(a, "active without a pattern attribute");
                    activeIds_.push_back(std::move(pat));
                } else if (is(a, "let")) {
                    s_->lets.push_back(buildLet(a, {}));
                }
            }
            // Each id is looked up in the tree, as no pattern has been built at this point.
            for (const String &id : activeIds_) {
                bool found = false;
                for (xmlNodePtr c = root->children; c != nullptr && !found; c = c->next)
                    found = is(c, "pattern") && attr(c, "id") == id;
                if (!found) refuse(p, "phase %s activates the unknown pattern %s", phase.c_str(),
                                   id.c_str());
            }
            return;
        }
        refuse(root, "the default phase %s is not defined", phase.c_str());
    }

    bool active(const Pattern &p) const {
        if (!usePhase_) return true;
        for (const String &id : activeIds_)
            if (id == p.id) return true;
        return false;
    }

    // Parameters are substituted into the text before it is compiled, so one let of an abstract
    // pattern yields a separate expression for each instance.
    Let buildLet(const xmlNode *node, const Vector<std::pair<String, String>> &params) {
        Let l;
        l.name = attr(node, "name");
        if (l.name.empty()) refuse(node, "let without a name attribute");
        if (!hasAttr(node, "value")) refuse(node, "let %s without a value attribute", l.name.c_str());
        l.text = substitute(attr(node, "value"), params);
        l.value = compileExpr(node, l.text, "the value of let");
        return l;
    }

    // Fills p from node, or for an is-a pattern from the abstract pattern it names. The id and
    // name come from the instance in both cases, so phases select instances by their own id.
    void buildPattern(xmlNodePtr node, Pattern &p) {
        p.id = attr(node, "id");
        p.name = attr(node, "name");
        // Schematron 1.5 names every pattern; ISO makes the name optional.
        if (!s_->iso && !hasAttr(node, "name")) refuse(node, "pattern without a name attribute");
        if (p.name.empty()) p.name = p.id;
        Vector<std::pair<String, String>> params;
        xmlNodePtr body = node;
        String isA = attr(node, "is-a");
        if (!isA.empty()) {
            // From here only the body of the abstract pattern supplies lets and rules; of the
            // instance's children just the params are read. If two abstract patterns share an id,
            // the last one is used.
            body = nullptr;
            for (const auto &a : abstractPatterns_)
                if (a.first == isA) body = a.second;
            if (body == nullptr) refuse(node, "pattern is-a the unknown abstract pattern %s", isA.c_str());
            for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
                if (!is(c, "param")) continue;
                String name = attr(c, "name");
                if (name.empty()) refuse(c, "param without a name attribute");
                // A param without a value attribute stands for empty text, so its references
                // vanish from the expressions.
                params.emplace_back(std::move(name), attr(c, "value"));
            }
        }
        for (xmlNodePtr c = body->children; c != nullptr; c = c->next) {
            if (is(c, "let")) {
                p.lets.push_back(buildLet(c, params));
            } else if (is(c, "rule") && attr(c, "abstract") != "true") {
                // Abstract rules are left out here; their content reaches a concrete rule only
                // through extends.
                Rule r;
                r.line = static_cast<long>(c->line);
                if (!hasAttr(c, "context")) refuse(c, "rule without a context attribute");
                r.context = substitute(attr(c, "context"), params);
                r.select = compilePattern(c, r.context);
                addRuleContent(c, r, params, 0);
                p.rules.push_back(std::move(r));
            }
        }
    }

    // Adds the content of node to r in document order, putting the content of an extended rule
    // where its extends element stands. Lets and checks therefore keep their written order. The
    // abstract rule is read with the parameters of the pattern being built, and r keeps its own
    // context.
    void addRuleContent(xmlNodePtr node, Rule &r, const Vector<std::pair<String, String>> &params,
                        int depth) {
        // The rule itself is at depth 0, so 32 levels of extension are accepted. A rule that
        // extends itself is refused at depth 33 instead of recursing without end.
        if (depth > kMaxNesting) refuse(node, "rules extend one another in a loop");
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
            if (is(c, "let")) {
                r.lets.push_back(buildLet(c, params));
            } else if (is(c, "assert") || is(c, "report")) {
                r.checks.push_back(buildCheck(c, params));
            } else if (is(c, "extends")) {
                String id = attr(c, "rule");
                if (id.empty()) refuse(c, "extends without a rule attribute");
                xmlNodePtr target = nullptr;
                for (const auto &a : abstractRules_)
                    if (a.first == id) target = a.second;
                if (target == nullptr) refuse(c, "extends the unknown abstract rule %s", id.c_str());
                addRuleContent(target, r, params, depth + 1);
            }
        }
    }

    // Builds one assert or report. Both are held in the same form, and isAssert is what tells them
    // apart.
    Check buildCheck(xmlNodePtr node, const Vector<std::pair<String, String>> &params) {
        Check k;
        k.isAssert = is(node, "assert");
        if (!hasAttr(node, "test"))
            refuse(node, "%s without a test attribute", k.isAssert ? "assert" : "report");
        k.test = substitute(attr(node, "test"), params);
        k.expr = compileExpr(node, k.test, "the test");
        // The message stays in the schema tree with its $name references unreplaced. The
        // parameters are therefore kept beside it below.
        k.message = node;
        k.id = attr(node, "id");
        k.role = attr(node, "role");
        k.flag = attr(node, "flag");
        k.params = params;
        String diags = attr(node, "diagnostics");
        std::size_t i = 0;
        // Splits the list at spaces. For "d1  d2" the first pass takes 0 to 2, the next skips to 4
        // and takes the rest. Trailing spaces leave end equal to i, so no empty id is added.
        // Literal tabs and line breaks are already spaces, through XML attribute normalisation.
        while (i < diags.size()) {
            while (i < diags.size() && diags[i] == ' ') ++i;
            std::size_t end = diags.find(' ', i);
            if (end == String::npos) end = diags.size();
            if (end > i) k.diagnostics.emplace_back(diags.substr(i, end - i));
            i = end;
        }
        checkMessage(node, params, 0);
        return k;
    }

    // The expressions inside a message compile once here, so a typo is a
    // refusal of the schema rather than a failure on every document.
    void checkMessage(xmlNodePtr node, const Vector<std::pair<String, String>> &params, int depth) {
        // Nesting beyond the limit ends the check quietly instead of refusing the schema, so
        // expressions deeper than that are not tried here.
        if (depth > kMaxNesting) return;
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
            if (is(c, "value-of")) {
                if (!hasAttr(c, "select")) refuse(c, "value-of without a select attribute");
                // The compiled expression is dropped at once; the call matters only for the
                // refusal it throws on a bad one.
                compileExpr(c, substitute(attr(c, "select"), params), "the select of value-of");
            } else if (is(c, "name") && hasAttr(c, "path")) {
                compileExpr(c, substitute(attr(c, "path"), params), "the path of name");
            } else if (c->type == XML_ELEMENT_NODE) {
                checkMessage(c, params, depth + 1);
            }
        }
    }

    // Runs after the patterns are built and looks only at those kept, so an unknown diagnostic in
    // a pattern outside the phase is not refused.
    void checkDiagnosticReferences() {
        for (const Pattern &p : s_->patterns)
            for (const Rule &r : p.rules)
                for (const Check &k : r.checks)
                    for (const String &d : k.diagnostics) {
                        bool found = false;
                        for (const auto &e : s_->diagnostics) found = found || e.first == d;
                        if (!found) refuse(k.message, "reference to the unknown diagnostic %s", d.c_str());
                    }
    }

    xmlSchematronPtr s_;
    xmlDocPtr doc_;
    // Points at one of the two namespace constants, not into the document.
    const char *ns_ = kNs15;
    // Counts top-level patterns, abstract ones included.
    int patternCount_ = 0;
    // Kept apart from activeIds_ because an empty list under a chosen phase means no pattern,
    // while no phase means all of them.
    bool usePhase_ = false;
    Vector<String> activeIds_;
    Vector<xmlNodePtr> phases_;
    // These tables point at nodes of the schema tree, so the tree must not be restructured once
    // collect has run.
    Vector<std::pair<String, xmlNodePtr>> abstractPatterns_;
    Vector<std::pair<String, xmlNodePtr>> abstractRules_;
};

}  // namespace

// The parameters of an abstract pattern replace their $name references.
String substitute(const String &text, const Vector<std::pair<String, String>> &params) {
    // Without parameters or a dollar sign the text is returned unchanged, which is the case for
    // patterns that are not instances.
    if (params.empty() || text.find('$') == String::npos) return text;
    String out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '$') {
            std::size_t end = i + 1;
            while (end < text.size() && isNameChar(text[end])) ++end;
            // The whole run of name characters is compared, so with row set to tr, "$row/x"
            // becomes "tr/x" but "$rows" is left alone. A lone dollar gives an empty name, which
            // matches nothing because param names are never empty.
            std::string_view name(text.data() + i + 1, end - i - 1);
            const String *value = nullptr;
            // There is no early exit, so the last of several params with the same name is used.
            for (const auto &p : params)
                if (std::string_view(p.first) == name) value = &p.second;
            if (value != nullptr) {
                // The value goes straight to the output and is not scanned again, so a value that
                // contains its own $name cannot cause a loop.
                out += *value;
                i = end;
                continue;
            }
        }
        // An unknown $name is copied as it stands, the dollar first and the rest on later turns.
        // This keeps references to variables set by let.
        out += text[i++];
    }
    return out;
}

}  // namespace tessel::schematron

using namespace tessel;
using namespace tessel::schematron;

namespace {

// A parser context, filled by fill; null (memory reported) when it cannot be.
template <class Fill>
xmlSchematronParserCtxtPtr newParserCtxt(Fill fill) {
    // The owner frees the context if fill throws. Catching here also keeps the exception from
    // leaving the C functions that call this.
    core::Unique<_xmlSchematronParserCtxt> ctxt;
    try {
        ctxt.reset(core::newObject<_xmlSchematronParserCtxt>());
        fill(*ctxt);
        return ctxt.release();
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_SCHEMATRONV, "a parser context");
        return nullptr;
    }
}

}  // namespace

extern "C" {

xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    return newParserCtxt([URL](_xmlSchematronParserCtxt &c) { c.url = URL; });
}

xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    return newParserCtxt([buffer, size](_xmlSchematronParserCtxt &c) {
        c.buffer.assign(buffer, static_cast<std::size_t>(size));
        // This flag, not the content of the buffer, decides the source, so a buffer of size 0 is
        // still read as memory.
        c.fromMemory = true;
    });
}

void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt) {
    core::deleteObject(ctxt);
}

xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (pctxt == nullptr) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_SCHEMATRONV, "reading a schema");
        return nullptr;
    }
    xmlDocPtr doc = ctxt->fromMemory
                        ? xmlCtxtReadMemory(pctxt, ctxt->buffer.data(),
                                            static_cast<int>(ctxt->buffer.size()), "schema.sch",
                                            nullptr, 0)
                        : xmlCtxtReadFile(pctxt, ctxt->url.c_str(), nullptr, 0);
    // The error code has to be read before the parser context is freed on the next line.
    bool noMemory = pctxt->errNo == XML_ERR_NO_MEMORY;
    xmlFreeParserCtxt(pctxt);
    if (doc == nullptr) {
        // The parser has said why; say which schema it was, unless memory
        // ran out, which it has reported as that.
        if (!noMemory)
            core::reportError(core::ErrorSink{}, XML_FROM_SCHEMATRONV, XML_SCHEMATRON_SCHEMA_INVALID,
                              XML_ERR_ERROR, nullptr, 0, 0, nullptr,
                              "the Schematron schema %s could not be read",
                              ctxt->fromMemory ? "in memory" : ctxt->url.c_str());
        return nullptr;
    }
    // Declared outside the try so that the cleanup below can see it; it stays null if the
    // allocation itself fails.
    xmlSchematronPtr schema = nullptr;
    try {
        schema = core::newObject<_xmlSchematron>();
        schema->doc = doc;
        // Ownership passes to the schema here. Clearing doc keeps the cleanup below from freeing
        // the document a second time through xmlSchematronFree.
        doc = nullptr;
        // The file name must be set before compiling, because the compiler's error reports read it
        // from the schema.
        if (!ctxt->fromMemory) schema->file = ctxt->url;
        Compiler(schema, schema->doc).compile(xmlDocGetRootElement(schema->doc));
        return schema;
    } catch (const Refused &) {
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_SCHEMATRONV, "compiling a schema");
    }
    // Both failure paths arrive here. Either doc still holds the tree and schema is null, or the
    // schema owns the tree and doc is null, so one of the two calls does the work.
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
    return nullptr;
}

void xmlSchematronFree(xmlSchematronPtr schema) {
    if (schema == nullptr) return;
    // The pointer is saved because the schema is deleted first. That order keeps the tree alive
    // until the checks and diagnostics that point into it are gone.
    xmlDocPtr doc = schema->doc;
    core::deleteObject(schema);
    xmlFreeDoc(doc);
}

}  // extern "C"
