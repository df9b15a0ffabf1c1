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
#include "io/uri_parse.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

// Collapses runs of spaces and trims, for attribute types other than CDATA.
void collapse(XString &s, size_t from) {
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
    if (w > from && s[w - 1] == ' ') --w;
    s.resize(w);
}

bool needsCollapse(const xmlChar *s, const xmlChar *e) {
    if (s == e) return false;
    if (*s == ' ' || e[-1] == ' ') return true;
    for (const xmlChar *p = s + 1; p < e; ++p)
        if (*p == ' ' && p[-1] == ' ') return true;
    return false;
}

}  // namespace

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
    struct Frame {
        const xmlChar *p;
        const xmlChar *end;
        xmlEntityPtr ent;
    };
    Vector<Frame> stack;
    if (ent->content == nullptr) return true;
    account(static_cast<unsigned long long>(ent->length), at);
    stack.push_back({ent->content, ent->content + ent->length, ent});
    entityState[ent] = 1;
    auto unwind = [&]() {
        for (auto &f : stack) entityState[f.ent] = 2;
    };
    try {
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (f.p >= f.end) {
                entityState[f.ent] = 2;
                stack.pop_back();
                continue;
            }
            xmlChar c = *f.p;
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
                        if (v > 0x10FFFF) v = 0x110000;
                        ++q;
                    }
                    if (!any || q >= f.end || *q != ';' || !isXmlChar(static_cast<int>(v), xml11))
                        fatal(at, XML_ERR_INVALID_CHAR, "%s",
                              "invalid character reference in entity replacement text");
                    xmlChar buf[4];
                    int n = encodeUtf8(static_cast<int>(v), buf);
                    out.append(buf, static_cast<size_t>(n));
                    f.p = q + 1;
                    continue;
                }
                const xmlChar *ns = q;
                while (q < f.end && *q != ';') ++q;
                if (q >= f.end) fatal(at, XML_ERR_SYNTAX, "%s", "EntityRef: expecting ';'");
                const xmlChar *name = intern(ns, static_cast<size_t>(q - ns));
                f.p = q + 1;
                xmlEntityPtr sub = getEntity(name, at, true);
                if (sub == nullptr) continue;
                if (sub->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
                    out.append(sub->content, static_cast<size_t>(sub->length));
                    continue;
                }
                auto st = entityState.find(sub);
                if (st != entityState.end() && st->second == 1)
                    fatal(at, XML_ERR_ENTITY_LOOP, "%s", "Detected an entity reference loop");
                if (static_cast<int>(stack.size()) + depth >= maxEntityDepth)
                    fatal(at, XML_ERR_DEPTH_LIMIT, "%s", "Maximum entity nesting depth exceeded");
                if (sub->content == nullptr) continue;
                account(static_cast<unsigned long long>(sub->length), at);
                entityState[sub] = 1;
                stack.push_back({sub->content, sub->content + sub->length, sub});
                continue;
            }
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
    const xmlChar *p = pp;
    xmlChar quote = *p++;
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
    if (normType > XML_ATTRIBUTE_CDATA) collapse(out, off);
    pp = p;
    return out.size() - off;
}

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
    a.valueOff = attrText.size();
    size_t n = parseAttValueInto(p, attrText, normType, keepRefs);
    a.len = static_cast<int>(n);
    a.inScratch = true;
    return p;
}

thread_local unsigned long long searchStepCount = 0;

unsigned long long searchSteps() {
    return searchStepCount;
}

const xmlChar *Parser::lookupNs(const xmlChar *prefix) {
    if (ns.size() <= kShortList) {
        countSteps(ns.size());
        for (size_t i = ns.size(); i > 0; --i)
            if (ns[i - 1].prefix == prefix) return ns[i - 1].uri;
    } else {
        countSteps();
        auto it = nsTop.find(prefix);
        if (it != nsTop.end()) return ns[static_cast<size_t>(it->second)].uri;
    }
    if (prefix == nXml) return nXmlNs;
    return nullptr;
}

void Parser::pushNs(const xmlChar *prefix, const xmlChar *uri) {
    reserveOne(ns);
    reserveOne(nsTop);
    auto it = nsTop.find(prefix);
    int before = it == nsTop.end() ? -1 : it->second;
    ns.push_back({prefix, uri, before});
    nsTop[prefix] = static_cast<int>(ns.size() - 1);
}

