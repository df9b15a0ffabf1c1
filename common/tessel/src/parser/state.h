// The parser's private state (ctxt->impl) and the grammar class shared by the
// parser's source files. Not visible outside src/parser.
#ifndef TESSEL_SRC_PARSER_STATE_H
#define TESSEL_SRC_PARSER_STATE_H

#include <tessel/dtd.h>
#include <tessel/error.h>
#include <tessel/parser.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/alloc.h"
#include "core/hashing.h"
#include "core/limits.h"
#include "core/utf8.h"
#include "parser/internal.h"
#include "tree/internal.h"

namespace tessel::parser {

using core::Vector;
using core::XString;

// Thrown inside the grammar when the document input holds no more data yet
// (push parsing); the construct under way is retried when more arrives.
struct NeedMore {};
// Thrown inside the grammar, in recovery mode, to skip past a construct that
// could not be parsed.
struct RecoverSkip {
    const xmlChar *at;
};
// Thrown inside the grammar when parsing must stop (fatal error without
// recovery, xmlStopParser, out of memory).
struct Halt {};

// Where the document-level driver is.
enum class Stage {
    Start,      // before the XML declaration
    Misc,       // prolog before the document type declaration
    Subset,     // inside the internal subset
    SubsetEnd,  // after ']' of the internal subset, before '>'
    Prolog,     // prolog after the document type declaration
    Content,    // inside the root element
    Epilog,     // after the root element
    Done
};

// Extra state of one xmlParserInput (input->impl).
struct InputExtra {
    bool incremental = false;   // the document input: data may still arrive
    bool push = false;          // fed by xmlParseChunk rather than read
    bool final = false;         // every byte is present
    bool settled = false;       // encoding known; normalisation running
    bool lastCR = false;        // the last byte normalised was a CR turned LF
    bool external = false;      // an external entity or subset
    bool isPE = false;          // a parameter entity's replacement text
    bool inDecl = false;        // a PE pushed inside a markup declaration
    bool ownsBase = false;      // base was allocated for this input
    int badKind = 0;            // 1 invalid UTF-8, 2 invalid char, 3 decoder error
    int savedByte = -1;         // byte hidden under the sentinel NUL at end
    int detectedForm = 0;       // byte order found before decoding (Parser::detectedForm)
    int detectedEnc = 0;        // the xmlCharEncoding that byte order names, when wide
    bool detectedBom = false;   // the entity began with a byte order mark
    size_t normEnd = 0;         // offset of the end of the checked region
    size_t lineStart = 0;       // offset of the current line's first byte
    unsigned long colBase = 0;  // characters of the line discarded by a shrink
    int nameDepth = 0;          // element depth when pushed (balance check)
    unsigned long startConsumed = 0;
};

struct NsBinding {
    const xmlChar *prefix;  // null for the default namespace
    const xmlChar *uri;     // "" for an undeclaration
    int shadowed;           // index of the binding of prefix it hides, or -1
};

// Up to this many items a list is searched from end to end; beyond it a
// hashed index answers, so that wide tags stay linear.
constexpr size_t kShortList = 32;

// Steps of the searches over attributes, namespace bindings and
// declarations (one per item looked at, one per hashed lookup); read by
// tests through searchSteps (internal.h) to check that wide inputs cost
// linear work.
extern thread_local unsigned long long searchStepCount;
inline void countSteps(size_t n = 1) {
    searchStepCount += n;
}

struct ElemFrame {
    const xmlChar *qname;
    const xmlChar *prefix;
    const xmlChar *local;
    const xmlChar *uri;
    int nsCount;  // bindings pushed by this element
    int line;
    int qlen;                  // bytes of qname, to match the end tag without a lookup
    int space;                 // xml:space in scope: -1 none, 0 default, 1 preserve
    bool anyChild = false;     // something was reported inside it
    bool firstIsText = false;  // its first child is text
    bool lastIsText = false;   // the last thing reported inside it was text
};

// One declared attribute, in the parser's own table.
struct AttrDecl {
    const xmlChar *elem;       // qualified element name (dict)
    const xmlChar *name;       // qualified attribute name (dict)
    const xmlChar *prefix;     // attribute prefix or null
    const xmlChar *local;      // attribute local name
    int type;                  // xmlAttributeType
    int def;                   // xmlAttributeDefault
    const xmlChar *value;      // normalised default (dict), or null
    const xmlChar *valueRefs;  // the same with entity references kept (dict)
    bool external;             // declared in the external subset or an external PE
};

struct PtrPairHash {
    size_t operator()(const std::pair<const void *, const void *> &k) const noexcept {
        auto a = reinterpret_cast<uintptr_t>(k.first), b = reinterpret_cast<uintptr_t>(k.second);
        return static_cast<size_t>((a * core::kGoldenRatio) ^ (b + (a >> 7)));
    }
};
struct PtrHash {
    size_t operator()(const void *k) const noexcept {
        return static_cast<size_t>(reinterpret_cast<uintptr_t>(k) * core::kGoldenRatio >> 7);
    }
};
template <class K, class V, class H>
using Map = std::unordered_map<K, V, H, std::equal_to<K>, core::Allocator<std::pair<const K, V>>>;

// Room for one more element, so that the next insertion cannot fail after a
// side effect; the room grows geometrically (reserve(size() + 1) alone would
// reallocate on every call and make a long list quadratic).
template <class V>
void reserveOne(V &v) {
    if (v.size() >= v.capacity()) v.reserve(v.capacity() < 4 ? 8 : 2 * v.capacity());
}
template <class K, class T, class H>
void reserveOne(Map<K, T, H> &m) {
    if (static_cast<float>(m.size() + 1) >
        static_cast<float>(m.bucket_count()) * m.max_load_factor())
        m.reserve(2 * m.size() + 8);
}

// An attribute of the start tag being parsed.
struct RawAttr {
    const xmlChar *qname;
    const xmlChar *prefix;
    const xmlChar *local;
    const xmlChar *uri;
    const xmlChar *value;  // into the input or into attrText (see valueOff)
    size_t valueOff;       // offset into attrText when inScratch
    int len;
    bool inScratch;
    bool defaulted;
    bool isNsDecl;
};

// The start tag being read, as its steps share it.
struct StartTag {
    const xmlChar *at;      // its '<'
    const xmlChar *prefix;  // of the element name, or null
    const xmlChar *local;
    const xmlChar *qname;
    const xmlChar *end;  // past its '>'
    int qlen;            // bytes of qname
    bool empty;          // ended by "/>"
    bool lineEnd;        // may hold a line end (consuming it must count lines)
    // What the later steps need to look at (namespace mode): a namespace
    // declaration, a prefixed attribute, an attribute with the prefix xml.
    bool nsDecls;
    bool prefixed;
    bool xmlPrefixed;
    bool plainValues;  // read by the short path: no value holds a reference
};

// Byte classes for the hot loops.
enum : uint8_t {
    kText = 1,  // stops a text run: < & ] NUL
    kAttr = 2,  // stops an attribute value run: < & " ' NUL TAB LF CR
    kName = 4,  // ASCII name character (NameChar)
    kNameStart = 8,
    kBlank = 16,  // S: space, tab, LF, CR
    kHigh = 32    // non-ASCII byte
};
extern const uint8_t kByteClass[256];
inline bool isBlank(xmlChar c) {
    return kByteClass[c] & kBlank;
}

bool generalPathsOnly();

class Parser {
  public:
    explicit Parser(xmlParserCtxtPtr c) : ctxt(c) {}

