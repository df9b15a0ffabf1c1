// Start tags: attributes and their normalisation, DTD defaults, namespace
// processing, and the start/end element events of both event interfaces.
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/hashing.h"
#include "io/internal.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

// Collapses runs of spaces and trims, for attribute types other than CDATA.
void collapse(XString &s, size_t from) {
    // Compacts in place: w never passes r, so a byte is read before its slot is overwritten. Text
    // before from belongs to earlier values and stays as it is. For "  a  b " the leading spaces
    // are skipped, then a, one space, b and one space are written, and the trim below leaves "a
    // b".
    size_t w = from;
    bool space = true;  // drop leading spaces
    for (size_t r = from; r < s.size(); ++r) {
        xmlChar c = s[r];
        if (c == ' ') {
            if (space) continue;
            space = true;
            s[w++] = ' ';
        } else {
            space = false;
            s[w++] = c;
        }
    }
    // Runs are already down to one space, so a single step back is enough. The test against from
    // covers a value of nothing but spaces, which wrote nothing and ends up empty.
    if (w > from && s[w - 1] == ' ') --w;
    s.resize(w);
}

// Tells whether collapse would change the value, so that parseAttValue can keep pointing into the
// input when it would not. The empty case has to go first because e[-1] is read next.
bool needsCollapse(const xmlChar *s, const xmlChar *e) {
    if (s == e) return false;
    if (*s == ' ' || e[-1] == ' ') return true;
    for (const xmlChar *p = s + 1; p < e; ++p)
        if (*p == ' ' && p[-1] == ' ') return true;
    return false;
}

}  // namespace

// Interned names are compared by pointer throughout the namespace code (prefix == nXml, val ==
// nXmlNs), so these must be set before a tag is parsed, and what they are compared with must come
// from the same interning.
void Parser::internNames() {
    static const char *const kPredefined[5] = {"lt", "gt", "amp", "apos", "quot"};
    for (int i = 0; i < 5; ++i) predefined[i] = xmlGetPredefinedEntity(BAD_CAST kPredefined[i]);
    nXmlns = intern(BAD_CAST "xmlns", 5);
    nXml = intern(BAD_CAST "xml", 3);
    nXmlNs =
        intern(XML_XML_NAMESPACE, std::strlen(reinterpret_cast<const char *>(XML_XML_NAMESPACE)));
    nXmlnsNs = intern(XML_XMLNS_NAMESPACE,
                      std::strlen(reinterpret_cast<const char *>(XML_XMLNS_NAMESPACE)));
    nEmpty = intern(BAD_CAST "", 0);
}

// Expands the replacement text of ent into out as attribute-value text:
// white space becomes a space, references are expanded (explicit stack),
// '<' is refused.
bool Parser::expandInAttr(xmlEntityPtr ent, XString &out, const xmlChar *at, int depth) {
    // One entity being read: p is where reading resumes once an entity nested in it is finished,
    // and ent is kept so that its state can be reset.
    struct Frame {
        const xmlChar *p;
        const xmlChar *end;
        xmlEntityPtr ent;
    };
    Vector<Frame> stack;
    if (ent->content == nullptr) return true;
    // The length is charged each time an entity is opened, here and for nested ones below, so an
    // entity referenced ten times counts ten times.
    account(static_cast<unsigned long long>(ent->length), at);
    stack.push_back({ent->content, ent->content + ent->length, ent});
    // State 1 means the entity is open on this stack, 2 that it has been closed. Meeting an entity
    // in state 1 is a loop: with a holding "&b;" and b holding "&a;", both are open when the
    // second reference to a is found.
    entityState[ent] = 1;
    // For the way out through an exception: entities left in state 1 would make a later, harmless
    // reference to them look like a loop.
    auto unwind = [&]() {
        for (auto &f : stack) entityState[f.ent] = 2;
    };
    try {
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (f.p >= f.end) {
                // The state is set before the pop, since f refers to the frame being removed.
                entityState[f.ent] = 2;
                stack.pop_back();
                continue;
            }
            xmlChar c = *f.p;
            // Only a literal '<' in the replacement text gets here; one written as a character
            // reference or as &lt; is appended further down without this test. The loop counts on
            // fatal not returning, because the plain run at the bottom stops at '<' without moving
            // on.
            if (c == '<') {
                fatal(at, XML_ERR_LT_IN_ATTRIBUTE,
                      "'<' in entity '%s' is not allowed in attributes values",
                      reinterpret_cast<const char *>(f.ent->name));
            }
            if (c == '\t' || c == '\n' || c == '\r') {
                out.push_back(' ');
                ++f.p;
                continue;
            }
            if (c == '&') {
                const xmlChar *q = f.p + 1;
                if (*q == '#') {
                    ++q;
                    bool hex = false;
                    if (*q == 'x') {
                        hex = true;
                        ++q;
                    }
                    // The value is built digit by digit: for "&#x41;" v goes 4, then 4 * 16 + 1 =
                    // 65, which is 'A'.
                    long v = 0;
                    bool any = false;
                    while (q < f.end && *q != ';') {
                        int d;
                        if (*q >= '0' && *q <= '9')
                            d = *q - '0';
                        else if (hex && *q >= 'a' && *q <= 'f')
                            d = *q - 'a' + 10;
                        else if (hex && *q >= 'A' && *q <= 'F')
                            d = *q - 'A' + 10;
                        else
                            break;
                        any = true;
                        v = v * (hex ? 16 : 10) + d;
                        // Anything past the last code point sticks at 0x110000, so a long row of
                        // digits cannot overflow v and isXmlChar still sees a value out of range.
                        if (v > 0x10FFFF) v = 0x110000;
                        ++q;
                    }
                    // any catches "&#;" with no digits, and a wrong digit has ended the loop on
                    // something other than ';'.
                    if (!any || q >= f.end || *q != ';' || !isXmlChar(static_cast<int>(v), xml11))
                        fatal(at, XML_ERR_INVALID_CHAR, "%s",
                              "invalid character reference in entity replacement text");
                    xmlChar buf[4];
                    int n = encodeUtf8(static_cast<int>(v), buf);
                    // The decoded character goes straight to out and is not scanned again, so a
                    // referenced tab stays a tab and a referenced '&' does not start a reference.
                    out.append(buf, static_cast<size_t>(n));
                    f.p = q + 1;
                    continue;
                }
                // This ns is the start of the entity name and hides the namespace table of the
                // same name.
                const xmlChar *ns = q;
                while (q < f.end && *q != ';') ++q;
                if (q >= f.end) fatal(at, XML_ERR_SYNTAX, "%s", "EntityRef: expecting ';'");
                const xmlChar *name = intern(ns, static_cast<size_t>(q - ns));
                // The resume position is stored before the nested entity is pushed: push_back may
                // move the frames, after which f must not be used.
                f.p = q + 1;
                xmlEntityPtr sub = getEntity(name, at, true);
                if (sub == nullptr) continue;
                if (sub->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    out.append(sub->content, static_cast<size_t>(sub->length));
                    continue;
                }
                auto st = entityState.find(sub);
                // The loop test comes before the depth test, so a loop is reported as a loop and
                // not as excessive nesting.
                if (st != entityState.end() && st->second == 1)
                    fatal(at, XML_ERR_ENTITY_LOOP, "%s", "Detected an entity reference loop");
                // depth is the nesting the caller already has. With depth 0 and a limit of N, N
                // entities can be open at once and the next one is refused.
                if (static_cast<int>(stack.size()) + depth >= maxEntityDepth)
                    fatal(at, XML_ERR_DEPTH_LIMIT, "%s", "Maximum entity nesting depth exceeded");
                if (sub->content == nullptr) continue;
                account(static_cast<unsigned long long>(sub->length), at);
                entityState[sub] = 1;
                stack.push_back({sub->content, sub->content + sub->length, sub});
                continue;
            }
            // Copies everything up to the next byte that needs a decision in one go. The size
            // limit is tested after such a run, against the whole of out, including what it held
            // on entry.
            const xmlChar *q = f.p;
            while (q < f.end && *q != '<' && *q != '&' && *q != '\t' && *q != '\n' && *q != '\r')
                ++q;
            out.append(f.p, q);
            f.p = q;
            if (out.size() > maxText) fatal(at, XML_ERR_SYNTAX, "%s", "AttValue length too long");
        }
    } catch (...) {
        unwind();
        throw;
    }
    return true;
}

