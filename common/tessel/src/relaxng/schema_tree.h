// tessel relaxng: the schema-element tree the compiler reads schema documents into, shared by
// the loader (syntax, includes, external references) and the builder (grammars, patterns).
#ifndef TESSEL_RELAXNG_SCHEMA_TREE_H
#define TESSEL_RELAXNG_SCHEMA_TREE_H

#include "rng_internal.h"

namespace tessel::relaxng {

// One RELAX NG element of a schema document, foreign markup removed.
struct SNode {
    String name;                              // local name: "element", "choice", ...
    Vector<std::pair<String, String>> attrs;  // unqualified attributes
    Vector<SNode *> kids;
    String text;                           // value, param, name: their text
    String ns;                             // inherited ns
    String dtLib;                          // inherited datatypeLibrary
    const NsBindings *bindings = nullptr;  // prefixes in scope
    int line = 0;
    int file = 0;               // index into the compiler's file names
    _xmlNode *dom = nullptr;    // its element, only while its document is being loaded
    SNode *resolved = nullptr;  // externalRef: the referenced pattern; include: its grammar

    const String *attr(std::string_view n) const {
        for (const auto &[k, v] : attrs)
            if (k == n) return &v;
        return nullptr;
    }
    bool is(std::string_view n) const { return name == n; }
};

// Reports compilation faults and owns what the compiler builds.
class Compiler {
  public:
    explicit Compiler(const core::ErrorSink &sink) : sink_(sink) {}
    ~Compiler();
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;

    // Reads the schema document (from buf when not null) into the tree.
    SNode *loadRoot(const char *url, const char *buf, int size);
    void error(const SNode *at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    int errors() const { return errors_; }

    SNode *newNode();
    const char *fileName(int index) const {
        return files_[static_cast<std::size_t>(index)].c_str();
    }

  private:
    SNode *loadDocument(const SNode *from, const String &url, const String &inheritedNs,
                        bool wantGrammar);
    SNode *convert(xmlDocPtr doc, xmlNodePtr root, int file, const String &inheritedNs);
    void checkPattern(SNode *n, int depth);
    void checkNameClass(SNode *n, int depth);
    void checkGrammarContent(SNode *n, int depth, bool inInclude);
    void checkCommon(SNode *n);
    bool resolveHref(SNode *n, xmlDocPtr doc, xmlNodePtr node, String &out);
    void expandReferences();
    void overrideInclude(SNode *include, SNode *grammar);

    core::ErrorSink sink_;
    int errors_ = 0;
    Vector<SNode *> nodes_;
    Vector<String> files_;
    Vector<core::Unique<NsBindings>> bindings_;
    Vector<String> loading_;  // documents being loaded, for loop detection
    // Element and its href, filled while converting and resolved afterwards.
    struct Pending {
        SNode *node;
        String url;
    };
    Vector<Pending> pending_;
};

}  // namespace tessel::relaxng

#endif
