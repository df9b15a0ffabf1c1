// Element content: character data, CDATA sections, end tags, references,
// and the end of entity replacement text.
#include <tessel/entities.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {
// A character reference to white space is white space for the content
// model (the parser reports it apart, see checkCharRefInElementContent).
TextKind textKindOf(int value) {
    // parseText passes -1 for a predefined entity, which therefore counts as Data, while "&#32;"
    // gives Blank.
    return value == 0x20 || value == 0x9 || value == 0xA || value == 0xD ? TextKind::Blank
                                                                         : TextKind::Data;
}

}  // namespace

// Records where the coming event is located. At the read position the input's own line number
// serves; for another position lineAt has to work it out.
void Parser::setEvent(const xmlChar *p) {
    xmlParserInputPtr in = ctxt->input;
    evAt = p;
    evInput = in;
    if (in != nullptr && p == in->cur)
        evLine = in->line;
    else
        evLine = lineAt(p, nullptr);
    // Text inside entity replacement text is located where the entity was
    // referenced when the replacement text has no file of its own.
    if (in != nullptr && in->filename == nullptr && ctxt->inputNr > 1) {
        // The document's read position is used, so evAt, evInput and evLine all describe the same
        // input.
        evInput = ctxt->inputTab[0];
        evAt = evInput->cur;
        evLine = evInput->line;
    }
}

// Gives a column starting at 1, or 0 when the position can no longer be located. The recorded
// input may have been popped since, so its address is looked for on the stack before it is
// dereferenced.
int Parser::eventColumn() {
    xmlParserInputPtr in = evInput;
    bool live = false;
    for (int i = 0; i < ctxt->inputNr && !live; ++i) live = ctxt->inputTab[i] == in;
    if (!live || in->base == nullptr || evAt < in->base || evAt > in->end) return 0;
    auto *x = ex(in);
    const xmlChar *ls = in->base + x->lineStart;
    // Counting starts with the colBase characters that precede lineStart on the current line.
    unsigned long n = x->colBase;
    // The event lies on an earlier line, so its start is searched backwards and the base count
    // does not apply.
    if (evAt < ls) {
        ls = evAt;
        while (ls > in->base && ls[-1] != '\n') --ls;
        n = 0;
    }
    // UTF-8 continuation bytes are not counted, so columns are characters: with "aé" before the
    // event, three bytes give n = 2 and column 3.
    for (const xmlChar *r = ls; r < evAt; ++r)
        if ((*r & 0xC0) != 0x80) ++n;
    return static_cast<int>(n + 1);
}

// One construct of content.
[[gnu::always_inline]] inline void Parser::contentConstruct() {
    xmlParserInputPtr in = ctxt->input;
    const xmlChar *p = in->cur;
    xmlChar c = *p;
    if (c == '<') {
        need(p + 1, "content");
        setEvent(p);
        xmlChar c1 = p[1];
        if (c1 == '/') {
            parseEndTag(p);  // commits what it read
        } else if (c1 == '?') {
            commit(parsePI(p));
            if (!elems.empty()) elems.back().lastIsText = false, elems.back().anyChild = true;
        } else if (c1 == '!') {
            if (startsWith(p, "<!--")) {
                commit(parseComment(p));
                if (!elems.empty()) elems.back().lastIsText = false, elems.back().anyChild = true;
            } else if (startsWith(p, "<![CDATA[")) {
                commit(parseCDATA(p));
            } else {
                // Nine bytes, the length of "<![CDATA[", have to be held before the markup can be
                // judged to be neither a comment nor a CDATA section.
                need(p + 9, "content");
                fatal(p, XML_ERR_SYNTAX, "%s", "StartTag: invalid element name");
            }
        } else {
            parseStartTag(p);  // commits what it read
        }
        return;
    }
    if (c == '&') {
        setEvent(p);
        parseReference(p);
        return;
    }
    // A NUL at the end of the held data marks where the bytes run out. Inside an entity that ends
    // the replacement text; in the document it means that an element is still open.
    if (c == 0 && p >= in->end) {
        if (!atEof(p)) return;
        if (ctxt->inputNr > 1) {
            endOfEntityInput();
            return;
        }
        const ElemFrame &f = elems.back();
        fatal(p, XML_ERR_TAG_NOT_FINISHED, "Premature end of data in tag %s line %d",
              reinterpret_cast<const char *>(f.qname), f.line);
    }
    setEvent(p);
    commit(parseText(p));
}