// AttValue ::= '"' ([^<&"] | Reference)* '"' | "'" ([^<&'] | Reference)* "'"
// Appends the normalised value to out; p moves past the closing quote.
size_t Parser::parseAttValueInto(const xmlChar *&pp, XString &out, int normType, bool keepRefs) {
    // Works on a copy of the position; pp is moved only once the value is complete, so an
    // exception leaves the caller's pointer at the opening quote.
    const xmlChar *p = pp;
    xmlChar quote = *p++;
    // out may already hold the values of earlier attributes. This one starts at off, and the
    // length limit, the collapsing and the returned length all count from there.
    size_t off = out.size();
    const xmlChar *start = p;
    for (;;) {
        const xmlChar *q = p;
        while (!(kByteClass[*q] & kAttr)) ++q;
        out.append(p, q);
        p = q;
        xmlChar c = *p;
        if (c == quote) {
            ++p;
            break;
        }
        // The table stops at both kinds of quote, but only the one that opened the value ends it:
        // in 'say "hi"' the double quotes are ordinary text.
        if (c == '"' || c == '\'') {
            out.push_back(c);
            ++p;
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r') {
            out.push_back(' ');
            ++p;
            continue;
        }
        if (c == '<')
            fatal(p, XML_ERR_LT_IN_ATTRIBUTE, "%s",
                  "Unescaped '<' not allowed in attributes values");
        if (c == '&') {
            int refLen = 0;
            if (xmlEntityPtr pre = predefinedAt(p, &refLen)) {
                // With keepRefs the value still contains references for someone else to expand, so
                // a bare '&' would be read as the start of one. "a&amp;b" therefore becomes
                // "a&#38;b" with keepRefs and "a&b" without; the same is done for a numeric
                // reference to '&' below.
                if (keepRefs && pre->content[0] == '&')
                    out.append(BAD_CAST "&#38;", 5);
                else
                    out.append(pre->content, static_cast<size_t>(pre->length));
                p += refLen;
                continue;
            }
            need(p + 1, "attribute value");
            if (p[1] == '#') {
                int v = 0;
                p = parseCharRef(p, &v);
                if (keepRefs && v == '&') {
                    out.append(BAD_CAST "&#38;", 5);
                } else {
                    xmlChar buf[4];
                    int n = encodeUtf8(v, buf);
                    out.append(buf, static_cast<size_t>(n));
                }
                continue;
            }
            // The start of the reference serves both as the position for errors and for copying
            // the reference unchanged when it is kept.
            const xmlChar *rs = p;
            const xmlChar *name = nullptr;
            p = parseName(p + 1, &name);
            if (name == nullptr)
                fatal(p, XML_ERR_NAME_REQUIRED, "%s", "xmlParseEntityRef: no name");
            need(p, "attribute value");
            if (*p != ';') fatal(p, XML_ERR_SYNTAX, "%s", "EntityRef: expecting ';'");
            ++p;
            xmlEntityPtr ent = getEntity(name, rs, true);
            if (ent == nullptr) {
                // A reference without an entity is kept as written when references are kept, and
                // otherwise contributes nothing to the value.
                if (keepRefs) out.append(rs, p);
                continue;
            }
            if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                if (keepRefs && ent->content[0] == '&')
                    out.append(BAD_CAST "&#38;", 5);
                else
                    out.append(ent->content, static_cast<size_t>(ent->length));
                continue;
            }
            if (keepRefs) {
                // A kept reference is copied without expansion, so the entity is expanded once
                // into a throwaway string to have '<', loops and bad references reported. It is
                // noted as checked only after that succeeded, and later references to it skip the
                // work.
                if (attrChecked.find(ent) == attrChecked.end()) {
                    XString scratch;
                    expandInAttr(ent, scratch, rs, 0);
                    attrChecked[ent] = 1;
                }
                out.append(rs, p);
            } else {
                expandInAttr(ent, out, rs, 0);
            }
            continue;
        }
        // A NUL at the end of the buffer is not necessarily the end of the document. If atEof says
        // there is more, the scan resumes at the same p; otherwise the error is placed on the
        // opening quote, start - 1.
        if (c == 0 && p >= ctxt->input->end) {
            if (atEof(p)) fatal(start - 1, XML_ERR_SYNTAX, "%s", "AttValue: ' expected");
            continue;
        }
        // Should not happen: the byte classes cover every stop.
        out.push_back(c);
        ++p;
        if (out.size() - off > maxText)
            fatal(start, XML_ERR_SYNTAX, "%s", "AttValue length too long");
    }
    if (out.size() - off > maxText) fatal(start, XML_ERR_SYNTAX, "%s", "AttValue length too long");
    // Collapsing comes after the length test, so the limit applies to the value before spaces are
    // removed. Undeclared attributes come in with type 0, which is not above CDATA, and keep their
    // spaces.
    if (normType > XML_ATTRIBUTE_CDATA) collapse(out, off);
    pp = p;
    return out.size() - off;
}

