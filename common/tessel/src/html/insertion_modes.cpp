// The insertion modes of HTML tree construction and the rules for foreign
// content.
#include <tessel/dict.h>

#include <cstring>

#include "html/input.h"
#include "html/quirks.h"
#include "html/tree_builder.h"

namespace tessel::html {

namespace {

bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Splits off the leading run of one kind: 0 white space, 1 NUL, 2 other.
std::string_view segment(std::string_view s, int &kind) {
    // The first byte sets the kind and the run extends while it stays the same, so s must not be
    // empty. Two spaces, a NUL and "ab" come out as three runs. The mode handlers rely on this:
    // they look at data[0] and treat the whole token accordingly.
    auto kindOf = [](char c) { return isWs(c) ? 0 : c == 0 ? 1 : 2; };
    kind = kindOf(s[0]);
    size_t n = 1;
    while (n < s.size() && kindOf(s[n]) == kind) ++n;
    return s.substr(0, n);
}

bool isStart(const Token &t) {
    return t.type == TokenType::StartTag;
}
bool isEnd(const Token &t) {
    return t.type == TokenType::EndTag;
}

// Expands to a chain of == joined by ||, which stops at the first match.
template <class E, class... T>
bool oneOf(E tag, T... tags) {
    return ((tag == tags) || ...);
}

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

}  // namespace

// The position and tag name are stored before dispatch, so they describe the token at hand while
// the handlers run. skipNewline_, set by pre, listing and textarea, lasts for a single token: a
// tag arriving next clears it as well. One leading LF is removed, and a token that held nothing
// else is not dispatched.
void TreeBuilder::token(Token &t) {
    line_ = t.line;
    offset_ = t.offset;
    if (t.type == TokenType::StartTag || t.type == TokenType::EndTag)
        tokenName_.assign(t.name);
    else
        tokenName_.clear();
    if (skipNewline_) {
        skipNewline_ = false;
        if (t.type == TokenType::Characters && !t.data.empty() && t.data[0] == '\n') {
            t.data.remove_prefix(1);
            ++t.line;
            if (t.data.empty()) return;
        }
    }
    dispatch(t);
}

// Character tokens are cut into uniform runs before they reach a mode handler; other tokens go
// through whole. The shortcut for body and raw text requires an HTML current node and no NUL,
// because foreign content and NUL characters need the handlers' own treatment.
void TreeBuilder::dispatch(Token &t) {
    if (t.type == TokenType::Characters && (mode_ == Mode::InBody || mode_ == Mode::Text) &&
        (stack_.empty() || adjustedCurrent().ns == Ns::Html) &&
        std::memchr(t.data.data(), 0, t.data.size()) == nullptr) {
        // Text in body needs no splitting: white space and the rest are
        // inserted alike, and any non-space character ends frameset-ok.
        if (mode_ == Mode::InBody) {
            // Formatting elements are reopened before the text is inserted, so that the text lands
            // inside them.
            reconstructFormatting();
            for (char c : t.data)
                if (!isWs(c)) {
                    framesetOk_ = false;
                    break;
                }
        }
        insertText(t.data, t.line);
        return;
    }
    if (t.type == TokenType::Characters) {
        std::string_view s = t.data;
        int line = t.line;
        while (!s.empty()) {
            // mode_ is read again for each run, because a run can change it. Before the head, " x"
            // is a space that is ignored and then an "x" that opens head and body. line moves on
            // by the LFs of the runs already handled, so later runs carry their own line number.
            int kind;
            std::string_view seg = segment(s, kind);
            Token ct;
            ct.type = TokenType::Characters;
            ct.data = seg;
            ct.line = line;
            ct.offset = t.offset;
            process(mode_, ct);
            for (char c : seg)
                if (c == '\n') ++line;
            s.remove_prefix(seg.size());
        }
        return;
    }
    process(mode_, t);
}

// The tree construction dispatcher: by insertion mode, or by the rules for
// foreign content.
void TreeBuilder::process(Mode m, Token &t) {
    // HTML rules apply unless the adjusted current node is foreign and no exception fits. Inside
    // an element with htmlIntegration, a p start tag or text is handled as HTML, while an end tag
    // or comment still goes to foreign. In a MathML text integration point, mglyph and malignmark
    // start tags stay foreign. End of file goes straight to the mode.
    bool html = true;
    if (!stack_.empty() && t.type != TokenType::Eof) {
        const Elem &a = adjustedCurrent();
        if (a.ns != Ns::Html) {
            html = false;
            bool start = t.type == TokenType::StartTag;
            bool chars = t.type == TokenType::Characters;
            if (isMathMlTextIntegration(a)) {
                if (start && t.name != "mglyph" && t.name != "malignmark") html = true;
                if (chars) html = true;
            }
            if (a.ns == Ns::MathMl && a.tag == Tag::AnnotationXml && start && t.name == "svg")
                html = true;
            if (a.htmlIntegration && (start || chars)) html = true;
        }
    }
    if (!html) {
        foreign(t);
        return;
    }
    byMode(m, t);
}

// Selects the handler without the foreign-content test of process. foreign depends on this: when
// it hands a token back to the HTML rules through byMode, the token does not return to it at once.
void TreeBuilder::byMode(Mode m, Token &t) {
    switch (m) {
        case Mode::Initial:
            initial(t);
            break;
        case Mode::BeforeHtml:
            beforeHtml(t);
            break;
        case Mode::BeforeHead:
            beforeHead(t);
            break;
        case Mode::InHead:
            inHead(t);
            break;
        case Mode::InHeadNoscript:
            inHeadNoscript(t);
            break;
        case Mode::AfterHead:
            afterHead(t);
            break;
        case Mode::InBody:
            inBody(t);
            break;
        case Mode::Text:
            text(t);
            break;
        case Mode::InTable:
            inTable(t);
            break;
        case Mode::InTableText:
            inTableText(t);
            break;
        case Mode::InCaption:
            inCaption(t);
            break;
        case Mode::InColumnGroup:
            inColumnGroup(t);
            break;
        case Mode::InTableBody:
            inTableBody(t);
            break;
        case Mode::InRow:
            inRow(t);
            break;
        case Mode::InCell:
            inCell(t);
            break;
        case Mode::InTemplate:
            inTemplate(t);
            break;
        case Mode::AfterBody:
            afterBody(t);
            break;
        case Mode::InFrameset:
            inFrameset(t);
            break;
        case Mode::AfterFrameset:
            afterFrameset(t);
            break;
        case Mode::AfterAfterBody:
            afterAfterBody(t);
            break;
        case Mode::AfterAfterFrameset:
            afterAfterFrameset(t);
            break;
    }
}

namespace {
// Looking at the first character is enough because dispatch has split the text into uniform runs.
bool isWsToken(const Token &t) {
    return t.type == TokenType::Characters && !t.data.empty() && isWs(t.data[0]);
}
}  // namespace

// White space is dropped and comments go straight to the document. A doctype settles quirks_ from
// its identifiers; any other token turns quirks on and is handled again in BeforeHtml, so either
// way quirks_ is fixed before the first element is made.
void TreeBuilder::initial(Token &t) {
    if (isWsToken(t)) return;
    if (t.type == TokenType::Comment) {
        insertComment(t.data, reinterpret_cast<xmlNodePtr>(doc_));
        return;
    }
    if (t.type == TokenType::Doctype) {
        if (!t.hasName || t.name != "html" || t.hasPublic ||
            (t.hasSystem && t.systemId != "about:legacy-compat"))
            treeError("bad-doctype");
        String name(t.name);
        // An absent identifier is passed as null and not as an empty string, which keeps a missing
        // identifier apart from an empty one.
        xmlDtdPtr dtd = xmlCreateIntSubset(doc_, BAD_CAST name.c_str(),
                                           t.hasPublic ? BAD_CAST t.publicId.c_str() : nullptr,
                                           t.hasSystem ? BAD_CAST t.systemId.c_str() : nullptr);
        if (dtd == nullptr) throw std::bad_alloc();
        // Comments before the document type stay before it.
        xmlNodePtr node = reinterpret_cast<xmlNodePtr>(dtd);
        // xmlCreateIntSubset links the new node into the document itself, so it must be taken out
        // before it can be appended after the existing children.
        detach(node);
        appendChild(reinterpret_cast<xmlNodePtr>(doc_), node);
        quirks_ = isQuirksDoctype(t);
        mode_ = Mode::BeforeHtml;
        return;
    }
    treeError("expected-doctype-but-got-other");
    quirks_ = true;
    mode_ = Mode::BeforeHtml;
    process(mode_, t);
}

// Creates the root element. An html start tag supplies its own attributes; for other tokens a bare
// html tag is made up and the token is handled again in BeforeHead. Of the end tags, only head,
// body, html and br get that far. The root is attached to the document by hand, since no element
// is open yet to act as its parent.
void TreeBuilder::beforeHtml(Token &t) {
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, reinterpret_cast<xmlNodePtr>(doc_));
        return;
    }
    if (isWsToken(t)) return;
    Tag tag =
        t.type == TokenType::StartTag || t.type == TokenType::EndTag ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Html) {
        Elem e;
        xmlNodePtr node = createElement(t, Ns::Html, e);
        appendChild(reinterpret_cast<xmlNodePtr>(doc_), node);
        push(e);
        mode_ = Mode::BeforeHead;
        return;
    }
    if (isEnd(t) && !oneOf(tag, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) {
        treeError("unexpected-end-tag");
        return;
    }
    Token ht = tagToken(TokenType::StartTag, "html", t.line);
    Elem e;
    xmlNodePtr node = createElement(ht, Ns::Html, e);
    appendChild(reinterpret_cast<xmlNodePtr>(doc_), node);
    push(e);
    mode_ = Mode::BeforeHead;
    process(mode_, t);
}

