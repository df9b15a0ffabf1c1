// The tree builder's operations on the tree, the stack of open elements and
// the list of active formatting elements, with the adoption agency.
#include "html/tree_builder.h"
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <cstring>

#include <unordered_set>


namespace tessel::html {

namespace {

// The view need not end in a zero byte, so callers here pass its size along with the pointer.
const xmlChar *bytes(std::string_view s) {
    return reinterpret_cast<const xmlChar *>(s.data());
}

// a must end in a zero byte, b is counted. The lengths are compared first, so memcmp stays within
// both.
bool sameText(const xmlChar *a, std::string_view b) {
    return std::strlen(reinterpret_cast<const char *>(a)) == b.size() &&
           std::memcmp(a, b.data(), b.size()) == 0;
}

// Only the ASCII letters A to Z are folded, by adding 32; other bytes must match exactly.
// "TEXT/Html" equals "text/html".
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The new namespace goes to the head of doc->oldNs, so the document owns it and frees it. Nodes
// and attributes merely point at it, and setAttributes searches the same list before asking for
// another.
xmlNsPtr newDocNs(xmlDocPtr doc, const char *uri, const char *prefix) {
    // Built directly: the xml and xmlns bindings cannot be declared, but
    // foreign attributes live in those namespaces.
    xmlNsPtr ns = tree::newNsRaw(BAD_CAST uri, BAD_CAST prefix);
    if (ns == nullptr) throw std::bad_alloc();
    ns->context = doc;
    ns->next = doc->oldNs;
    doc->oldNs = ns;
    return ns;
}

}  // namespace

// Names are interned in the document's own dictionary, so doc must have one. errors may be null,
// in which case reports are dropped.
TreeBuilder::TreeBuilder(xmlDocPtr doc, ErrorListener *errors)
    : doc_(doc), dict_(doc->dict), errors_(errors) {}

// The document itself is left to its owner. xmlFreeNode frees a whole subtree, so a node in
// detached_ must not also hang in the document or below another entry.
TreeBuilder::~TreeBuilder() {
    for (xmlNodePtr n : detached_) xmlFreeNode(n);
}

void TreeBuilder::parseError(const char *code, size_t offset) {
    if (errors_ != nullptr) errors_->htmlError(code, nullptr, offset);
}

// Takes name and position from the current token's state, unlike parseError, which gets its offset
// from the caller and reports no name.
void TreeBuilder::treeError(const char *code) {
    if (errors_ == nullptr) return;
    errors_->htmlError(code, tokenName_.empty() ? nullptr : tokenName_.c_str(), offset_);
}

bool TreeBuilder::foreignContent() {
    if (stack_.empty()) return false;
    return adjustedCurrent().ns != Ns::Html;
}

// When a fragment is parsed, the bottom entry of the stack stands in for the context element, so
// that element is answered while nothing else is open. Outside that case the stack must not be
// empty.
const TreeBuilder::Elem &TreeBuilder::adjustedCurrent() const {
    if (fragment_ && stack_.size() == 1) return context_;
    return stack_.back();
}

// The namespace counts too: an SVG title on top is not a match for Tag::Title.
bool TreeBuilder::currentIs(Tag tag) const {
    return !stack_.empty() && stack_.back().ns == Ns::Html && stack_.back().tag == tag;
}

// ---- nodes --------------------------------------------------------------

Token TreeBuilder::tagToken(TokenType type, std::string_view name, int line) {
    // Makes a start or end tag that was not read from the input, for implied elements and for
    // copies of formatting elements. The attributes stay empty; callers that copy an element fill
    // them in afterwards.
    Token t;
    t.type = type;
    t.name.assign(name);
    t.tag = tagOf(name);
    t.line = line;
    return t;
}

// The first type attribute decides, whatever follows it. Its value is compared without regard to
// case, its name exactly.
bool TreeBuilder::isHiddenInput(const Token &t) {
    for (const Attribute &a : t.attrs)
        if (a.name == "type") return equalsIgnoreCase(a.value, "hidden");
    return false;
}

// Builds the attribute list from nothing: the first attribute overwrites node->properties, so the
// node must come without attributes. Each one is linked before the next is made, so after a
// failure those already made are freed along with the node.
void TreeBuilder::setAttributes(xmlNodePtr node, const core::Vector<Attribute> &attrs, Ns ns) {
    xmlAttrPtr last = nullptr;
    for (const Attribute &a : attrs) {
        std::string_view name = a.name;
        xmlNsPtr attrNs = nullptr;
        // HTML attributes keep their name and get no namespace. For foreign elements the spelling
        // is adjusted first, because the table of namespaced attributes is searched with the
        // adjusted name and then supplies the local name.
        if (ns != Ns::Html) {
            if (ns == Ns::Svg) name = svgAttributeName(name);
            if (ns == Ns::MathMl && name == "definitionurl") name = "definitionURL";
            if (const ForeignAttribute *f = foreignAttribute(name)) {
                name = f->local;
                // A binding is reused when both address and prefix agree, two missing prefixes
                // counting as equal. Thus many attributes of one kind share a single entry in the
                // document's list.
                for (xmlNsPtr n = doc_->oldNs; n != nullptr; n = n->next) {
                    if (std::strcmp(reinterpret_cast<const char *>(n->href), f->uri) == 0 &&
                        ((n->prefix == nullptr && f->prefix == nullptr) ||
                         (n->prefix != nullptr && f->prefix != nullptr &&
                          std::strcmp(reinterpret_cast<const char *>(n->prefix), f->prefix) ==
                              0))) {
                        attrNs = n;
                        break;
                    }
                }
                if (attrNs == nullptr) attrNs = newDocNs(doc_, f->uri, f->prefix);
            }
        }
        // Interning gives equal names the same pointer, which addMissingAttributes relies on when
        // it compares names.
        const xmlChar *iname = xmlDictLookup(dict_, bytes(name), static_cast<int>(name.size()));
        if (iname == nullptr) throw std::bad_alloc();
        xmlAttrPtr attr = tree::newAttrInternedWithText(doc_, iname, bytes(a.value),
                                                        static_cast<int>(a.value.size()));
        if (attr == nullptr) throw std::bad_alloc();
        attr->parent = node;
        attr->ns = attrNs;
        if (last == nullptr) {
            node->properties = attr;
        } else {
            last->next = attr;
            attr->prev = last;
        }
        last = attr;
    }
}

// Creates the element and fills info, but neither links the node into the tree nor pushes it.
// insertElement and adoptionAgency do that themselves, since the adoption agency puts its copies
// in other places.
xmlNodePtr TreeBuilder::createElement(Token &t, Ns ns, Elem &info) {
    std::string_view name = t.name;
    if (ns == Ns::Svg) name = svgTagName(name);
    const xmlChar *iname = xmlDictLookup(dict_, bytes(name), static_cast<int>(name.size()));
    if (iname == nullptr) throw std::bad_alloc();
    xmlNodePtr node = tree::newElementInterned(doc_, iname);
    if (node == nullptr) throw std::bad_alloc();
    ++counters_.nodesCreated;
    node->line = t.line;
    // Nothing else refers to the node yet, so a failure while attributes are added must free it
    // here.
    try {
        if (ns == Ns::Svg) {
            // Made at the first SVG element and shared by the later ones, so a document without
            // SVG carries no such namespace. MathML below works the same way.
            if (svgNs_ == nullptr) svgNs_ = newDocNs(doc_, kSvgNs, nullptr);
            node->ns = svgNs_;
        } else if (ns == Ns::MathMl) {
            if (mathNs_ == nullptr) mathNs_ = newDocNs(doc_, kMathMlNs, nullptr);
            node->ns = mathNs_;
        }
        setAttributes(node, t.attrs, ns);
    } catch (...) {
        xmlFreeNode(node);
        throw;
    }
    info.node = node;
    info.ns = ns;
    info.tag = t.tag;
    // In SVG the tag alone decides. A MathML annotation-xml qualifies by its encoding attribute,
    // so this has to be settled while the token's attributes are at hand.
    info.htmlIntegration = false;
    if (ns == Ns::Svg) {
        info.htmlIntegration =
            info.tag == Tag::ForeignObject || info.tag == Tag::Desc || info.tag == Tag::Title;
    } else if (ns == Ns::MathMl && info.tag == Tag::AnnotationXml) {
        for (const Attribute &a : t.attrs)
            if (a.name == "encoding" && (equalsIgnoreCase(a.value, "text/html") ||
                                         equalsIgnoreCase(a.value, "application/xhtml+xml")))
                info.htmlIntegration = true;
    }
    return node;
}

void TreeBuilder::appendChild(xmlNodePtr parent, xmlNodePtr node) {
    insertAt(Place{parent, nullptr}, node);
}

// The node must be detached already: links from an old parent or old siblings are not repaired
// here. A null before appends; otherwise before must be a child of p.parent, and the parent's
// first-child link is moved when before was the first.
void TreeBuilder::insertAt(const Place &p, xmlNodePtr node) {
    node->parent = p.parent;
    if (p.before == nullptr) {
        node->prev = p.parent->last;
        node->next = nullptr;
        if (p.parent->last != nullptr)
            p.parent->last->next = node;
        else
            p.parent->children = node;
        p.parent->last = node;
    } else {
        node->next = p.before;
        node->prev = p.before->prev;
        if (p.before->prev != nullptr)
            p.before->prev->next = node;
        else
            p.parent->children = node;
        p.before->prev = node;
    }
}

// A node without a parent is left as it is, which lets adoptionAgency call this on copies that
// have not been placed yet. Clearing the three links makes the node ready for insertAt.
void TreeBuilder::detach(xmlNodePtr node) {
    xmlNodePtr parent = node->parent;
    if (parent == nullptr) return;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        parent->children = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        parent->last = node->prev;
    node->parent = node->next = node->prev = nullptr;
}

// Finds where a new node goes: normally the end of the current element or of override. With foster
// parenting on, a target that is a table, table section or row sends the node elsewhere. An
// override that is not on the stack gets a plain append. Without an override the stack must not be
// empty.
TreeBuilder::Place TreeBuilder::appropriatePlace(xmlNodePtr override) {
    xmlNodePtr target = override != nullptr ? override : stack_.back().node;
    long ti = override != nullptr ? stackIndex(override) : static_cast<long>(stack_.size()) - 1;
    const Elem *te = ti >= 0 ? &stack_[static_cast<size_t>(ti)] : nullptr;
    if (fosterParenting_ && te != nullptr && te->ns == Ns::Html &&
        (te->tag == Tag::Table || te->tag == Tag::Tbody || te->tag == Tag::Tfoot ||
         te->tag == Tag::Thead || te->tag == Tag::Tr)) {
        // Looks for the topmost template and the topmost table. With html, body, table, tr open
        // and tr as target, lastTable is 2 and there is no template, so the node goes into the
        // table's parent, just before the table.
        long lastTemplate = -1, lastTable = -1;
        for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
            const Elem &e = stack_[static_cast<size_t>(i)];
            if (e.ns != Ns::Html) continue;
            if (e.tag == Tag::Template && lastTemplate < 0) lastTemplate = i;
            if (e.tag == Tag::Table && lastTable < 0) lastTable = i;
            if (lastTemplate >= 0 && lastTable >= 0) break;
        }
        // A template opened above the table, or without one, takes the content itself. With
        // neither open, the bottom element of the stack does.
        if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable))
            return Place{stack_[static_cast<size_t>(lastTemplate)].node, nullptr};
        if (lastTable < 0) return Place{stack_[0].node, nullptr};
        xmlNodePtr table = stack_[static_cast<size_t>(lastTable)].node;
        // The table's real parent in the tree counts, not its neighbour on the stack, as the two
        // can differ. A table that has no parent falls back to the entry below it on the stack.
        if (table->parent != nullptr) return Place{table->parent, table};
        return Place{stack_[static_cast<size_t>(lastTable - 1)].node, nullptr};
    }
    return Place{target, nullptr};
}