void Parser::reindexNs() {
    nsTop.clear();
    for (size_t i = 0; i < ns.size(); ++i) {
        auto it = nsTop.find(ns[i].prefix);
        ns[i].shadowed = it == nsTop.end() ? -1 : it->second;
        nsTop[ns[i].prefix] = static_cast<int>(i);
    }
}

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

bool Parser::boundHere(const xmlChar *prefix, size_t nsStart) const {
    if (ns.size() - nsStart <= kShortList) {
        countSteps(ns.size() - nsStart);
        for (size_t i = nsStart; i < ns.size(); ++i)
            if (ns[i].prefix == prefix) return true;
        return false;
    }
    auto it = nsTop.find(prefix);
    return it != nsTop.end() && static_cast<size_t>(it->second) >= nsStart;
}

const xmlChar *Parser::scanPlainValue(const xmlChar *q, xmlChar quote) const {
#if defined(__SSE2__)
    // Sixteen bytes per test to the first byte that ends the plain run.
    const xmlChar *end = ctxt->input->end;
    const __m128i qq = _mm_set1_epi8(static_cast<char>(quote)), lt = _mm_set1_epi8('<'),
                  amp = _mm_set1_epi8('&'), k20 = _mm_set1_epi8(0x20);
    while (end - q >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        // Control bytes (tab, line ends, NUL) stop the run, and so would bytes
        // from 0x80 up under a signed compare: take those back out.
        __m128i ctl =
            _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, k20));
        unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, qq), ctl),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)))));
        if (stop != 0) return q + __builtin_ctz(stop);
        q += 16;
    }
#endif
    while (*q != quote && *q >= 0x20 && *q != '<' && *q != '&') ++q;
    return q;
}