    xmlParserCtxtPtr ctxt;
    Stage stage = Stage::Start;

    // limits picked from the options
    int maxDepth = limits::kMaxDepth;
    int maxEntityDepth = limits::kMaxEntityDepth;
    size_t maxName = limits::kMaxNameLength;
    size_t maxText = limits::kMaxTextLength;
    bool xml11 = false;
    bool old10 = false;
    bool halted = false;
    bool sawDoctype = false;
    bool externalSubsetDone = false;
    bool inExternal = false;  // declarations come from an external entity
    bool hasPERefs = false;   // the DTD used parameter entities
    bool forcedEncoding = false;
    bool noBlanksHeuristic = false;
    bool sawXmlDecl = false;
    bool validatorMissingReported = false;
    bool nsWellFormed = true;
    bool peAware = false;  // blanks may be parameter-entity references (DTD)
    bool warnings = true;
    bool fastPaths = !generalPathsOnly();  // see setGeneralPathsOnly
    bool inStartEvent = false;             // see startNamesInterned
    bool startValuesPlain = false;         // see startValuesPlainOf
    bool validating = false;               // elements validated as parsed (Hooks)
    const xmlChar *refName = nullptr;      // see referencedEntityOf
    xmlEntityPtr refEntity = nullptr;

    // Element and namespace stacks.
    Vector<ElemFrame> elems;
    Vector<NsBinding> ns;
    Map<const void *, int, PtrHash> nsTop;  // prefix -> index of its innermost binding
    void pushNs(const xmlChar *prefix, const xmlChar *uri);
    void popNs(size_t count);
    bool boundHere(const xmlChar *prefix, size_t nsStart) const;  // by this start tag
    void reindexNs();  // after bindings were placed by other means than pushNs