// Lets parseEntityForTree take one construct at a time, so that it can recover after each and
// watch the input stack.
void Parser::parseContentStep() {
    contentConstruct();
}

// Content constructs one after another while they come from the same
// input, without going back through the driver for each.
void Parser::parseContentRun() {
    xmlParserInputPtr in = ctxt->input;
    for (;;) {
        contentConstruct();
        // The driver has to take over when the root element has closed, when a reference or the
        // end of an entity has changed the input, or when parsing was stopped.
        if (stage != Stage::Content || ctxt->input != in || halted || ctxt->disableSAX == 2) return;
        // The construct is complete: the next one is a new attempt.
        stepStart = mark();
        // These records belong to the attempt that has just completed; kept, they would be applied
        // to the next one.
        if (!attemptDelivered.empty()) attemptDelivered.clear();
    }
}

// CharData ::= [^<&]* - ([^<&]* ']]>' [^<&]*)
const xmlChar *Parser::parseText(const xmlChar *p) {
    const xmlChar *s = p;
    const xmlChar *end = ctxt->input->end;
    // Longer text is delivered in pieces of at most this many bytes, so a handler can get several
    // calls for one run.
    const xmlChar *limit = s + limits::kTextPiece;
    bool blank = true;
    for (;;) {
        const xmlChar *q = p;
        bool found = false;
#if defined(__SSE2__)
        // Sixteen bytes per test while they are all held and within the
        // piece: where the run stops, and whether it is all white space.
        {
            const xmlChar *blockEnd = end < limit ? end : limit;
            const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'),
                          rb = _mm_set1_epi8(']'), zero = _mm_setzero_si128();
            const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                          lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
            // Only whole blocks inside the held data and the piece are loaded; the last bytes,
            // fewer than sixteen, fall to the table loop below.
            while (blockEnd - q >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, rb), _mm_cmpeq_epi8(v, zero)))));
                if (blank) {
                    unsigned white = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))));
                    // Selects the bytes in front of the first stop. For "  x<" the stop mask has
                    // bit 3 as its lowest, so before is 7; white covers bits 0 and 1, bit 2
                    // remains, and the run is not blank.
                    unsigned before = stop != 0 ? (stop & (0u - stop)) - 1 : 0xFFFFu;
                    if ((~white & before) != 0) blank = false;
                }
                if (stop != 0) {
                    q += __builtin_ctz(stop);
                    found = true;
                    break;
                }
                q += 16;
            }
        }