bool Parser::scanQName(const xmlChar *&p, const xmlChar **prefix, const xmlChar **local,
                       const xmlChar **qname) {
    const xmlChar *s = p;
    if (!(kByteClass[*s] & kNameStart) || *s == ':') return false;
    const xmlChar *q = s + 1, *colon = nullptr;
    while (kByteClass[*q] & kName) {
        if (*q == ':') {
            if (colon != nullptr) return false;
            colon = q;
        }
        ++q;
    }
    if (*q >= 0x80 || *q == 0 || static_cast<size_t>(q - s) > maxName) return false;
    if (colon != nullptr && (colon + 1 == q || !(kByteClass[colon[1]] & kNameStart))) return false;
    *qname = internName(s, static_cast<size_t>(q - s));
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

void Parser::openElement(const xmlChar *prefix, const xmlChar *local, const xmlChar *qname,
                         int qlen, const xmlChar *uri, int nsCount, int space) {
    if (elems.empty() && ctxt->inputNr == 1)
        validating = ctxt->validate && hooks().validateStart != nullptr && isTreeBuilder(ctxt) &&
                     ctxt->myDoc != nullptr;
    if (!elems.empty()) {
        ElemFrame &pf = elems.back();
        pf.anyChild = true;
        pf.lastIsText = false;
    }
    ElemFrame f{};
    f.qname = qname;
    f.prefix = prefix;
    f.local = local;
    f.uri = uri;
    f.nsCount = nsCount;
    f.line = evLine;
    f.qlen = qlen;
    f.space = space;
    elems.push_back(f);
    // Keep the public name stack in step.
    if (ctxt->nameNr >= ctxt->nameMax) {
        int nmax = ctxt->nameMax < 8 ? 16 : ctxt->nameMax * 2;
        auto *tab = static_cast<const xmlChar **>(
            xmlRealloc(ctxt->nameTab, static_cast<size_t>(nmax) * sizeof(const xmlChar *)));
        if (tab == nullptr) throw std::bad_alloc();
        ctxt->nameTab = tab;
        ctxt->nameMax = nmax;
    }
    ctxt->nameTab[ctxt->nameNr++] = qname;
    ctxt->name = qname;
    if (stage != Stage::Content && ctxt->inputNr == 1) stage = Stage::Content;
}

// The common start tag in one pass, for the namespace-aware events: ASCII
// names, attribute values without references or white space to normalise,
// no namespace declarations, xml:space or declared attributes. Anything
// else, and every error, is left to parseStartTag (null: nothing consumed).
const xmlChar *Parser::parseStartTagFast(const xmlChar *s, const xmlChar *p, const xmlChar *prefix,
                                         const xmlChar *local, const xmlChar *qname) {
    constexpr int kMaxFast = 32;
    const int qlen = static_cast<int>(p - (s + 1));
    const xmlChar *uri = lookupNs(prefix);
    if (uri != nullptr && *uri == 0) uri = nullptr;
    if (prefix != nullptr && uri == nullptr) return nullptr;
    const bool declared = !attrDecls.empty();
    const Vector<AttrDecl> *defaults = nullptr;
    if (!attrDefaults.empty()) {
        auto it = attrDefaults.find(qname);
        if (it != attrDefaults.end()) defaults = &it->second;
    }
    attOut.clear();
    const xmlChar *qnames[kMaxFast];
    int nb = 0;
    bool prefixed = false;
    uint64_t seen = 0;
    bool empty = false;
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
            if (q[1] != '>') return nullptr;
            p = q + 2;
            empty = true;
            break;
        }
        if (q == p || nb == kMaxFast) return nullptr;
        const xmlChar *apfx, *alocal, *aq;
        if (!scanQName(q, &apfx, &alocal, &aq)) return nullptr;
        if (apfx == nXmlns || (apfx == nullptr && alocal == nXmlns)) return nullptr;
        const xmlChar *auri = nullptr;
        if (apfx != nullptr) {
            if (apfx == nXml) {
                if (alocal[0] == 's' && xmlStrEqual(alocal, BAD_CAST "space")) return nullptr;
                auri = nXmlNs;
            } else {
                auri = lookupNs(apfx);
                if (auri == nullptr || *auri == 0) return nullptr;
            }
            prefixed = true;
        }
        if (declared) {
            auto it = attrDecls.find({qname, aq});
            if (it != attrDecls.end() && it->second.type > XML_ATTRIBUTE_CDATA) return nullptr;
        }
        q = blanks(q);
        if (*q != '=') return nullptr;
        q = blanks(q + 1);
        const xmlChar quote = *q;
        if (quote != '"' && quote != '\'') return nullptr;
        const xmlChar *v = ++q;
        q = scanPlainValue(q, quote);
        if (*q != quote || static_cast<size_t>(q - v) > maxText) return nullptr;
        uint64_t bit = 1ull << core::pointerSlot(aq, 6);
        if (seen & bit) {
            for (int i = 0; i < nb; ++i)
                if (qnames[i] == aq) return nullptr;
        }
        seen |= bit;
        qnames[nb++] = aq;
        attOut.push_back(alocal);
        attOut.push_back(apfx);
        attOut.push_back(auri);
        attOut.push_back(v);
        attOut.push_back(q);
        p = q + 1;
    }
    // Defaults declared for the element, after the attributes given.
    int nbDef = 0;
    if (defaults != nullptr) {
        for (const AttrDecl &d : *defaults) {
            if (d.value == nullptr) continue;
            bool present = false;
            for (int i = 0; i < nb && !present; ++i) present = qnames[i] == d.name;
            if (present) continue;
            if (d.external && standaloneChecks()) return nullptr;
            if ((d.prefix == nullptr && d.local == nXmlns) || d.prefix == nXmlns) return nullptr;
            if (!(ctxt->loadsubset & 4)) continue;
            if (nb == kMaxFast) return nullptr;
            const xmlChar *dUri = nullptr;
            if (d.prefix != nullptr) {
                if (d.prefix == nXml) {
                    if (xmlStrEqual(d.local, BAD_CAST "space")) return nullptr;
                    dUri = nXmlNs;
                } else {
                    dUri = lookupNs(d.prefix);
                    if (dUri == nullptr || *dUri == 0) return nullptr;
                }
                prefixed = true;
            }
            const xmlChar *v =
                (!ctxt->replaceEntities && d.valueRefs != nullptr) ? d.valueRefs : d.value;
            qnames[nb++] = d.name;
            attOut.push_back(d.local);
            attOut.push_back(d.prefix);
            attOut.push_back(dUri);
            attOut.push_back(v);
            attOut.push_back(v + std::strlen(reinterpret_cast<const char *>(v)));
            ++nbDef;
        }
    }
    // Two prefixes bound to one namespace can still name the same attribute.
    if (prefixed) {
        const xmlChar **a = attOut.data();
        for (int i = 0; i < nb; ++i) {
            if (a[5 * i + 2] == nullptr) continue;
            for (int j = i + 1; j < nb; ++j)
                if (a[5 * j + 2] == a[5 * i + 2] && a[5 * j] == a[5 * i]) return nullptr;
        }
    }
    if (static_cast<int>(elems.size()) >= maxDepth) return nullptr;
    // The whole tag is read and good: nothing below can ask for more input.
    if (lineEnd)
        commit(p);
    else
        ctxt->input->cur = p;
    openElement(prefix, local, qname, qlen, uri, 0, elems.empty() ? -1 : elems.back().space);
    if (ctxt->sax != nullptr && events() && ctxt->sax->startElementNs) {
        inStartEvent = true;
        ctxt->sax->startElementNs(ud(), local, prefix, uri, 0, nullptr, nb, nbDef,
                                  nb ? attOut.data() : nullptr);
        inStartEvent = false;
        checkStop();
        if (validating) hooks().validateStart(ctxt, ctxt->node, qname);
    }
    if (empty) {
        emitEnd();
        if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
    }
    return p;
}