// Both ways out to InHead set head_, from a real tag or an implied one. afterHead depends on it
// later, when it puts the same head back on the stack for late head content.
void TreeBuilder::beforeHead(Token &t) {
    if (isWsToken(t)) return;
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Html) {
        inBody(t);
        return;
    }
    if (isStart(t) && tag == Tag::Head) {
        head_ = insertElement(t).node;
        mode_ = Mode::InHead;
        return;
    }
    if (isEnd(t) && !oneOf(tag, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) {
        treeError("unexpected-end-tag");
        return;
    }
    head_ = insertHtmlElement(Tag::Head, "head").node;
    mode_ = Mode::InHead;
    process(mode_, t);
}

// The first charset a meta element declares, for a parse whose encoding
// was only a guess.
void TreeBuilder::noteMetaCharset(const Token &t) {
    // The first usable value is kept, and a meta that yields none leaves metaCharset_ empty for a
    // later one. A charset attribute decides at once, even when content came before it. http-equiv
    // and content may come in either order, so that pair is judged after the loop.
    if (!metaCharset_.empty()) return;
    bool pragma = false;
    String content;
    for (const Attribute &a : t.attrs) {
        if (a.name == "charset") {
            metaCharset_.assign(a.value);
            return;
        }
        if (a.name == "http-equiv") {
            String v(a.value);
            for (char &c : v)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            pragma = v == "content-type";
        }
        if (a.name == "content") content.assign(a.value);
    }
    if (pragma && !content.empty()) metaCharset_ = charsetFromContent(content);
}

// Enters an element whose content is plain text. original_ must be saved before mode_ changes,
// since text() returns to it. The tokenizer's state is switched as well, so that tags inside the
// element are read as characters; tokenizer_ may be null, and then only the mode changes.
void TreeBuilder::genericText(Token &t, State st) {
    insertElement(t);
    if (tokenizer_ != nullptr) tokenizer_->setState(st);
    original_ = mode_;
    mode_ = Mode::Text;
}

// Besides its own mode, this serves inBodyStart, afterHead, inTable, inTemplate and others for the
// tags they share, so the cases for those tags must not assume that mode_ is InHead. A token that
// falls through to the end closes the head and is handled again after it. A p start tag does so,
// as do the body, html and br end tags.
void TreeBuilder::inHead(Token &t) {
    if (isWsToken(t)) {
        insertText(t.data, t.line);
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t)) {
        switch (tag) {
            case Tag::Html:
                inBody(t);
                return;
            case Tag::Base:
            case Tag::Basefont:
            case Tag::Bgsound:
            case Tag::Link:
            case Tag::Meta:
                // These elements have no content, so they are popped as soon as they are inserted;
                // what follows becomes a sibling and not a child.
                insertElement(t);
                pop();
                if (tag == Tag::Meta) noteMetaCharset(t);
                return;
            case Tag::Title:
                genericText(t, State::Rcdata);
                return;
            case Tag::Noscript:
                insertElement(t);
                mode_ = Mode::InHeadNoscript;
                return;
            case Tag::Noframes:
            case Tag::Style:
                genericText(t, State::Rawtext);
                return;
            case Tag::Script:
                genericText(t, State::ScriptData);
                return;
            // A template adds three things beside its element: a formatting marker, the mode, and
            // an entry in templateModes_. The end tag below and the end-of-file case in inTemplate
            // undo them together. Leaving one out would unbalance the lists for the content after
            // the template.
            case Tag::Template:
                insertElement(t);
                pushMarker();
                framesetOk_ = false;
                mode_ = Mode::InTemplate;
                templateModes_.push_back(Mode::InTemplate);
                return;
            case Tag::Head:
                treeError("unexpected-start-tag");
                return;
            default:
                break;
        }
    } else if (isEnd(t)) {
        if (tag == Tag::Head) {
            pop();
            mode_ = Mode::AfterHead;
            return;
        }
        if (tag == Tag::Template) {
            if (!templateOnStack()) {
                treeError("unexpected-end-tag");
                return;
            }
            // Closing goes from the inside out: implied end tags first, then everything up to the
            // template, then the formatting entries made inside it. Its mode entry is removed
            // before resetInsertionMode, so the new mode is chosen without it.
            generateImpliedEndTags(Tag::Other, true);
            if (!currentIs(Tag::Template)) treeError("end-tag-with-open-elements");
            popUntil(Tag::Template);
            clearToLastMarker();
            templateModes_.pop_back();
            resetInsertionMode();
            return;
        }
        if (!oneOf(tag, Tag::Body, Tag::Html, Tag::Br)) {
            treeError("unexpected-end-tag");
            return;
        }
    }
    pop();
    mode_ = Mode::AfterHead;
    process(mode_, t);
}

// Content permitted here is passed to inHead. Anything unexpected closes the noscript and is tried
// again in InHead: a p start tag then closes the head too and opens the body, so the noscript
// stays in the head without it.
void TreeBuilder::inHeadNoscript(Token &t) {
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Html) {
        inBody(t);
        return;
    }
    if (isEnd(t) && tag == Tag::Noscript) {
        pop();
        mode_ = Mode::InHead;
        return;
    }
    if (isWsToken(t) || t.type == TokenType::Comment ||
        (isStart(t) && oneOf(tag, Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
                             Tag::Style))) {
        inHead(t);
        return;
    }
    if (isStart(t) && oneOf(tag, Tag::Head, Tag::Noscript)) {
        treeError("unexpected-start-tag");
        return;
    }
    if (isEnd(t) && tag != Tag::Br) {
        treeError("unexpected-end-tag");
        return;
    }
    treeError("unexpected-token-in-noscript");
    pop();
    mode_ = Mode::InHead;
    process(mode_, t);
}