// Tries first to leave the value where it is in the input, which works if it has no references, no
// control characters and nothing to collapse. Otherwise it starts again from the opening quote and
// builds the value in attrText. For a tokenized type, "x1" stays in the input while " x1 " is
// copied and trimmed.
const xmlChar *Parser::parseAttValue(const xmlChar *p, RawAttr &a, int normType, bool keepRefs) {
    xmlChar quote = *p;
    const xmlChar *s = p + 1;
    const xmlChar *q = scanPlainValue(s, quote);
    if (*q == quote && (normType <= XML_ATTRIBUTE_CDATA || !needsCollapse(s, q))) {
        a.value = s;
        a.len = static_cast<int>(q - s);
        a.inScratch = false;
        if (static_cast<size_t>(a.len) > maxText)
            fatal(s, XML_ERR_SYNTAX, "%s", "AttValue length too long");
        return q + 1;
    }
    // An offset and not a pointer is kept, because attrText may move as later attributes are
    // appended. attrValue has to be used to get at the text of either kind.
    a.valueOff = attrText.size();
    size_t n = parseAttValueInto(p, attrText, normType, keepRefs);
    a.len = static_cast<int>(n);
    a.inScratch = true;
    return p;
}

// One count per thread, so parsing on one thread does not show up in what searchSteps returns on
// another.
thread_local unsigned long long searchStepCount = 0;

unsigned long long searchSteps() {
    return searchStepCount;
}

// Finds the innermost binding of prefix, where null stands for the default namespace. Short tables
// are searched from the end and long ones through nsTop, which must therefore hold the index of
// the latest binding of each prefix. The result can be an empty string where a binding was undone;
// elementNs and qualifyAttributes turn that into null.
const xmlChar *Parser::lookupNs(const xmlChar *prefix) {
    if (ns.size() <= kShortList) {
        countSteps(ns.size());
        // i runs one ahead of the index, since an unsigned index could not go below 0 to end the
        // loop.
        for (size_t i = ns.size(); i > 0; --i)
            if (ns[i - 1].prefix == prefix) return ns[i - 1].uri;
    } else {
        countSteps();
        auto it = nsTop.find(prefix);
        if (it != nsTop.end()) return ns[static_cast<size_t>(it->second)].uri;
    }
    // The xml prefix is bound without a declaration. checkNsDecl refuses to put it in the table,
    // so it is answered here.
    if (prefix == nXml) return nXmlNs;
    return nullptr;
}

// Adds a binding and remembers the one it hides. If p is bound at index 2 and again at index 5,
// entry 5 gets shadowed = 2 and nsTop[p] becomes 5; popNs later puts 2 back.
void Parser::pushNs(const xmlChar *prefix, const xmlChar *uri) {
    // Room is requested in both tables before either gets a new entry, so a failure here leaves
    // their contents in agreement.
    reserveOne(ns);
    reserveOne(nsTop);
    auto it = nsTop.find(prefix);
    int before = it == nsTop.end() ? -1 : it->second;
    ns.push_back({prefix, uri, before});
    nsTop[prefix] = static_cast<int>(ns.size() - 1);
}

// Rebuilds nsTop and the shadowed links from the order of ns alone. Going upwards matters: when
// entry i is reached, nsTop holds the nearest earlier binding of its prefix, which is exactly what
// i shadows.
void Parser::reindexNs() {
    nsTop.clear();
    for (size_t i = 0; i < ns.size(); ++i) {
        auto it = nsTop.find(ns[i].prefix);
        ns[i].shadowed = it == nsTop.end() ? -1 : it->second;
        nsTop[ns[i].prefix] = static_cast<int>(i);
    }
}

// Undoes the last count calls of pushNs, newest first; in any other order the shadowed indexes
// would restore the wrong binding. A count larger than the table stops when it is empty.
void Parser::popNs(size_t count) {
    for (; count > 0 && !ns.empty(); --count) {
        const NsBinding &b = ns.back();
        if (b.shadowed >= 0)
            nsTop[b.prefix] = b.shadowed;
        else
            nsTop.erase(b.prefix);
        ns.pop_back();
    }
}

// Whether the current tag itself has bound prefix, its bindings being those from nsStart on. Outer
// bindings do not count, because a tag may redeclare a prefix.
bool Parser::boundHere(const xmlChar *prefix, size_t nsStart) const {
    if (ns.size() - nsStart <= kShortList) {
        countSteps(ns.size() - nsStart);
        for (size_t i = nsStart; i < ns.size(); ++i)
            if (ns[i].prefix == prefix) return true;
        return false;
    }
    // nsTop holds the highest index for the prefix, so if that one lies before nsStart, none of
    // this tag's bindings can have it.
    auto it = nsTop.find(prefix);
    return it != nsTop.end() && static_cast<size_t>(it->second) >= nsStart;
}

// Returns the first byte that is the quote, '<', '&' or below 0x20. No end test is made in the
// byte loop, which relies on a NUL behind the input to stop it.
const xmlChar *Parser::scanPlainValue(const xmlChar *q, xmlChar quote) const {
#if defined(__SSE2__)
    // Sixteen bytes per test to the first byte that ends the plain run.
    const xmlChar *end = ctxt->input->end;
    const __m128i qq = _mm_set1_epi8(static_cast<char>(quote)), lt = _mm_set1_epi8('<'),
                  amp = _mm_set1_epi8('&'), k20 = _mm_set1_epi8(0x20);
    // Blocks are loaded only while 16 bytes remain before the end; the byte loop after this
    // finishes the tail.
    while (end - q >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        // Control bytes (tab, line ends, NUL) stop the run, and so would bytes
        // from 0x80 up under a signed compare: take those back out.
        __m128i ctl =
            _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, k20));
        unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, qq), ctl),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)))));
        // Bit n of the mask belongs to byte n, so the lowest set bit is the earliest stop. A mask
        // of 0x28 has bits 3 and 5 set and gives q + 3.
        if (stop != 0) return q + __builtin_ctz(stop);
        q += 16;
    }
#endif
    while (*q != quote && *q >= 0x20 && *q != '<' && *q != '&') ++q;
    // The caller must look at the byte found: only if it is the quote did the value end without
    // anything to process.
    return q;
}

