// The DTD: internal and external subsets, markup declarations (elements
// with content models, attribute lists, entities, notations), parameter-
// entity references and conditional sections.
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/xmlmemory.h>

#include "core/utf8.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

// Frees a content-model tree being built when parsing it fails.
struct ContentGuard {
    // The nodes are made with this document and have to be freed with the same one, because
    // libxml2 may keep their names in the document's dictionary.
    xmlDocPtr doc;
    // Holds the nodes that nothing else owns yet. An untracked node leaves a null slot instead of
    // being erased, so the positions stored in index stay right for the nodes after it.
    Vector<xmlElementContentPtr> nodes;
    // Where each node stands in nodes, so that untracking one costs the
    // same however long the model is.
    Map<const void *, size_t, PtrHash> index;
    // Freeing a content node frees the nodes below it as well, so only roots may still be listed
    // here. A child that was linked to a parent but not untracked would be freed twice.
    ~ContentGuard() {
        for (auto n : nodes)
            if (n != nullptr) xmlFreeDocElementContent(doc, n);
    }
    // Puts the node at the end of nodes and records that position. From here on the guard owns it,
    // until untrack or release gives it up.
    void track(xmlElementContentPtr n) {
        countSteps();
        reserveOne(index);
        nodes.push_back(n);
        index.emplace(n, nodes.size() - 1);
    }
    // Called when a node has been hung under a parent that is itself tracked. A node that is not
    // in index is ignored.
    void untrack(xmlElementContentPtr n) {
        countSteps();
        auto it = index.find(n);
        if (it == index.end()) return;
        nodes[it->second] = nullptr;
        index.erase(it);
    }
    // Gives up every node without freeing any. Call it only once the finished root is about to be
    // handed out, as from then on the caller has to free the tree.
    void release() {
        nodes.clear();
        index.clear();
    }
};

// Folds the mark of a group into that of its single item. ONCE is neutral and equal marks stay as
// they are; two different marks, neither of them ONCE, allow both zero and many. So (a+)? gives
// PLUS and OPT, which becomes MULT, the same as a*.
xmlElementContentOccur combine(xmlElementContentOccur a, xmlElementContentOccur b) {
    if (a == XML_ELEMENT_CONTENT_ONCE) return b;
    if (b == XML_ELEMENT_CONTENT_ONCE || a == b) return a;
    return XML_ELEMENT_CONTENT_MULT;
}

}  // namespace

// True while the external subset is being read, or while an input above the bottom one is
// external. Text of an internal parameter entity therefore counts as external when it is read from
// within an external one.
bool Parser::inExternalContext() const {
    if (inExternal) return true;
    // Starts at 1 because the bottom input is the document itself; a DTD that is read on its own
    // is covered by inExternal.
    for (int i = 1; i < ctxt->inputNr; ++i) {
        auto *x = static_cast<InputExtra *>(ctxt->inputTab[i]->impl);
        if (x != nullptr && x->external) return true;
    }
    return false;
}

// Blanks inside a markup declaration. In the external subset and in
// parameter entities a PE reference counts as blanks and its replacement
// text is read in its place; the end of that text is a blank too.
const xmlChar *Parser::skipBlanksPE(const xmlChar *p, bool *saw) {
    // Becomes true for a real blank, for a reference and for the end of a replacement text.
    // Callers that require a separator look at this result and not at whether p moved.
    bool any = false;
    for (;;) {
        while (isBlank(*p)) {
            ++p;
            any = true;
        }
        xmlChar c = *p;
        if (c == '%') {
            // Whether '%' starts a reference depends on the character after it, so that one has to
            // be available first.
            need(p + 1, "parameter-entity reference");
            int cp;
            decodeUtf8(p + 1, &cp);
            // A '%' with no name after it is not a reference and is left for the caller. That is
            // how the '%' in <!ENTITY % n "v"> reaches parseEntityDecl.
            if (!isNameStartCp(cp, old10)) break;
            // With only the bottom input open in the internal subset, a reference may stand
            // between declarations but not inside one. Inside the text of a parameter entity
            // inputNr is above 1 and the reference is accepted.
            if (ctxt->inputNr == 1 && ctxt->inSubset == 1)
                fatal(p, XML_ERR_ENTITY_PE_INTERNAL, "%s",
                      "PEReferences forbidden in internal subset");
            const xmlChar *s = p;
            const xmlChar *name = nullptr;
            p = parseName(p + 1, &name);
            need(p, "parameter-entity reference");
            if (*p != ';') fatal(p, XML_ERR_SYNTAX, "%s", "PEReference: expecting ';'");
            ++p;
            // The position after ';' is stored before another input goes on top, since reading
            // goes on from the stored position once that input is popped.
            commit(p);
            any = true;
            xmlEntityPtr ent = getPE(name, s);
            // Internal entities are read in every case, external ones only when replacement,
            // validation or DTD loading is on. A reference that is not read still counts as a
            // blank.
            if (ent != nullptr && (ent->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                                   ctxt->replaceEntities || ctxt->validate || ctxt->loadsubset)) {
                // State 1 marks an entity whose text is being read and state 2 one that is
                // finished. Meeting state 1 again means the text of the entity refers to itself,
                // directly or through others.
                auto st = entityState.find(ent);
                if (st != entityState.end() && st->second == 1)
                    fatal(s, XML_ERR_ENTITY_LOOP, "%s", "Detected an entity reference loop");
                xmlParserInputPtr in = entityInput(ent, s);
                if (in != nullptr) {
                    // Marks the input as opened inside a declaration. Only such inputs are popped
                    // further down in this loop; those opened between declarations are left to
                    // parseSubsetStep.
                    ex(in)->inDecl = true;
                    pushEntity(in, ent);
                    if (ctxt->depth > maxEntityDepth)
                        fatal(s, XML_ERR_DEPTH_LIMIT, "%s",
                              "Maximum entity nesting depth exceeded");
                }
            }
            // The current input may have changed, so p is taken from it again. With nothing pushed
            // this is the position just after ';'.
            p = ctxt->input->cur;
            continue;
        }
        if (c == 0 && p >= ctxt->input->end) {
            // The text of an entity opened inside the declaration has run out. It is marked
            // finished, so that a later reference to it is no loop, and reading goes on in the
            // input below, right after the reference.
            if (atEof(p) && ex()->isPE && ex()->inDecl && ctxt->inputNr > 1) {
                commit(p);
                if (ctxt->input->entity) entityState[ctxt->input->entity] = 2;
                popInput();
                --ctxt->depth;
                p = ctxt->input->cur;
                any = true;
                continue;
            }
        }
        break;
    }
    if (saw) *saw = any;
    return p;
}