// White space and comments before the body stay where they are. Other content opens a body, by its
// own tag or an implied one. Among end tags, body, html and br also imply a body, while the rest
// are dropped, except template, which goes to inHead.
void TreeBuilder::afterHead(Token &t) {
    if (isWsToken(t)) {
        insertText(t.data, t.line);
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t)) {
        switch (tag) {
            case Tag::Html:
                inBody(t);
                return;
            case Tag::Body:
                insertElement(t);
                framesetOk_ = false;
                mode_ = Mode::InBody;
                return;
            case Tag::Frameset:
                insertElement(t);
                mode_ = Mode::InFrameset;
                return;
            case Tag::Base:
            case Tag::Basefont:
            case Tag::Bgsound:
            case Tag::Link:
            case Tag::Meta:
            case Tag::Noframes:
            case Tag::Script:
            case Tag::Style:
            case Tag::Template:
            // Head content that comes late still belongs in the head, so the head is reopened for
            // one token. It is then removed by node and not popped, because inHead may have left a
            // new element above it: after a title start tag, the title must stay on the stack as
            // the current element.
            case Tag::Title: {
                treeError("unexpected-start-tag-after-head");
                Elem h;
                h.node = head_;
                h.tag = Tag::Head;
                push(h);
                inHead(t);
                removeFromStack(head_);
                return;
            }
            case Tag::Head:
                treeError("unexpected-start-tag");
                return;
            default:
                break;
        }
    } else if (isEnd(t)) {
        if (tag == Tag::Template) {
            inHead(t);
            return;
        }
        if (!oneOf(tag, Tag::Body, Tag::Html, Tag::Br)) {
            treeError("unexpected-end-tag");
            return;
        }
    }
    // Unlike the body start tag above, an implied body leaves framesetOk_ alone, so a frameset tag
    // can still replace this body as long as nothing has cleared the flag.
    insertHtmlElement(Tag::Body, "body");
    mode_ = Mode::InBody;
    process(mode_, t);
}

// The first character stands for the whole run: NULs are dropped, and a run that is not white
// space clears framesetOk_. At the end of the file, open templates are closed through inTemplate;
// without any, parsing simply stops here.
void TreeBuilder::inBody(Token &t) {
    switch (t.type) {
        case TokenType::Characters:
            if (t.data[0] == 0) {
                treeError("unexpected-null-character");
                return;
            }
            reconstructFormatting();
            insertText(t.data, t.line);
            if (!isWs(t.data[0])) framesetOk_ = false;
            return;
        case TokenType::Comment:
            insertComment(t.data, nullptr);
            return;
        case TokenType::Doctype:
            treeError("unexpected-doctype");
            return;
        case TokenType::StartTag:
            inBodyStart(t);
            return;
        case TokenType::EndTag:
            inBodyEnd(t);
            return;
        case TokenType::Eof:
            if (!templateModes_.empty()) {
                inTemplate(t);
                return;
            }
            return;
    }
}