bool Parser::scanQName(const xmlChar *&p, const xmlChar **prefix, const xmlChar **local,
                       const xmlChar **qname) {
    const xmlChar *s = p;
    // Every refusal comes before the first write, so on false neither p nor the three results have
    // changed and the caller can start again with parseQName.
    if (!(kByteClass[*s] & kNameStart) || *s == ':') return false;
    const xmlChar *q = s + 1, *colon = nullptr;
    while (kByteClass[*q] & kName) {
        if (*q == ':') {
            if (colon != nullptr) return false;
            colon = q;
        }
        ++q;
    }
    // A byte from 0x80 up may continue the name in UTF-8, and a NUL may just be the end of the
    // input read so far. Both are left to the slower parser.
    if (*q >= 0x80 || *q == 0 || static_cast<size_t>(q - s) > maxName) return false;
    // Refuses an empty local part, as in "a:", and one that does not begin like a name, as in
    // "a:1b".
    if (colon != nullptr && (colon + 1 == q || !(kByteClass[colon[1]] & kNameStart))) return false;
    *qname = internName(s, static_cast<size_t>(q - s));
    // For "xs:int" the colon is at offset 2 of 6, which gives the prefix "xs" and a local part of
    // 6 - 2 - 1 = 3 bytes, "int".
    if (colon != nullptr) {
        *prefix = internName(s, static_cast<size_t>(colon - s));
        *local = internName(colon + 1, static_cast<size_t>(q - colon - 1));
    } else {
        *prefix = nullptr;
        *local = *qname;
    }
    p = q;
    return true;
}

// Pushes the element's frame and its name on the context's public stack; emitEnd undoes both.
// nsCount is the number of bindings the tag has already pushed on ns, and emitEnd pops that many.
[[gnu::always_inline]] inline void Parser::openElement(const xmlChar *prefix, const xmlChar *local,
                                                       const xmlChar *qname, int qlen,
                                                       const xmlChar *uri, int nsCount, int space) {
    // Decided once, at the outermost element of the document itself, and then used by emitStart
    // and emitEnd for the elements that follow. Elements read from an entity have inputNr above 1
    // and leave it alone.
    if (elems.empty() && ctxt->inputNr == 1)
        validating = ctxt->validate && hooks().validateStart != nullptr && isTreeBuilder(ctxt) &&
                     ctxt->myDoc != nullptr;
    // The parent is updated before the new frame is added, since emplace_back may move the frames
    // and invalidate the reference.
    if (!elems.empty()) {
        ElemFrame &pf = elems.back();
        pf.anyChild = true;
        pf.lastIsText = false;
    }
    // Built in place: a frame assembled on the stack and copied in was read
    // back wider than it was written, a stalled store on every element.
    ElemFrame &f = elems.emplace_back();
    f.qname = qname;
    f.prefix = prefix;
    f.local = local;
    f.uri = uri;
    f.nsCount = nsCount;
    f.line = evLine;
    f.qlen = qlen;
    f.space = space;
    // Keep the public name stack in step.
    if (ctxt->nameNr >= ctxt->nameMax) {
        // Grows to 16 entries first and then doubles: 16, 32, 64.
        int nmax = ctxt->nameMax < 8 ? 16 : ctxt->nameMax * 2;
        auto *tab = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nameTab, static_cast<size_t>(nmax) * sizeof(const xmlChar *)));
        // When xmlRealloc fails the old table is still valid and still owned by the context, which
        // is why nameTab is assigned only after this test.
        if (tab == nullptr) throw std::bad_alloc();
        ctxt->nameTab = tab;
        ctxt->nameMax = nmax;
    }
    ctxt->nameTab[ctxt->nameNr++] = qname;
    ctxt->name = qname;
    if (stage != Stage::Content && ctxt->inputNr == 1) stage = Stage::Content;
}

// Marks what the attribute asks of the namespace steps (namespace mode).
inline void Parser::noteAttribute(StartTag &t, RawAttr &a) const {
    // The flags set here decide which steps parseStartTag runs: nsDecls for bindDeclarations,
    // prefixed for qualifyAttributes, and xmlPrefixed for the xml:space search in spaceInScope. A
    // declaration such as xmlns:p does not count as prefixed.
    if (a.prefix == nullptr) {
        if (a.local == nXmlns) a.isNsDecl = t.nsDecls = true;
    } else if (a.prefix == nXmlns) {
        a.isNsDecl = t.nsDecls = true;
    } else {
        t.prefixed = true;
        if (a.prefix == nXml) t.xmlPrefixed = true;
    }
}

// Reads the attributes of the common start tag without a diagnostic: ASCII
// names, values without references or white space to normalise, fewer than
// kShortList attributes, none declared with a tokenized type. Anything else,
// and every error, is left to scanAttributes (false: nothing consumed).
[[gnu::always_inline]] inline bool Parser::scanAttributesFast(StartTag &t, const xmlChar *p) {
    attrs.clear();
    const bool declared = !attrDecls.empty();
    uint64_t seen = 0;
    // Line ends can only be among the blanks: noted there, so that a tag
    // without one is consumed without counting.
    bool lineEnd = false;
    auto blanks = [&lineEnd](const xmlChar *q) {
        while (isBlank(*q)) {
            lineEnd |= *q == '\n';
            ++q;
        }
        return q;
    };
    for (;;) {
        const xmlChar *q = blanks(p);
        if (*q == '>') {
            p = q + 1;
            break;
        }
        if (*q == '/') {
            if (q[1] != '>') return false;
            p = q + 2;
            t.empty = true;
            break;
        }
        // A name without a blank before it is an error for scanAttributes to report. Stopping at
        // kShortList attributes keeps the duplicate search below short and means namesSeen is not
        // needed for tags read here.
        if (q == p || attrs.size() == kShortList) return false;
        const xmlChar *apfx, *alocal, *aq;
        if (!scanQName(q, &apfx, &alocal, &aq)) return false;
        if (declared) {
            // A tokenized type may require collapsing, which is not done here, so the whole tag is
            // handed over even if this value would turn out to need none.
            auto it = attrDecls.find({t.qname, aq});
            if (it != attrDecls.end() && it->second.type > XML_ATTRIBUTE_CDATA) return false;
        }
        q = blanks(q);
        if (*q != '=') return false;
        q = blanks(q + 1);
        const xmlChar quote = *q;
        if (quote != '"' && quote != '\'') return false;
        const xmlChar *v = ++q;
        q = scanPlainValue(q, quote);
        if (*q != quote || static_cast<size_t>(q - v) > maxText) return false;
        // A set of up to 64 slots, one bit each, taken from the interned pointer. A clear bit
        // proves the name is new. A set bit may only mean that two names share a slot, so the
        // pointers are then compared.
        uint64_t bit = 1ull << core::pointerSlot(aq, 6);
        if (seen & bit)
            for (const RawAttr &o : attrs)
                if (o.qname == aq) return false;
        seen |= bit;
        attrs.push_back(
            {aq, apfx, alocal, nullptr, v, 0, static_cast<int>(q - v), false, false, false});
        noteAttribute(t, attrs.back());
        p = q + 1;
    }
    t.end = p;
    t.lineEnd = lineEnd;
    // Tells emitStart that every value read from the tag lies in the input as it was written.
    t.plainValues = true;
    return true;
}