// Handles one unit of the subset per call: a run of blanks, the end of an input, a reference, or
// one declaration, comment, processing instruction or section delimiter. The position is kept in
// the input and not returned, so the caller simply calls again until the stage changes or the
// input is used up.
void Parser::parseSubsetStep() {
    xmlParserInputPtr in = ctxt->input;
    auto *x = ex(in);
    const xmlChar *p = in->cur;
    while (isBlank(*p)) ++p;
    if (p != in->cur) {
        commit(p);
        return;
    }
    if (*p == 0 && p >= in->end) {
        if (!atEof(p)) return;
        // The internal subset has to be closed by ']' in the document itself, so running out of
        // the bottom input is an error here. parseExternalSubsetInput checks for the end of its
        // own input before each step and does not come this far with it.
        if (ctxt->inputNr == 1)
            fatal(p, XML_ERR_SYNTAX, "%s", "Premature end of data in the internal subset");
        // Only parameter-entity inputs are popped here. Back at the bottom input, the text of the
        // outermost reference is complete and its mark in the tree can be closed.
        if (x->isPE) {
            if (in->entity) entityState[in->entity] = 2;
            popInput();
            --ctxt->depth;
            if (ctxt->inputNr == 1) closePEReference();
        }
        return;
    }
    setEvent(p);
    if (*p == ']') {
        // Tested before the single ']' because both start alike. Only INCLUDE sections are on
        // condStack, since parseConditional skips an IGNORE section as a whole, so "]]>" here ends
        // the innermost open INCLUDE.
        if (!condStack.empty() && startsWith(p, "]]>")) {
            // The stack holds the number of inputs that were open at the '['. Another number now
            // means the section began in one entity and ends in another, which is reported as a
            // validity error; the section is closed all the same.
            if (condStack.back() != ctxt->inputNr)
                validityError(p, XML_ERR_ENTITY_BOUNDARY, "%s",
                              "Conditional section does not start and stop in the same entity");
            condStack.pop_back();
            commit(p + 3);
            return;
        }
        // The subset's own ']' counts only in the document. The same character in the text of a
        // parameter entity falls through to the syntax error.
        if (ctxt->inputNr == 1 && ctxt->inSubset == 1) {
            commit(p + 1);
            stage = Stage::SubsetEnd;
            return;
        }
        fatal(p, XML_ERR_SYNTAX, "%s",
              "xmlParseInternalSubset: error detected in Markup declaration");
    }
    if (*p == '%') {
        commit(parsePERefInSubset(p));
        return;
    }
    if (*p == '<') {
        need(p + 1, "markup declaration");
        if (piOrComment(p)) return;
        if (p[1] == '!') {
            // The third character decides between a conditional section and a declaration, so it
            // has to be available before it is looked at.
            need(p + 2, "markup declaration");
            if (p[2] == '[') {
                parseConditional(p);
                return;
            }
            // Set only while a declaration is being read. It is cleared on the normal path and in
            // the catch block, so that an error does not leave it on for the markup that follows.
            peAware = true;
            try {
                // Compares ids and not nesting depth: one entity may end and another begin inside
                // the declaration, which gives the same depth but a different input.
                const int startInput = ctxt->input->id;
                const xmlChar *q = parseMarkupDecl(p);
                peAware = false;
                if (ctxt->input->id != startInput)
                    validityError(q, XML_ERR_ENTITY_BOUNDARY, "%s",
                                  "Declaration does not start and stop in the same entity");
                commit(q);
            } catch (...) {
                peAware = false;
                throw;
            }
            return;
        }
    }
    fatal(p, XML_ERR_SYNTAX, "%s", "xmlParseInternalSubset: error detected in Markup declaration");
}

// PEReference ::= '%' Name ';' between declarations.
// A parameter-entity reference of the internal subset that is not read stays
// in the tree's DTD, so that writing the document back keeps it (and what it
// would declare). References that are read are replaced by their
// declarations.
xmlNodePtr Parser::keepPEReference(const xmlChar *name, xmlEntityPtr ent) {
    // Nothing is kept for a nested reference, when events are off, when the handlers are not the
    // tree builder's, or when there is no document. Null is therefore a normal result, and callers
    // must not take it for a failure.
    if (ctxt->inputNr != 1 || !events() || !isTreeBuilder(ctxt) || ctxt->myDoc == nullptr)
        return nullptr;
    xmlDtdPtr dtd = ctxt->myDoc->intSubset;
    if (dtd == nullptr) return nullptr;
    xmlNodePtr ref = xmlNewReference(ctxt->myDoc, name);
    if (ref == nullptr) throw std::bad_alloc();
    // The reference node points at the entity but does not own it. ent may be null for an
    // undeclared name, and the node is still kept under its name.
    ref->children = ref->last = reinterpret_cast<xmlNodePtr>(ent);
    ref->line = evLine;
    // Until it is linked, the node belongs to this function and has to be freed here before the
    // exception leaves.
    if (xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), ref) == nullptr) {
        xmlFreeNode(ref);
        throw std::bad_alloc();
    }
    return ref;
}

// The replacement text of the reference at peMark has been read: what it
// declared stays in the tables, but the subset's list keeps the reference
// in its place, so that writing the document back reads the same text
// again (and an unread or empty one still counts as a reference).
void Parser::closePEReference() {
    xmlNodePtr mark = peMark;
    // Cleared first, so that a second call finds nothing to do. The mark itself stays in the tree
    // and is owned by the DTD.
    peMark = nullptr;
    if (mark == nullptr || mark->parent == nullptr) return;
    xmlNodePtr dtd = mark->parent;
    // Everything after the mark was added while its text was read, because the mark was the last
    // child when it was made. The loop takes all of that off the list; next is saved beforehand
    // because the node may be freed.
    for (xmlNodePtr n = mark->next; n != nullptr;) {
        xmlNodePtr next = n->next;
        n->prev = n->next = nullptr;
        switch (n->type) {
            case XML_ELEMENT_DECL:
            case XML_ATTRIBUTE_DECL:
            case XML_ENTITY_DECL:
            case XML_NOTATION_NODE:
                break;  // owned by the tables
            default:
                xmlFreeNode(n);  // comments and processing instructions of the text
                break;
        }
        n = next;
    }
    // The mark becomes the end of the list again, so later declarations are appended right behind
    // the reference.
    mark->next = nullptr;
    dtd->last = mark;
}

const xmlChar *Parser::parsePERefInSubset(const xmlChar *p) {
    const xmlChar *s = p;
    const xmlChar *name = nullptr;
    p = parseName(p + 1, &name);
    if (name == nullptr) fatal(p, XML_ERR_NAME_REQUIRED, "%s", "PEReference: no name");
    need(p, "parameter-entity reference");
    if (*p != ';') fatal(p, XML_ERR_SYNTAX, "%s", "PEReference: expecting ';'");
    ++p;
    // Stored before the entity's input is pushed, so that the subset goes on after ';' once that
    // input has been popped.
    commit(p);
    xmlEntityPtr ent = getPE(name, s);
    // An undeclared entity, or an external one that no option asks to load, is kept as a reference
    // and its text is not read.
    if (ent == nullptr || (ent->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
                           !(ctxt->replaceEntities || ctxt->validate || ctxt->loadsubset))) {
        keepPEReference(name, ent);
        return p;
    }
    auto st = entityState.find(ent);
    if (st != entityState.end() && st->second == 1)
        fatal(s, XML_ERR_ENTITY_LOOP, "%s", "Detected an entity reference loop");
    xmlParserInputPtr in = entityInput(ent, s);
    if (in == nullptr) {
        keepPEReference(name, ent);
        return p;
    }
    // Read at the top of the internal subset: the reference stays in the
    // tree in place of what its text declares (see closePEReference).
    xmlNodePtr mark = ctxt->inSubset == 1 ? keepPEReference(name, ent) : nullptr;
    try {
        pushEntity(in, ent);
    } catch (...) {
        peMark = mark;
        closePEReference();
        throw;
    }
    // A nested reference gives no mark, as keepPEReference returns null for it. The test keeps it
    // from overwriting the mark of the outermost reference, which is still open.
    if (mark != nullptr) peMark = mark;
    if (ctxt->depth > maxEntityDepth)
        fatal(s, XML_ERR_DEPTH_LIMIT, "%s", "Maximum entity nesting depth exceeded");
    // This is a position in the input just pushed and not in the one p came from. The caller
    // commits it to the current input, so the two have to match.
    return ctxt->input->cur;
}