// The place is worked out before the push, which would make the new element its own target. The
// node is linked into the tree before the push too, so the tree already owns it if push throws.
TreeBuilder::Elem TreeBuilder::insertElement(Token &t, Ns ns) {
    Elem e;
    Place p = appropriatePlace();
    xmlNodePtr node = createElement(t, ns, e);
    insertAt(p, node);
    push(e);
    return e;
}

// The entry on the stack keeps the tag that tagToken derived from name; tag is written to the
// returned copy alone. Both arguments must therefore mean the same element.
TreeBuilder::Elem TreeBuilder::insertHtmlElement(Tag tag, std::string_view name) {
    Token t = tagToken(TokenType::StartTag, name, line_);
    Elem e = insertElement(t);
    e.tag = tag;
    return e;
}

// A self-closing foreign element is popped at once, so what follows becomes its sibling and not
// its child.
void TreeBuilder::insertForeign(Token &t, Ns ns) {
    insertElement(t, ns);
    if (t.selfClosing) pop();
}

// A given parent is used as it is, with no foster parenting; without one the comment goes where an
// element would go.
void TreeBuilder::insertComment(std::string_view data, xmlNodePtr parent) {
    xmlNodePtr c = tree::newTextKept(doc_, XML_COMMENT_NODE, xmlStringComment, bytes(data),
                                     static_cast<int>(data.size()));
    if (c == nullptr) throw std::bad_alloc();
    c->line = line_;
    if (parent != nullptr)
        appendChild(parent, c);
    else
        insertAt(appropriatePlace(), c);
}