// (S Attribute)* S? ('>' | '/>') with every diagnostic; values normalised
// into attrText where they must be.
void Parser::scanAttributes(StartTag &t, const xmlChar *p, bool nsMode) {
    const xmlChar *s = t.at;
    attrs.clear();
    // Offsets into attrText hold for one tag only: the text starts afresh here.
    attrText.clear();
    uint64_t seenNames = 0;
    const xmlChar *end = ctxt->input->end;
    for (;;) {
        const xmlChar *q = p;
        while (isBlank(*q)) ++q;
        bool saw = q != p;
        if (*q == 0 && q >= end) {
            atEof(q);
            fatal(s, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s line %d",
                  reinterpret_cast<const char *>(t.qname), lineAt(s, nullptr));
        }
        if (*q == '>') {
            p = q + 1;
            break;
        }
        if (*q == '/') {
            need(q + 1, "start tag");
            if (q[1] != '>')
                fatal(q, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s line %d",
                      reinterpret_cast<const char *>(t.qname), lineAt(s, nullptr));
            p = q + 2;
            t.empty = true;
            break;
        }
        // In recovery this returns and the attribute is read anyway, so a="1"b="2" still yields
        // both.
        if (!saw) fatalRecoverable(q, XML_ERR_SPACE_REQUIRED, "%s", "attributes construct error");
        RawAttr a{};
        if (nsMode)
            q = parseQName(q, &a.prefix, &a.local, &a.qname);
        else
            q = parseName(q, &a.qname), a.local = a.qname;
        if (a.qname == nullptr) fatal(q, XML_ERR_NAME_REQUIRED, "%s", "attributes construct error");
        q = skipBlanks(q);
        need(q, "attribute");
        if (*q != '=')
            fatal(q, XML_ERR_ATTRIBUTE_WITHOUT_VALUE, "Attribute %s has no value: '=' expected",
                  reinterpret_cast<const char *>(a.qname));
        q = skipBlanks(q + 1);
        need(q, "attribute value");
        if (*q != '"' && *q != '\'')
            fatal(q, XML_ERR_ATTRIBUTE_NOT_STARTED, "%s", "AttValue: \" or ' expected");
        // 0 stands for an attribute without a declaration, which is then treated like CDATA.
        int type = 0;
        bool externalDecl = false;
        if (!attrDecls.empty()) {
            auto it = attrDecls.find({t.qname, a.qname});
            if (it != attrDecls.end()) {
                type = it->second.type;
                externalDecl = it->second.external;
            }
        }
        // Must be known before the value is read, because keepRefs depends on it. The value of a
        // namespace declaration is expanded in full, since bindDeclarations interns it and it is
        // compared as a URI.
        a.isNsDecl = nsMode && ((a.prefix == nullptr && a.local == nXmlns) || a.prefix == nXmlns);
        const xmlChar *valueStart = q;
        bool keepRefs = !ctxt->replaceEntities && !a.isNsDecl;
        q = parseAttValue(q, a, type, keepRefs);
        if (externalDecl && type > XML_ATTRIBUTE_CDATA && standaloneChecks()) {
            // Whether the tokenized normalisation changed anything shows
            // against the value read as plain character data.
            const xmlChar *r = valueStart;
            // The value is read a second time, from a copy of the starting position, into its own
            // buffer, so neither q nor attrText is disturbed. For ' a ' declared as a tokenized
            // type, a.len is 1 and n is 3, which is reported.
            lit2.clear();
            size_t n = parseAttValueInto(r, lit2, XML_ATTRIBUTE_CDATA, keepRefs);
            // The lengths are compared first, so memcmp reads n bytes only where both values have
            // that many.
            if (n != static_cast<size_t>(a.len) || std::memcmp(lit2.data(), attrValue(a), n) != 0)
                validityError(valueStart, XML_DTD_NOT_STANDALONE,
                              "standalone: %s on %s value had to be normalized based on external "
                              "subset declaration",
                              reinterpret_cast<const char *>(a.qname),
                              reinterpret_cast<const char *>(t.qname));
        }
        // Names are interned: a bit per pointer tells most tags that no
        // earlier attribute can have the same name.
        bool dup = false;
        uint64_t bit = 1ull << core::pointerSlot(a.qname, 6);
        if (attrs.size() >= kShortList) {
            // Past a few dozen names the bits are all set: a set instead.
            if (attrs.size() == kShortList) {
                // Filled from the attributes read so far when the list reaches kShortList; later
                // names are added one by one. A duplicate is not pushed, so the size can stay here
                // and the fill run again with the same names. addDefaultAttributes uses the set
                // afterwards.
                namesSeen.clear();
                for (const RawAttr &o : attrs) namesSeen.emplace(o.qname, true);
            }
            countSteps();
            dup = !namesSeen.emplace(a.qname, true).second;
        } else if (seenNames & bit) {
            countSteps(attrs.size());
            for (const RawAttr &o : attrs)
                if (o.qname == a.qname) dup = true;
        }
        seenNames |= bit;
        // Recovering keeps the first occurrence.
        if (dup) {
            fatalRecoverable(s, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined",
                             reinterpret_cast<const char *>(a.qname));
        } else {
            attrs.push_back(a);
            if (nsMode) noteAttribute(t, attrs.back());
        }
        p = q;
    }
    t.end = p;
    // Line ends are not tracked in this scan, so one is assumed and parseStartTag takes the commit
    // path.
    t.lineEnd = true;
}