// Compares only the fixed start of the declaration. Each parser then skips exactly that many
// characters (9 for "<!ELEMENT", 8 for "<!ENTITY") and asks for blanks, which is where
// "<!ELEMENTx" is refused.
const xmlChar *Parser::parseMarkupDecl(const xmlChar *p) {
    if (startsWith(p, "<!ELEMENT")) return parseElementDecl(p);
    if (startsWith(p, "<!ATTLIST")) return parseAttlistDecl(p);
    if (startsWith(p, "<!ENTITY")) return parseEntityDecl(p);
    if (startsWith(p, "<!NOTATION")) return parseNotationDecl(p);
    fatal(p, XML_ERR_SYNTAX, "%s", "xmlParseInternalSubset: error detected in Markup declaration");
}

// conditionalSect ::= includeSect | ignoreSect
const xmlChar *Parser::parseConditional(const xmlChar *p) {
    const xmlChar *s = p;
    if (!inExternalContext())
        fatal(p, XML_ERR_CONDSEC_INVALID, "%s",
              "Conditional sections are not allowed in the internal subset");
    peAware = true;
    try {
        const int startInput = ctxt->input->id;
        // The keyword may come from a parameter entity, as in <![%use;[, but its text must have
        // ended by the time '[' is reached. Otherwise the ids differ and a validity error is
        // reported.
        auto sameEntity = [&](const xmlChar *at) {
            if (ctxt->input->id != startInput)
                validityError(at, XML_ERR_ENTITY_BOUNDARY, "%s",
                              "Conditional section does not start and stop in the same entity");
        };
        // Skips "<![" and reads references as well, so that %use; with the text INCLUDE or IGNORE
        // can choose the kind of section.
        p = skipBlanksPE(p + 3);
        if (startsWith(p, "INCLUDE")) {
            p = skipBlanksPE(p + 7);
            need(p, "conditional section");
            if (*p != '[')
                fatal(p, XML_ERR_CONDSEC_INVALID, "%s",
                      "Invalid conditional section, '[' expected");
            sameEntity(p);
            peAware = false;
            // The contents of an INCLUDE section are ordinary markup, so only its opening is
            // consumed here. The following steps read the declarations, and parseSubsetStep pops
            // the entry at "]]>".
            commit(p + 1);
            condStack.push_back(ctxt->inputNr);
            return ctxt->input->cur;
        }
        if (startsWith(p, "IGNORE")) {
            p = skipBlanksPE(p + 6);
            need(p, "conditional section");
            if (*p != '[')
                fatal(p, XML_ERR_CONDSEC_INVALID, "%s",
                      "Invalid conditional section, '[' expected");
            sameEntity(p);
            peAware = false;
            // Ignored text is scanned only for section delimiters: no references are read, and
            // quotes or comments do not hide a delimiter. For "a <![ b ]]> c ]]>" depth goes 1, 2,
            // 1, 0 and the scan stops after the second "]]>".
            ++p;
            int depth = 1;
            const xmlChar *end = ctxt->input->end;
            while (depth > 0) {
                if (p + 2 >= end) {
                    atEof(end);
                    fatal(s, XML_ERR_CONDSEC_INVALID, "%s", "Conditional section not closed");
                }
                if (p[0] == '<' && p[1] == '!' && p[2] == '[') {
                    ++depth;
                    p += 3;
                } else if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
                    --depth;
                    p += 3;
                } else {
                    // Moves by one character so that overlapping brackets are found: in "]]]>" the
                    // first ']' is passed over and the delimiter matches from the second.
                    ++p;
                }
            }
            commit(p);
            return p;
        }
        fatal(p, XML_ERR_CONDSEC_INVALID_KEYWORD, "%s",
              "Invalid keyword in conditional section, INCLUDE or IGNORE expected");
    } catch (...) {
        peAware = false;
        throw;
    }
}

// elementdecl ::= '<!ELEMENT' S Name S ('EMPTY' | 'ANY' | Mixed | children) S? '>'
const xmlChar *Parser::parseElementDecl(const xmlChar *p) {
    p = needBlanks(p + 9, "after 'ELEMENT'");
    const xmlChar *name = nullptr;
    const xmlChar *at = p;
    p = parseName(p, &name);
    if (name == nullptr)
        fatal(p, XML_ERR_NAME_REQUIRED, "%s", "xmlParseElementDecl: no name for Element");
    checkQName(at, name);
    p = needBlanks(p, "after the element name");
    int type = XML_ELEMENT_TYPE_UNDEFINED;
    xmlElementContentPtr content = nullptr;
    // The keywords are compared without looking at what follows them. Trailing characters, as in
    // EMPTYx, are caught by the test for '>' below.
    if (startsWith(p, "EMPTY")) {
        type = XML_ELEMENT_TYPE_EMPTY;
        p += 5;
    } else if (startsWith(p, "ANY")) {
        type = XML_ELEMENT_TYPE_ANY;
        p += 3;
    } else if (*p == '(') {
        p = parseContentModel(p, &content, &type);
    } else {
        need(p, "element declaration");
        fatal(p, XML_ERR_SYNTAX, "%s", "xmlParseElementDecl: 'EMPTY', 'ANY' or '(' expected");
    }
    // Owns the content model from here to the return. The handler gets it only for the length of
    // its call and must copy what it wants to keep.
    struct OneGuard {
        xmlDocPtr doc;
        xmlElementContentPtr c;
        ~OneGuard() {
            if (c) xmlFreeDocElementContent(doc, c);
        }
    } g{ctxt->myDoc, content};
    p = skipBlanksPE(p);
    need(p, "element declaration");
    if (*p != '>')
        fatal(p, XML_ERR_GT_REQUIRED, "%s", "xmlParseElementDecl: expected '>' at the end");
    ++p;
    // The first declaration of a name is the one that stays in the tables, along with whether it
    // was external. The handler is still told about each later one.
    if (elemTypes.find(name) == elemTypes.end()) {
        elemTypes[name] = type;
        elemDeclExternal[name] = inExternalContext();
    }
    if (ctxt->sax && ctxt->sax->elementDecl && events()) {
        ctxt->sax->elementDecl(ud(), name, type, content);
        checkStop();
    }
    return p;
}