// The order of steps recurs in many cases: close an open p if the element may not sit inside it,
// reopen formatting elements, insert, and pop at once if the element has no content. Reopening
// after the insert would place the formatting inside the new element.
void TreeBuilder::inBodyStart(Token &t) {
    Tag tag = tagOf(t.name);
    switch (tag) {
        case Tag::Html:
            treeError("unexpected-start-tag");
            // A second html tag makes no element; it only adds the attributes that the root lacks,
            // and none at all while a template is open.
            if (!templateOnStack()) addMissingAttributes(stack_[0].node, t);
            return;
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title:
            inHead(t);
            return;
        case Tag::Body:
            treeError("unexpected-start-tag");
            // The size is tested first, so that index 1 exists when it is read. The body, if there
            // is one, sits directly above the root.
            if (stack_.size() == 1 || stack_[1].tag != Tag::Body || stack_[1].ns != Ns::Html ||
                templateOnStack())
                return;
            framesetOk_ = false;
            addMissingAttributes(stack_[1].node, t);
            return;
        case Tag::Frameset: {
            treeError("unexpected-start-tag");
            // A frameset replaces the body only while framesetOk_ holds, that is, before content
            // such as text, a table or an image has been seen. Popping down to the root makes the
            // frameset a child of html.
            if (stack_.size() == 1 || stack_[1].tag != Tag::Body || !framesetOk_) return;
            xmlNodePtr body = stack_[1].node;
            detach(body);
            // Freed with the builder: the formatting list may still name nodes
            // inside it.
            detached_.push_back(body);
            while (stack_.size() > 1) pop();
            insertElement(t);
            mode_ = Mode::InFrameset;
            return;
        }
        case Tag::Address:
        case Tag::Article:
        case Tag::Aside:
        case Tag::Blockquote:
        case Tag::Center:
        case Tag::Details:
        case Tag::Dialog:
        case Tag::Dir:
        case Tag::Div:
        case Tag::Dl:
        case Tag::Fieldset:
        case Tag::Figcaption:
        case Tag::Figure:
        case Tag::Footer:
        case Tag::Header:
        case Tag::Hgroup:
        case Tag::Main:
        case Tag::Menu:
        case Tag::Nav:
        case Tag::Ol:
        case Tag::P:
        case Tag::Search:
        case Tag::Section:
        case Tag::Summary:
        case Tag::Ul:
            closePIfInButtonScope();
            insertElement(t);
            return;
        case Tag::H1:
        case Tag::H2:
        case Tag::H3:
        case Tag::H4:
        case Tag::H5:
        case Tag::H6:
            closePIfInButtonScope();
            // Only a heading that is the current node is closed. An h2 right after the text of an
            // open h1 becomes its sibling, but with a b open in between, the h2 is nested.
            if (stack_.back().ns == Ns::Html &&
                oneOf(stack_.back().tag, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6)) {
                treeError("unexpected-start-tag");
                pop();
            }
            insertElement(t);
            return;
        case Tag::Pre:
        case Tag::Listing:
            closePIfInButtonScope();
            insertElement(t);
            skipNewline_ = true;
            framesetOk_ = false;
            return;
        case Tag::Form:
            // form_ blocks a form inside a form. Within a template it is neither obeyed nor set,
            // so forms there do not affect those outside.
            if (form_ != nullptr && !templateOnStack()) {
                treeError("unexpected-start-tag");
                return;
            }
            closePIfInButtonScope();
            {
                Elem e = insertElement(t);
                if (!templateOnStack()) form_ = e.node;
            }
            return;
        case Tag::Li:
        case Tag::Dd:
        case Tag::Dt: {
            framesetOk_ = false;
            // Looks down the stack for an open item to close. A special element other than
            // address, div or p stops the search, so an li in a nested ul does not close the outer
            // li, while one inside a div does. A dd closes a dt and the other way round. The tag
            // is copied to found because popping may invalidate e.
            for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
                const Elem &e = stack_[static_cast<size_t>(i)];
                bool match = e.ns == Ns::Html &&
                             (tag == Tag::Li ? e.tag == Tag::Li : oneOf(e.tag, Tag::Dd, Tag::Dt));
                if (match) {
                    Tag found = e.tag;
                    generateImpliedEndTags(found);
                    if (!currentIs(found)) treeError("end-tag-with-open-elements");
                    popUntil(found);
                    break;
                }
                if (isSpecial(e) &&
                    !(e.ns == Ns::Html && oneOf(e.tag, Tag::Address, Tag::Div, Tag::P)))
                    break;
            }
            closePIfInButtonScope();
            insertElement(t);
            return;
        }
        case Tag::Plaintext:
            closePIfInButtonScope();
            insertElement(t);
            if (tokenizer_ != nullptr) tokenizer_->setState(State::Plaintext);
            return;
        case Tag::Button:
            // Buttons do not nest: a button still open in scope is closed with its contents before
            // the new one is inserted.
            if (inScope(Tag::Button, 0)) {
                treeError("unexpected-start-tag");
                generateImpliedEndTags();
                popUntil(Tag::Button);
            }
            reconstructFormatting();
            insertElement(t);
            framesetOk_ = false;
            return;
        case Tag::A: {
            // A cheap test before the walk. If the dictionary lacks "a", or byName_ holds no
            // positive count for it, from is -1 and the loop is skipped, which spares a pass over
            // the list for each link.
            const xmlChar *aName = xmlDictExists(dict_, BAD_CAST "a", 1);
            auto listed = aName != nullptr ? byName_.find(aName) : byName_.end();
            long from = listed != byName_.end() && listed->second > 0
                            ? static_cast<long>(formatting_.size()) - 1
                            : -1;
            for (long i = from; i >= 0; --i) {
                const Formatting &f = formatting_[static_cast<size_t>(i)];
                // An entry without a node is a marker and ends the walk, so a link opened before a
                // table cell is not closed by one inside it.
                if (f.elem.node == nullptr) break;
                if (f.elem.ns == Ns::Html && f.elem.tag == Tag::A) {
                    treeError("unexpected-start-tag-implies-end-tag");
                    // The node is copied first, because the calls below change the list that f
                    // refers to. The adoption agency may leave the old link in the formatting list
                    // or on the stack, so both are cleared explicitly; otherwise
                    // reconstructFormatting could reopen it around the new one.
                    xmlNodePtr a = f.elem.node;
                    Token end = tagToken(TokenType::EndTag, "a", 0);
                    if (!adoptionAgency(end)) anyOtherEndTag(end);
                    long fi = formattingIndex(a);
                    if (fi >= 0) eraseFormatting(fi);
                    removeFromStack(a);
                    break;
                }
            }
            reconstructFormatting();
            Elem e = insertElement(t);
            pushFormatting(e, t);
            return;
        }
        case Tag::B:
        case Tag::Big:
        case Tag::Code:
        case Tag::Em:
        case Tag::Font:
        case Tag::I:
        case Tag::S:
        case Tag::Small:
        case Tag::Strike:
        case Tag::Strong:
        case Tag::Tt:
        case Tag::U: {
            reconstructFormatting();
            Elem e = insertElement(t);
            pushFormatting(e, t);
            return;
        }
        case Tag::Nobr: {
            reconstructFormatting();
            // The scope is tested after formatting has been rebuilt, so a nobr that was just
            // reopened is found too. Closing it can leave other formatting elements closed, hence
            // the second rebuild before the insert.
            if (inScope(Tag::Nobr, 0)) {
                treeError("unexpected-start-tag-implies-end-tag");
                Token end = tagToken(TokenType::EndTag, "nobr", 0);
                if (!adoptionAgency(end)) anyOtherEndTag(end);
                reconstructFormatting();
            }
            Elem e = insertElement(t);
            pushFormatting(e, t);
            return;
        }
        case Tag::Applet:
        case Tag::Marquee:
        case Tag::Object:
            reconstructFormatting();
            insertElement(t);
            // The marker keeps formatting from outside from being reopened inside the element. Its
            // end tag must remove the marker again, which inBodyEnd does with clearToLastMarker.
            pushMarker();
            framesetOk_ = false;
            return;
        case Tag::Table:
            // In quirks mode a table stays inside an open p; otherwise the p is closed first and
            // the table becomes its sibling.
            if (!quirks_) closePIfInButtonScope();
            insertElement(t);
            framesetOk_ = false;
            mode_ = Mode::InTable;
            return;
        case Tag::Area:
        case Tag::Br:
        case Tag::Embed:
        case Tag::Img:
        case Tag::Keygen:
        case Tag::Wbr:
            reconstructFormatting();
            insertElement(t);
            pop();
            framesetOk_ = false;
            return;
        case Tag::Input: {
            // A fragment's context element is held in context_ and not on the stack, so the scope
            // test below cannot see a select there and this test is needed beside it.
            if (fragment_ && context_.ns == Ns::Html && context_.tag == Tag::Select) {
                treeError("unexpected-input-in-select");
                return;
            }
            if (inScope(Tag::Select, 0)) {
                treeError("unexpected-input-in-select");
                popUntil(Tag::Select);
            }
            reconstructFormatting();
            insertElement(t);
            pop();
            // A hidden input draws nothing, so it does not stop a later frameset from replacing
            // the body.
            if (!isHiddenInput(t)) framesetOk_ = false;
            return;
        }
        case Tag::Param:
        case Tag::Source:
        case Tag::Track:
            insertElement(t);
            pop();
            return;
        case Tag::Hr:
            closePIfInButtonScope();
            if (inScope(Tag::Select, 0)) {
                generateImpliedEndTags();
                if (inScope(Tag::Option, 0) || inScope(Tag::Optgroup, 0)) treeError("hr-in-option");
            }
            insertElement(t);
            pop();
            framesetOk_ = false;
            return;
        case Tag::Image:
            treeError("image-start-tag");
            // Renames the tag and runs it again as an img, with its attributes kept.
            t.name.assign("img");
            inBodyStart(t);
            return;
        case Tag::Textarea:
            // Does the work of genericText by hand, since the newline after the tag must also be
            // dropped. As there, original_ is saved before the mode changes.
            insertElement(t);
            skipNewline_ = true;
            if (tokenizer_ != nullptr) tokenizer_->setState(State::Rcdata);
            original_ = mode_;
            framesetOk_ = false;
            mode_ = Mode::Text;
            return;
        case Tag::Xmp:
            closePIfInButtonScope();
            reconstructFormatting();
            framesetOk_ = false;
            genericText(t, State::Rawtext);
            return;
        case Tag::Iframe:
            framesetOk_ = false;
            genericText(t, State::Rawtext);
            return;
        case Tag::Noembed:
            genericText(t, State::Rawtext);
            return;
        case Tag::Select:
            if (fragment_ && context_.ns == Ns::Html && context_.tag == Tag::Select) {
                treeError("unexpected-select-in-select");
                return;
            }
            // A select inside a select acts as an end tag: the open one is closed and no new
            // element is made.
            if (inScope(Tag::Select, 0)) {
                treeError("unexpected-select-in-select");
                popUntil(Tag::Select);
                return;
            }
            reconstructFormatting();
            insertElement(t);
            framesetOk_ = false;
            return;
        case Tag::Option:
            // Inside a select, implied end tags are generated but an open optgroup is kept, so the
            // option joins that group. Elsewhere an option is closed only if it is the current
            // node.
            if (inScope(Tag::Select, 0)) {
                generateImpliedEndTags(Tag::Optgroup);
                if (inScope(Tag::Option, 0)) treeError("nested-option");
            } else if (currentIs(Tag::Option)) {
                pop();
            }
            reconstructFormatting();
            insertElement(t);
            return;
        case Tag::Optgroup:
            if (inScope(Tag::Select, 0)) {
                generateImpliedEndTags();
                if (inScope(Tag::Option, 0) || inScope(Tag::Optgroup, 0))
                    treeError("nested-optgroup");
            } else if (currentIs(Tag::Option)) {
                pop();
            }
            reconstructFormatting();
            insertElement(t);
            return;
        case Tag::Rb:
        case Tag::Rtc:
            if (inScope(Tag::Ruby, 0)) {
                generateImpliedEndTags();
                if (!currentIs(Tag::Ruby)) treeError("unexpected-start-tag");
            }
            insertElement(t);
            return;
        case Tag::Rp:
        case Tag::Rt:
            if (inScope(Tag::Ruby, 0)) {
                // An open rtc is kept, so that an rt or rp can be placed inside it. An rb or rtc,
                // handled above, makes no such exception.
                generateImpliedEndTags(Tag::Rtc);
                if (!currentIs(Tag::Ruby) && !currentIs(Tag::Rtc))
                    treeError("unexpected-start-tag");
            }
            insertElement(t);
            return;
        case Tag::Math:
        case Tag::Svg:
            reconstructFormatting();
            insertForeign(t, tag == Tag::Math ? Ns::MathMl : Ns::Svg);
            return;
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Frame:
        case Tag::Head:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
            // Table parts and stray head or frame tags met here make no element, but their content
            // is still parsed: the text of a td in a plain div ends up in the div.
            treeError("unexpected-start-tag-ignored");
            return;
        default:
            reconstructFormatting();
            insertElement(t);
            return;
    }
}

