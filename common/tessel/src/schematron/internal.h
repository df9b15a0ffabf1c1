// schematron: the compiled form of a schema, shared by the compiler and the validator.
#ifndef TESSEL_SCHEMATRON_INTERNAL_H
#define TESSEL_SCHEMATRON_INTERNAL_H

#include <tessel/schematron.h>
#include <tessel/tree.h>
#include <tessel/xpath.h>

#include <cstdio>
#include <utility>

#include "core/alloc.h"

namespace tessel::schematron {

using core::String;
using core::Vector;

// A compiled XPath expression that frees itself.
class Expr {
  public:
    Expr() = default;
    explicit Expr(xmlXPathCompExprPtr p) : p_(p) {}
    Expr(Expr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Expr &operator=(Expr &&o) noexcept {
        if (this != &o) {
            xmlXPathFreeCompExpr(p_);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Expr(const Expr &) = delete;
    Expr &operator=(const Expr &) = delete;
    ~Expr() { xmlXPathFreeCompExpr(p_); }
    [[nodiscard]] xmlXPathCompExprPtr get() const noexcept { return p_; }

  private:
    xmlXPathCompExprPtr p_ = nullptr;
};

// A variable: evaluated once per document at the schema, phase or pattern
// level (with the document as context), once per context node in a rule.
struct Let {
    String name;
    String text;
    Expr value;
};

// An assert (fails when its test is false) or a report (fires when true).
struct Check {
    bool isAssert = true;
    String test;
    Expr expr;
    xmlNodePtr message = nullptr;  // the element in the schema document
    Vector<String> diagnostics;    // ids of diagnostic elements
    String id;
    String role;
    String flag;
    // Parameters of an abstract pattern, applied to name/@path and value-of/@select.
    Vector<std::pair<String, String>> params;
};

struct Rule {
    String context;  // as written
    Expr select;     // the context turned into an expression over the document
    Vector<Let> lets;
    Vector<Check> checks;
    long line = 0;
};

struct Pattern {
    String id;
    String name;
    Vector<Let> lets;
    Vector<Rule> rules;
};

// The text with each $name of params replaced by its value (the parameters
// of an abstract pattern, applied where its rules are instantiated).
String substitute(const String &text, const Vector<std::pair<String, String>> &params);

}  // namespace tessel::schematron

struct _xmlSchematron {
    xmlDocPtr doc = nullptr;  // the schema document, kept for the message elements
    bool iso = false;
    tessel::schematron::String title;
    tessel::schematron::String file;
    tessel::schematron::Vector<std::pair<tessel::schematron::String, tessel::schematron::String>>
        ns;  // prefix, namespace name
    tessel::schematron::Vector<tessel::schematron::Let> lets;
    tessel::schematron::Vector<tessel::schematron::Pattern> patterns;  // the active phase's
    tessel::schematron::Vector<std::pair<tessel::schematron::String, xmlNodePtr>> diagnostics;
};

struct _xmlSchematronParserCtxt {
    tessel::schematron::String url;
    tessel::schematron::String buffer;  // the schema text of a memory context
    bool fromMemory = false;
};

struct _xmlSchematronValidCtxt {
    xmlSchematronPtr schema = nullptr;
    int options = 0;
    FILE *out = nullptr;  // where reports go; standard error by default
};

#endif