// Mixed ::= '(' S? '#PCDATA' (S? '|' S? Name)* S? ')*' | '(' S? '#PCDATA' S? ')'
// children ::= (choice | seq) ('?' | '*' | '+')?
const xmlChar *Parser::parseContentModel(const xmlChar *p, xmlElementContentPtr *out, int *type) {
    xmlDocPtr doc = ctxt->myDoc;
    ContentGuard g{doc, {}, {}};
    // Every node made is tracked until it hangs from the finished tree.
    auto newNode = [&](const xmlChar *name, xmlElementContentType t) {
        // Room is asked for before the node exists: an exception between making the node and
        // tracking it would leave a node that nothing frees.
        reserveOne(g.nodes);
        reserveOne(g.index);
        xmlElementContentPtr n = xmlNewDocElementContent(doc, name, t);
        if (n == nullptr) throw std::bad_alloc();
        g.track(n);
        return n;
    };
    auto untrack = [&](xmlElementContentPtr n) { g.untrack(n); };
    // Right-nested chain of items joined by sep nodes; the joins are made
    // first so a refused allocation leaves every item tracked.
    auto chain = [&](Vector<xmlElementContentPtr> &items, xmlElementContentType t) {
        Vector<xmlElementContentPtr> joins;
        joins.reserve(items.size());
        for (size_t i = 1; i < items.size(); ++i) joins.push_back(newNode(nullptr, t));
        // Links from the back. For a,b,c the second join gets b and c, then the first gets a and
        // the second join. Linked nodes are untracked, so only the root stays with the guard. A
        // single item comes back unchanged, and items must not be empty.
        xmlElementContentPtr node = items.back();
        for (size_t i = items.size() - 1; i > 0; --i) {
            xmlElementContentPtr j = joins[i - 1];
            j->c1 = items[i - 1];
            j->c2 = node;
            items[i - 1]->parent = j;
            node->parent = j;
            untrack(items[i - 1]);
            untrack(node);
            node = j;
        }
        return node;
    };
    // The id of the input holding the first '(' is taken now, because skipBlanksPE may push or pop
    // inputs before the matching ')' is reached.
    const int openInput = ctxt->input->id;
    // Proper Group/PE Nesting: a group's parentheses stand in one entity.
    auto closesInOpenEntity = [&](int opened, const xmlChar *at) {
        if (ctxt->input->id != opened)
            validityError(at, XML_ERR_ENTITY_BOUNDARY, "%s",
                          "Element content group does not start and stop in the same entity");
    };
    p = skipBlanksPE(p + 1);
    if (startsWith(p, "#PCDATA")) {
        p += 7;
        Vector<xmlElementContentPtr> items;
        Map<const void *, bool, PtrHash> seen;  // names are interned
        xmlElementContentPtr pc = newNode(nullptr, XML_ELEMENT_CONTENT_PCDATA);
        items.push_back(pc);
        p = skipBlanksPE(p);
        while (*p == '|') {
            p = skipBlanksPE(p + 1);
            const xmlChar *name = nullptr;
            const xmlChar *nameAt = p;
            p = parseName(p, &name);
            if (name == nullptr)
                fatal(p, XML_ERR_NAME_REQUIRED, "%s",
                      "xmlParseElementMixedContentDecl : Name expected");
            checkQName(nameAt, name);
            countSteps();
            // A repeated name breaks validity and not well-formedness, so it is reported and still
            // gets its node in the model. The map keeps the test cheap in long lists.
            if (!seen.emplace(name, true).second)
                validityError(p, XML_DTD_CONTENT_ERROR,
                              "Element %s is specified twice in mixed content",
                              reinterpret_cast<const char *>(name));
            reserveOne(items);
            xmlElementContentPtr e = newNode(name, XML_ELEMENT_CONTENT_ELEMENT);
            items.push_back(e);
            p = skipBlanksPE(p);
        }
        need(p, "element content model");
        if (*p != ')')
            fatal(p, XML_ERR_SYNTAX, "%s", "xmlParseElementMixedContentDecl : '|' or ')' expected");
        closesInOpenEntity(openInput, p);
        ++p;
        bool star = false;
        if (*p == '*') {
            star = true;
            ++p;
        } else if (*p == 0 && p >= ctxt->input->end) {
            atEof(p);
        }
        // (#PCDATA) may stand without a star, but as soon as an element name is listed the group
        // has to end in ")*".
        if (items.size() > 1 && !star)
            fatal(p, XML_ERR_SYNTAX, "%s", "xmlParseElementMixedContentDecl : ')*' expected");
        xmlElementContentPtr root = chain(items, XML_ELEMENT_CONTENT_OR);
        g.release();
        // The star goes on the root, which is the PCDATA node itself for (#PCDATA)* and the first
        // OR node for (#PCDATA|a)*.
        if (star) root->ocur = XML_ELEMENT_CONTENT_MULT;
        *out = root;
        *type = XML_ELEMENT_TYPE_MIXED;
        return p;
    }
    // One open parenthesis. sep stays 0 until the first ',' or '|', which then binds the whole
    // group; mixing the two in one group is an error.
    struct Group {
        Vector<xmlElementContentPtr> items;
        xmlChar sep = 0;
        int input = 0;  // id of the input holding the group's '('
    };
    // Nested groups are kept on this stack and not handled by recursion, so deep nesting uses heap
    // memory and not the call stack. The bottom entry is the outermost group, whose '(' has
    // already been read.
    Vector<Group> stack;
    stack.emplace_back();
    stack.back().input = openInput;
    // Has to be called directly after a name or ')', before blanks are skipped: in "a *" the star
    // does not belong to a and is refused later as a missing separator.
    auto occurrence = [&](const xmlChar *&q) {
        xmlElementContentOccur o = XML_ELEMENT_CONTENT_ONCE;
        if (*q == 0 && q >= ctxt->input->end) atEof(q);
        if (*q == '?')
            o = XML_ELEMENT_CONTENT_OPT, ++q;
        else if (*q == '*')
            o = XML_ELEMENT_CONTENT_MULT, ++q;
        else if (*q == '+')
            o = XML_ELEMENT_CONTENT_PLUS, ++q;
        return o;
    };
    // Switches between two states: a name or '(' has to come next, or a separator or ')'. It is
    // still true after '(' and after a separator, so () and (a,) fail on the missing name.
    bool expectItem = true;
    for (;;) {
        need(p, "element content model");
        if (expectItem) {
            if (*p == '(') {
                // The outermost group counts too: 256 open groups are accepted and the 257th is
                // refused, unless XML_PARSE_HUGE is set.
                if (static_cast<int>(stack.size()) >= 256 && !(ctxt->options & XML_PARSE_HUGE))
                    fatal(p, XML_ERR_DEPTH_LIMIT, "%s", "Content model nesting too deep");
                stack.emplace_back();
                stack.back().input = ctxt->input->id;
                p = skipBlanksPE(p + 1);
                continue;
            }
            const xmlChar *name = nullptr;
            const xmlChar *nameAt = p;
            p = parseName(p, &name);
            if (name == nullptr)
                fatal(p, XML_ERR_SYNTAX, "%s",
                      "xmlParseElementChildrenContentDecl : Name or '(' expected");
            checkQName(nameAt, name);
            reserveOne(stack.back().items);
            xmlElementContentPtr e = newNode(name, XML_ELEMENT_CONTENT_ELEMENT);
            e->ocur = occurrence(p);
            stack.back().items.push_back(e);
            expectItem = false;
            p = skipBlanksPE(p);
            continue;
        }
        xmlChar c = *p;
        if (c == ',' || c == '|') {
            Group &gr = stack.back();
            if (gr.sep == 0)
                gr.sep = c;
            else if (gr.sep != c)
                fatal(p, XML_ERR_SYNTAX, "xmlParseElementChildrenContentDecl : '%c' expected",
                      gr.sep);
            p = skipBlanksPE(p + 1);
            expectItem = true;
            continue;
        }
        if (c == ')') {
            closesInOpenEntity(stack.back().input, p);
            ++p;
            // Taken off the stack before the result is stored, so that stack.back() is then the
            // enclosing group. The nodes themselves are still tracked by g if something throws in
            // between.
            Group gr = std::move(stack.back());
            stack.pop_back();
            xmlElementContentOccur o = occurrence(p);
            if (gr.items.empty())
                fatal(p, XML_ERR_SYNTAX, "%s",
                      "xmlParseElementChildrenContentDecl : Name or '(' expected");
            if (!stack.empty()) reserveOne(stack.back().items);
            xmlElementContentPtr node;
            // A group around one item gets no node of its own; its mark is merged into the item's.
            // In ((a?)+) the inner group turns a from OPT into MULT, and the outer group, with no
            // mark, leaves it so.
            if (gr.items.size() == 1) {
                node = gr.items[0];
                node->ocur = combine(node->ocur, o);
            } else {
                node = chain(gr.items,
                             gr.sep == '|' ? XML_ELEMENT_CONTENT_OR : XML_ELEMENT_CONTENT_SEQ);
                node->ocur = o;
            }
            // The outermost group is closed: the guard lets go of the tree and the caller owns it.
            // Otherwise the node becomes one item of the enclosing group and a separator or ')' is
            // expected next.
            if (stack.empty()) {
                g.release();
                *out = node;
                *type = XML_ELEMENT_TYPE_ELEMENT;
                return p;
            }
            stack.back().items.push_back(node);
            p = skipBlanksPE(p);
            continue;
        }
        fatal(p, XML_ERR_SYNTAX, "%s",
              "xmlParseElementChildrenContentDecl : ',' '|' or ')' expected");
    }
}

