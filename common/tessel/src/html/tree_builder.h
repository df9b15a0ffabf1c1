// HTML tree construction: the insertion modes, the stack of open elements,
// the list of active formatting elements, building tessel nodes.
#ifndef TESSEL_SRC_HTML_TREE_BUILDER_H
#define TESSEL_SRC_HTML_TREE_BUILDER_H

#include <tessel/tree.h>

#include <unordered_map>
#include <unordered_set>

#include "core/alloc.h"
#include "html/tags.h"
#include "html/tokenizer.h"

namespace tessel::html {

enum class Mode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    InHeadNoscript,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset
};

// Where a tree-construction or tokenizer problem is reported.
class ErrorListener {
  public:
    virtual void htmlError(const char *code, const char *detail, size_t offset) = 0;

  protected:
    ~ErrorListener() = default;
};

// Counts of work done, so tests can check that effort stays linear: steps
// over the stack of open elements and the list of formatting elements.
struct BuildCounters {
    unsigned long steps = 0;
    unsigned long nodesCreated = 0;
};

class TreeBuilder final : public TokenSink {
  public:
    // Builds into doc (an HTML document without children), reporting to
    // errors (may be null). Throws std::bad_alloc when memory runs out.
    TreeBuilder(xmlDocPtr doc, ErrorListener *errors);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder &) = delete;
    TreeBuilder &operator=(const TreeBuilder &) = delete;

    // Parses as the children of a context element (name in lower case, in
    // ns); the results are the children of the html element of doc.
    void setFragmentContext(std::string_view name, Ns ns, Tokenizer &tok);
    void setTokenizer(Tokenizer *tok) noexcept { tokenizer_ = tok; }
    void setMaxDepth(size_t depth) noexcept { maxDepth_ = depth; }
    // Ends the build: writes out pending text.
    void finish();
    const BuildCounters &counters() const noexcept { return counters_; }
    bool quirks() const noexcept { return quirks_; }
    // The charset the first meta element in head declared, or empty.
    const String &metaCharset() const noexcept { return metaCharset_; }

    void token(Token &t) override;
    bool foreignContent() override;
    void parseError(const char *code, size_t offset) override;

  private:
    struct Elem {
        xmlNodePtr node = nullptr;
        Tag tag = Tag::Other;
        Ns ns = Ns::Html;
        bool htmlIntegration = false;
    };
    struct Formatting {
        Elem elem;  // node null: a marker
        core::Vector<Attribute> attrs;
        std::uint64_t signature = 0;  // name, namespace and attributes
    };
    struct Place {
        xmlNodePtr parent;
        xmlNodePtr before;  // null: at the end
    };

    // Dispatch.
    void dispatch(Token &t);
    void process(Mode m, Token &t);
    void byMode(Mode m, Token &t);
    // A tree-construction error about the current token.
    void treeError(const char *code);
    void characters(Mode m, std::string_view s, Token &t);
    void foreign(Token &t);

    void initial(Token &t);
    void beforeHtml(Token &t);
    void beforeHead(Token &t);
    void inHead(Token &t);
    void inHeadNoscript(Token &t);
    void afterHead(Token &t);
    void inBody(Token &t);
    void inBodyStart(Token &t);
    void inBodyEnd(Token &t);
    void text(Token &t);
    void inTable(Token &t);
    void inTableText(Token &t);
    void inCaption(Token &t);
    void inColumnGroup(Token &t);
    void inTableBody(Token &t);
    void inRow(Token &t);
    void inCell(Token &t);
    void inTemplate(Token &t);
    void afterBody(Token &t);
    void inFrameset(Token &t);
    void afterFrameset(Token &t);
    void afterAfterBody(Token &t);
    void afterAfterFrameset(Token &t);

    // A tag token the builder makes up itself.
    static Token tagToken(TokenType type, std::string_view name, int line);
    static Token tagToken(TokenType type, const xmlChar *name, int line) {
        return tagToken(type, reinterpret_cast<const char *>(name), line);
    }
    // Whether a start tag is an input of type hidden.
    static bool isHiddenInput(const Token &t);

    // Tree operations.
    xmlNodePtr createElement(Token &t, Ns ns, Elem &info);
    Elem insertElement(Token &t, Ns ns = Ns::Html);
    Elem insertHtmlElement(Tag tag, std::string_view name);
    void insertForeign(Token &t, Ns ns);
    void insertComment(std::string_view data, xmlNodePtr parent);
    void insertText(std::string_view s, int line);
    Place appropriatePlace(xmlNodePtr override = nullptr);
    void insertAt(const Place &p, xmlNodePtr node);
    void appendChild(xmlNodePtr parent, xmlNodePtr node);
    void detach(xmlNodePtr node);
    void flushText();
    void addMissingAttributes(xmlNodePtr node, const Token &t);
    void setAttributes(xmlNodePtr node, const core::Vector<Attribute> &attrs, Ns ns);
    void genericText(Token &t, State st);
    void noteMetaCharset(const Token &t);

    // The stack.
    Elem &current() { return stack_.back(); }
    const Elem &adjustedCurrent() const;
    bool currentIs(Tag tag) const;
    void push(const Elem &e);
    void noteSelectContent(const Elem &e);
    void mirrorOption(xmlNodePtr option);
    void index(const Elem &e, size_t at);
    void unindex(const Elem &e);
    void reindex();
    long topmost(Tag tag) const;
    void pop();
    void popUntil(Tag tag);
    void popUntilOneOf(std::initializer_list<Tag> tags);
    void popUntilNode(xmlNodePtr node);
    void removeFromStack(xmlNodePtr node);
    long stackIndex(xmlNodePtr node) const;
    bool inScope(Tag tag, int kind) const;
    bool inScopeNode(xmlNodePtr node) const;
    bool templateOnStack() const;
    void generateImpliedEndTags(Tag except = Tag::Other, bool thoroughly = false);
    void closePIfInButtonScope();
    void closeCell();
    void clearStackBackTo(int context);
    void resetInsertionMode();
    static bool isSpecial(const Elem &e);
    static bool isMathMlTextIntegration(const Elem &e);

    // Active formatting elements.
    void pushFormatting(const Elem &e, const Token &t);
    void pushMarker();
    static std::uint64_t signatureOf(const Elem &e, const core::Vector<Attribute> &attrs);
    void counted(const Formatting &f, int delta);
    void eraseFormatting(long i);
    void clearToLastMarker();
    void reconstructFormatting();
    long formattingIndex(xmlNodePtr node) const;
    bool adoptionAgency(Token &t);
    void anyOtherEndTag(Token &t);

    xmlDocPtr doc_;
    xmlDictPtr dict_;
    ErrorListener *errors_;
    Tokenizer *tokenizer_ = nullptr;
    Mode mode_ = Mode::Initial;
    Mode original_ = Mode::Initial;
    core::Vector<Elem> stack_;
    // Positions in the stack of each HTML tag, and of the foreign elements
    // that bound scopes, lowest first.
    static constexpr size_t kTagCount = static_cast<size_t>(Tag::Xmp) + 1;
    core::Vector<std::uint32_t> where_[kTagCount];
    core::Vector<std::uint32_t> foreignBoundary_;
    core::Vector<std::uint32_t> special_;  // positions of special elements
    // Open HTML elements of names the builder has no tag for, by name.
    std::unordered_map<const xmlChar *, int, std::hash<const xmlChar *>,
                       std::equal_to<const xmlChar *>,
                       core::Allocator<std::pair<const xmlChar *const, int>>>
        otherOpen_;
    std::unordered_set<xmlNodePtr, std::hash<xmlNodePtr>, std::equal_to<xmlNodePtr>,
                       core::Allocator<xmlNodePtr>>
        open_;
    core::Vector<Formatting> formatting_;
    // Entries of the list by signature and by name, so that the usual
    // questions (three equal entries? an entry of this name?) need no scan.
    std::unordered_map<std::uint64_t, int, std::hash<std::uint64_t>, std::equal_to<std::uint64_t>,
                       core::Allocator<std::pair<const std::uint64_t, int>>>
        bySignature_;
    std::unordered_map<const xmlChar *, int, std::hash<const xmlChar *>,
                       std::equal_to<const xmlChar *>,
                       core::Allocator<std::pair<const xmlChar *const, int>>>
        byName_;
    core::Vector<Mode> templateModes_;
    xmlNodePtr head_ = nullptr;
    xmlNodePtr form_ = nullptr;
    bool framesetOk_ = true;
    bool fosterParenting_ = false;
    bool quirks_ = false;
    bool skipNewline_ = false;
    bool fragment_ = false;
    Elem context_;
    String tableText_;
    bool tableTextDirty_ = false;
    int tableTextLine_ = 0;
    int line_ = 0;
    size_t offset_ = 0;
    String tokenName_;
    String metaCharset_;
    size_t maxDepth_ = 0;
    size_t ignoredDepth_ = 0;
    mutable BuildCounters counters_;
    core::Vector<xmlNodePtr> detached_;
    xmlNsPtr svgNs_ = nullptr, mathNs_ = nullptr;
    // Text nodes that grew after their creation: length and capacity of
    // their content, so that text arriving in many pieces costs linear time.
    struct TextRoom {
        size_t length;
        size_t capacity;
    };
    std::unordered_map<xmlNodePtr, TextRoom, std::hash<xmlNodePtr>, std::equal_to<xmlNodePtr>,
                       core::Allocator<std::pair<const xmlNodePtr, TextRoom>>>
        textRoom_;
    // Selects holding a selectedcontent element, which mirrors the
    // selected option: the option chosen so far (the first, or the last
    // with a selected attribute).
    struct SelectMirror {
        xmlNodePtr select;
        xmlNodePtr content;
        xmlNodePtr first = nullptr;
        xmlNodePtr lastSelected = nullptr;
    };
    core::Vector<SelectMirror> mirrors_;
    xmlNodePtr lastText_ = nullptr;
    TextRoom lastRoom_{0, 0};
    bool lastRevisited_ = false;
};

}  // namespace tessel::html

#endif