// Adds text to the text node just before the insertion place, or makes a new node if there is
// none. The length and capacity of the node written last are kept in lastRoom_, those of some
// earlier ones in textRoom_, so that appending need not measure the content again.
void TreeBuilder::insertText(std::string_view s, int line) {
    if (s.empty()) return;
    Place p = appropriatePlace();
    // Text goes only into elements; the document takes none.
    if (p.parent == reinterpret_cast<xmlNodePtr>(doc_)) return;
    // For text moved out of a table this is the node in front of the table, so successive pieces
    // join into one text node.
    xmlNodePtr prev = p.before != nullptr ? p.before->prev : p.parent->last;
    if (prev != nullptr && prev->type == XML_TEXT_NODE) {
        // The node written last is the usual target; others that grow
        // again keep their room in the table.
        TextRoom *room = nullptr;
        TextRoom other;
        if (prev == lastText_) {
            room = &lastRoom_;
        } else {
            auto it = textRoom_.find(prev);
            if (it != textRoom_.end()) {
                room = &it->second;
            } else {
                // Nothing is known about this node's buffer, so it is measured and taken as
                // exactly full. The first append then reallocates, which cannot overrun.
                size_t len = std::strlen(reinterpret_cast<const char *>(prev->content));
                other = TextRoom{len, len + 1};
                room = &other;
            }
        }
        // The extra byte is the closing zero. Take "abc" with length 3 and capacity 4: adding "de"
        // needs 6, so the buffer grows to 12, and the next six bytes fit without a move (5 + 6 + 1
        // = 12). Doubling keeps the total copying proportional to the text.
        size_t need = room->length + s.size() + 1;
        if (need > room->capacity) {
            size_t cap = need * 2;
            auto *grown = static_cast<xmlChar *>(xmlRealloc(prev->content, cap));
            if (grown == nullptr) throw std::bad_alloc();
            prev->content = grown;
            room->capacity = cap;
        }
        std::memcpy(prev->content + room->length, s.data(), s.size());
        room->length += s.size();
        prev->content[room->length] = 0;
        if (prev != lastText_) {
            // A node written to again after others is remembered once it
            // is left: text alternating between places stays linear.
            TextRoom grown = *room;  // the table may move its entries below
            textRoom_.erase(prev);
            // The node being left is stored only if it had been returned to before. One written in
            // a single stretch costs no table entry, and is measured once if text comes back to
            // it.
            if (lastText_ != nullptr && lastRevisited_) textRoom_[lastText_] = lastRoom_;
            lastText_ = prev;
            lastRoom_ = grown;
            lastRevisited_ = true;
        }
        return;
    }
    xmlNodePtr node = tree::newBareNode(doc_, XML_TEXT_NODE, xmlStringText, "creating a node");
    if (node == nullptr) throw std::bad_alloc();
    node->content = static_cast<xmlChar *>(xmlMalloc(s.size() + 1));
    if (node->content == nullptr) {
        xmlFreeNode(node);
        throw std::bad_alloc();
    }
    std::memcpy(node->content, s.data(), s.size());
    node->content[s.size()] = 0;
    node->line = line;
    tree::registerNode(node);
    insertAt(p, node);
    if (lastText_ != nullptr && lastRevisited_) textRoom_[lastText_] = lastRoom_;
    lastText_ = node;
    // A new node is allocated to the exact size, since many texts arrive in one piece. Room to
    // spare comes with the first append.
    lastRoom_ = TextRoom{s.size(), s.size() + 1};
    lastRevisited_ = false;
}

void TreeBuilder::addMissingAttributes(xmlNodePtr node, const Token &t) {
    // Adds those attributes of the token that the element does not have yet; values already
    // present are kept. Names within the token are not compared with one another.
    core::Vector<Attribute> missing;
    // Names are interned, so the element's names compare by pointer.
    std::unordered_set<const xmlChar *, std::hash<const xmlChar *>, std::equal_to<const xmlChar *>,
                       core::Allocator<const xmlChar *>>
        present;
    for (xmlAttrPtr p = node->properties; p != nullptr; p = p->next)
        if (p->ns == nullptr) present.insert(p->name);
    for (const Attribute &a : t.attrs) {
        // xmlDictExists looks a name up without adding it. A name unknown to the dictionary cannot
        // be on the element, so null means missing.
        const xmlChar *name = xmlDictExists(dict_, bytes(a.name), static_cast<int>(a.name.size()));
        if (name == nullptr || present.count(name) == 0) missing.push_back(a);
    }
    if (missing.empty()) return;
    xmlAttrPtr last = node->properties;
    while (last != nullptr && last->next != nullptr) last = last->next;
    // setAttributes overwrites node->properties, so the old list is set aside, the new attributes
    // are built as a list of their own, and the two are joined with the old ones first.
    xmlAttrPtr saved = node->properties;
    node->properties = nullptr;
    setAttributes(node, missing, Ns::Html);
    if (last != nullptr) {
        last->next = node->properties;
        node->properties->prev = last;
        node->properties = saved;
    }
}

// Goes through pop rather than clearing the stack, so an option still open at the end is copied
// into its selectedcontent. The text records hold node pointers and are dropped afterwards.
void TreeBuilder::finish() {
    // The end of the input closes every open element.
    while (!stack_.empty()) pop();
    textRoom_.clear();
    lastText_ = nullptr;
}

// ---- the stack of open elements -----------------------------------------