// AttlistDecl ::= '<!ATTLIST' S Name AttDef* S? '>'
// AttDef ::= S Name S AttType S DefaultDecl
const xmlChar *Parser::parseAttlistDecl(const xmlChar *p) {
    p = needBlanks(p + 9, "after '<!ATTLIST'");
    const xmlChar *elem = nullptr;
    const xmlChar *elemAt = p;
    p = parseName(p, &elem);
    if (elem == nullptr) fatal(p, XML_ERR_NAME_REQUIRED, "%s", "ATTLIST: no name for Element");
    checkQName(elemAt, elem);
    // Declarations are delivered once the whole list is read, so that a
    // list cut by the end of the available input is not reported twice.
    struct Pending {
        const xmlChar *name;
        int type;
        int def;
        const xmlChar *value;
        const xmlChar *valueRefs;
        xmlEnumerationPtr tree;
    };
    struct PendingList {
        // Owns the enumerations of the attributes read so far, and frees those not handed to a
        // handler when the function returns or throws.
        Vector<Pending> items;
        ~PendingList() {
            for (auto &it : items)
                if (it.tree) xmlFreeEnumeration(it.tree);
        }
    } pending;
    // Remembers that the end of the previous turn already consumed the blank before the next
    // attribute. In a CDATA "x" b CDATA "y" the next turn starts right at b and would otherwise
    // report a missing space.
    bool carried = false;
    for (;;) {
        bool saw = false;
        const xmlChar *q = skipBlanksPE(p, &saw);
        saw = saw || carried;
        carried = false;
        need(q, "attribute-list declaration");
        if (*q == '>') {
            for (auto &it : pending.items) {
                const xmlChar *name = it.name;
                auto key = std::make_pair(static_cast<const void *>(elem),
                                          static_cast<const void *>(name));
                // The first declaration of an attribute for an element is binding, and repeats do
                // not change the tables. Like the first one, they are still passed to the handler
                // below.
                if (attrDecls.find(key) == attrDecls.end()) {
                    AttrDecl d{};
                    d.elem = elem;
                    d.name = name;
                    const xmlChar *colon = reinterpret_cast<const xmlChar *>(
                        std::strchr(reinterpret_cast<const char *>(name), ':'));
                    // Splits only when there is something on both sides: xlink:href gives prefix
                    // xlink and local name href, while ":a" and "a:" are kept whole as the local
                    // name.
                    if (colon != nullptr && colon != name && colon[1] != 0) {
                        d.prefix = intern(name, static_cast<size_t>(colon - name));
                        d.local = intern(colon + 1,
                                         std::strlen(reinterpret_cast<const char *>(colon + 1)));
                    } else {
                        d.local = name;
                    }
                    d.type = it.type;
                    d.def = it.def;
                    // Only plain and #FIXED defaults carry a value. For #REQUIRED and #IMPLIED it
                    // stays null, so they are not added to attrDefaults.
                    d.value = (it.def == XML_ATTRIBUTE_NONE || it.def == XML_ATTRIBUTE_FIXED)
                                  ? it.value
                                  : nullptr;
                    d.valueRefs = d.value ? it.valueRefs : nullptr;
                    d.external = inExternalContext();
                    attrDecls[key] = d;
                    if (d.value != nullptr) attrDefaults[elem].push_back(d);
                }
                if (ctxt->sax && ctxt->sax->attributeDecl && events()) {
                    xmlEnumerationPtr t = it.tree;
                    // The handler takes over the enumeration, as is usual for this SAX call. The
                    // pointer is cleared before the call so that the list does not free it again,
                    // even if something throws afterwards.
                    it.tree = nullptr;
                    ctxt->sax->attributeDecl(ud(), elem, name, it.type, it.def,
                                             ctxt->replaceEntities ? it.value : it.valueRefs, t);
                    checkStop();
                }
            }
            return q + 1;
        }
        if (!saw)
            fatal(q, XML_ERR_SPACE_REQUIRED, "%s",
                  "Space required after the attribute-list element name");
        const xmlChar *name = nullptr;
        const xmlChar *nameAt = q;
        q = parseName(q, &name);
        if (name == nullptr)
            fatal(q, XML_ERR_NAME_REQUIRED, "%s", "ATTLIST: no name for Attribute");
        checkQName(nameAt, name);
        q = needBlanks(q, "after the attribute name");
        int type = 0;
        xmlEnumerationPtr tree = nullptr;
        // Frees the enumeration when this attribute fails. It watches the variable and not a copy,
        // so that parseEnum can fill tree later and clearing tree at the end disarms the guard.
        struct EnumGuard {
            xmlEnumerationPtr *t;
            ~EnumGuard() {
                if (*t) xmlFreeEnumeration(*t);
            }
        } eg{&tree};
        // Matches a whole word and moves q only on success. With IDREFS in the input, "ID" does
        // not match because 'R' is a name character.
        auto kw = [&](const char *k) {
            size_t n = std::strlen(k);
            if (!startsWith(q, k)) return false;
            if (!(q[n] == 0 && q + n >= ctxt->input->end && atEof(q + n))) {
                int c;
                decodeUtf8(q + n, &c);
                if (isNameCp(c, old10)) return false;
            }
            q += n;
            return true;
        };
        auto parseEnum = [&](bool names) {
            // '(' S? X (S? '|' S? X)* S? ')'
            q = skipBlanksPE(q + 1);
            xmlEnumerationPtr last = nullptr;
            Map<const void *, bool, PtrHash> seen;  // tokens are interned
            for (;;) {
                const xmlChar *v = nullptr;
                const xmlChar *at = q;
                // The last argument differs for the two lists: NOTATION lists take full names,
                // while a plain enumeration takes name tokens, which may start with a digit, as in
                // (1|2).
                q = parseName(q, &v, !names);
                if (v == nullptr)
                    fatal(q, XML_ERR_NAME_REQUIRED, "%s",
                          names ? "Name expected in NOTATION declaration"
                                : "NmToken expected in ATTLIST enumeration");
                countSteps();
                if (!seen.emplace(v, true).second)
                    validityError(at, XML_DTD_DUP_TOKEN, "Attribute %s: duplicate value %s",
                                  reinterpret_cast<const char *>(name),
                                  reinterpret_cast<const char *>(v));
                xmlEnumerationPtr e = xmlCreateEnumeration(v);
                if (e == nullptr) throw std::bad_alloc();
                // Each token is linked as soon as it exists, so the guard on tree covers it if a
                // later one fails. A duplicate has been reported by now but stays in the list.
                if (last)
                    last->next = e;
                else
                    tree = e;
                last = e;
                q = skipBlanksPE(q);
                need(q, "enumeration");
                if (*q == ')') {
                    ++q;
                    break;
                }
                if (*q != '|')
                    fatal(q, XML_ERR_SYNTAX, "%s", "')' required to finish the enumeration");
                q = skipBlanksPE(q + 1);
            }
        };
        if (kw("CDATA"))
            type = XML_ATTRIBUTE_CDATA;
        else if (kw("IDREFS"))
            type = XML_ATTRIBUTE_IDREFS;
        else if (kw("IDREF"))
            type = XML_ATTRIBUTE_IDREF;
        else if (kw("ID"))
            type = XML_ATTRIBUTE_ID;
        else if (kw("ENTITIES"))
            type = XML_ATTRIBUTE_ENTITIES;
        else if (kw("ENTITY"))
            type = XML_ATTRIBUTE_ENTITY;
        else if (kw("NMTOKENS"))
            type = XML_ATTRIBUTE_NMTOKENS;
        else if (kw("NMTOKEN"))
            type = XML_ATTRIBUTE_NMTOKEN;
        else if (kw("NOTATION")) {
            type = XML_ATTRIBUTE_NOTATION;
            q = needBlanks(q, "after 'NOTATION'");
            need(q, "NOTATION type");
            if (*q != '(') fatal(q, XML_ERR_SYNTAX, "%s", "'(' required to start 'NOTATION'");
            parseEnum(true);
        } else if (*q == '(') {
            type = XML_ATTRIBUTE_ENUMERATION;
            parseEnum(false);
        } else {
            need(q, "attribute type");
            fatal(q, XML_ERR_SYNTAX, "%s", "Error parsing attribute type");
        }
        q = needBlanks(q, "after the attribute type");
        int def = XML_ATTRIBUTE_NONE;
        const xmlChar *value = nullptr, *valueRefs = nullptr;
        if (startsWith(q, "#REQUIRED")) {
            def = XML_ATTRIBUTE_REQUIRED;
            q += 9;
        } else if (startsWith(q, "#IMPLIED")) {
            def = XML_ATTRIBUTE_IMPLIED;
            q += 8;
        } else {
            if (startsWith(q, "#FIXED")) {
                def = XML_ATTRIBUTE_FIXED;
                q = needBlanks(q + 6, "after '#FIXED'");
            }
            need(q, "attribute default");
            if (*q != '"' && *q != '\'')
                fatal(q, XML_ERR_ATTRIBUTE_NOT_STARTED, "%s", "AttValue: \" or ' expected");
            const xmlChar *vs = q;
            // lit2 is a scratch buffer that parseEntityDecl uses too. Its text has to be interned
            // before the buffer is filled again for the second form.
            lit2.clear();
            parseAttValueInto(q, lit2, type, false);
            value = intern(lit2.data(), lit2.size());
            // A second pass is needed only if the literal as written holds a '&'. It builds the
            // form that is given to the handler when entities are not replaced; otherwise both
            // forms are the same string.
            if (std::memchr(vs, '&', static_cast<size_t>(q - vs)) != nullptr) {
                const xmlChar *r = vs;
                lit2.clear();
                parseAttValueInto(r, lit2, type, true);
                valueRefs = intern(lit2.data(), lit2.size());
            } else {
                valueRefs = value;
            }
        }
        // After a default value a blank or the end must follow.
        {
            bool saw2 = false;
            // References are read here as well, so p may stand in another input on the next turn.
            // What was seen is passed on in carried.
            const xmlChar *r = skipBlanksPE(q, &saw2);
            need(r, "attribute-list declaration");
            if (!saw2 && *r != '>')
                fatal(r, XML_ERR_SPACE_REQUIRED, "%s",
                      "Space required after the attribute default value");
            q = r;
            carried = saw2;
        }
        // The list owns the enumeration once it has been added. tree is cleared only afterwards,
        // so a failed push_back still leaves it to the guard.
        pending.items.push_back({name, type, def, value, valueRefs, tree});
        tree = nullptr;
        p = q;
    }
}