// Most cases follow one pattern: ignore the tag if its element is not in scope, generate implied
// end tags, report an error if something else is still open, and pop through the element. The
// scope test must come first, so that popUntil has a match to stop at.
void TreeBuilder::inBodyEnd(Token &t) {
    Tag tag = tagOf(t.name);
    switch (tag) {
        case Tag::Template:
            inHead(t);
            return;
        case Tag::Body:
        case Tag::Html:
            // The body is not popped, only the mode changes. Content that follows can therefore
            // still be added inside it, when afterBody switches back to InBody. An html end tag is
            // handled again there and moves one mode further.
            if (!inScope(Tag::Body, 0)) {
                treeError("unexpected-end-tag");
                return;
            }
            mode_ = Mode::AfterBody;
            if (tag == Tag::Html) process(mode_, t);
            return;
        case Tag::Address:
        case Tag::Article:
        case Tag::Aside:
        case Tag::Blockquote:
        case Tag::Button:
        case Tag::Center:
        case Tag::Details:
        case Tag::Dialog:
        case Tag::Dir:
        case Tag::Div:
        case Tag::Dl:
        case Tag::Fieldset:
        case Tag::Figcaption:
        case Tag::Figure:
        case Tag::Footer:
        case Tag::Header:
        case Tag::Hgroup:
        case Tag::Listing:
        case Tag::Main:
        case Tag::Menu:
        case Tag::Nav:
        case Tag::Ol:
        case Tag::Pre:
        case Tag::Search:
        case Tag::Section:
        case Tag::Select:
        case Tag::Summary:
        case Tag::Ul:
            if (!inScope(tag, 0)) {
                treeError("unexpected-end-tag");
                return;
            }
            generateImpliedEndTags();
            if (!currentIs(tag)) treeError("end-tag-with-open-elements");
            popUntil(tag);
            return;
        case Tag::Form:
            // Outside templates the form is taken out of the stack by node and not popped through.
            // After a form start, a div start and a form end, the div stays open and later text
            // goes into it. form_ is cleared before the checks, so even an ignored end tag permits
            // a new form.
            if (!templateOnStack()) {
                xmlNodePtr node = form_;
                form_ = nullptr;
                if (node == nullptr || !inScopeNode(node)) {
                    treeError("unexpected-end-tag");
                    return;
                }
                generateImpliedEndTags();
                if (stack_.back().node != node) treeError("end-tag-with-open-elements");
                removeFromStack(node);
            } else {
                if (!inScope(Tag::Form, 0)) {
                    treeError("unexpected-end-tag");
                    return;
                }
                generateImpliedEndTags();
                if (!currentIs(Tag::Form)) treeError("end-tag-with-open-elements");
                popUntil(Tag::Form);
            }
            return;
        case Tag::P:
            // An end tag without an open p makes an empty p, which the next call closes at once.
            if (!inScope(Tag::P, 2)) {
                treeError("unexpected-end-tag");
                insertHtmlElement(Tag::P, "p");
            }
            closePIfInButtonScope();
            return;
        case Tag::Li:
            if (!inScope(Tag::Li, 1)) {
                treeError("unexpected-end-tag");
                return;
            }
            generateImpliedEndTags(Tag::Li);
            if (!currentIs(Tag::Li)) treeError("end-tag-with-open-elements");
            popUntil(Tag::Li);
            return;
        case Tag::Dd:
        case Tag::Dt:
            if (!inScope(tag, 0)) {
                treeError("unexpected-end-tag");
                return;
            }
            generateImpliedEndTags(tag);
            if (!currentIs(tag)) treeError("end-tag-with-open-elements");
            popUntil(tag);
            return;
        case Tag::H1:
        case Tag::H2:
        case Tag::H3:
        case Tag::H4:
        case Tag::H5:
        case Tag::H6:
            // A heading end tag closes an open heading of whichever level, so an h2 end tag closes
            // an h1 and merely reports an error. popUntilOneOf must therefore be given all six.
            if (!inScope(Tag::H1, 0) && !inScope(Tag::H2, 0) && !inScope(Tag::H3, 0) &&
                !inScope(Tag::H4, 0) && !inScope(Tag::H5, 0) && !inScope(Tag::H6, 0)) {
                treeError("unexpected-end-tag");
                return;
            }
            generateImpliedEndTags();
            if (!currentIs(tag)) treeError("end-tag-with-open-elements");
            popUntilOneOf({Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
            return;
        case Tag::A:
        case Tag::B:
        case Tag::Big:
        case Tag::Code:
        case Tag::Em:
        case Tag::Font:
        case Tag::I:
        case Tag::Nobr:
        case Tag::S:
        case Tag::Small:
        case Tag::Strike:
        case Tag::Strong:
        case Tag::Tt:
        case Tag::U:
            // When adoptionAgency returns false it leaves the tag to be handled like that of an
            // ordinary element.
            if (!adoptionAgency(t)) anyOtherEndTag(t);
            return;
        case Tag::Applet:
        case Tag::Marquee:
        case Tag::Object:
            if (!inScope(tag, 0)) {
                treeError("unexpected-end-tag");
                return;
            }
            generateImpliedEndTags();
            if (!currentIs(tag)) treeError("end-tag-with-open-elements");
            popUntil(tag);
            clearToLastMarker();
            return;
        case Tag::Br: {
            treeError("unexpected-end-tag-br");
            // An end tag named br becomes a br start tag without attributes.
            Token br = tagToken(TokenType::StartTag, "br", t.line);
            inBodyStart(br);
            return;
        }
        default:
            anyOtherEndTag(t);
            return;
    }
}

// The end tag is not compared with the open element: in the raw text states the tokenizer yields
// only the matching one. At the end of the file the element is closed and the token handled again,
// so that the mode outside can finish its own work, such as closing templates.
void TreeBuilder::text(Token &t) {
    if (t.type == TokenType::Characters) {
        insertText(t.data, t.line);
        return;
    }
    if (t.type == TokenType::Eof) {
        treeError("eof-in-text");
        pop();
        mode_ = original_;
        process(mode_, t);
        return;
    }
    if (isEnd(t)) {
        pop();
        mode_ = original_;
    }
}

// Handles what may stand directly in a table and also serves as the fallback for inTableBody and
// inRow. Cases that return have placed or dropped the token; whatever leaves the switches goes on
// to foster parenting at the end.
void TreeBuilder::inTable(Token &t) {
    if (t.type == TokenType::Characters) {
        // Text directly within table structure is collected first, as its place depends on the
        // whole of it. The buffer, the flag and the line must be reset, and original_ saved,
        // before the token is handled again in InTableText.
        if (!stack_.empty() && stack_.back().ns == Ns::Html &&
            oneOf(stack_.back().tag, Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead,
                  Tag::Tr)) {
            tableText_.clear();
            tableTextDirty_ = false;
            tableTextLine_ = t.line;
            original_ = mode_;
            mode_ = Mode::InTableText;
            process(mode_, t);
            return;
        }
    } else if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    } else if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    } else if (t.type == TokenType::Eof) {
        inBody(t);
        return;
    } else {
        Tag tag = tagOf(t.name);
        if (isStart(t)) {
            switch (tag) {
                case Tag::Caption:
                    clearStackBackTo(0);
                    pushMarker();
                    insertElement(t);
                    mode_ = Mode::InCaption;
                    return;
                case Tag::Colgroup:
                    clearStackBackTo(0);
                    insertElement(t);
                    mode_ = Mode::InColumnGroup;
                    return;
                case Tag::Col:
                    clearStackBackTo(0);
                    insertHtmlElement(Tag::Colgroup, "colgroup");
                    mode_ = Mode::InColumnGroup;
                    process(mode_, t);
                    return;
                case Tag::Tbody:
                case Tag::Tfoot:
                case Tag::Thead:
                    clearStackBackTo(0);
                    insertElement(t);
                    mode_ = Mode::InTableBody;
                    return;
                case Tag::Td:
                case Tag::Th:
                case Tag::Tr:
                    // Missing levels are filled in one at a time. For a td directly in a table,
                    // this adds a tbody, inTableBody then adds a tr, and inRow at last inserts the
                    // cell.
                    clearStackBackTo(0);
                    insertHtmlElement(Tag::Tbody, "tbody");
                    mode_ = Mode::InTableBody;
                    process(mode_, t);
                    return;
                case Tag::Table:
                    treeError("unexpected-start-tag-implies-end-tag");
                    // A table start tag closes the open table and is handled again, so two in a
                    // row give siblings. Without a table in scope, as can happen in a fragment,
                    // the tag is dropped; going on would find nothing to close.
                    if (!inScope(Tag::Table, 3)) return;
                    popUntil(Tag::Table);
                    resetInsertionMode();
                    process(mode_, t);
                    return;
                case Tag::Style:
                case Tag::Script:
                case Tag::Template:
                    inHead(t);
                    return;
                case Tag::Input: {
                    // Only a hidden input may stay in the table. A visible one leaves the switch
                    // and is foster-parented.
                    if (!isHiddenInput(t)) break;
                    treeError("unexpected-hidden-input-in-table");
                    insertElement(t);
                    pop();
                    return;
                }
                case Tag::Form:
                    treeError("unexpected-form-in-table");
                    // The form is inserted empty and popped, so it does not enclose the rows, but
                    // form_ still points to it for the controls that follow.
                    if (templateOnStack() || form_ != nullptr) return;
                    form_ = insertElement(t).node;
                    pop();
                    return;
                default:
                    break;
            }
        } else {
            switch (tag) {
                case Tag::Table:
                    if (!inScope(Tag::Table, 3)) {
                        treeError("unexpected-end-tag");
                        return;
                    }
                    popUntil(Tag::Table);
                    resetInsertionMode();
                    return;
                case Tag::Body:
                case Tag::Caption:
                case Tag::Col:
                case Tag::Colgroup:
                case Tag::Html:
                case Tag::Tbody:
                case Tag::Td:
                case Tag::Tfoot:
                case Tag::Th:
                case Tag::Thead:
                case Tag::Tr:
                    treeError("unexpected-end-tag");
                    return;
                case Tag::Template:
                    inHead(t);
                    return;
                default:
                    break;
            }
        }
    }
    treeError("foster-parenting");
    // The flag must be set for exactly this one call. Left on, it would also affect later
    // insertions that belong inside the table.
    fosterParenting_ = true;
    inBody(t);
    fosterParenting_ = false;
}