void TreeBuilder::index(const Elem &e, size_t at) {
    // Enters one stack position in the lists that answer questions about the stack. Positions are
    // added in rising order, so the back of a list is the topmost element: with html, body, div,
    // div open, the list for Div is 2, 3. Unknown HTML names share Tag::Other and are therefore
    // also listed by interned name.
    e.node->extra |= kOnStack;
    if (isSpecial(e)) special_.push_back(static_cast<std::uint32_t>(at));
    if (e.ns == Ns::Html && e.tag == Tag::Other)
        otherOpen_[e.node->name].push_back(static_cast<std::uint32_t>(at));
    if (e.ns == Ns::Html)
        where_[static_cast<size_t>(e.tag)].push_back(static_cast<std::uint32_t>(at));
    else if (isSpecial(e))
        foreignBoundary_.push_back(static_cast<std::uint32_t>(at));
}

// Right only for the top of the stack, since it drops the last position from each list the element
// is in. Its conditions must mirror those in index, or a list would lose another element's
// position.
void TreeBuilder::unindex(const Elem &e) {
    e.node->extra &= ~kOnStack;
    if (isSpecial(e)) special_.pop_back();
    if (e.ns == Ns::Html && e.tag == Tag::Other) otherOpen_[e.node->name].pop_back();
    if (e.ns == Ns::Html)
        where_[static_cast<size_t>(e.tag)].pop_back();
    else if (isSpecial(e))
        foreignBoundary_.pop_back();
}

// After a change in the middle of the stack, the positions are rebuilt.
void TreeBuilder::reindex() {
    // Costs a pass over the whole stack, and the step counter is charged for it. The on-stack bit
    // is set again for present entries but not cleared for removed ones; whoever removes an entry
    // clears it. The lists by name are emptied and stay in the table, so lookups must expect an
    // empty one.
    counters_.steps += stack_.size();
    for (auto &w : where_) w.clear();
    foreignBoundary_.clear();
    special_.clear();
    for (auto &entry : otherOpen_) entry.second.clear();
    for (size_t i = 0; i < stack_.size(); ++i) index(stack_[i], i);
}

// A selectedcontent element inside a select, and the options of such a
// select as they arrive.
void TreeBuilder::noteSelectContent(const Elem &e) {
    // Called by push before the element is on the stack, so the topmost select is the one around
    // it.
    if (e.ns != Ns::Html) return;
    bool content = e.tag == Tag::Other && xmlStrEqual(e.node->name, BAD_CAST "selectedcontent");
    // Options are recorded once a selectedcontent has been seen; with no mirror there is nothing
    // to keep up to date.
    if (!content && (e.tag != Tag::Option || mirrors_.empty())) return;
    long si = topmost(Tag::Select);
    if (si < 0) return;
    xmlNodePtr select = stack_[static_cast<size_t>(si)].node;
    for (SelectMirror &m : mirrors_) {
        if (m.select != select) continue;
        if (content) return;  // the first selectedcontent is the one mirrored
        // The first option is the choice until one with a selected attribute arrives; among
        // several of those, the last wins.
        if (m.first == nullptr) m.first = e.node;
        for (xmlAttrPtr a = e.node->properties; a != nullptr; a = a->next)
            if (xmlStrEqual(a->name, BAD_CAST "selected")) m.lastSelected = e.node;
        return;
    }
    if (content) mirrors_.push_back(SelectMirror{select, e.node});
}

// When the selected option is complete, selectedcontent gets a copy of
// its children.
void TreeBuilder::mirrorOption(xmlNodePtr option) {
    // Runs as an option is popped, when its children are complete. With options A, B (selected)
    // and C, A is copied when it closes, being the first. B then replaces that copy, and C changes
    // nothing because the choice is still B.
    for (const SelectMirror &m : mirrors_) {
        xmlNodePtr chosen = m.lastSelected != nullptr ? m.lastSelected : m.first;
        if (chosen != option) continue;
        // The text being written may be among the copies replaced.
        lastText_ = nullptr;
        textRoom_.clear();
        while (m.content->children != nullptr) {
            xmlNodePtr c = m.content->children;
            detach(c);
            xmlFreeNode(c);
        }
        xmlNodePtr copies = option->children ? xmlDocCopyNodeList(doc_, option->children) : nullptr;
        if (option->children != nullptr && copies == nullptr) throw std::bad_alloc();
        // The copies arrive as one chain of siblings. Each is cut loose before it is appended,
        // because insertAt sets the links anew; the next one is therefore saved first.
        while (copies != nullptr) {
            xmlNodePtr next = copies->next;
            copies->next = copies->prev = nullptr;
            copies->parent = nullptr;
            appendChild(m.content, copies);
            copies = next;
        }
        return;
    }
}

// New top entries come through here so that the position lists stay in step with stack_. A change
// in the middle, as in adoptionAgency, needs reindex instead. If indexing throws, the entry is
// taken off again.
void TreeBuilder::push(const Elem &e) {
    if (e.ns == Ns::Html && (e.tag == Tag::Option || e.tag == Tag::Other)) noteSelectContent(e);
    stack_.push_back(e);
    try {
        index(e, stack_.size() - 1);
    } catch (...) {
        stack_.pop_back();
        throw;
    }
}

// The stack must not be empty. The entry is copied because pop_back destroys it and mirrorOption
// still needs its node.
void TreeBuilder::pop() {
    Elem e = stack_.back();
    unindex(e);
    stack_.pop_back();
    if (!mirrors_.empty() && e.ns == Ns::Html && e.tag == Tag::Option) mirrorOption(e.node);
}

// Gives the position counted from the bottom at 0, or -1 when no HTML element with the tag is
// open. Foreign elements are not in these lists.
long TreeBuilder::topmost(Tag tag) const {
    const auto &w = where_[static_cast<size_t>(tag)];
    return w.empty() ? -1 : static_cast<long>(w.back());
}

// Removes the matching element as well. With no match the whole stack is emptied, so callers
// should know that the tag is open, as closePIfInButtonScope does by testing the scope first.
void TreeBuilder::popUntil(Tag tag) {
    while (!stack_.empty()) {
        Elem e = stack_.back();
        pop();
        if (e.ns == Ns::Html && e.tag == tag) return;
    }
}

void TreeBuilder::popUntilOneOf(std::initializer_list<Tag> tags) {
    while (!stack_.empty()) {
        Elem e = stack_.back();
        pop();
        if (e.ns != Ns::Html) continue;
        for (Tag t : tags)
            if (e.tag == t) return;
    }
}