#endif
        if (!found) {
            // The table loop has no length test: the closing NUL stops it. It may run past limit,
            // which is corrected below.
            const xmlChar *from = q;
            while (!(kByteClass[*q] & kText)) ++q;
            if (blank) {
                // Bytes beyond limit belong to the next piece and must not decide whether this one
                // is blank.
                const xmlChar *stop = q < limit ? q : limit;
                for (const xmlChar *r = from; r < stop; ++r)
                    if (*r != ' ' && *r != '\t' && *r != '\r' && *r != '\n') {
                        blank = false;
                        break;
                    }
            }
        }
        p = q;
        if (p >= limit) {
            // The cut must not split a character: if limit falls on the second byte of "é", p
            // steps back to its first byte and the whole character goes into the next piece.
            p = limit;
            while (p > s && (*p & 0xC0) == 0x80) --p;
            break;
        }
        xmlChar c = *p;
        if (c == ']') {
            // Two bytes after the ']' are needed for a decision. With "]b" held the bracket is
            // plain text; with "]]" the next byte might be '>'.
            if (p + 2 >= end) {
                // Cannot tell "]]>" yet; the input may still bring it.
                if (p + 1 < end && p[1] != ']') {
                    ++p;
                    blank = false;
                    continue;
                }
                // The text from s on has not been emitted, so a later attempt can read it again.
                // In final input the bracket is plain text.
                if (!ex()->final) throw NeedMore{};
                ++p;
                blank = false;
                continue;
            }
            if (p[1] == ']' && p[2] == '>')
                fatal(p, XML_ERR_SYNTAX, "%s", "Sequence ']]>' not allowed in content");
            // Advances by one byte only, so that "]]]>" is still caught: the first bracket passes,
            // and the test succeeds at the second.
            ++p;
            blank = false;
            continue;
        }
        if (c == '&' && fastPaths) {
            // A predefined entity or a character reference goes on as
            // character data here: the text before it, then its characters,
            // the same events as through parseReference.
            const xmlChar *after = nullptr;
            int refLen = 0;
            xmlEntityPtr pre = predefinedAt(p, &refLen);
            int value = pre == nullptr && p[1] == '#' ? simpleCharRef(p, &after) : -1;
            if (pre != nullptr || value >= 0) {
                if (pre != nullptr) after = p + refLen;
                // The text in front is delivered and committed before the event position moves to
                // the reference, so each event is reported at its own place. "a&lt;b" gives "a",
                // "<" and "b" in three calls.
                emitText(s, static_cast<size_t>(p - s), blank);
                commit(p);
                setEvent(p);
                // Has to run while the event position is still that of the reference, before the
                // input is committed past it.
                if (value >= 0) checkCharRefInElementContent(p, value);
                commit(after);
                xmlChar buf[5];
                const xmlChar *chars = pre != nullptr ? pre->content : buf;
                int n = pre != nullptr ? pre->length : encodeUtf8(value, buf);
                if (ctxt->sax && events()) {
                    noteText();
                    if (validating) hooks().validateText(ctxt, textKindOf(value));
                    if (ctxt->sax->characters) ctxt->sax->characters(ud(), chars, n);
                    checkStop();
                }
                // Starts a new piece after the reference, with its own size limit and blank test,
                // because what came before has been delivered.
                s = p = after;
                limit = s + limits::kTextPiece;
                blank = true;
                setEvent(p);
                continue;
            }
        }
        if (c == 0 && p >= end) {
            // Text that runs into the end of the held data waits for more bytes, so chunk borders
            // do not cut it into extra events.
            if (!ex()->final) throw NeedMore{};
            atEof(p);
        }
        break;
    }
    // At '<', or at an '&' not handled above, the text before it is delivered and p stays there
    // for the next construct.
    emitText(s, static_cast<size_t>(p - s), blank);
    return p;
}

// Returns the code point, or -1 without reporting anything, so that parseReference takes the
// reference again and gives the error. For "&#x41;" digits is "x41", the result is 65 and after
// points past the ';'.
int Parser::simpleCharRef(const xmlChar *p, const xmlChar **after) const {
    // Up to the ';', which the held data's closing NUL also stops short of.
    const xmlChar *digits = p + 2, *q = digits;
    while (*q != ';' && *q != 0 && q - digits < 10) ++q;
    // A reference with more than ten characters before its ';' is also left to parseReference.
    if (*q != ';') return -1;
    long v = core::charRefValue(
        std::string_view(reinterpret_cast<const char *>(digits), static_cast<size_t>(q - digits)));
    if (v < 0 || !isXmlChar(static_cast<int>(v), xml11)) return -1;
    *after = q + 1;
    return static_cast<int>(v);
}

// Keeps the flags that blankIsIgnorable reads. firstIsText can be set only while the element has
// no child yet, so anyChild is tested before it is changed.
void Parser::noteText() {
    if (elems.empty()) return;
    ElemFrame &f = elems.back();
    if (!f.anyChild) f.firstIsText = true;
    f.anyChild = true;
    f.lastIsText = true;
}

// Decides whether a blank run is layout; after points at the byte behind it. A declaration settles
// the question whatever keepBlanks says, and the guess from the surrounding markup is used only
// without one.
bool Parser::blankIsIgnorable(const xmlChar *after) {
    if (elems.empty()) return false;
    const ElemFrame &f = elems.back();
    if (f.space == 1) return false;
    if (!elemTypes.empty()) {
        auto it = elemTypes.find(f.qname);
        if (it != elemTypes.end()) return it->second == XML_ELEMENT_TYPE_ELEMENT;
    }
    if (ctxt->keepBlanks != 0) return false;
    // Without a declaration: blank text between markup is layout unless the
    // element already holds text.
    if (*after != '<') return false;
    // In "<a>  </a>" the blanks are the whole content and are kept. In "<a> <b/> </a>" both runs
    // count as layout, since the first is not followed by an end tag and the second comes after a
    // child.
    if (!f.anyChild && after[1] == '/') return false;
    // Text at the start of the element or just before this run points to mixed content, where
    // blanks matter.
    if (f.lastIsText || f.firstIsText) return false;
    return true;
}