// Runs are gathered until a token of another type arrives, and the text is then placed as a whole.
// Spaces alone stay in the table; with " x" the flag is set by the x, and the leading space moves
// out along with it.
void TreeBuilder::inTableText(Token &t) {
    if (t.type == TokenType::Characters) {
        if (t.data[0] == 0) {
            treeError("unexpected-null-character");
            return;
        }
        if (!isWs(t.data[0])) tableTextDirty_ = true;
        tableText_.append(t.data);
        return;
    }
    if (!tableText_.empty()) {
        if (tableTextDirty_) {
            treeError("foster-parenting-text");
            fosterParenting_ = true;
            reconstructFormatting();
            insertText(tableText_, tableTextLine_);
            framesetOk_ = false;
            fosterParenting_ = false;
        } else {
            insertText(tableText_, tableTextLine_);
        }
        tableText_.clear();
    }
    // The mode is restored before the pending token is handled again, or that token would come
    // straight back here.
    mode_ = original_;
    process(mode_, t);
}

// A caption ends at its own end tag, at the end of the table, or at the start of another table
// part. All but the caption's own end tag are then handled again in InTable, as they still have
// work to do there. Clearing to the marker drops the formatting opened inside the caption.
void TreeBuilder::inCaption(Token &t) {
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    bool closes = (isEnd(t) && (tag == Tag::Caption || tag == Tag::Table)) ||
                  (isStart(t) && oneOf(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody,
                                       Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr));
    if (closes) {
        if (!inScope(Tag::Caption, 3)) {
            treeError("unexpected-token-in-caption");
            return;
        }
        generateImpliedEndTags();
        if (!currentIs(Tag::Caption)) treeError("end-tag-with-open-elements");
        popUntil(Tag::Caption);
        clearToLastMarker();
        mode_ = Mode::InTable;
        if (!(isEnd(t) && tag == Tag::Caption)) process(mode_, t);
        return;
    }
    if (isEnd(t) && oneOf(tag, Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td,
                          Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr)) {
        treeError("unexpected-end-tag");
        return;
    }
    inBody(t);
}

// Holds col elements, white space and templates. Other tokens end the group and are handled again
// in InTable.
void TreeBuilder::inColumnGroup(Token &t) {
    if (isWsToken(t)) {
        insertText(t.data, t.line);
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    if (t.type == TokenType::Eof) {
        inBody(t);
        return;
    }
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Html) {
        inBody(t);
        return;
    }
    if (isStart(t) && tag == Tag::Col) {
        insertElement(t);
        pop();
        return;
    }
    if (isEnd(t) && tag == Tag::Colgroup) {
        if (!currentIs(Tag::Colgroup)) {
            treeError("unexpected-end-tag");
            return;
        }
        pop();
        mode_ = Mode::InTable;
        return;
    }
    if (isEnd(t) && tag == Tag::Col) {
        treeError("unexpected-end-tag");
        return;
    }
    if (tag == Tag::Template && (isStart(t) || isEnd(t))) {
        inHead(t);
        return;
    }
    // In a template the mode can be InColumnGroup while no colgroup is open. The token is then
    // dropped, since popping would take the wrong element off the stack.
    if (!currentIs(Tag::Colgroup)) {
        treeError("unexpected-token-in-column-group");
        return;
    }
    pop();
    mode_ = Mode::InTable;
    process(mode_, t);
}

// Here too a cell without a row gets an implied tr. A tag that starts another section, or ends the
// table, closes the current section and is handled again in InTable; a section's own end tag is
// used up by closing it.
void TreeBuilder::inTableBody(Token &t) {
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Tr) {
        clearStackBackTo(1);
        insertElement(t);
        mode_ = Mode::InRow;
        return;
    }
    if (isStart(t) && (tag == Tag::Th || tag == Tag::Td)) {
        treeError("unexpected-cell-in-table-body");
        clearStackBackTo(1);
        insertHtmlElement(Tag::Tr, "tr");
        mode_ = Mode::InRow;
        process(mode_, t);
        return;
    }
    if (isEnd(t) && oneOf(tag, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
        if (!inScope(tag, 3)) {
            treeError("unexpected-end-tag");
            return;
        }
        clearStackBackTo(1);
        pop();
        mode_ = Mode::InTable;
        return;
    }
    if ((isStart(t) &&
         oneOf(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead)) ||
        (isEnd(t) && tag == Tag::Table)) {
        // The section type is not known at this point, so all three are tried. None is in scope
        // when the mode came from a fragment or template context, and the token is then ignored.
        if (!inScope(Tag::Tbody, 3) && !inScope(Tag::Thead, 3) && !inScope(Tag::Tfoot, 3)) {
            treeError("unexpected-token-in-table-body");
            return;
        }
        clearStackBackTo(1);
        pop();
        mode_ = Mode::InTable;
        process(mode_, t);
        return;
    }
    if (isEnd(t) && oneOf(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td,
                          Tag::Th, Tag::Tr)) {
        treeError("unexpected-end-tag");
        return;
    }
    inTable(t);
}