// Appends the defaults the DTD declares for the element and the tag left out.
void Parser::addDefaultAttributes(StartTag &t, bool nsMode) {
    auto it = attrDefaults.find(t.qname);
    if (it == attrDefaults.end()) return;
    // Fixed before the loop appends anything: a default is compared only with the attributes
    // written in the tag.
    const size_t nbSpecified = attrs.size();
    for (const AttrDecl &d : it->second) {
        if (d.value == nullptr) continue;
        bool present = false;
        countSteps(nbSpecified > kShortList ? 1 : nbSpecified);
        // namesSeen is complete only for a tag with more than kShortList attributes. With exactly
        // that many, scanAttributes may not have filled it, so the list is searched instead.
        if (nbSpecified > kShortList)
            present = namesSeen.find(d.name) != namesSeen.end();
        else
            for (size_t i = 0; i < nbSpecified; ++i)
                if (attrs[i].qname == d.name) present = true;
        if (present) continue;
        if (d.external && standaloneChecks())
            validityError(t.at, XML_DTD_NOT_STANDALONE,
                          "standalone: attribute %s on %s defaulted from external subset",
                          reinterpret_cast<const char *>(d.name),
                          reinterpret_cast<const char *>(t.qname));
        bool isNs = nsMode && ((d.prefix == nullptr && d.local == nXmlns) || d.prefix == nXmlns);
        // Defaulted namespace declarations are added whatever the load options say, because
        // prefixes in the tag may depend on them. Other defaults are added only if complete
        // attributes were asked for. The standalone check above has been made by then in either
        // case.
        if (!isNs && !(ctxt->loadsubset & kLoadCompleteAttrs)) continue;
        RawAttr a{};
        a.qname = d.name;
        a.prefix = nsMode ? d.prefix : nullptr;
        a.local = nsMode ? d.local : d.name;
        // Picks the form of the default that still has its references when entities are not being
        // replaced. The value points at the declaration's own string and is not copied.
        bool refs = !ctxt->replaceEntities && !isNs && d.valueRefs != nullptr;
        a.value = refs ? d.valueRefs : d.value;
        a.len = static_cast<int>(std::strlen(reinterpret_cast<const char *>(a.value)));
        a.defaulted = true;
        attrs.push_back(a);
        if (nsMode) noteAttribute(t, attrs.back());
    }
}

// Checks the namespace declarations among the attributes and pushes those
// that bind.
void Parser::bindDeclarations(const StartTag &t, size_t nsStart) {
    for (const RawAttr &a : attrs) {
        if (!a.isNsDecl) continue;
        const xmlChar *v = attrValue(a);
        // Interning the URI is what lets checkNsDecl and the search for duplicate attributes
        // compare namespaces by pointer.
        const xmlChar *val = intern(v, static_cast<size_t>(a.len));
        // For xmlns:p the prefix being bound is the local part, p; for plain xmlns it is null.
        const xmlChar *pfx = a.prefix == nullptr ? nullptr : a.local;
        if (!checkNsDecl(t, a, pfx, val)) continue;
        // With XML_PARSE_NSCLEAN a declaration that repeats the binding already in scope is left
        // out, so it is not passed to the start event either.
        if ((ctxt->options & XML_PARSE_NSCLEAN) && lookupNs(pfx) == val) continue;
        // The first binding of a prefix in a tag wins. Defaults from the DTD come after the
        // written attributes and so cannot override them.
        if (boundHere(pfx, nsStart)) continue;
        pushNs(pfx, val);
    }
}

// The element's namespace (null for none), once the tag's bindings are in.
[[gnu::always_inline]] inline const xmlChar *Parser::elementNs(const StartTag &t) {
    // This has to follow bindDeclarations, since a tag's own declarations apply to its own name.
    // An empty URI, as left by xmlns="", means no namespace, which is an error only for a name
    // with a prefix.
    const xmlChar *uri = lookupNs(t.prefix);
    if (uri != nullptr && *uri == 0) uri = nullptr;
    if (t.prefix != nullptr && uri == nullptr)
        nsError(t.at, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s on %s is not defined",
                reinterpret_cast<const char *>(t.prefix), reinterpret_cast<const char *>(t.local));
    return uri;
}

// The namespaces of the prefixed attributes, and the check that no two
// attributes share a namespace and local name. Unprefixed attributes are in
// no namespace: their uri stays null.
void Parser::qualifyAttributes(const StartTag &t) {
    const xmlChar *s = t.at;
    // Counts attributes that did get a namespace; fewer than two cannot clash. With a and b both
    // bound to the same URI, a:x and b:x do.
    size_t qualified = 0;
    for (RawAttr &a : attrs) {
        if (a.isNsDecl || a.prefix == nullptr) continue;
        a.uri = lookupNs(a.prefix);
        if (a.uri != nullptr && *a.uri == 0) a.uri = nullptr;
        if (a.uri == nullptr)
            nsError(s, XML_NS_ERR_UNDEFINED_NAMESPACE,
                    "Namespace prefix %s for %s on %s is not defined",
                    reinterpret_cast<const char *>(a.prefix),
                    reinterpret_cast<const char *>(a.local),
                    reinterpret_cast<const char *>(t.local));
        else
            ++qualified;
    }
    // Two prefixes bound to one namespace can still name the same attribute.
    if (qualified > 1) dropExpandedDuplicates(t);
}

// Whether the declaration of prefix pfx (null: the default namespace) as val
// may bind; reports why not.
bool Parser::checkNsDecl(const StartTag &t, const RawAttr &a, const xmlChar *pfx,
                         const xmlChar *val) {
    const xmlChar *s = t.at;
    if (pfx == nullptr) {
        if (val == nXmlNs) {
            nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                    "xml namespace URI cannot be the default namespace");
            return false;
        }
        if (val == nXmlnsNs) {
            nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                    "reuse of the xmlns namespace name is forbidden");
            return false;
        }
    } else {
        // The xml prefix is not bound even when the URI is right: lookupNs knows it already, so
        // this branch returns false in both cases and only the report differs.
        if (pfx == nXml) {
            if (val != nXmlNs)
                nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                        "xml namespace prefix mapped to wrong URI");
            else if (ctxt->validate && attrDecls.find({t.qname, a.qname}) == attrDecls.end())
                // The binding is implicit and not kept in the tree, so the
                // attribute's declaration is checked here.
                validityError(s, XML_DTD_UNKNOWN_ATTRIBUTE,
                              "No declaration for attribute %s of element %s",
                              reinterpret_cast<const char *>(a.qname),
                              reinterpret_cast<const char *>(t.qname));
            return false;
        }
        if (pfx == nXmlns) {
            nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                    "redefinition of the xmlns prefix is forbidden");
            return false;
        }
        if (val == nXmlNs) {
            nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s", "xml namespace URI mapped to wrong prefix");
            return false;
        }
        if (val == nXmlnsNs) {
            nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                    "reuse of the xmlns namespace name is forbidden");
            return false;
        }
        // Under XML 1.1 an empty URI takes back a prefix. It is bound like any other value, and
        // lookups that find it treat the prefix as undefined.
        if (*val == 0 && !xml11) {
            nsError(s, XML_NS_ERR_EMPTY, "xmlns:%s: Empty XML namespace is not allowed",
                    reinterpret_cast<const char *>(pfx));
            return false;
        }
    }
    // A URI that does not parse, or is relative in pedantic mode, gets a warning but still binds.
    if (*val != 0) {
        const char *colon = pfx ? ":" : "";
        const char *name = pfx ? reinterpret_cast<const char *>(pfx) : "";
        xmlURIPtr u = io::parseUriOrThrow(reinterpret_cast<const char *>(val));
        if (u == nullptr) {
            nsWarning(s, XML_WAR_NS_URI, "xmlns%s%s: '%s' is not a valid URI", colon, name,
                      reinterpret_cast<const char *>(val));
        } else {
            if (u->scheme == nullptr && ctxt->pedantic)
                nsWarning(s, XML_WAR_NS_URI_RELATIVE, "xmlns%s%s: URI %s is not absolute", colon,
                          name, reinterpret_cast<const char *>(val));
            xmlFreeURI(u);
        }
    }
    return true;
}