// Compares by node, which is needed where a tag does not identify the element, as with unknown
// names.
void TreeBuilder::popUntilNode(xmlNodePtr node) {
    while (!stack_.empty()) {
        xmlNodePtr n = stack_.back().node;
        pop();
        if (n == node) return;
    }
}

// Searches from the top, where the wanted element usually is, and returns -1 if it is not open.
// The cost grows with the depth.
long TreeBuilder::stackIndex(xmlNodePtr node) const {
    for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
        ++counters_.steps;
        if (stack_[static_cast<size_t>(i)].node == node) return i;
    }
    return -1;
}

// Takes the element off the stack but leaves it in the tree. Unlike pop, it may remove from the
// middle, hence the reindex, and it does not copy an option into its selectedcontent.
void TreeBuilder::removeFromStack(xmlNodePtr node) {
    if (!onStack(node)) return;
    long i = stackIndex(node);
    if (i < 0) return;
    node->extra &= ~kOnStack;
    stack_.erase(stack_.begin() + i);
    reindex();
}

// Special elements stop the walk in anyOtherEndTag and can become the furthest block in
// adoptionAgency. The namespace is tested first because the same tag can differ: desc is special
// in SVG alone, title in both SVG and HTML.
bool TreeBuilder::isSpecial(const Elem &e) {
    if (e.ns == Ns::MathMl)
        return e.tag == Tag::Mi || e.tag == Tag::Mo || e.tag == Tag::Mn || e.tag == Tag::Ms ||
               e.tag == Tag::Mtext || e.tag == Tag::AnnotationXml;
    if (e.ns == Ns::Svg)
        return e.tag == Tag::ForeignObject || e.tag == Tag::Desc || e.tag == Tag::Title;
    switch (e.tag) {
        case Tag::Address:
        case Tag::Applet:
        case Tag::Area:
        case Tag::Article:
        case Tag::Aside:
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Blockquote:
        case Tag::Body:
        case Tag::Br:
        case Tag::Button:
        case Tag::Caption:
        case Tag::Center:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Dd:
        case Tag::Details:
        case Tag::Dir:
        case Tag::Div:
        case Tag::Dl:
        case Tag::Dt:
        case Tag::Embed:
        case Tag::Fieldset:
        case Tag::Figcaption:
        case Tag::Figure:
        case Tag::Footer:
        case Tag::Form:
        case Tag::Frame:
        case Tag::Frameset:
        case Tag::H1:
        case Tag::H2:
        case Tag::H3:
        case Tag::H4:
        case Tag::H5:
        case Tag::H6:
        case Tag::Head:
        case Tag::Header:
        case Tag::Hgroup:
        case Tag::Hr:
        case Tag::Html:
        case Tag::Iframe:
        case Tag::Img:
        case Tag::Input:
        case Tag::Keygen:
        case Tag::Li:
        case Tag::Link:
        case Tag::Listing:
        case Tag::Main:
        case Tag::Marquee:
        case Tag::Menu:
        case Tag::Meta:
        case Tag::Nav:
        case Tag::Noembed:
        case Tag::Noframes:
        case Tag::Noscript:
        case Tag::Object:
        case Tag::Ol:
        case Tag::P:
        case Tag::Param:
        case Tag::Plaintext:
        case Tag::Pre:
        case Tag::Script:
        case Tag::Search:
        case Tag::Section:
        case Tag::Source:
        case Tag::Style:
        case Tag::Summary:
        case Tag::Table:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Template:
        case Tag::Textarea:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Title:
        case Tag::Tr:
        case Tag::Track:
        case Tag::Ul:
        case Tag::Wbr:
        case Tag::Xmp:
            return true;
        // Formatting elements such as b and unknown names end up here, so the end tag of another
        // element can close across them.
        default:
            return false;
    }
}

bool TreeBuilder::isMathMlTextIntegration(const Elem &e) {
    return e.ns == Ns::MathMl && (e.tag == Tag::Mi || e.tag == Tag::Mo || e.tag == Tag::Mn ||
                                  e.tag == Tag::Ms || e.tag == Tag::Mtext);
}

// kind: 0 default scope, 1 list item, 2 button, 3 table. The topmost
// position of each tag makes this a handful of lookups, whatever the depth:
// the tag is in scope when it sits above every boundary element.
bool TreeBuilder::inScope(Tag tag, int kind) const {
    // With html, body, p, button open, p is at 2. In default scope the boundary is html at 0, so p
    // is in scope; for kind 2 the button at 3 is the boundary and p is not. Tags that are absent
    // count as -1 and drop out of the maximum.
    ++counters_.steps;
    long top = topmost(tag);
    if (top < 0) return false;
    long boundary = std::max({topmost(Tag::Html), topmost(Tag::Table), topmost(Tag::Template)});
    if (kind != 3) {
        boundary =
            std::max({boundary, topmost(Tag::Applet), topmost(Tag::Caption), topmost(Tag::Td),
                      topmost(Tag::Th), topmost(Tag::Marquee), topmost(Tag::Object)});
        // Special MathML and SVG elements bound the other scopes, but not table scope.
        if (!foreignBoundary_.empty())
            boundary = std::max(boundary, static_cast<long>(foreignBoundary_.back()));
        if (kind == 1) boundary = std::max({boundary, topmost(Tag::Ol), topmost(Tag::Ul)});
        if (kind == 2) boundary = std::max(boundary, topmost(Tag::Button));
    }
    // Equality arises when the tag is itself a boundary, such as table: the topmost one is in
    // scope.
    return top >= boundary;
}

// Asks about one particular element, where inScope answers for the topmost of a tag. The
// boundaries must stay the same as for kind 0 there. The node is compared before the boundary
// test, so a boundary element is itself in scope.
bool TreeBuilder::inScopeNode(xmlNodePtr node) const {
    for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
        const Elem &e = stack_[static_cast<size_t>(i)];
        if (e.node == node) return true;
        if (e.ns == Ns::Html) {
            switch (e.tag) {
                case Tag::Applet:
                case Tag::Caption:
                case Tag::Html:
                case Tag::Table:
                case Tag::Td:
                case Tag::Th:
                case Tag::Marquee:
                case Tag::Object:
                case Tag::Template:
                    return false;
                default:
                    break;
            }
        } else if (isSpecial(e)) {
            return false;
        }
    }
    return false;
}