    // Scratch space, reused between constructs.
    Vector<RawAttr> attrs;
    Map<const void *, bool, PtrHash> namesSeen;  // qnames of a wide start tag
    Map<std::pair<const void *, const void *>, bool, PtrPairHash> expandedSeen;  // (uri, local)
    Vector<const xmlChar *> attOut;
    XString attrText;
    XString text;
    XString lit;
    XString lit2;

    // The parser's own declaration tables (names from ctxt->dict).
    Map<std::pair<const void *, const void *>, AttrDecl, PtrPairHash> attrDecls;
    Map<const void *, Vector<AttrDecl>, PtrHash> attrDefaults;  // by element
    Map<const void *, int, PtrHash> elemTypes;                  // xmlElementTypeVal
    Map<const void *, bool, PtrHash> elemDeclExternal;          // element type declared externally
    Map<const void *, int, PtrHash> entityState;                // 1 expanding, 2 checked
    Map<const void *, int, PtrHash> attrChecked;                // entity checked for attributes
    Map<const void *, bool, PtrHash> entDeclExternal;  // general entity declared externally
    Map<const void *, bool, PtrHash> peDeclared;       // parameter entities declared
    tree::AttributeTails attrTails;                    // the tree builder's declaration lists
    const xmlChar *nXmlns = nullptr;
    const xmlChar *nXml = nullptr;
    const xmlChar *nXmlNs = nullptr;    // the XML namespace name, interned
    const xmlChar *nXmlnsNs = nullptr;  // the xmlns namespace name, interned
    const xmlChar *nEmpty = nullptr;
    bool sawMisc = false;
    int detectedForm = 0;  // 1 UTF-8 BOM, 2 UTF-16/UCS-4, 3 EBCDIC
    void internNames();

    // Entity amplification accounting.
    unsigned long long inputBytes = 0;
    unsigned long long expandedBytes = 0;

    // Where the construct being reported started; the column is worked out
    // only when asked (eventColumn), from evAt while evInput is current.
    int evLine = 1;
    int evCol = 1;
    const xmlChar *evAt = nullptr;
    xmlParserInputPtr evInput = nullptr;
    int eventColumn();

    // Push-mode retry bookkeeping: a failed attempt is retried once the
    // buffered data has doubled (or the input ended), which keeps the total
    // re-scanning linear whatever the chunking.
    size_t retryAt = 0;
    unsigned long attemptStart = ~0ul;
    // Messages delivered by earlier tries of the construct under way, by
    // where and what they were: a retry raises them again up to the point
    // where it stopped, but state kept between tries (entities already
    // checked, say) can leave some out, so a count would not do.
    struct Delivered {
        int input;
        unsigned long offset;
        int code;
        int level;
        bool operator==(const Delivered &) const = default;
    };
    Vector<Delivered> attemptDelivered;