// Reports and drops the attributes whose namespace and local name repeat an
// earlier one's.
void Parser::dropExpandedDuplicates(const StartTag &t) {
    // The attribute is marked and not erased, so the loops going over attrs keep their positions.
    // The message uses local and uri, which is why they are cleared after it.
    auto drop = [&](RawAttr &a) {
        nsError(t.at, XML_NS_ERR_ATTRIBUTE_REDEFINED, "Namespaced Attribute %s in '%s' redefined",
                reinterpret_cast<const char *>(a.local), reinterpret_cast<const char *>(a.uri));
        a.isNsDecl = true;  // keeps it out of the event
        a.uri = nullptr;
        a.local = nullptr;
    };
    // A wide tag is checked through a set; the pairs loop is for short ones.
    if (attrs.size() > kShortList) {
        expandedSeen.clear();
        for (RawAttr &a : attrs) {
            if (a.isNsDecl || a.uri == nullptr) continue;
            countSteps();
            // Keyed by the two interned pointers. The first attribute with a pair enters the set
            // and any later one with the same pair is dropped.
            if (!expandedSeen.emplace(std::pair<const void *, const void *>{a.uri, a.local}, true)
                     .second)
                drop(a);
        }
        return;
    }
    for (size_t i = 0; i < attrs.size(); ++i) {
        // Skips attributes dropped in an earlier round as well, so a third repeat is reported once
        // and not once per pair.
        if (attrs[i].isNsDecl || attrs[i].uri == nullptr) continue;
        countSteps(attrs.size() - i);
        for (size_t j = i + 1; j < attrs.size(); ++j)
            if (!attrs[j].isNsDecl && attrs[j].uri == attrs[i].uri &&
                attrs[j].local == attrs[i].local)
                drop(attrs[j]);
    }
}

// The xml:space in scope inside the element: 0 default, 1 preserve, or the
// parent's (-1 for none).
[[gnu::always_inline]] inline int Parser::spaceInScope(const StartTag &t, bool nsMode) {
    // Starts from the value of the parent, so this must be called before the element's own frame
    // is pushed.
    int space = elems.empty() ? -1 : elems.back().space;
    if (nsMode && !t.xmlPrefixed) return space;
    for (const RawAttr &a : attrs) {
        // The local name may be null, for an attribute that dropExpandedDuplicates has taken out.
        bool isSpace = nsMode ? (a.prefix == nXml && a.local != nullptr &&
                                 xmlStrEqual(a.local, BAD_CAST "space"))
                              : xmlStrEqual(a.qname, BAD_CAST "xml:space");
        if (!isSpace) continue;
        const xmlChar *v = attrValue(a);
        // A value in the input has no NUL behind it, hence the comparison by length and bytes. A
        // value that is neither word gets a warning and leaves the inherited setting in place.
        if (a.len == 7 && std::memcmp(v, "default", 7) == 0)
            space = 0;
        else if (a.len == 8 && std::memcmp(v, "preserve", 8) == 0)
            space = 1;
        else
            warning(t.at, XML_WAR_SPACE_VALUE,
                    "Invalid value \"%.*s\" for xml:space : \"default\" or \"preserve\" expected",
                    a.len, reinterpret_cast<const char *>(v));
    }
    return space;
}

// The start event of the element just opened, and its validation.
[[gnu::always_inline]] inline void Parser::emitStart(const StartTag &t, const xmlChar *uri,
                                                     size_t nsStart, bool nsMode) {
    if (!events()) return;
    if (nsMode) {
        if (ctxt->sax->startElementNs) {
            int nbNs = static_cast<int>(ns.size() - nsStart);
            // Written in place: the table only grows, to the widest tag's size.
            size_t room = 2 * static_cast<size_t>(nbNs) + 5 * attrs.size();
            // Two slots for each binding and five for each attribute: one binding and two
            // attributes need 2 + 10 = 12, with the attributes starting at slot 2. Slots beyond
            // those in use may hold old pointers, so the counts passed to the handler mark where
            // the data ends.
            if (attOut.size() < room) attOut.resize(room);
            const xmlChar **o = attOut.data();
            for (size_t i = nsStart; i < ns.size(); ++i) {
                *o++ = ns[i].prefix;
                *o++ = ns[i].uri;
            }
            int nbAttrs = 0, nbDef = 0;
            for (const RawAttr &a : attrs) {
                // Namespace declarations are reported through the bindings, and dropped duplicates
                // carry the same mark. nbAttrs can therefore be smaller than attrs.size().
                if (a.isNsDecl) continue;
                const xmlChar *v = attrValue(a);
                o[0] = a.local;
                o[1] = a.prefix;
                o[2] = a.uri;
                o[3] = v;
                // The end pointer is part of the event because the value is generally not
                // terminated by a NUL.
                o[4] = v + a.len;
                o += 5;
                ++nbAttrs;
                if (a.defaulted) ++nbDef;
            }
            const xmlChar **base = attOut.data();
            inStartEvent = true;
            // Defaulted values come from the DTD and not from the scanned tag, so one of them is
            // enough to withdraw the promise.
            startValuesPlain = t.plainValues && nbDef == 0;
            ctxt->sax->startElementNs(ud(), t.local, t.prefix, uri, nbNs, nbNs ? base : nullptr,
                                      nbAttrs, nbDef, nbAttrs ? base + 2 * nbNs : nullptr);
            inStartEvent = false;
        }
    } else if (ctxt->sax->startElement) {
        attOut.clear();
        // Values need terminating NULs: copy them after the scratch text.
        Vector<size_t> offs;
        for (const RawAttr &a : attrs) {
            offs.push_back(attrText.size());
            const xmlChar *v = attrValue(a);
            // The value may itself lie in attrText, which can move while it grows, so it is copied
            // out before being appended.
            XString tmp(v, v + a.len);
            attrText.append(tmp);
            attrText.push_back(0);
        }
        // Pointers are taken only now that attrText has stopped growing; before that, only the
        // offsets were reliable.
        for (size_t i = 0; i < attrs.size(); ++i) {
            attOut.push_back(attrs[i].qname);
            attOut.push_back(attrText.data() + offs[i]);
        }
        attOut.push_back(nullptr);
        ctxt->sax->startElement(ud(), t.qname, attrs.empty() ? nullptr : attOut.data());
    }
    checkStop();
    // Validation follows the event because it works on ctxt->node, the node current after the
    // tree-building handler has run.
    if (validating) hooks().validateStart(ctxt, ctxt->node, t.qname);
}