// STag ::= '<' Name (S Attribute)* S? '>'   EmptyElemTag ::= '<' Name (S Attribute)* S? '/>'
const xmlChar *Parser::parseStartTag(const xmlChar *p) {
    const xmlChar *s = p;
    const bool nsMode = sax2();
    const xmlChar *prefix = nullptr, *local = nullptr, *qname = nullptr;
    p = s + 1;
    if (nsMode && scanQName(p, &prefix, &local, &qname)) {
        if (fastPaths)
            if (const xmlChar *done = parseStartTagFast(s, p, prefix, local, qname)) return done;
    } else if (nsMode) {
        p = parseQName(p, &prefix, &local, &qname);
    } else {
        p = parseName(p, &qname), local = qname;
    }
    if (qname == nullptr) fatal(s, XML_ERR_NAME_REQUIRED, "%s", "StartTag: invalid element name");
    const int qlen = static_cast<int>(p - (s + 1));
    attrs.clear();
    attrText.clear();
    uint64_t seenNames = 0;
    bool empty = false;
    const xmlChar *end = ctxt->input->end;
    int tagLine = 0;
    for (;;) {
        const xmlChar *q = p;
        while (isBlank(*q)) ++q;
        bool saw = q != p;
        if (*q == 0 && q >= end) {
            atEof(q);
            fatal(s, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s line %d",
                  reinterpret_cast<const char *>(qname), lineAt(s, nullptr));
        }
        if (*q == '>') {
            p = q + 1;
            break;
        }
        if (*q == '/') {
            need(q + 1, "start tag");
            if (q[1] != '>')
                fatal(q, XML_ERR_GT_REQUIRED, "Couldn't find end of Start Tag %s line %d",
                      reinterpret_cast<const char *>(qname), lineAt(s, nullptr));
            p = q + 2;
            empty = true;
            break;
        }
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
        int type = 0;
        bool externalDecl = false;
        if (!attrDecls.empty()) {
            auto it = attrDecls.find({qname, a.qname});
            if (it != attrDecls.end()) {
                type = it->second.type;
                externalDecl = it->second.external;
            }
        }
        a.isNsDecl = nsMode && ((a.prefix == nullptr && a.local == nXmlns) || a.prefix == nXmlns);
        const xmlChar *valueStart = q;
        bool keepRefs = !ctxt->replaceEntities && !a.isNsDecl;
        q = parseAttValue(q, a, type, keepRefs);
        if (externalDecl && type > XML_ATTRIBUTE_CDATA && standaloneChecks()) {
            // Whether the tokenized normalisation changed anything shows
            // against the value read as plain character data.
            const xmlChar *r = valueStart;
            lit2.clear();
            size_t n = parseAttValueInto(r, lit2, XML_ATTRIBUTE_CDATA, keepRefs);
            if (n != static_cast<size_t>(a.len) || std::memcmp(lit2.data(), attrValue(a), n) != 0)
                validityError(valueStart, XML_DTD_NOT_STANDALONE,
                              "standalone: %s on %s value had to be normalized based on external "
                              "subset declaration",
                              reinterpret_cast<const char *>(a.qname),
                              reinterpret_cast<const char *>(qname));
        }
        // Names are interned: a bit per pointer tells most tags that no
        // earlier attribute can have the same name.
        bool dup = false;
        uint64_t bit =
            1ull << core::pointerSlot(a.qname, 6);
        if (attrs.size() >= kShortList) {
            // Past a few dozen names the bits are all set: a set instead.
            if (attrs.size() == kShortList) {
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
        if (dup)
            fatalRecoverable(s, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined",
                             reinterpret_cast<const char *>(a.qname));
        else
            attrs.push_back(a);
        p = q;
    }
    (void)tagLine;
    // The whole tag is read: from here on nothing can ask for more input.
    commit(p);
    if (static_cast<int>(elems.size()) >= maxDepth)
        fatal(s, XML_ERR_DEPTH_LIMIT, "Excessive depth in document: %d use XML_PARSE_HUGE option",
              static_cast<int>(elems.size()));

    // Defaults declared in the DTD.
    size_t nbSpecified = attrs.size();
    if (!attrDefaults.empty()) {
        auto it = attrDefaults.find(qname);
        if (it != attrDefaults.end()) {
            for (const AttrDecl &d : it->second) {
                if (d.value == nullptr) continue;
                bool present = false;
                countSteps(nbSpecified > kShortList ? 1 : nbSpecified);
                if (nbSpecified > kShortList)
                    present = namesSeen.find(d.name) != namesSeen.end();
                else
                    for (size_t i = 0; i < nbSpecified; ++i)
                        if (attrs[i].qname == d.name) present = true;
                if (present) continue;
                if (d.external && standaloneChecks())
                    validityError(s, XML_DTD_NOT_STANDALONE,
                                  "standalone: attribute %s on %s defaulted from external subset",
                                  reinterpret_cast<const char *>(d.name),
                                  reinterpret_cast<const char *>(qname));
                bool isNs =
                    nsMode && ((d.prefix == nullptr && d.local == nXmlns) || d.prefix == nXmlns);
                if (!isNs && !(ctxt->loadsubset & 4)) continue;
                RawAttr a{};
                a.qname = d.name;
                a.prefix = nsMode ? d.prefix : nullptr;
                a.local = nsMode ? d.local : d.name;
                bool refs = !ctxt->replaceEntities && !isNs && d.valueRefs != nullptr;
                a.value = refs ? d.valueRefs : d.value;
                a.len = static_cast<int>(std::strlen(reinterpret_cast<const char *>(a.value)));
                a.defaulted = true;
                a.isNsDecl = isNs;
                attrs.push_back(a);
            }
        }
    }

    int space = elems.empty() ? -1 : elems.back().space;
    size_t nsStart = ns.size();
    const xmlChar *uri = nullptr;
    if (nsMode) {
        for (RawAttr &a : attrs) {
            if (!a.isNsDecl) continue;
            const xmlChar *v = attrValue(a);
            const xmlChar *val = intern(v, static_cast<size_t>(a.len));
            const xmlChar *pfx = a.prefix == nullptr ? nullptr : a.local;
            if (pfx == nullptr) {
                if (val == nXmlNs) {
                    nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                            "xml namespace URI cannot be the default namespace");
                    continue;
                }
                if (val == nXmlnsNs) {
                    nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                            "reuse of the xmlns namespace name is forbidden");
                    continue;
                }
            } else {
                if (pfx == nXml) {
                    if (val != nXmlNs)
                        nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                                "xml namespace prefix mapped to wrong URI");
                    else if (ctxt->validate && attrDecls.find({qname, a.qname}) == attrDecls.end())
                        // The binding is implicit and not kept in the tree, so
                        // the attribute's declaration is checked here.
                        validityError(s, XML_DTD_UNKNOWN_ATTRIBUTE,
                                      "No declaration for attribute %s of element %s",
                                      reinterpret_cast<const char *>(a.qname),
                                      reinterpret_cast<const char *>(qname));
                    continue;
                }
                if (pfx == nXmlns) {
                    nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                            "redefinition of the xmlns prefix is forbidden");
                    continue;
                }
                if (val == nXmlNs) {
                    nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                            "xml namespace URI mapped to wrong prefix");
                    continue;
                }
                if (val == nXmlnsNs) {
                    nsError(s, XML_NS_ERR_XML_NAMESPACE, "%s",
                            "reuse of the xmlns namespace name is forbidden");
                    continue;
                }
                if (*val == 0 && !xml11) {
                    nsError(s, XML_NS_ERR_EMPTY, "xmlns:%s: Empty XML namespace is not allowed",
                            reinterpret_cast<const char *>(pfx));
                    continue;
                }
            }
            if (*val != 0) {
                xmlURIPtr u = io::parseUriOrThrow(reinterpret_cast<const char *>(val));
                if (u == nullptr) {
                    nsWarning(s, XML_WAR_NS_URI, "xmlns%s%s: '%s' is not a valid URI",
                              pfx ? ":" : "", pfx ? reinterpret_cast<const char *>(pfx) : "",
                              reinterpret_cast<const char *>(val));
                } else {
                    if (u->scheme == nullptr && ctxt->pedantic)
                        nsWarning(s, XML_WAR_NS_URI_RELATIVE, "xmlns%s%s: URI %s is not absolute",
                                  pfx ? ":" : "", pfx ? reinterpret_cast<const char *>(pfx) : "",
                                  reinterpret_cast<const char *>(val));
                    xmlFreeURI(u);
                }
            }
            if ((ctxt->options & XML_PARSE_NSCLEAN) && lookupNs(pfx) == val) continue;
            if (boundHere(pfx, nsStart)) continue;
            pushNs(pfx, val);
        }
        uri = lookupNs(prefix);
        if (uri != nullptr && *uri == 0) uri = nullptr;
        if (prefix != nullptr && uri == nullptr)
            nsError(s, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s on %s is not defined",
                    reinterpret_cast<const char *>(prefix), reinterpret_cast<const char *>(local));
        for (RawAttr &a : attrs) {
            if (a.isNsDecl) continue;
            if (a.prefix == nullptr) {
                a.uri = nullptr;
                continue;
            }
            a.uri = lookupNs(a.prefix);
            if (a.uri != nullptr && *a.uri == 0) a.uri = nullptr;
            if (a.uri == nullptr)
                nsError(s, XML_NS_ERR_UNDEFINED_NAMESPACE,
                        "Namespace prefix %s for %s on %s is not defined",
                        reinterpret_cast<const char *>(a.prefix),
                        reinterpret_cast<const char *>(a.local),
                        reinterpret_cast<const char *>(local));
        }
        // A wide tag is checked through a set; the pairs loop is for short ones.
        const bool wide = attrs.size() > kShortList;
        if (wide) {
            expandedSeen.clear();
            for (RawAttr &a : attrs) {
                if (a.isNsDecl || a.uri == nullptr) continue;
                countSteps();
                if (expandedSeen
                        .emplace(std::pair<const void *, const void *>{a.uri, a.local}, true)
                        .second)
                    continue;
                nsError(
                    s, XML_NS_ERR_ATTRIBUTE_REDEFINED, "Namespaced Attribute %s in '%s' redefined",
                    reinterpret_cast<const char *>(a.local), reinterpret_cast<const char *>(a.uri));
                a.isNsDecl = true;  // drop the duplicate from the event
                a.uri = nullptr;
                a.local = nullptr;
            }
        }
        for (size_t i = 0; !wide && i < attrs.size(); ++i) {
            if (attrs[i].isNsDecl || attrs[i].uri == nullptr) continue;
            countSteps(attrs.size() - i);
            for (size_t j = i + 1; j < attrs.size(); ++j)
                if (!attrs[j].isNsDecl && attrs[j].uri == attrs[i].uri &&
                    attrs[j].local == attrs[i].local) {
                    nsError(s, XML_NS_ERR_ATTRIBUTE_REDEFINED,
                            "Namespaced Attribute %s in '%s' redefined",
                            reinterpret_cast<const char *>(attrs[j].local),
                            reinterpret_cast<const char *>(attrs[j].uri));
                    attrs[j].isNsDecl = true;  // drop the duplicate from the event
                    attrs[j].uri = nullptr;
                    attrs[j].local = nullptr;
                }
        }
    }
    // xml:space in scope.
    for (const RawAttr &a : attrs) {
        bool isSpace = nsMode ? (a.prefix == nXml && a.local != nullptr &&
                                 xmlStrEqual(a.local, BAD_CAST "space"))
                              : xmlStrEqual(a.qname, BAD_CAST "xml:space");
        if (!isSpace) continue;
        const xmlChar *v = attrValue(a);
        if (a.len == 7 && std::memcmp(v, "default", 7) == 0)
            space = 0;
        else if (a.len == 8 && std::memcmp(v, "preserve", 8) == 0)
            space = 1;
        else
            warning(s, XML_WAR_SPACE_VALUE,
                    "Invalid value \"%.*s\" for xml:space : \"default\" or \"preserve\" expected",
                    a.len, reinterpret_cast<const char *>(v));
    }

    openElement(prefix, local, qname, qlen, uri, static_cast<int>(ns.size() - nsStart), space);

    if (ctxt->sax != nullptr && events()) {
        attOut.clear();
        if (nsMode) {
            int nbNs = static_cast<int>(ns.size() - nsStart);
            for (size_t i = nsStart; i < ns.size(); ++i) {
                attOut.push_back(ns[i].prefix);
                attOut.push_back(ns[i].uri);
            }
            int nbAttrs = 0, nbDef = 0;
            for (const RawAttr &a : attrs) {
                if (a.isNsDecl) continue;
                const xmlChar *v = attrValue(a);
                attOut.push_back(a.local);
                attOut.push_back(a.prefix);
                attOut.push_back(a.uri);
                attOut.push_back(v);
                attOut.push_back(v + a.len);
                ++nbAttrs;
                if (a.defaulted) ++nbDef;
            }
            if (ctxt->sax->startElementNs) {
                const xmlChar **base = attOut.data();
                inStartEvent = true;
                ctxt->sax->startElementNs(ud(), local, prefix, uri, nbNs, nbNs ? base : nullptr,
                                          nbAttrs, nbDef, nbAttrs ? base + 2 * nbNs : nullptr);
                inStartEvent = false;
            }
        } else if (ctxt->sax->startElement) {
            // Values need terminating NULs: copy them after the scratch text.
            Vector<size_t> offs;
            size_t baseOff = attrText.size();
            for (const RawAttr &a : attrs) {
                offs.push_back(attrText.size());
                const xmlChar *v = attrValue(a);
                XString tmp(v, v + a.len);
                attrText.append(tmp);
                attrText.push_back(0);
            }
            (void)baseOff;
            for (size_t i = 0; i < attrs.size(); ++i) {
                attOut.push_back(attrs[i].qname);
                attOut.push_back(attrText.data() + offs[i]);
            }
            attOut.push_back(nullptr);
            ctxt->sax->startElement(ud(), qname, attrs.empty() ? nullptr : attOut.data());
        }
        checkStop();
        if (validating) hooks().validateStart(ctxt, ctxt->node, qname);
    }
    if (empty) {
        emitEnd();
        if (elems.empty() && ctxt->inputNr == 1) stage = Stage::Epilog;
    }
    return p;
}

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
    if (f.nsCount != 0) popNs(static_cast<size_t>(f.nsCount));
    elems.pop_back();
    if (ctxt->nameNr > 0) --ctxt->nameNr;
    ctxt->name = ctxt->nameNr > 0 ? ctxt->nameTab[ctxt->nameNr - 1] : nullptr;
    if (!elems.empty()) {
        elems.back().anyChild = true;
        elems.back().lastIsText = false;
    }
    checkStop();
}

bool startNamesInterned(xmlParserCtxtPtr ctxt) {
    return startNamesInternedOf(ctxt);
}

int attributeTypeInterned(xmlParserCtxtPtr ctxt, const xmlChar *elemQName,
                          const xmlChar *attrQName) {
    if (ctxt == nullptr || elemQName == nullptr || attrQName == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    if (ps == nullptr || ps->attrDecls.empty()) return 0;
    auto it = ps->attrDecls.find({elemQName, attrQName});
    return it == ps->attrDecls.end() ? 0 : it->second.type;
}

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