    // ---- driver (driver.cpp)
    int run();  // pull: parse to the end; 0 or -1
    int pushStep(bool terminate);
    void parseSteps();
    void parseContentRun();
    void step();
    void finish();
    void prepare();
    bool prepared = false;
    bool finished = false;
    int attemptInput = -1;

    // ---- inputs (input.cpp)
    InputExtra *ex(xmlParserInputPtr in = nullptr) {
        return static_cast<InputExtra *>((in ? in : ctxt->input)->impl);
    }
    bool refill(xmlParserInputPtr in);  // false when nothing more can come
    void normalise(xmlParserInputPtr in);
    void rebase(xmlParserInputPtr in);
    void shrink(xmlParserInputPtr in);
    bool settleEncoding(xmlParserInputPtr in, bool isEntity);  // false: need more
    void loadWhole(xmlParserInputPtr in);
    // At the end of the data held for the current input: true when the input
    // is exhausted. Throws NeedMore when more may arrive, and reports (and
    // halts on) an encoding or character error found there.
    bool atEof(const xmlChar *p);
    // For places where the end of input can only be an error.
    void need(const xmlChar *p, const char *what) {
        if (p >= ctxt->input->end) needSlow(p, what);
    }
    void needSlow(const xmlChar *p, const char *what);
    void commit(const xmlChar *p);  // advance ctxt->input->cur to p, counting lines
    // The column of in->cur, also stored in in->col.
    int columnOf(xmlParserInputPtr in);
    void popInput();
    void pushEntity(xmlParserInputPtr in, xmlEntityPtr ent);
    void pushInput(xmlParserInputPtr in);
    int lineAt(const xmlChar *p, int *col);