// STag ::= '<' Name (S Attribute)* S? '>'   EmptyElemTag ::= '<' Name (S Attribute)* S? '/>'
const xmlChar *Parser::parseStartTag(const xmlChar *p) {
    StartTag t{};
    t.at = p;
    const bool nsMode = sax2();
    p = t.at + 1;
    bool scanned = false;
    if (nsMode && scanQName(p, &t.prefix, &t.local, &t.qname)) {
        // The position is passed by value, so if the fast scan gives up, p still stands behind the
        // element name and scanAttributes can begin there.
        scanned = fastPaths && scanAttributesFast(t, p);
    } else if (nsMode) {
        p = parseQName(p, &t.prefix, &t.local, &t.qname);
    } else {
        p = parseName(p, &t.qname), t.local = t.qname;
    }
    if (t.qname == nullptr)
        fatal(t.at, XML_ERR_NAME_REQUIRED, "%s", "StartTag: invalid element name");
    t.qlen = static_cast<int>(p - (t.at + 1));
    if (!scanned) {
        // The fast scan may have set some of these before it gave up, and a leftover flag would
        // start a namespace step for attributes that are read again from the beginning.
        t.empty = t.nsDecls = t.prefixed = t.xmlPrefixed = t.plainValues = false;
        scanAttributes(t, p, nsMode);
    }
    // The whole tag is read: from here on nothing can ask for more input.
    if (t.lineEnd)
        commit(t.end);
    else
        ctxt->input->cur = t.end;
    // Tested before the element is pushed, so maxDepth elements can be open at once and the next
    // one is refused.
    if (static_cast<int>(elems.size()) >= maxDepth)
        fatal(t.at, XML_ERR_DEPTH_LIMIT,
              "Excessive depth in document: %d use XML_PARSE_HUGE option",
              static_cast<int>(elems.size()));
    // Defaults go in before the bindings are made, since one of them may be a namespace
    // declaration the tag relies on.
    if (!attrDefaults.empty()) addDefaultAttributes(t, nsMode);
    const size_t nsStart = ns.size();
    const xmlChar *uri = nullptr;
    if (nsMode) {
        // All declarations are bound before any name is resolved, because a declaration also
        // covers the element's name and attributes that stand before it in the tag.
        if (t.nsDecls) bindDeclarations(t, nsStart);
        uri = elementNs(t);
        if (t.prefixed) qualifyAttributes(t);
    }
    // The value for space is worked out as an argument, that is before the new frame is pushed,
    // while the last frame is still the parent's.
    openElement(t.prefix, t.local, t.qname, t.qlen, uri, static_cast<int>(ns.size() - nsStart),
                spaceInScope(t, nsMode));
    emitStart(t, uri, nsStart, nsMode);
    // An empty element gets its end event at once. If it was the document's outermost element, the
    // content is over and only the epilog can follow.
    if (t.empty) {
        emitEnd();
        if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
    }
    return t.end;
}

// Closes the innermost element; elems must not be empty. f refers to its frame and may be used
// only up to the pop.
void Parser::emitEnd() {
    const ElemFrame &f = elems.back();
    if (ctxt->sax != nullptr && events()) {
        if (sax2()) {
            if (ctxt->sax->endElementNs) ctxt->sax->endElementNs(ud(), f.local, f.prefix, f.uri);
        } else if (ctxt->sax->endElement) {
            ctxt->sax->endElement(ud(), f.qname);
        }
        if (validating) hooks().validateEnd(ctxt, f.qname);
    }
    // The bindings are removed after the end event, so they are still in scope while the handler
    // runs.
    if (f.nsCount != 0) popNs(static_cast<size_t>(f.nsCount));
    elems.pop_back();
    if (ctxt->nameNr > 0) --ctxt->nameNr;
    ctxt->name = ctxt->nameNr > 0 ? ctxt->nameTab[ctxt->nameNr - 1] : nullptr;
    // The closed child counts as content of the parent, and text that follows it must not be taken
    // as a continuation of text before it.
    if (!elems.empty()) {
        elems.back().anyChild = true;
        elems.back().lastIsText = false;
    }
    // Comes last, when the frame, the name stack and the bindings have all been taken back.
    checkStop();
}

bool startNamesInterned(xmlParserCtxtPtr ctxt) {
    return startNamesInternedOf(ctxt);
}

// The table is keyed by pointer, so both names must come from the parser's own dictionary. An
// equal name stored elsewhere is not found and gives 0, the same as an undeclared attribute.
int attributeTypeInterned(xmlParserCtxtPtr ctxt, const xmlChar *elemQName,
                          const xmlChar *attrQName) {
    if (ctxt == nullptr || elemQName == nullptr || attrQName == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    if (ps == nullptr || ps->attrDecls.empty()) return 0;
    auto it = ps->attrDecls.find({elemQName, attrQName});
    return it == ps->attrDecls.end() ? 0 : it->second.type;
}

// Like attributeTypeInterned, but for names from anywhere: they are first looked up in the
// dictionary by their text. xmlDictExists adds nothing, and a name it does not know cannot belong
// to a declaration, so the answer is then 0.
int attributeType(xmlParserCtxtPtr ctxt, const xmlChar *elemQName, const xmlChar *attrQName) {
    if (ctxt == nullptr || elemQName == nullptr || attrQName == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    if (ps == nullptr || ps->attrDecls.empty()) return 0;
    const xmlChar *e = xmlDictExists(ctxt->dict, elemQName, -1);
    const xmlChar *a = xmlDictExists(ctxt->dict, attrQName, -1);
    if (e == nullptr || a == nullptr) return 0;
    auto it = ps->attrDecls.find({e, a});
    return it == ps->attrDecls.end() ? 0 : it->second.type;
}

}  // namespace tessel::parser