// Reports only when the element is declared with element content and that declaration is recorded
// as external; unknown elements pass in silence.
void Parser::checkStandaloneBlanks(const xmlChar *at) {
    if (elems.empty()) return;
    const xmlChar *name = elems.back().qname;
    auto it = elemTypes.find(name);
    if (it == elemTypes.end() || it->second != XML_ELEMENT_TYPE_ELEMENT) return;
    auto ext = elemDeclExternal.find(name);
    if (ext == elemDeclExternal.end() || !ext->second) return;
    validityError(at, XML_DTD_STANDALONE_WHITE_SPACE,
                  "standalone: %s declared in the external subset contains white spaces nodes",
                  reinterpret_cast<const char *>(name));
}

// Other characters return early because this check concerns white space alone; they reach
// validation as TextKind::Data.
void Parser::checkCharRefInElementContent(const xmlChar *at, int value) {
    if (!ctxt->validate || elems.empty()) return;
    if (value != 0x20 && value != 0x9 && value != 0xA && value != 0xD) return;
    const xmlChar *name = elems.back().qname;
    auto it = elemTypes.find(name);
    if (it == elemTypes.end() || it->second != XML_ELEMENT_TYPE_ELEMENT) return;
    validityError(at, XML_DTD_CONTENT_MODEL,
                  "Element %s has element content: a character reference to white space is "
                  "character data",
                  reinterpret_cast<const char *>(name));
}

void Parser::emitText(const xmlChar *s, size_t len, bool blank) {
    // Empty text gives no event, as when a reference stands at the very start of a run.
    if (len == 0) return;
    // Comes before the handler test, so the check is made even when no handler table is set.
    if (blank && standaloneChecks()) checkStandaloneBlanks(s);
    if (ctxt->sax == nullptr || !events()) return;
    if (validating) hooks().validateText(ctxt, blank ? TextKind::Blank : TextKind::Data);
    bool ign = false;
    // The question is asked only if the answer can matter: not when both callbacks are the same
    // function, and not when blanks are kept and no element declaration is known.
    if (blank && ctxt->sax->ignorableWhitespace != ctxt->sax->characters &&
        !(ctxt->keepBlanks != 0 && elemTypes.empty()))
        ign = blankIsIgnorable(s + len);
    // Layout blanks skip noteText, so they do not make the element look as if it held text.
    // Without an ignorableWhitespace callback they are dropped.
    if (ign) {
        if (ctxt->sax->ignorableWhitespace)
            ctxt->sax->ignorableWhitespace(ud(), s, static_cast<int>(len));
    } else {
        noteText();
        if (ctxt->sax->characters) ctxt->sax->characters(ud(), s, static_cast<int>(len));
    }
    checkStop();
}

// CDSect ::= '<![CDATA[' (Char* - (Char* ']]>' Char*)) ']]>'
const xmlChar *Parser::parseCDATA(const xmlChar *p) {
    const xmlChar *s = p + 9;
    const xmlChar *q = s;
    const xmlChar *end = ctxt->input->end;
    for (;;) {
        const void *m = std::memchr(q, ']', static_cast<size_t>(end - q));
        if (m == nullptr) {
            if (atEof(end))
                fatal(p, XML_ERR_CDATA_NOT_FINISHED, "%s", "CData section not finished");
            q = end;
            continue;
        }
        q = static_cast<const xmlChar *>(m);
        // As in parseText, a ']' too close to the end of the held data cannot be judged yet; in
        // final input the section can no longer be closed.
        if (q + 2 >= end) {
            if (!ex()->final) throw NeedMore{};
            fatal(p, XML_ERR_CDATA_NOT_FINISHED, "%s", "CData section not finished");
        }
        if (q[1] == ']' && q[2] == '>') break;
        // One byte at a time, so "]]]>" ends the section with a single "]" as its content.
        ++q;
    }
    size_t len = static_cast<size_t>(q - s);
    if (len > maxText) fatal(p, XML_ERR_CDATA_NOT_FINISHED, "%s", "CData section too big found");
    if (ctxt->sax && events()) {
        noteText();
        if (validating) hooks().validateText(ctxt, TextKind::CData);
        // With XML_PARSE_NOCDATA, or without a cdataBlock callback, the content arrives as
        // characters. An empty section still calls cdataBlock with length 0 but makes no
        // characters call.
        if (ctxt->sax->cdataBlock && !(ctxt->options & XML_PARSE_NOCDATA))
            ctxt->sax->cdataBlock(ud(), s, static_cast<int>(len));
        else if (ctxt->sax->characters && len > 0)
            ctxt->sax->characters(ud(), s, static_cast<int>(len));
        checkStop();
    }
    return q + 3;
}