    // ---- errors (errors.cpp)
    void error(const xmlChar *at, int code, xmlErrorLevel level, int domain, const char *fmt, ...)
        __attribute__((format(printf, 6, 7)));
    // A well-formedness error: reported, then parsing halts unless recovering.
    [[noreturn]] void fatal(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void fatalRecoverable(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void warning(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void nsError(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void nsWarning(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void validityError(const xmlChar *at, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void report(const xmlChar *at, int domain, int code, xmlErrorLevel level, const char *fmt,
                va_list ap);
    // Delivers a formatted message located at `at` (the current position
    // when at is not inside the current input).
    void deliverAt(const xmlChar *at, int domain, int code, xmlErrorLevel level, const char *msg);
    void checkStop() {
        if (ctxt->disableSAX == 2 || halted) stopNow();
    }
    [[noreturn]] void stopNow();

    // ---- recovery (driver.cpp)
    // A position in the input stack, to tell whether a construct consumed
    // anything before it failed.
    struct Mark {
        int id;
        int depth;
        unsigned long offset;
    };
    Mark mark() const {
        xmlParserInputPtr in = ctxt->input;
        if (in == nullptr) return {0, ctxt->inputNr, 0};
        return {in->id, ctxt->inputNr,
                in->consumed + static_cast<unsigned long>(in->cur - in->base)};
    }
    Mark stepStart{};  // where the construct under way began
    // Moves past the construct a recovering parse gave up on (at: where the
    // problem was found). Always consumes input; when none is left, or after
    // too many resyncs, halts the parse (throws Halt).
    void resync(const xmlChar *at, const Mark &before);
    int resyncs = 0;

    // ---- lexical helpers (lex.cpp)
    const xmlChar *skipBlanks(const xmlChar *p);
    // Blanks between tokens: PE-aware inside markup declarations.
    const xmlChar *ws(const xmlChar *p, bool *saw = nullptr);
    const xmlChar *needBlanks(const xmlChar *p, const char *where);
    // Name: ASCII names are read inline, anything else by parseNameSlow.
    const xmlChar *parseName(const xmlChar *p, const xmlChar **name, bool nmtoken = false) {
        if (!nmtoken && (kByteClass[*p] & kNameStart)) {
            const xmlChar *q = p + 1;
            while (kByteClass[*q] & kName) ++q;
            if (*q < 0x80 && *q != 0 && static_cast<size_t>(q - p) <= maxName) {
                *name = internName(p, static_cast<size_t>(q - p));
                return q;
            }
        }
        return parseNameSlow(p, name, nmtoken);
    }
    const xmlChar *parseNameSlow(const xmlChar *p, const xmlChar **name, bool nmtoken);
    const xmlChar *parseNCName(const xmlChar *p, const xmlChar **name);
    void checkQName(const xmlChar *at, const xmlChar *name);
    const xmlChar *parseQName(const xmlChar *p, const xmlChar **prefix, const xmlChar **local,
                              const xmlChar **qname);
    const xmlChar *parseCharRef(const xmlChar *p, int *value);
    const xmlChar *parseQuoted(const xmlChar *p, XString &out, const char *what);
    const xmlChar *parsePubidLiteral(const xmlChar *p, XString &out);
    const xmlChar *parseExternalID(const xmlChar *p, const xmlChar **publicId,
                                   const xmlChar **systemId, bool strict);
    const xmlChar *checkChar(const xmlChar *p, int *c, int *len);
    bool startsWith(const xmlChar *p, const char *s);
    const xmlChar *expect(const xmlChar *p, const char *s);
    const xmlChar *intern(const xmlChar *s, size_t len);
    // intern for a name read from the current input: a small cache in front
    // of the dictionary, since a document uses few names over and over.
    struct NameSlot {
        uint64_t head;  // the first eight bytes (fewer: zero above)
        const xmlChar *name;
        size_t len;
    };
    NameSlot nameCache[256] = {};
    xmlDictPtr nameCacheDict = nullptr;
    const xmlChar *internName(const xmlChar *s, size_t len) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint64_t head = 0, tail = 0;
        if (len >= 8) {
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + len - 8, 8);
        } else if (len != 0 && s >= ctxt->input->base && ctxt->input->end - s >= 8) {
            std::memcpy(&head, s, 8);
            head &= ~0ull >> (64 - 8 * len);
        } else {
            std::memcpy(&head, s, len);
        }
        uint64_t h = (head ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ len) * core::kGoldenRatio;
        NameSlot &e = nameCache[h >> 56];
        // A slot holds names of the current dictionary only (see internNameMiss).
        if (e.len == len && e.head == head && len != 0 && nameCacheDict == ctxt->dict &&
            (len <= 8 || std::memcmp(e.name + 8, s + 8, len - 8) == 0))
            return e.name;
        return internNameMiss(e, s, len, head);
#else
        return intern(s, len);
#endif
    }
    const xmlChar *internNameMiss(NameSlot &e, const xmlChar *s, size_t len, uint64_t head);

    // ---- prolog (prolog.cpp)
    void parseStart();
    const xmlChar *parseXMLDecl(const xmlChar *p, bool textDecl, const xmlChar **version,
                                const xmlChar **encoding, int *standalone);
    void parseMisc();
    void parseDoctype(const xmlChar *p);
    void parseSubsetEnd();
    void loadExternalSubset(const xmlChar *externalId, const xmlChar *systemId);
    void startDocumentEvent();
    void applyDeclaredEncoding(xmlParserInputPtr in, const xmlChar *encoding, size_t keep);

    // ---- markup shared by prolog and content (markup.cpp)
    const xmlChar *parseComment(const xmlChar *p);
    const xmlChar *parsePI(const xmlChar *p);
    // A processing instruction or comment at p ("<" and one more byte available),
    // read and committed; false when p starts neither.
    bool piOrComment(const xmlChar *p);

    // ---- content (content.cpp)
    void parseContentStep();
    void contentConstruct();
    const xmlChar *parseText(const xmlChar *p);
    // A character reference wholly in view and well formed: its value and
    // *after; -1 for anything else (parseCharRef reads and reports it).
    int simpleCharRef(const xmlChar *p, const xmlChar **after) const;
    void noteText();  // text was reported in the open element
    const xmlChar *parseCDATA(const xmlChar *p);
    const xmlChar *parseEndTag(const xmlChar *p);
    const xmlChar *parseReference(const xmlChar *p);
    void emitText(const xmlChar *s, size_t len, bool blank);
    // Validating a standalone='yes' document: reports what a declaration of
    // the external subset (or an external parameter entity) changed.
    bool standaloneChecks() const {
        return ctxt->validate && ctxt->standalone == 1;
    }
    void checkStandaloneBlanks(const xmlChar *at);
    // Validating: character references are not white space of element content.
    void checkCharRefInElementContent(const xmlChar *at, int value);
    bool blankIsIgnorable(const xmlChar *after);
    void endOfEntityInput();
    void parseEntityForTree(xmlEntityPtr ent);

    // ---- start tags (element.cpp), read in steps: the attributes (one of
    // the two scans), the declared defaults, the namespace bindings, the event.
    const xmlChar *parseStartTag(const xmlChar *p);
    bool scanAttributesFast(StartTag &t, const xmlChar *p);
    void scanAttributes(StartTag &t, const xmlChar *p, bool nsMode);
    void addDefaultAttributes(StartTag &t, bool nsMode);
    void noteAttribute(StartTag &t, RawAttr &a) const;
    void bindDeclarations(const StartTag &t, size_t nsStart);
    const xmlChar *elementNs(const StartTag &t);
    void qualifyAttributes(const StartTag &t);
    bool checkNsDecl(const StartTag &t, const RawAttr &a, const xmlChar *pfx, const xmlChar *val);
    void dropExpandedDuplicates(const StartTag &t);
    int spaceInScope(const StartTag &t, bool nsMode);
    void emitStart(const StartTag &t, const xmlChar *uri, size_t nsStart, bool nsMode);
    void openElement(const xmlChar *prefix, const xmlChar *local, const xmlChar *qname, int qlen,
                     const xmlChar *uri, int nsCount, int space);
    // Past an attribute value's plain run: stops at quote, '<', '&' or a
    // control byte (tab, line end, the NUL after the held data).
    const xmlChar *scanPlainValue(const xmlChar *q, xmlChar quote) const;
    // An ASCII QName with at most one colon, interned; false (p unchanged)
    // for anything else.
    bool scanQName(const xmlChar *&p, const xmlChar **prefix, const xmlChar **local,
                   const xmlChar **qname);
    const xmlChar *parseAttValue(const xmlChar *p, RawAttr &a, int normType, bool keepRefs);
    size_t parseAttValueInto(const xmlChar *&p, XString &out, int normType, bool keepRefs);
    const xmlChar *lookupNs(const xmlChar *prefix);
    void emitEnd();  // closes elems.back()
    const xmlChar *attrValue(const RawAttr &a) const {
        return a.inScratch ? attrText.data() + a.valueOff : a.value;
    }

    // ---- entities (entities.cpp)
    // The predefined entity that the reference at p ('&') names, and the
    // reference's length; null when it names another. The predefined
    // entities cannot be redeclared to mean anything else, so these skip the
    // lookup (not under OLDSAX, which asks the handler first). The held
    // input ends with a NUL, so the byte tests stop there.
    xmlEntityPtr predefinedAt(const xmlChar *p, int *len) const {
        if ((ctxt->options & XML_PARSE_OLDSAX) || !fastPaths) return nullptr;
        int k = -1, n = 0;
        switch (p[1]) {
            case 'l':
                if (p[2] == 't' && p[3] == ';') k = 0, n = 4;
                break;
            case 'g':
                if (p[2] == 't' && p[3] == ';') k = 1, n = 4;
                break;
            case 'a':
                if (p[2] == 'm' && p[3] == 'p' && p[4] == ';')
                    k = 2, n = 5;
                else if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';')
                    k = 3, n = 6;
                break;
            case 'q':
                if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') k = 4, n = 6;
                break;
            default:
                break;
        }
        if (k < 0) return nullptr;
        *len = n;
        return predefined[k];
    }
    xmlEntityPtr predefined[5] = {};  // lt gt amp apos quot
    xmlEntityPtr getEntity(const xmlChar *name, const xmlChar *at, bool inAttr);
    struct EntitySlot {
        const xmlChar *name;  // interned
        xmlDocPtr doc;
        xmlEntityPtr ent;
    };
    EntitySlot entityCache[64] = {};
    xmlEntityPtr getPE(const xmlChar *name, const xmlChar *at);
    bool expandInAttr(xmlEntityPtr ent, XString &out, const xmlChar *at, int depth);
    void account(unsigned long long bytes, const xmlChar *at);
    xmlParserInputPtr openExternal(const xmlChar *systemId, const xmlChar *publicId,
                                   const xmlChar *base, bool dtd);
    xmlParserInputPtr entityInput(xmlEntityPtr ent, const xmlChar *at);
    void checkEntityText(xmlEntityPtr ent, const xmlChar *at);
    bool entityIsDeclaredContext() const;

    // ---- DTD (dtd.cpp)
    void parseSubsetStep();
    bool inExternalContext() const;
    const xmlChar *parseMarkupDecl(const xmlChar *p);
    const xmlChar *skipBlanksPE(const xmlChar *p, bool *sawBlank = nullptr);
    const xmlChar *parseEntityDecl(const xmlChar *p);
    const xmlChar *parseEntityValue(const xmlChar *p, XString &out);
    const xmlChar *parseElementDecl(const xmlChar *p);
    const xmlChar *parseContentModel(const xmlChar *p, xmlElementContentPtr *out, int *type);
    const xmlChar *parseAttlistDecl(const xmlChar *p);
    const xmlChar *parseNotationDecl(const xmlChar *p);
    const xmlChar *parseConditional(const xmlChar *p);
    const xmlChar *parsePERefInSubset(const xmlChar *p);
    xmlNodePtr keepPEReference(const xmlChar *name, xmlEntityPtr ent);
    void closePEReference();
    xmlNodePtr peMark = nullptr;  // the reference whose text the subset is reading
    void parseExternalSubsetInput(xmlParserInputPtr in);
    int condDepth = 0;
    Vector<int> condStack;  // per open conditional section: input depth

    // ---- events helpers
    bool sax2() const {
        return ctxt->sax && ctxt->sax->initialized == XML_SAX2_MAGIC && ctxt->sax2;
    }
    bool events() const {
        return ctxt->sax != nullptr && ctxt->disableSAX == 0;
    }
    void *ud() const {
        return ctxt->userData;
    }
    bool recovering() const {
        return ctxt->recovery != 0;
    }
    int depthLimit() const {
        return maxDepth;
    }
    void setEvent(const xmlChar *p);
};

inline Parser *parserOf(xmlParserCtxtPtr ctxt) {
    return static_cast<Parser *>(ctxt->impl);
}

// Inline forms of eventLine and startNamesInterned (internal.h), for the
// tree builder, which asks on every node.
inline int eventLineOf(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    if (ps == nullptr) return ctxt->input ? ctxt->input->line : 0;
    return ps->evLine;
}
// While the parser delivers a reference event for an entity it looked up
// through the library's own lookup: that entity (name is the interned name
// the event carries); null otherwise.
inline xmlEntityPtr referencedEntityOf(xmlParserCtxtPtr ctxt, const xmlChar *name) {
    Parser *ps = ctxt != nullptr ? parserOf(ctxt) : nullptr;
    return ps != nullptr && ps->refName == name ? ps->refEntity : nullptr;
}
inline bool startNamesInternedOf(xmlParserCtxtPtr ctxt) {
    Parser *ps = ctxt != nullptr ? parserOf(ctxt) : nullptr;
    return ps != nullptr && ps->inStartEvent;
}
// During a start event: true when no attribute value it carries holds a
// reference ('&'), so a builder need not look for one.
inline bool startValuesPlainOf(xmlParserCtxtPtr ctxt) {
    Parser *ps = ctxt != nullptr ? parserOf(ctxt) : nullptr;
    return ps != nullptr && ps->inStartEvent && ps->startValuesPlain;
}

// Character classes (chars.cpp).
bool isXmlChar(int c, bool xml11);
bool isPubidChar(int c);
// Decodes one UTF-8 character (input already validated); returns its length.
inline int decodeUtf8(const xmlChar *p, int *c) {
    xmlChar b = p[0];
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    if (b < 0xE0) {
        *c = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b < 0xF0) {
        *c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    *c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
}
// The UTF-8 form of a character the parser has checked (never a surrogate).
inline int encodeUtf8(int c, xmlChar *out) {
    return core::encodeUtf8(static_cast<std::uint32_t>(c), out);
}

// Line feeds in [p, e); *last is set to the last of them when there is one.
// Sixteen bytes per test, and a short run (most constructs are a few bytes)
// is one masked test when sixteen bytes can be read from p without passing
// limit (the end of the data held).
inline int countNewlines(const xmlChar *p, const xmlChar *e, [[maybe_unused]] const xmlChar *limit,
                         const xmlChar **last) {
    int n = 0;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    while (e - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)));
        if (m != 0) {
            for (unsigned k = m; k != 0; k &= k - 1) ++n;
            *last = p + (31 - __builtin_clz(m));
        }
        p += 16;
    }
    if (p < e && limit - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)));
        m &= (1u << (e - p)) - 1;
        if (m != 0) {
            for (unsigned k = m; k != 0; k &= k - 1) ++n;
            *last = p + (31 - __builtin_clz(m));
        }
        return n;
    }