// closesRow means that the token is used up by closing the row, reprocess that it must also be
// seen by InTableBody. With a row and its tbody open, a tbody end tag closes the row here and then
// the section there.
void TreeBuilder::inRow(Token &t) {
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && (tag == Tag::Th || tag == Tag::Td)) {
        clearStackBackTo(2);
        insertElement(t);
        mode_ = Mode::InCell;
        // The marker goes in after the cell. closeCell and the cell's end tag clear back to it, so
        // formatting opened in one cell does not reach the next.
        pushMarker();
        return;
    }
    bool closesRow = (isEnd(t) && tag == Tag::Tr);
    bool reprocess = (isStart(t) && oneOf(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody,
                                          Tag::Tfoot, Tag::Thead, Tag::Tr)) ||
                     (isEnd(t) && tag == Tag::Table);
    if (isEnd(t) && oneOf(tag, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
        if (!inScope(tag, 3)) {
            treeError("unexpected-end-tag");
            return;
        }
        reprocess = true;
    }
    if (closesRow || reprocess) {
        if (!inScope(Tag::Tr, 3)) {
            treeError("unexpected-token-in-row");
            return;
        }
        clearStackBackTo(2);
        pop();
        mode_ = Mode::InTableBody;
        if (reprocess) process(mode_, t);
        return;
    }
    if (isEnd(t) &&
        oneOf(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th)) {
        treeError("unexpected-end-tag");
        return;
    }
    inTable(t);
}

// A cell's content is handled by the body rules. Table tags are caught first: those that end the
// cell close it and are handled again, while stray body, html, caption and column end tags are
// dropped.
void TreeBuilder::inCell(Token &t) {
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isEnd(t) && (tag == Tag::Td || tag == Tag::Th)) {
        if (!inScope(tag, 3)) {
            treeError("unexpected-end-tag");
            return;
        }
        generateImpliedEndTags();
        if (!currentIs(tag)) treeError("end-tag-with-open-elements");
        popUntil(tag);
        clearToLastMarker();
        mode_ = Mode::InRow;
        return;
    }
    if (isStart(t) && oneOf(tag, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td,
                            Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr)) {
        if (!inScope(Tag::Td, 3) && !inScope(Tag::Th, 3)) {
            treeError("unexpected-start-tag");
            return;
        }
        // closeCell has to change mode_, since the next line handles the same token by it; with
        // mode_ still InCell the token would come back here.
        closeCell();
        process(mode_, t);
        return;
    }
    if (isEnd(t) && oneOf(tag, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html)) {
        treeError("unexpected-end-tag");
        return;
    }
    if (isEnd(t) && oneOf(tag, Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
        if (!inScope(tag, 3)) {
            treeError("unexpected-end-tag");
            return;
        }
        closeCell();
        process(mode_, t);
        return;
    }
    inBody(t);
}

// The first start tag shows what the template holds, and the mode is chosen to match: a tr selects
// InTableBody, a td or th InRow, so that table parts survive without a table around them.
void TreeBuilder::inTemplate(Token &t) {
    switch (t.type) {
        case TokenType::Characters:
        case TokenType::Comment:
        case TokenType::Doctype:
            inBody(t);
            return;
        case TokenType::Eof:
            // Each pass closes one template and handles the end of file again, until no template
            // is on the stack. This test also ends the recursion for a template fragment, which
            // has an entry in templateModes_ but no template element.
            if (!templateOnStack()) return;
            treeError("eof-in-template");
            popUntil(Tag::Template);
            clearToLastMarker();
            templateModes_.pop_back();
            resetInsertionMode();
            process(mode_, t);
            return;
        default:
            break;
    }
    Tag tag = tagOf(t.name);
    if (isStart(t)) {
        Mode next;
        switch (tag) {
            case Tag::Base:
            case Tag::Basefont:
            case Tag::Bgsound:
            case Tag::Link:
            case Tag::Meta:
            case Tag::Noframes:
            case Tag::Script:
            case Tag::Style:
            case Tag::Template:
            case Tag::Title:
                inHead(t);
                return;
            case Tag::Caption:
            case Tag::Colgroup:
            case Tag::Tbody:
            case Tag::Tfoot:
            case Tag::Thead:
                next = Mode::InTable;
                break;
            case Tag::Col:
                next = Mode::InColumnGroup;
                break;
            case Tag::Tr:
                next = Mode::InTableBody;
                break;
            case Tag::Td:
            case Tag::Th:
                next = Mode::InRow;
                break;
            default:
                next = Mode::InBody;
                break;
        }
        // The entry is replaced and not pushed, so there remains one per open template and a
        // single pop_back removes it.
        templateModes_.back() = next;
        mode_ = next;
        process(mode_, t);
        return;
    }
    if (tag == Tag::Template) {
        inHead(t);
        return;
    }
    treeError("unexpected-end-tag");
}

// White space still goes into the body, but a comment is attached to the html element, after the
// body. Unexpected content is reported and returns the parser to InBody, where the body is still
// on the stack.
void TreeBuilder::afterBody(Token &t) {
    if (isWsToken(t)) {
        inBody(t);
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, stack_[0].node);
        return;
    }
    if (t.type == TokenType::Doctype) {
        treeError("unexpected-doctype");
        return;
    }
    if (t.type == TokenType::Eof) return;
    Tag tag = isStart(t) || isEnd(t) ? tagOf(t.name) : Tag::Other;
    if (isStart(t) && tag == Tag::Html) {
        inBody(t);
        return;
    }
    if (isEnd(t) && tag == Tag::Html) {
        if (fragment_) {
            treeError("unexpected-end-tag");
            return;
        }
        mode_ = Mode::AfterAfterBody;
        return;
    }
    treeError("unexpected-token-after-body");
    mode_ = Mode::InBody;
    process(mode_, t);
}

// Text other than white space is dropped, as are tags that have no place in a frameset.
void TreeBuilder::inFrameset(Token &t) {
    if (t.type == TokenType::Characters) {
        if (isWs(t.data[0])) {
            insertText(t.data, t.line);
            return;
        }
        treeError("unexpected-char-in-frameset");
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype || t.type == TokenType::Eof) return;
    Tag tag = tagOf(t.name);
    if (isStart(t)) {
        switch (tag) {
            case Tag::Html:
                inBody(t);
                return;
            case Tag::Frameset:
                insertElement(t);
                return;
            case Tag::Frame:
                insertElement(t);
                pop();
                return;
            case Tag::Noframes:
                inHead(t);
                return;
            default:
                break;
        }
    } else if (tag == Tag::Frameset) {
        // With nothing but the root open there is no frameset to close, which is the case for a
        // fragment.
        if (stack_.size() == 1) {
            treeError("unexpected-end-tag");
            return;
        }
        pop();
        // The mode changes only when the outermost frameset closes; while an enclosing one is the
        // current node, its remaining frames are still to come.
        if (!fragment_ && !currentIs(Tag::Frameset)) mode_ = Mode::AfterFrameset;
        return;
    }
    treeError("unexpected-token-in-frameset");
}

// Unlike afterBody, unexpected tokens here are dropped and do not reopen anything. Only an html
// end tag moves on to the last mode.
void TreeBuilder::afterFrameset(Token &t) {
    if (t.type == TokenType::Characters) {
        if (isWs(t.data[0])) {
            insertText(t.data, t.line);
            return;
        }
        treeError("unexpected-char-after-frameset");
        return;
    }
    if (t.type == TokenType::Comment) {
        insertComment(t.data, nullptr);
        return;
    }
    if (t.type == TokenType::Doctype || t.type == TokenType::Eof) return;
    Tag tag = tagOf(t.name);
    if (isStart(t) && tag == Tag::Html) {
        inBody(t);
        return;
    }
    if (isEnd(t) && tag == Tag::Html) {
        mode_ = Mode::AfterAfterFrameset;
        return;
    }
    if (isStart(t) && tag == Tag::Noframes) {
        inHead(t);
        return;
    }
    treeError("unexpected-token-after-frameset");
}