// ETag ::= '</' Name S? '>'
const xmlChar *Parser::parseEndTag(const xmlChar *p) {
    const xmlChar *s = p;
    const xmlChar *name = nullptr;
    // Most end tags close the open element: compare the bytes, and look the
    // name up only when they differ.
    if (!elems.empty() && fastPaths) {
        const ElemFrame &open = elems.back();
        const xmlChar *e = p + 2 + open.qlen;
        // The bound is tested first, which keeps the comparison inside the held bytes. The byte
        // after the match must not continue a name: with "a" open, "</ab>" matches one byte and is
        // turned away by the 'b'.
        if (e < ctxt->input->end && std::memcmp(p + 2, open.qname, open.qlen) == 0 &&
            !(kByteClass[*e] & (kName | kHigh)) && *e != ':') {
            // Elements up to nameDepth were opened outside this input and may not be closed here;
            // such a tag goes on to the balance check below.
            if (*e == '>' && static_cast<int>(elems.size()) > ex()->nameDepth) {
                // "</name>" holds no line end: nothing to count.
                ctxt->input->cur = e + 1;
                emitEnd();
                if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
                return e + 1;
            }
            // The name matched but blanks may follow, as in "</a >", so only the name lookup is
            // saved.
            name = open.qname;
            p = e;
        }
    }
    if (name == nullptr) p = parseName(p + 2, &name);
    p = skipBlanks(p);
    need(p, "end tag");
    if (*p != '>') {
        fatal(p, XML_ERR_GT_REQUIRED, "%s", "expected '>'");
    }
    ++p;
    auto *x = ex();
    // An entity's replacement text must not close an element that was opened before the entity
    // began.
    if (static_cast<int>(elems.size()) <= x->nameDepth) {
        fatal(s, XML_ERR_NOT_WELL_BALANCED, "%s", "Unexpected end tag : not well balanced");
    }
    if (name == nullptr) {
        fatal(s + 2, XML_ERR_NAME_REQUIRED, "%s", "ParseEndTag: '</' not found");
    }
    // Names are compared by address, which relies on equal names being interned as one string.
    if (name != elems.back().qname) {
        const ElemFrame &f = elems.back();
        fatalRecoverable(
            s, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s line %d and %s",
            reinterpret_cast<const char *>(f.qname), f.line, reinterpret_cast<const char *>(name));
        // Recovering: close up to a matching open element of this entity,
        // or drop the stray end tag.
        int match = -1;
        // Searches from the innermost element outwards, not below nameDepth. With a, b and c open,
        // "</b>" finds index 1, so c and b are closed and a stays open.
        for (int i = static_cast<int>(elems.size()) - 1; i >= x->nameDepth; --i)
            if (elems[static_cast<size_t>(i)].qname == name) {
                match = i;
                break;
            }
        // Committed before the match is tested, so that a stray end tag is passed over and not
        // read again.
        commit(p);
        if (match < 0) return p;
        while (static_cast<int>(elems.size()) > match) {
            emitEnd();
        }
        // The epilog begins only when the document's own input has closed the root, not while an
        // entity is being read.
        if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
        return p;
    }
    commit(p);
    emitEnd();
    if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
    return p;
}

// At the end of an entity's replacement text in content.
void Parser::endOfEntityInput() {
    xmlParserInputPtr in = ctxt->input;
    auto *x = ex(in);
    // parseEndTag refuses to go below nameDepth, so a difference here means elements left open.
    if (static_cast<int>(elems.size()) != x->nameDepth) {
        fatalRecoverable(in->cur, XML_ERR_NOT_WELL_BALANCED, "%s",
                         "chunk is not well balanced (entity content ends inside an element)");
        // Recovering: close what the replacement text left open.
        while (static_cast<int>(elems.size()) > x->nameDepth) {
            emitEnd();
        }
    }
    // State 2 marks the entity as finished, as against 1, which parseReference takes for a loop.
    // It is set before popInput, while in is still usable.
    if (in->entity != nullptr) entityState[in->entity] = 2;
    popInput();
    // Gives back the level that belongs to the pushed entity, so the nesting limit counts only
    // entities still open.
    --ctxt->depth;
}