bool TreeBuilder::templateOnStack() const {
    return topmost(Tag::Template) >= 0;
}

// Pops elements whose end tag may be left out until another kind, the excepted tag or a foreign
// element is on top. With li and p open and Li excepted, p goes and li stays for the caller to
// close. thoroughly adds the parts of a table to those popped.
void TreeBuilder::generateImpliedEndTags(Tag except, bool thoroughly) {
    while (!stack_.empty()) {
        const Elem &e = stack_.back();
        if (e.ns != Ns::Html || e.tag == except) return;
        switch (e.tag) {
            case Tag::Dd:
            case Tag::Dt:
            case Tag::Li:
            case Tag::Optgroup:
            case Tag::Option:
            case Tag::P:
            case Tag::Rb:
            case Tag::Rp:
            case Tag::Rt:
            case Tag::Rtc:
                pop();
                continue;
            case Tag::Caption:
            case Tag::Colgroup:
            case Tag::Tbody:
            case Tag::Td:
            case Tag::Tfoot:
            case Tag::Th:
            case Tag::Thead:
            case Tag::Tr:
                if (thoroughly) {
                    pop();
                    continue;
                }
                return;
            default:
                return;
        }
    }
}

// The p is excepted from the implied end tags so that it is still there for the check: if
// something else is on top, elements were left open inside it. popUntil cannot run past it, since
// the scope test has shown that a p is open.
void TreeBuilder::closePIfInButtonScope() {
    if (!inScope(Tag::P, 2)) return;
    generateImpliedEndTags(Tag::P);
    if (!currentIs(Tag::P)) treeError("end-tag-p-implied-with-open-elements");
    popUntil(Tag::P);
}

// Closes whichever of td and th is nearer. Formatting entries back to the last marker are dropped,
// so they are not reopened in the next cell.
void TreeBuilder::closeCell() {
    generateImpliedEndTags();
    popUntilOneOf({Tag::Td, Tag::Th});
    clearToLastMarker();
    mode_ = Mode::InRow;
}

// context: 0 table, 1 table body, 2 row.
void TreeBuilder::clearStackBackTo(int context) {
    // Leaves the element it stops at on the stack. html and template stop it in every context;
    // foreign elements are popped like the rest.
    while (!stack_.empty()) {
        const Elem &e = stack_.back();
        if (e.ns == Ns::Html) {
            if (e.tag == Tag::Html || e.tag == Tag::Template) return;
            if (context == 0 && e.tag == Tag::Table) return;
            if (context == 1 && (e.tag == Tag::Tbody || e.tag == Tag::Tfoot || e.tag == Tag::Thead))
                return;
            if (context == 2 && e.tag == Tag::Tr) return;
        }
        pop();
    }
}

// Derives the mode from the open elements, topmost first: with html, body, table, tbody, tr it is
// InRow. The first element that settles the mode ends the search.
void TreeBuilder::resetInsertionMode() {
    for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
        bool last = i == 0;
        // For a fragment the context element is examined in place of the bottom entry.
        const Elem &e = (last && fragment_) ? context_ : stack_[static_cast<size_t>(i)];
        if (e.ns != Ns::Html) {
            if (last) break;
            continue;
        }
        switch (e.tag) {
            case Tag::Td:
            case Tag::Th:
                // A td or th at the bottom can only be the context of a fragment, with no real
                // cell to close, so the search ends in InBody. head is treated alike.
                if (!last) {
                    mode_ = Mode::InCell;
                    return;
                }
                break;
            case Tag::Tr:
                mode_ = Mode::InRow;
                return;
            case Tag::Tbody:
            case Tag::Thead:
            case Tag::Tfoot:
                mode_ = Mode::InTableBody;
                return;
            case Tag::Caption:
                mode_ = Mode::InCaption;
                return;
            case Tag::Colgroup:
                mode_ = Mode::InColumnGroup;
                return;
            case Tag::Table:
                mode_ = Mode::InTable;
                return;
            case Tag::Template:
                mode_ = templateModes_.empty() ? Mode::InBody : templateModes_.back();
                return;
            case Tag::Head:
                if (!last) {
                    mode_ = Mode::InHead;
                    return;
                }
                break;
            case Tag::Body:
                mode_ = Mode::InBody;
                return;
            case Tag::Frameset:
                mode_ = Mode::InFrameset;
                return;
            case Tag::Html:
                // The head element decides: until it has been made, the parser is still before it.
                mode_ = head_ == nullptr ? Mode::BeforeHead : Mode::AfterHead;
                return;
            default:
                break;
        }
        if (last) break;
    }
    mode_ = Mode::InBody;
}

// ---- active formatting elements -----------------------------------------

std::uint64_t TreeBuilder::signatureOf(const Elem &e, const core::Vector<Attribute> &attrs) {
    // The signature starts from the interned name's address and the namespace, so a copy of an
    // element gets the same value. Sums wrap around harmlessly. Name hashes are tripled so that
    // swapping a name and its value changes the result. Different entries may still collide, so
    // equal signatures need a full comparison.
    auto mix = [](std::string_view v) {
        std::uint64_t h = 1469598103934665603ULL;
        for (char c : v) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return h;
    };
    // Attribute order does not matter: their hashes are added.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(e.node->name) * 31 + static_cast<int>(e.ns);
    for (const Attribute &a : attrs) h += mix(a.name) * 3 + mix(a.value);
    return h;
}

// Keeps the counts by signature and by name in step with formatting_: entries must be counted with
// 1 when added and -1 when removed. Markers have no node and are not counted. Names stay in
// byName_ with a count of zero, so readers test the count as well.
void TreeBuilder::counted(const Formatting &f, int delta) {
    if (f.elem.node == nullptr) return;
    // Signatures of entries gone are dropped: distinct attributes would
    // otherwise grow the table with the document.
    auto it = bySignature_.try_emplace(f.signature, 0).first;
    it->second += delta;
    if (it->second == 0) bySignature_.erase(it);
    byName_[f.elem.node->name] += delta;
}

// The counts are lowered while the entry still exists. Later entries move down by one, so callers
// must correct the indices they hold.
void TreeBuilder::eraseFormatting(long i) {
    counted(formatting_[static_cast<size_t>(i)], -1);
    formatting_.erase(formatting_.begin() + i);
}