// Comments now go to the document itself, after the root element. Other unexpected content sends
// the parser back to InBody, as in afterBody.
void TreeBuilder::afterAfterBody(Token &t) {
    if (t.type == TokenType::Comment) {
        insertComment(t.data, reinterpret_cast<xmlNodePtr>(doc_));
        return;
    }
    if (t.type == TokenType::Doctype || isWsToken(t) ||
        (isStart(t) && tagOf(t.name) == Tag::Html)) {
        inBody(t);
        return;
    }
    if (t.type == TokenType::Eof) return;
    treeError("unexpected-token-after-body");
    mode_ = Mode::InBody;
    process(mode_, t);
}

// Comments go to the document here too, but stray content is ignored, since there is no body to
// return to.
void TreeBuilder::afterAfterFrameset(Token &t) {
    if (t.type == TokenType::Comment) {
        insertComment(t.data, reinterpret_cast<xmlNodePtr>(doc_));
        return;
    }
    if (t.type == TokenType::Doctype || isWsToken(t) ||
        (isStart(t) && tagOf(t.name) == Tag::Html)) {
        inBody(t);
        return;
    }
    if (t.type == TokenType::Eof) return;
    if (isStart(t) && tagOf(t.name) == Tag::Noframes) {
        inHead(t);
        return;
    }
    treeError("unexpected-token-after-frameset");
}

// Handles tokens inside SVG or MathML. Start tags become foreign elements in the namespace of the
// adjusted current node, unless they are HTML tags that break out; end tags are matched against
// the stack without regard to case.
void TreeBuilder::foreign(Token &t) {
    switch (t.type) {
        case TokenType::Characters:
            if (t.data[0] == 0) {
                treeError("unexpected-null-character");
                String r;
                // dispatch delivers NULs in a run of their own, so each byte of this token becomes
                // one U+FFFD; inBody would drop them.
                for (size_t i = 0; i < t.data.size(); ++i) r.append(kReplacementChar);
                insertText(r, t.line);
                return;
            }
            insertText(t.data, t.line);
            if (!isWs(t.data[0])) framesetOk_ = false;
            return;
        case TokenType::Comment:
            insertComment(t.data, nullptr);
            return;
        case TokenType::Doctype:
            treeError("unexpected-doctype");
            return;
        default:
            break;
    }
    Tag tag = tagOf(t.name);
    bool breakout = false;
    if (isStart(t)) {
        switch (tag) {
            case Tag::B:
            case Tag::Big:
            case Tag::Blockquote:
            case Tag::Body:
            case Tag::Br:
            case Tag::Center:
            case Tag::Code:
            case Tag::Dd:
            case Tag::Div:
            case Tag::Dl:
            case Tag::Dt:
            case Tag::Em:
            case Tag::Embed:
            case Tag::H1:
            case Tag::H2:
            case Tag::H3:
            case Tag::H4:
            case Tag::H5:
            case Tag::H6:
            case Tag::Head:
            case Tag::Hr:
            case Tag::I:
            case Tag::Img:
            case Tag::Li:
            case Tag::Listing:
            case Tag::Menu:
            case Tag::Meta:
            case Tag::Nobr:
            case Tag::Ol:
            case Tag::P:
            case Tag::Pre:
            case Tag::Ruby:
            case Tag::S:
            case Tag::Small:
            case Tag::Span:
            case Tag::Strong:
            case Tag::Strike:
            case Tag::Sub:
            case Tag::Sup:
            case Tag::Table:
            case Tag::Tt:
            case Tag::U:
            case Tag::Ul:
            case Tag::Var:
                breakout = true;
                break;
            case Tag::Font:
                // A font tag breaks out only if it has one of the presentational attributes of
                // HTML; without them it stays a foreign element.
                for (const Attribute &a : t.attrs)
                    if (a.name == "color" || a.name == "face" || a.name == "size") breakout = true;
                break;
            default:
                break;
        }
    } else if (isEnd(t) && (tag == Tag::Br || tag == Tag::P)) {
        breakout = true;
    }
    if (breakout) {
        treeError("html-tag-in-foreign-content");
        // Pops until the current node is one that can hold HTML. For a div start tag in an svg
        // inside a p, the svg is closed and the div is then handled in the p's context.
        while (!stack_.empty()) {
            const Elem &c = stack_.back();
            if (c.ns == Ns::Html || isMathMlTextIntegration(c) || c.htmlIntegration) break;
            pop();
        }
        // Uses byMode and not process. In a fragment with a foreign context, the adjusted current
        // node may still be foreign, and process would send the token straight back here.
        byMode(mode_, t);
        return;
    }
    if (isStart(t)) {
        insertForeign(t, adjustedCurrent().ns);
        return;
    }
    // An end tag.
    if (stack_.back().ns == Ns::Svg && t.name == "script") {
        pop();
        return;
    }
    // Foreign elements can keep capitals in their names, as in foreignObject, while t.name is
    // lower case. Only the node's name is therefore folded, and s must come in folded.
    auto lowerEquals = [](const xmlChar *name, std::string_view s) {
        size_t n = std::strlen(reinterpret_cast<const char *>(name));
        if (n != s.size()) return false;
        for (size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(name[i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != s[i]) return false;
        }
        return true;
    };
    long i = static_cast<long>(stack_.size()) - 1;
    if (!lowerEquals(stack_[static_cast<size_t>(i)].node->name, t.name))
        treeError("unexpected-end-tag");
    // Walks down from the current node. A match closes everything above it as well. If the next
    // element below is HTML, the tag is left to the current mode, so a foreign end tag can also
    // close HTML elements. Reaching the root means that there was no match, and the tag is
    // ignored.
    for (; i >= 0; --i) {
        const Elem &e = stack_[static_cast<size_t>(i)];
        if (i == 0) return;
        if (lowerEquals(e.node->name, t.name)) {
            popUntilNode(e.node);
            return;
        }
        if (stack_[static_cast<size_t>(i - 1)].ns == Ns::Html) {
            byMode(mode_, t);
            return;
        }
    }
}

// Prepares the builder to parse as if inside the named element, and must run before the first
// token, since it sets the tokenizer's state and the mode. The context element has no node and is
// not put on the stack; it is known only through context_.
void TreeBuilder::setFragmentContext(std::string_view name, Ns ns, Tokenizer &tok) {
    fragment_ = true;
    String lowered(name);
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    context_.tag = tagOf(lowered);
    context_.ns = ns;
    context_.node = nullptr;
    // The name was folded above, so foreignObject is looked up in lower case. With htmlIntegration
    // set, start tags and text in these three SVG elements follow the HTML rules.
    if (ns == Ns::Svg)
        context_.htmlIntegration = context_.tag == Tag::ForeignObject ||
                                   context_.tag == Tag::Desc || context_.tag == Tag::Title;
    if (ns == Ns::Html) {
        // The tokenizer must start in the state that the context's own start tag would have set.
        // Without this, tags inside a textarea or script fragment would be read as markup.
        switch (context_.tag) {
            case Tag::Title:
            case Tag::Textarea:
                tok.setState(State::Rcdata);
                break;
            case Tag::Style:
            case Tag::Xmp:
            case Tag::Iframe:
            case Tag::Noembed:
            case Tag::Noframes:
                tok.setState(State::Rawtext);
                break;
            case Tag::Script:
                tok.setState(State::ScriptData);
                break;
            case Tag::Plaintext:
                tok.setState(State::Plaintext);
                break;
            default:
                break;
        }
    }
    // A bare html element serves as the root that collects the parsed nodes, and sits at the
    // bottom of the stack.
    Token ht = tagToken(TokenType::StartTag, "html", 1);
    Elem e;
    xmlNodePtr root = createElement(ht, Ns::Html, e);
    appendChild(reinterpret_cast<xmlNodePtr>(doc_), root);
    push(e);
    // The entry has to be in place before the mode is reset. It matches no template element on the
    // stack, a case that inTemplate checks for at the end of the file.
    if (ns == Ns::Html && context_.tag == Tag::Template) templateModes_.push_back(Mode::InTemplate);
    resetInsertionMode();
}

}  // namespace tessel::html