// Reference ::= EntityRef | CharRef
const xmlChar *Parser::parseReference(const xmlChar *p) {
    const xmlChar *s = p;
    need(p + 1, "reference");
    if (p[1] == '#') {
        int v = 0;
        p = parseCharRef(p, &v);
        checkCharRefInElementContent(s, v);
        commit(p);
        // Four bytes for the longest UTF-8 character and one for the closing NUL.
        xmlChar buf[5];
        int n = encodeUtf8(v, buf);
        buf[n] = 0;
        if (ctxt->sax && events()) {
            noteText();
            if (validating) hooks().validateText(ctxt, textKindOf(v));
            if (ctxt->sax->characters) ctxt->sax->characters(ud(), buf, n);
            checkStop();
        }
        return p;
    }
    const xmlChar *name = nullptr;
    int refLen = 0;
    xmlEntityPtr ent = predefinedAt(p, &refLen);
    if (ent != nullptr) {
        p += refLen;
        commit(p);
    } else {
        p = parseName(p + 1, &name);
        if (name == nullptr) fatal(p, XML_ERR_NAME_REQUIRED, "%s", "xmlParseEntityRef: no name");
        need(p, "entity reference");
        if (*p != ';') fatal(p, XML_ERR_SYNTAX, "EntityRef: expecting ';'");
        ++p;
        // The input moves past the reference before the entity is looked up; s still marks its
        // start for messages.
        commit(p);
        ent = getEntity(name, s, false);
    }
    if (ent == nullptr) {
        // An entity that was not found is passed on by name, unless entities are being replaced,
        // where a reference event would not fit.
        if (ctxt->sax && ctxt->sax->reference && events() && !ctxt->replaceEntities)
            ctxt->sax->reference(ud(), name);
        checkStop();
        return p;
    }
    // Predefined entities are delivered as text even when other entities are kept as references.
    if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        if (ctxt->sax && events()) {
            noteText();
            if (validating) hooks().validateText(ctxt, TextKind::Data);
            if (ctxt->sax->characters) ctxt->sax->characters(ud(), ent->content, ent->length);
            checkStop();
        }
        return p;
    }
    auto st = entityState.find(ent);
    if (st != entityState.end() && st->second == 1)
        fatal(s, XML_ERR_ENTITY_LOOP, "Detected an entity reference loop");
    if (ctxt->replaceEntities) {
        xmlParserInputPtr in = entityInput(ent, s);
        if (in == nullptr) return p;
        // Only the input is switched here. The replacement text is read by later steps, and
        // parseContentRun stops because ctxt->input has changed.
        pushEntity(in, ent);
        if (ctxt->depth > maxEntityDepth)
            fatal(s, XML_ERR_DEPTH_LIMIT, "%s", "Maximum entity nesting depth exceeded");
        return p;
    }
    // Not substituting: the content is parsed once, on its first reference,
    // for its well-formedness and the entity's children; then a reference.
    bool loadable = ent->etype == XML_INTERNAL_GENERAL_ENTITY ||
                    (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY &&
                     (ctxt->validate || ctxt->replaceEntities));
    // An entity with a recorded state or with children is not parsed again, so later references
    // cost only the event.
    if (loadable && (st == entityState.end()) && ent->children == nullptr) parseEntityForTree(ent);
    if (ctxt->sax && ctxt->sax->reference && events()) {
        if (!elems.empty()) {
            ElemFrame &f = elems.back();
            // A reference counts as a child but not as text, which affects how blanks after it are
            // judged.
            f.anyChild = true;
            f.lastIsText = false;
        }
        // The library's tree builder takes the entity it refers to from here.
        if (ctxt->sax->getEntity == xmlSAX2GetEntity) {
            refName = name;
            refEntity = ent;
        }
        ctxt->sax->reference(ud(), name);
        // Valid only during the callback, so that a later lookup does not pick up this entity.
        refName = nullptr;
        refEntity = nullptr;
        checkStop();
        if (validating) hooks().validateReference(ctxt, ent);
    }
    return p;
}