// EntityValue ::= '"' ([^%&"] | PEReference | Reference)* '"' | ...
// Parameter-entity references are replaced, character references
// expanded, general entity references kept as written.
const xmlChar *Parser::parseEntityValue(const xmlChar *p, XString &out) {
    out.clear();
    xmlChar quote = *p;
    const xmlChar *s = p;
    ++p;
    // One parameter entity being read inside the value. in is set only for external entities,
    // whose input the frame has to free; internal text is read in place from the entity, which
    // keeps it.
    struct Frame {
        const xmlChar *p;
        const xmlChar *end;
        xmlEntityPtr ent;
        xmlParserInputPtr in;
    };
    Vector<Frame> stack;
    // Marks the entities still open as finished and frees their inputs. This matters after an
    // exception; on the normal path the closing quote is found only with an empty stack, so
    // nothing is left to do.
    auto cleanup = [&]() {
        for (auto &f : stack) {
            if (f.ent) entityState[f.ent] = 2;
            if (f.in) freeInput(f.in);
        }
        stack.clear();
    };
    try {
        for (;;) {
            const xmlChar *q;
            if (stack.empty()) {
                // In the literal itself.
                q = p;
                while (*q != quote && *q != '%' && *q != '&' && *q != 0) ++q;
                // Plain text is copied in runs up to the next character that needs a decision.
                out.append(p, q);
                p = q;
                if (*p == quote) {
                    ++p;
                    break;
                }
                if (*p == 0 && p >= ctxt->input->end) {
                    if (atEof(p)) fatal(s, XML_ERR_SYNTAX, "%s", "EntityValue: \" or ' expected");
                    continue;
                }
                if (*p == 0) {
                    out.push_back(0);
                    ++p;
                    continue;
                }
            } else {
                // f refers into the stack and is invalid after pop_back, so the loop starts over
                // and picks up the frame below or the literal.
                Frame &f = stack.back();
                if (f.p >= f.end) {
                    if (f.ent) entityState[f.ent] = 2;
                    if (f.in) freeInput(f.in);
                    stack.pop_back();
                    continue;
                }
                // Quotes are not looked for in entity text: only the quote in the literal itself
                // ends the value. If q stands for a"b, then "%q;" gives the value a"b.
                q = f.p;
                while (q < f.end && *q != '%' && *q != '&') ++q;
                out.append(f.p, q);
                f.p = q;
                if (q >= f.end) continue;
            }
            // A reference, in the literal (p) or in PE text (frame).
            bool inLit = stack.empty();
            const xmlChar *r = inLit ? p : stack.back().p;
            // A reference has to end in the text it began in. If an entity ends with "&am" and
            // "p;" follows its reference in the literal, the search stops at rend and the result
            // is an error.
            const xmlChar *rend = inLit ? ctxt->input->end : stack.back().end;
            // The name after '&' or '%' at r, and where it stops: read as a
            // Name in the literal, up to a delimiter in parameter-entity text.
            auto refName = [&](const xmlChar *at, const xmlChar **name) {
                if (inLit) {
                    const xmlChar *after = parseName(at + 1, name);
                    need(after, "entity value");
                    return after;
                }
                const xmlChar *t = at + 1;
                while (t < rend && *t != ';' && !isBlank(*t) && *t != '&' && *t != '%') ++t;
                if (t > at + 1) *name = intern(at + 1, static_cast<size_t>(t - at - 1));
                return t;
            };
            if (*r == '&') {
                if (inLit) need(r + 1, "entity value");
                if (r + 1 < rend && r[1] == '#') {
                    int v = 0;
                    const xmlChar *after;
                    if (inLit) {
                        after = parseCharRef(r, &v);
                    } else {
                        const xmlChar *t = r + 2;
                        while (t < rend && *t != ';') ++t;
                        // Without a ';' before the end of the entity text the value is -1 and is
                        // refused together with characters that are not allowed in this XML
                        // version.
                        long val = t < rend ? core::charRefValue(std::string_view(
                                                  reinterpret_cast<const char *>(r + 2),
                                                  static_cast<size_t>(t - (r + 2))))
                                            : -1;
                        if (val < 0 || !isXmlChar(static_cast<int>(val), xml11))
                            fatal(p, XML_ERR_INVALID_CHAR, "%s", "invalid character reference");
                        v = static_cast<int>(val);
                        after = t + 1;
                    }
                    xmlChar buf[4];
                    int n = encodeUtf8(v, buf);
                    // The character goes straight to the output and is not scanned again, so the
                    // '%' from &#37; does not start a parameter-entity reference.
                    out.append(buf, static_cast<size_t>(n));
                    if (inLit)
                        p = after;
                    else
                        stack.back().p = after;
                    continue;
                }
                // General entity reference: bypassed, but must be well formed.
                const xmlChar *name = nullptr;
                const xmlChar *after = refName(r, &name);
                if (name == nullptr || after >= rend || *after != ';')
                    fatal(inLit ? r : p, XML_ERR_NAME_REQUIRED, "%s",
                          "EntityValue: malformed entity reference");
                ++after;
                // Copied with its '&' and ';' so that it is expanded where the entity is used. The
                // entity need not be declared yet, as no lookup is made here.
                out.append(r, after);
                if (inLit)
                    p = after;
                else
                    stack.back().p = after;
                continue;
            }
            // '%' Name ';'
            if (ctxt->inputNr == 1 && ctxt->inSubset == 1)
                fatal(r, XML_ERR_ENTITY_PE_INTERNAL, "%s",
                      "PEReferences forbidden in internal subset");
            const xmlChar *name = nullptr;
            const xmlChar *after = refName(r, &name);
            if (name == nullptr || after >= rend || *after != ';')
                fatal(inLit ? r : p, XML_ERR_SYNTAX, "%s", "PEReference: expecting ';'");
            ++after;
            // The position is moved past the reference before a frame is pushed. Afterwards
            // stack.back() would be the new frame, and the old one would meet the same reference
            // again.
            if (inLit)
                p = after;
            else
                stack.back().p = after;
            xmlEntityPtr ent = getPE(name, inLit ? r : p);
            // An undeclared entity, or an external one that is not to be loaded, adds nothing to
            // the value, and reading goes on after the reference.
            if (ent == nullptr) continue;
            if (ent->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
                !(ctxt->replaceEntities || ctxt->validate || ctxt->loadsubset))
                continue;
            auto st = entityState.find(ent);
            if (st != entityState.end() && st->second == 1)
                fatal(p, XML_ERR_ENTITY_LOOP, "%s", "Detected an entity reference loop");
            // Counts the frames here together with the entities already open outside this value,
            // so nesting cannot get round the limit by moving into a literal.
            if (static_cast<int>(stack.size()) + ctxt->depth >= maxEntityDepth)
                fatal(p, XML_ERR_DEPTH_LIMIT, "%s", "Maximum entity nesting depth exceeded");
            if (ent->etype == XML_INTERNAL_PARAMETER_ENTITY) {
                if (ent->content == nullptr) continue;
                account(static_cast<unsigned long long>(ent->length), p);
                reserveOne(stack);
                entityState[ent] = 1;
                stack.push_back({ent->content, ent->content + ent->length, ent, nullptr});
            } else {
                reserveOne(stack);
                // Makes the map entry and the stack slot before the input exists. Setting the
                // state to 1 and pushing the frame then need no new memory, and an input that no
                // frame owns yet is not lost.
                entityState[ent] = 0;
                xmlParserInputPtr in = entityInput(ent, p);
                if (in == nullptr) continue;
                entityState[ent] = 1;
                stack.push_back({in->cur, in->end, ent, in});
            }
            if (out.size() > maxText) fatal(s, XML_ERR_SYNTAX, "%s", "entity value too long");
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return p;
}

// EntityDecl ::= GEDecl | PEDecl
// GEDecl ::= '<!ENTITY' S Name S EntityDef S? '>'
// PEDecl ::= '<!ENTITY' S '%' S Name S PEDef S? '>'
const xmlChar *Parser::parseEntityDecl(const xmlChar *p) {
    p = needBlanks(p + 8, "after '<!ENTITY'");
    bool isPE = false;
    if (*p == '%') {
        need(p + 1, "entity declaration");
        // Needed to tell the two uses of '%' apart: with a name directly after it, it would be a
        // reference and not the sign of a parameter-entity declaration.
        if (!isBlank(p[1])) fatal(p, XML_ERR_SPACE_REQUIRED, "%s", "Space required after '%%'");
        isPE = true;
        p = needBlanks(p + 1, "after '%%'");
    }
    const xmlChar *name = nullptr;
    const xmlChar *ns = p;
    p = parseName(p, &name);
    if (name == nullptr) fatal(p, XML_ERR_NAME_REQUIRED, "%s", "xmlParseEntityDecl: no name");
    if (sax2() && std::strchr(reinterpret_cast<const char *>(name), ':') != nullptr)
        nsError(ns, XML_NS_ERR_COLON, "colons are forbidden from entities names '%s'",
                reinterpret_cast<const char *>(name));
    p = needBlanks(p, "after the entity name");
    const xmlChar *pub = nullptr, *sys = nullptr, *ndata = nullptr;
    bool hasValue = false;
    need(p, "entity declaration");
    if (*p == '"' || *p == '\'') {
        p = parseEntityValue(p, lit2);
        hasValue = true;
    } else if (startsWith(p, "SYSTEM") || startsWith(p, "PUBLIC")) {
        p = parseExternalID(p, &pub, &sys, true);
        if (sys == nullptr) fatal(p, XML_ERR_VALUE_REQUIRED, "%s", "Entity value required");
        // Parameter entities cannot be unparsed. NDATA after one is not looked for, and the test
        // for '>' then refuses it.
        if (!isPE) {
            bool saw = false;
            const xmlChar *q = skipBlanksPE(p, &saw);
            if (startsWith(q, "NDATA")) {
                if (!saw) fatal(q, XML_ERR_SPACE_REQUIRED, "%s", "Space required before 'NDATA'");
                q = needBlanks(q + 5, "after 'NDATA'");
                q = parseName(q, &ndata);
                if (ndata == nullptr)
                    fatal(q, XML_ERR_NAME_REQUIRED, "%s", "NDATA: notation name expected");
                p = q;
            }
        }
    } else {
        fatal(p, XML_ERR_VALUE_REQUIRED, "%s", "Entity value required");
    }
    const xmlChar *q = skipBlanksPE(p);
    need(q, "entity declaration");
    if (*q != '>')
        fatal(q, XML_ERR_GT_REQUIRED, "xmlParseEntityDecl: entity %s not terminated",
              reinterpret_cast<const char *>(name));
    ++q;
    // Keeps the origin of the first declaration, which is the binding one. General and parameter
    // entities have separate tables because the same name may be used for both.
    if (!isPE && entDeclExternal.find(name) == entDeclExternal.end())
        entDeclExternal[name] = inExternalContext();
    if (isPE) peDeclared[name] = true;
    if (ctxt->sax && events()) {
        if (hasValue) {
            if (ctxt->sax->entityDecl) {
                // The handler takes a pointer to writable text, so it gets its own copy and lit2
                // is not changed through it.
                XString v = lit2;
                ctxt->sax->entityDecl(
                    ud(), name, isPE ? XML_INTERNAL_PARAMETER_ENTITY : XML_INTERNAL_GENERAL_ENTITY,
                    nullptr, nullptr, v.data());
            }
        } else if (ndata != nullptr) {
            if (ctxt->sax->unparsedEntityDecl)
                ctxt->sax->unparsedEntityDecl(ud(), name, pub, sys, ndata);
        } else if (ctxt->sax->entityDecl) {
            ctxt->sax->entityDecl(
                ud(), name,
                isPE ? XML_EXTERNAL_PARAMETER_ENTITY : XML_EXTERNAL_GENERAL_PARSED_ENTITY, pub, sys,
                nullptr);
        }
        checkStop();
    }
    return q;
}

// NotationDecl ::= '<!NOTATION' S Name S (ExternalID | PublicID) S? '>'
const xmlChar *Parser::parseNotationDecl(const xmlChar *p) {
    p = needBlanks(p + 10, "after '<!NOTATION'");
    const xmlChar *name = nullptr;
    p = parseName(p, &name);
    if (name == nullptr)
        fatal(p, XML_ERR_NOTATION_NOT_STARTED, "%s", "Exception: NOTATION name expected");
    if (sax2() && std::strchr(reinterpret_cast<const char *>(name), ':') != nullptr)
        nsError(p, XML_NS_ERR_COLON, "colons are forbidden from notation names '%s'",
                reinterpret_cast<const char *>(name));
    p = needBlanks(p, "after the NOTATION name");
    const xmlChar *pub = nullptr, *sys = nullptr;
    // Passes false where parseEntityDecl passes true: a notation may have a public ID alone, so
    // only the lack of both IDs is an error below.
    p = parseExternalID(p, &pub, &sys, false);
    if (pub == nullptr && sys == nullptr)
        fatal(p, XML_ERR_NOTATION_NOT_STARTED, "%s", "NOTATION: External ID or Public ID expected");
    p = skipBlanksPE(p);
    need(p, "notation declaration");
    if (*p != '>')
        fatal(p, XML_ERR_GT_REQUIRED, "%s", "'>' required to close NOTATION declaration");
    ++p;
    if (ctxt->sax && ctxt->sax->notationDecl && events()) {
        ctxt->sax->notationDecl(ud(), name, pub, sys);
        checkStop();
    }
    return p;
}

void Parser::parseExternalSubsetInput(xmlParserInputPtr in) {
    pushInput(in);
    // The number of inputs including this one. It tells the subset's own input from the entities
    // opened on top of it.
    int level = ctxt->inputNr;
    bool savedExt = inExternal;
    int savedSubset = ctxt->inSubset;
    inExternal = true;
    ctxt->inSubset = 2;
    // Sections opened before this call stay untouched; only entries above this mark belong to the
    // subset being read.
    size_t condBase = condStack.size();
    // Restores the state from before the call on both exits. After an error entity inputs may
    // still be open above the subset's own, so all of them are taken off, down to and including
    // that one.
    auto popAll = [&]() {
        while (ctxt->inputNr >= level) {
            xmlParserInputPtr top = ctxt->input;
            if (top->entity) entityState[top->entity] = 2;
            bool isRoot = ctxt->inputNr == level;
            if (ctxt->inputNr <= 1) {
                // A DTD parsed on its own is the bottom of the stack, which
                // popInput keeps; take it off here.
                ctxt->inputTab[0] = nullptr;
                ctxt->inputNr = 0;
                ctxt->input = nullptr;
                freeInput(top);
                break;
            }
            popInput();
            // depth counts entity nesting, and the subset's own input was put on with pushInput
            // and not as an entity, so it is left out.
            if (!isRoot) --ctxt->depth;
        }
        inExternal = savedExt;
        ctxt->inSubset = savedSubset;
        condStack.resize(condBase);
    };
    try {
        for (;;) {
            // The end is looked for only in the subset's own input; entities above it are popped
            // by parseSubsetStep. The loop has to break here, since a step at the end of a plain
            // input would pop nothing, or report an unfinished internal subset.
            if (ctxt->inputNr == level) {
                const xmlChar *p = ctxt->input->cur;
                while (isBlank(*p)) ++p;
                commit(p);
                if (*p == 0 && p >= ctxt->input->end && atEof(p)) break;
            }
            // Taken before the step so that resync has both the place of the error and the state
            // from before it. A RecoverSkip ends only this step, and the loop goes on; other
            // exceptions leave through popAll.
            Mark before = mark();
            try {
                parseSubsetStep();
            } catch (RecoverSkip &r) {
                resync(r.at, before);
            }
            checkStop();
        }
        // An INCLUDE section that was opened here has to be closed before the end of the input.
        // The check comes before popAll, which cuts the stack back to condBase.
        if (condStack.size() > condBase)
            fatal(ctxt->input->cur, XML_ERR_CONDSEC_INVALID, "%s",
                  "Conditional section not closed");
    } catch (...) {
        popAll();
        throw;
    }
    popAll();
}

}  // namespace tessel::parser