// Adds an entry with a copy of the token's attributes, from which the element can be made again
// later.
void TreeBuilder::pushFormatting(const Elem &e, const Token &t) {
    Formatting f;
    f.elem = e;
    f.attrs = t.attrs;
    f.signature = signatureOf(e, t.attrs);
    // Noah's Ark: at most three equal entries after the last marker. Fewer
    // than three in the whole list settles it without looking.
    auto it = bySignature_.find(f.signature);
    // This count spans the entire list, markers included, so it can only say that a search is
    // worth while. The loop below counts exactly, back to the last marker.
    if (it != bySignature_.end() && it->second >= 3) {
        int same = 0;
        long earliest = -1;
        for (long i = static_cast<long>(formatting_.size()) - 1; i >= 0; --i) {
            const Formatting &g = formatting_[static_cast<size_t>(i)];
            ++counters_.steps;
            if (g.elem.node == nullptr) break;
            if (g.signature != f.signature || g.elem.ns != e.ns ||
                g.elem.node->name != e.node->name || g.attrs.size() != t.attrs.size())
                continue;
            bool equal = true;
            // Order is ignored. The sizes are equal, so with no name repeated it is enough to find
            // each of the token's attributes in the other entry.
            for (const Attribute &a : t.attrs) {
                bool found = false;
                for (const Attribute &b : g.attrs)
                    if (a.name == b.name && a.value == b.value) {
                        found = true;
                        break;
                    }
                if (!found) {
                    equal = false;
                    break;
                }
            }
            if (!equal) continue;
            ++same;
            // The loop runs towards the front, so the last match recorded is the oldest. When a
            // fourth equal b arrives, that one is erased and three remain.
            earliest = i;
        }
        if (same >= 3) eraseFormatting(earliest);
    }
    formatting_.push_back(std::move(f));
    try {
        counted(formatting_.back(), 1);
    } catch (...) {
        formatting_.pop_back();
        throw;
    }
}

// An entry without a node is the marker.
void TreeBuilder::pushMarker() {
    formatting_.emplace_back();
}

// The marker goes too. Without one the whole list is emptied.
void TreeBuilder::clearToLastMarker() {
    while (!formatting_.empty()) {
        bool marker = formatting_.back().elem.node == nullptr;
        counted(formatting_.back(), -1);
        formatting_.pop_back();
        if (marker) return;
    }
}

long TreeBuilder::formattingIndex(xmlNodePtr node) const {
    // The count by name spares the search for elements that were never listed. It is keyed by
    // pointer, so node->name must be interned.
    auto listed = byName_.find(node->name);
    if (listed == byName_.end() || listed->second == 0) return -1;
    for (long i = static_cast<long>(formatting_.size()) - 1; i >= 0; --i) {
        ++counters_.steps;
        if (formatting_[static_cast<size_t>(i)].elem.node == node) return i;
    }
    return -1;
}

// Reopens the formatting elements that were closed along with a block. After a p holding b and i
// is closed, text that follows gets a new b with a new i inside it.
void TreeBuilder::reconstructFormatting() {
    if (formatting_.empty()) return;
    auto open = [](const Formatting &f) {
        return f.elem.node == nullptr || onStack(f.elem.node);
    };
    // An open element or a marker at the end means there is nothing to reopen.
    if (open(formatting_.back())) return;
    size_t i = formatting_.size() - 1;
    // Goes back to the earliest entry after the last one that is open or a marker. Reopening then
    // runs forward, so the old nesting is restored.
    while (i > 0 && !open(formatting_[i - 1])) {
        ++counters_.steps;
        --i;
    }
    for (; i < formatting_.size(); ++i) {
        Formatting &f = formatting_[i];
        Token t = tagToken(TokenType::StartTag, f.elem.node->name, line_);
        t.attrs = f.attrs;
        // insertElement also pushes, so the next element lands inside this one. It does not touch
        // formatting_, so f stays valid.
        Elem e = insertElement(t, f.elem.ns);
        // The entry now stands for the new node. Name and attributes are unchanged, so signature
        // and counts still hold.
        f.elem = e;
    }
}

void TreeBuilder::anyOtherEndTag(Token &t) {
    // Without an open element of the name, or with the topmost one below a
    // special element, the token is ignored: no need to walk the stack.
    Tag tag = t.tag;
    // With html, body, span, div open, an end tag for span finds span at 2 and the topmost special
    // element at 3, so it is ignored. A special element on top has equal positions and can be
    // closed.
    long topSpecial = special_.empty() ? -1 : static_cast<long>(special_.back());
    if (tag != Tag::Other) {
        long top = topmost(tag);
        if (top < 0 || top < topSpecial) {
            treeError("unexpected-end-tag");
            return;
        }
    } else {
        // Unknown names share one tag, so the lookup goes by name. A name missing from the
        // dictionary cannot belong to an open element.
        const xmlChar *name = xmlDictExists(dict_, bytes(t.name), static_cast<int>(t.name.size()));
        auto it = name != nullptr ? otherOpen_.find(name) : otherOpen_.end();
        if (it == otherOpen_.end() || it->second.empty() ||
            static_cast<long>(it->second.back()) < topSpecial) {
            treeError("unexpected-end-tag");
            return;
        }
    }
    for (long i = static_cast<long>(stack_.size()) - 1; i >= 0; --i) {
        ++counters_.steps;
        const Elem &e = stack_[static_cast<size_t>(i)];
        if (e.ns == Ns::Html && sameText(e.node->name, t.name)) {
            // Tag and node are copied, as the pops below destroy the entry that e refers to.
            Tag tag = e.tag;
            xmlNodePtr node = e.node;
            generateImpliedEndTags(tag == Tag::Other ? Tag::Html : tag);
            // generateImpliedEndTags stops at a name it cannot tell apart,
            // so an unknown tag is popped by node.
            if (stack_.back().node != node) treeError("end-tag-with-open-elements");
            popUntilNode(node);
            return;
        }
        if (isSpecial(e)) {
            treeError("unexpected-end-tag");
            return;
        }
    }
}