// Parses an entity's replacement text as content once: the tree builder
// gets its nodes into a container whose children become the entity's; any
// other handler table gets no events (only the well-formedness check).
void Parser::parseEntityForTree(xmlEntityPtr ent) {
    xmlParserInputPtr in = entityInput(ent, ctxt->input->cur);
    if (in == nullptr) {
        // Marked finished although nothing was read, so that further references do not try to open
        // it again.
        entityState[ent] = 2;
        return;
    }
    bool tree = isTreeBuilder(ctxt) && ctxt->myDoc != nullptr;
    xmlNodePtr container = nullptr;
    xmlNodePtr savedNode = ctxt->node;
    int savedNodeNr = ctxt->nodeNr;
    int savedDisable = ctxt->disableSAX;
    if (tree) {
        container = xmlNewDocNode(ctxt->myDoc, nullptr, BAD_CAST "pseudoroot", nullptr);
        if (container == nullptr) {
            freeInput(in);
            throw std::bad_alloc();
        }
        if (ctxt->nodeNr >= ctxt->nodeMax) {
            // The node stack starts at 16 entries and then doubles, for example from 16 to 32.
            int nmax = ctxt->nodeMax < 8 ? 16 : ctxt->nodeMax * 2;
            auto *tab = static_cast<xmlNodePtr *>(
                xmlRealloc(ctxt->nodeTab, static_cast<size_t>(nmax) * sizeof(xmlNodePtr)));
            if (tab == nullptr) {
                xmlFreeNode(container);
                freeInput(in);
                throw std::bad_alloc();
            }
            ctxt->nodeTab = tab;
            ctxt->nodeMax = nmax;
        }
        // With the container as the current node, the tree builder hangs the entity's nodes under
        // it and not into the document.
        ctxt->nodeTab[ctxt->nodeNr++] = container;
        ctxt->node = container;
    } else if (ctxt->disableSAX == 0) {
        // Changed only from 0, so an existing stop is not overwritten. In a nested call the saved
        // value is itself 3, and restoring it keeps events off for the outer entity.
        ctxt->disableSAX = 3;
    }
    try {
        pushEntity(in, ent);
        if (validating && tree) hooks().validateEntityContent(ctxt, true);
    } catch (...) {
        if (tree) {
            ctxt->nodeNr = savedNodeNr;
            ctxt->node = savedNode;
            xmlFreeNode(container);
        } else if (ctxt->disableSAX == 3) {
            ctxt->disableSAX = savedDisable;
        }
        throw;
    }
    // Taken after the push: with the document alone on the stack it is 2. Nested entities raise
    // inputNr to 3 and back, and the loop below ends when this entity is popped and inputNr falls
    // to 1.
    int myDepth = ctxt->inputNr;
    auto restore = [&]() {
        if (validating && tree) hooks().validateEntityContent(ctxt, false);
        if (tree) {
            ctxt->nodeNr = savedNodeNr;
            ctxt->node = savedNode;
            xmlNodePtr c = container->children;
            // Nodes are handed over only if the entity has none yet; otherwise they are freed with
            // the container.
            if (ent->children == nullptr && c != nullptr) {
                ent->children = c;
                ent->last = container->last;
                for (xmlNodePtr n = c; n != nullptr; n = n->next)
                    n->parent = reinterpret_cast<xmlNodePtr>(ent);
                ent->owner = 1;
                // Detached before the container is freed, because freeing it would take the
                // children along.
                container->children = container->last = nullptr;
            }
            xmlFreeNode(container);
        } else if (ctxt->disableSAX == 3) {
            ctxt->disableSAX = savedDisable;
        }
    };
    try {
        if (ctxt->depth > maxEntityDepth)
            fatal(ctxt->input->cur, XML_ERR_DEPTH_LIMIT, "%s",
                  "Maximum entity nesting depth exceeded");
        while (ctxt->inputNr >= myDepth) {
            Mark before = mark();
            try {
                parseContentStep();
            } catch (RecoverSkip &r) {
                // Recovery resumes inside the entity, going by the mark taken before the failed
                // construct.
                resync(r.at, before);
            }
            checkStop();
        }
    } catch (...) {
        // Removes this entity's input and those nested above it, one depth level each, before the
        // tree state is restored and the exception passed on.
        while (ctxt->inputNr >= myDepth) {
            popInput();
            --ctxt->depth;
        }
        restore();
        throw;
    }
    restore();
}

}  // namespace tessel::parser