#endif
    for (; p < e; ++p)
        if (*p == '\n') {
            ++n;
            *last = p;
        }
    return n;
}

inline void Parser::commit(const xmlChar *p) {
    xmlParserInputPtr in = ctxt->input;
    const xmlChar *q = in->cur;
    // Lines are counted as input is consumed; the column is worked out from
    // the start of the line only when somebody asks (columnOf).
    const xmlChar *last = nullptr;
    int n = countNewlines(q, p, in->end, &last);
    if (n != 0) {
        in->line += n;
        auto *x = ex(in);
        x->lineStart = static_cast<size_t>(last + 1 - in->base);
        x->colBase = 0;
    }
    in->cur = p;
}

// Input objects (input.cpp).
xmlParserInputPtr newInput(xmlParserCtxtPtr ctxt);
xmlParserInputPtr newStringInput(xmlParserCtxtPtr ctxt, const xmlChar *base, size_t len);
void freeInput(xmlParserInputPtr in);
// Gives an input made elsewhere (a resolver's, a caller's) the parser's own
// state when it has none; when that allocation is refused the input is
// freed and std::bad_alloc thrown, so the caller never holds it half-made.
void adoptInput(xmlParserInputPtr in);
void clearInputs(xmlParserCtxtPtr ctxt);

// Context set-up (context.cpp).
void resetContext(xmlParserCtxtPtr ctxt);
void releaseValidation(xmlParserCtxtPtr ctxt);
xmlParserCtxtPtr makeContext(const xmlSAXHandler *sax, void *userData);
xmlDocPtr finishRead(xmlParserCtxtPtr ctxt, const char *URL, const char *encoding, int options);

// Entity loading with the base of the referring input (loader.cpp).
xmlChar *resolveAgainst(const xmlChar *systemId, const char *base);

}  // namespace tessel::parser

#endif