// Returns false when the token is to be handled as any other end tag.
bool TreeBuilder::adoptionAgency(Token &t) {
    // Closes a formatting element that may overlap a block. For b holding "1" and a p with "2",
    // the end tag of b moves the p out behind b and puts a new b around "2" inside it; the next
    // round closes that new b, so later text in the p is plain. The stack must not be empty.
    const xmlChar *name = xmlDictExists(dict_, bytes(t.name), static_cast<int>(t.name.size()));
    auto listed = name != nullptr ? byName_.find(name) : byName_.end();
    bool anyListed = listed != byName_.end() && listed->second > 0;
    const Elem &cur = stack_.back();
    // The current element has the name but is not in the formatting list: nothing overlaps, so
    // popping it is enough.
    if (cur.ns == Ns::Html && sameText(cur.node->name, t.name) &&
        (!anyListed || formattingIndex(cur.node) < 0)) {
        pop();
        return true;
    }
    // With no entry of this name, the end tag is handled as any other.
    if (!anyListed) return false;
    // Each round moves one furthest block out; the limit bounds the work on deep nesting.
    for (int outer = 0; outer < 8; ++outer) {
        long fi = -1;
        for (long i = static_cast<long>(formatting_.size()) - 1; i >= 0; --i) {
            ++counters_.steps;
            const Formatting &f = formatting_[static_cast<size_t>(i)];
            // Entries before the last marker are out of reach.
            if (f.elem.node == nullptr) break;
            if (sameText(f.elem.node->name, t.name)) {
                fi = i;
                break;
            }
        }
        if (fi < 0) return false;
        Elem fe = formatting_[static_cast<size_t>(fi)].elem;
        long si = stackIndex(fe.node);
        // The element was closed already, and its entry is just dropped.
        if (si < 0) {
            if (outer == 0) treeError("end-tag-for-formatting-element-not-open");
            eraseFormatting(fi);
            return true;
        }
        // The element is open behind a scope boundary. The token is ignored and the entry stays in
        // the list.
        if (!inScopeNode(fe.node)) {
            if (outer == 0) treeError("formatting-element-not-in-scope");
            return true;
        }
        if (fe.node != stack_.back().node && outer == 0) treeError("misnested-formatting-element");
        long fbi = -1;
        // The furthest block is the special element nearest above the formatting element, so the
        // search runs upwards and stops at the first.
        for (size_t i = static_cast<size_t>(si) + 1; i < stack_.size(); ++i)
            if (isSpecial(stack_[i])) {
                fbi = static_cast<long>(i);
                break;
            }
        // No block is in the way: everything down to and including the formatting element is
        // popped.
        if (fbi < 0) {
            while (stack_.size() > static_cast<size_t>(si)) pop();
            eraseFormatting(fi);
            return true;
        }
        // The entry below the formatting element, which therefore must not be at the bottom of the
        // stack.
        xmlNodePtr commonAncestor = stack_[static_cast<size_t>(si - 1)].node;
        Elem furthest = stack_[static_cast<size_t>(fbi)];
        // Index at which the new formatting entry will go; it has to follow each removal from the
        // list.
        long bookmark = fi;
        long ni = fbi;
        xmlNodePtr lastNode = furthest.node;
        for (int inner = 1;; ++inner) {
            // Walks down from the furthest block to the formatting element. Erasing at ni moves
            // only entries above it, so the next step down still reaches the right one.
            --ni;
            Elem node = stack_[static_cast<size_t>(ni)];
            if (node.node == fe.node) break;
            long nfi = formattingIndex(node.node);
            // From the fourth element on, listed ones lose their entry and so are taken off the
            // stack instead of being copied. This limits how many copies a round makes.
            if (inner > 3 && nfi >= 0) {
                eraseFormatting(nfi);
                if (nfi < bookmark) --bookmark;
                nfi = -1;
            }
            if (nfi < 0) {
                // The element leaves the stack but stays in the tree. reindex does not clear the
                // bit of a removed node, so it is done here.
                node.node->extra &= ~kOnStack;
                stack_.erase(stack_.begin() + ni);
                reindex();
                continue;
            }
            Formatting &f = formatting_[static_cast<size_t>(nfi)];
            Token nt = tagToken(TokenType::StartTag, node.node->name, node.node->line);
            nt.attrs = f.attrs;
            Elem ne;
            xmlNodePtr created = createElement(nt, node.ns, ne);
            // The copy takes over entry and stack position. Its name is the same, so counts and
            // position lists still hold; the next reindex sets its on-stack bit.
            f.elem = ne;
            node.node->extra &= ~kOnStack;
            stack_[static_cast<size_t>(ni)] = ne;
            // True for the first copy alone. The new formatting entry goes right behind that
            // copy's entry.
            if (lastNode == furthest.node) bookmark = nfi + 1;
            detach(lastNode);
            appendChild(created, lastNode);
            lastNode = created;
        }
        detach(lastNode);
        // Passing the ancestor as override keeps foster parenting in force: if it is a table, the
        // block lands in front of it.
        insertAt(appropriatePlace(commonAncestor), lastNode);
        // Looked up again because removals in the inner loop may have moved it.
        fi = formattingIndex(fe.node);
        Formatting &ff = formatting_[static_cast<size_t>(fi)];
        Token ft = tagToken(TokenType::StartTag, fe.node->name, fe.node->line);
        ft.attrs = ff.attrs;
        Elem ne;
        xmlNodePtr created = createElement(ft, fe.ns, ne);
        // The new element takes over the block's children and becomes its only child.
        while (furthest.node->children != nullptr) {
            xmlNodePtr c = furthest.node->children;
            detach(c);
            appendChild(created, c);
        }
        appendChild(furthest.node, created);
        Formatting moved;
        moved.elem = ne;
        moved.attrs = std::move(ff.attrs);
        // The signature depends on name and attributes, which are the same, so it is carried over.
        // eraseFormatting needs only the old entry's name and signature, so moving the attributes
        // out first does no harm.
        moved.signature = ff.signature;
        eraseFormatting(fi);
        // With entries b, i and b being closed, the copy of i sets the bookmark to 2. Erasing b at
        // 0 lowers it to 1, and the new b goes behind i.
        if (bookmark > fi) --bookmark;
        formatting_.insert(formatting_.begin() + bookmark, std::move(moved));
        counted(formatting_[static_cast<size_t>(bookmark)], 1);
        removeFromStack(fe.node);
        // Read after the removal, which moved the block down by one. The new element goes directly
        // above the block, as it is now its child, and reindex brings the lists up to date.
        long fbNow = stackIndex(furthest.node);
        stack_.insert(stack_.begin() + fbNow + 1, ne);
        reindex();
    }
    return true;
}

}  // namespace tessel::html
