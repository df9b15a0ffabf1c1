// Parser inputs: creation and release, reading more data, the checking pass
// that validates characters and normalises line ends in place, and the input
// stack.
#include <tessel/xmlmemory.h>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.h"
#include "parser/state.h"

namespace tessel::parser {

xmlParserInputPtr newInput(xmlParserCtxtPtr ctxt) {
    auto *in = static_cast<xmlParserInputPtr>(xmlMalloc(sizeof(xmlParserInput)));
    if (in == nullptr) throw std::bad_alloc();
    std::memset(in, 0, sizeof(*in));
    try {
        in->impl = core::newObject<InputExtra>();
    } catch (...) {
        xmlFree(in);
        throw;
    }
    in->line = 1;
    in->col = 1;
    in->standalone = -1;
    if (ctxt != nullptr) in->id = ++ctxt->input_id;
    return in;
}

xmlParserInputPtr newStringInput(xmlParserCtxtPtr ctxt, const xmlChar *base, size_t len) {
    xmlParserInputPtr in = newInput(ctxt);
    in->base = in->cur = base;
    in->end = base + len;
    auto *x = static_cast<InputExtra *>(in->impl);
    x->final = true;
    x->settled = true;
    x->normEnd = len;
    return in;
}

void adoptInput(xmlParserInputPtr in) {
    if (in->impl != nullptr) return;
    try {
        in->impl = core::newObject<InputExtra>();
    } catch (...) {
        freeInput(in);
        throw;
    }
}

void freeInput(xmlParserInputPtr in) {
    if (in == nullptr) return;
    auto *x = static_cast<InputExtra *>(in->impl);
    if (in->buf != nullptr) xmlFreeParserInputBuffer(in->buf);
    if (in->filename != nullptr) xmlFree(const_cast<char *>(in->filename));
    if (in->directory != nullptr) xmlFree(const_cast<char *>(in->directory));
    if (in->free != nullptr && in->base != nullptr) in->free(const_cast<xmlChar *>(in->base));
    if (x != nullptr && x->ownsBase && in->base != nullptr)
        xmlFree(const_cast<xmlChar *>(in->base));
    if (in->encoding != nullptr) xmlFree(const_cast<xmlChar *>(in->encoding));
    if (in->version != nullptr) xmlFree(const_cast<xmlChar *>(in->version));
    core::deleteObject(x);
    xmlFree(in);
}

void clearInputs(xmlParserCtxtPtr ctxt) {
    while (ctxt->inputNr > 0) {
        xmlParserInputPtr in = ctxt->inputTab[--ctxt->inputNr];
        ctxt->inputTab[ctxt->inputNr] = nullptr;
        freeInput(in);
    }
    ctxt->input = nullptr;
}

// Points base/cur/end at the buffer's current storage, keeping offsets.
void Parser::rebase(xmlParserInputPtr in) {
    if (in->buf == nullptr) return;
    auto *x = ex(in);
    size_t curOff = in->base ? static_cast<size_t>(in->cur - in->base) : 0;
    const xmlChar *content = xmlBufContent(in->buf->buffer);
    size_t use = xmlBufUse(in->buf->buffer);
    if (content == nullptr) {
        static const xmlChar kEmpty[1] = {0};
        content = kEmpty;
        use = 0;
    }
    in->base = content;
    in->cur = content + curOff;
    in->end = content + (x->settled ? x->normEnd : use);
}

// Checks and normalises the bytes of the buffer after normEnd: validates
// UTF-8 and Char, turns CR LF and lone CR (and, in XML 1.1, NEL and LS) into
// LF. Stops before an invalid byte or an incomplete trailing sequence and
// hides the byte under a NUL so every scan loop stops there.
namespace {

// Bytes of the longest prefix of [p, p+n) that XML 1.0 input checking leaves
// as it is: well-formed UTF-8 of allowed characters, with no CR and no
// control character but tab and line feed. The core validator's technique:
// ASCII sixteen bytes at a time, and a run of multi-byte characters decoded
// without going back to the block test, which fails on every byte of
// non-Latin text. What stops it is for the caller to look at.
size_t cleanPrefix(const xmlChar *p, size_t n) {
    size_t i = 0;
    for (;;) {
        const size_t start = i;
#if defined(__SSE2__)
        const __m128i k20 = _mm_set1_epi8(0x20), kLF = _mm_set1_epi8('\n'),
                      kTab = _mm_set1_epi8('\t');
        while (i + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            // Signed: bytes from 0x80 up compare below 0x20 too.
            __m128i ctl = _mm_cmplt_epi8(v, k20);
            __m128i fine = _mm_or_si128(_mm_cmpeq_epi8(v, kLF), _mm_cmpeq_epi8(v, kTab));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(fine, ctl)));
            if (mask != 0) {
                i += static_cast<size_t>(__builtin_ctz(mask));
                break;
            }
            i += 16;
        }
#endif
        // ASCII up to the next other byte (the tail, or past the block).
        while (i < n && p[i] < 0x80) {
            if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n') return i;
            ++i;
        }
        // A run of multi-byte characters.
        while (i < n && p[i] >= 0x80) {
            uint32_t cp = 0;
            int len = core::decodeUtf8(p + i, n - i, cp);
            if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) return i;
            i += static_cast<size_t>(len);
        }
        if (i >= n) return n;
        if (i == start) return i;
    }
}

}  // namespace

void Parser::normalise(xmlParserInputPtr in) {
    auto *x = ex(in);
    if (in->buf == nullptr) return;
    xmlBufPtr b = in->buf->buffer;
    if (!x->settled || b->content == nullptr) {
        rebase(in);
        return;
    }
    if (x->savedByte >= 0) {
        b->content[x->normEnd] = static_cast<xmlChar>(x->savedByte);
        x->savedByte = -1;
    }
    xmlChar *s = b->content;
    size_t use = b->use;
    size_t r = x->normEnd, w = x->normEnd;
    bool lastCR = x->lastCR;
    int bad = 0;
    while (r < use) {
        // Fast path: the longest run that needs no change, moved down in
        // one piece when CRs were dropped before it.
        if (!xml11 && !lastCR) {
            size_t k = cleanPrefix(s + r, use - r);
            if (k != 0) {
                if (w != r) std::memmove(s + w, s + r, k);
                r += k;
                w += k;
            }
            if (r >= use) break;
        }
        xmlChar c = s[r];
        if (c >= 0x20 && c < 0x80) {
            if (c == 0x7F && xml11) {
                bad = 2;
                break;
            }
            lastCR = false;
            s[w++] = c;
            ++r;
            continue;
        }
        if (c < 0x20) {
            if (c == '\n') {
                if (lastCR) {
                    lastCR = false;
                    ++r;
                    continue;
                }
                s[w++] = c;
                ++r;
                continue;
            }
            if (c == '\r') {
                s[w++] = '\n';
                ++r;
                lastCR = true;
                continue;
            }
            if (c == '\t') {
                lastCR = false;
                s[w++] = c;
                ++r;
                continue;
            }
            bad = 2;
            break;
        }
        // Multi-byte sequence.
        size_t need;
        int cp;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 4;
            cp = c & 0x07;
        } else {
            bad = 1;
            break;
        }
        if (r + need > use) {
            // Possibly incomplete: check what is there.
            bool ok = true;
            for (size_t i = 1; r + i < use; ++i)
                if ((s[r + i] & 0xC0) != 0x80) ok = false;
            if (!ok || x->final) bad = 1;
            break;
        }
        bool ok = true;
        for (size_t i = 1; i < need; ++i) {
            if ((s[r + i] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (s[r + i] & 0x3F);
        }
        if (!ok || (need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            bad = 1;
            break;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            bad = 1;
            break;
        }
        if (cp == 0xFFFE || cp == 0xFFFF) {
            bad = 2;
            break;
        }
        if (xml11) {
            if (cp == 0x85 || cp == 0x2028) {
                if (lastCR && cp == 0x85) {
                    lastCR = false;
                    r += need;
                    continue;
                }
                lastCR = false;
                s[w++] = '\n';
                r += need;
                continue;
            }
            if (cp >= 0x80 && cp <= 0x9F) {
                bad = 2;
                break;
            }
        }
        lastCR = false;
        if (w != r) std::memmove(s + w, s + r, need);
        w += need;
        r += need;
    }
    // Close the gap left by dropped bytes.
    if (w != r) {
        std::memmove(s + w, s + r, use - r);
        use -= r - w;
        b->use = use;
        s[use] = 0;
    }
    x->lastCR = lastCR;
    x->normEnd = w;
    if (bad) x->badKind = bad;
    if (x->normEnd < use) {
        x->savedByte = s[x->normEnd];
        s[x->normEnd] = 0;
    }
    if (in->buf->error != 0 && x->normEnd >= use && x->badKind == 0) x->badKind = 3;
    rebase(in);
}

// Reads more data for an input that has a source. False when none came.
bool Parser::refill(xmlParserInputPtr in) {
    auto *x = ex(in);
    if (x->final || in->buf == nullptr) {
        x->final = true;
        return false;
    }
    if (x->push) return false;
    if (x->savedByte >= 0) {
        in->buf->buffer->content[x->normEnd] = static_cast<xmlChar>(x->savedByte);
        x->savedByte = -1;
    }
    shrink(in);
    size_t before = xmlBufUse(in->buf->buffer);
    int n = 0;
    for (int tries = 0; tries < 4; ++tries) {
        n = xmlParserInputBufferGrow(in->buf, limits::kReadChunk);
        if (n != 0 || in->buf->eof) break;
    }
    // A source that says it is exhausted (memory, or a read that came back
    // empty) leaves nothing to wait for: knowing it now saves the parse a
    // trip back here from the end of the data.
    if (n < 0 || in->buf->eof || (n == 0 && xmlBufUse(in->buf->buffer) == before)) {
        if (n >= 0) xmlParserInputBufferFlush(in->buf);
        if (in->buf->error != 0 && x->badKind == 0) x->badKind = 3;
        x->final = true;
    }
    normalise(in);
    return xmlBufUse(in->buf->buffer) > before;
}

// Drops consumed data from the front of the buffer.
void Parser::shrink(xmlParserInputPtr in) {
    auto *x = ex(in);
    if (in->buf == nullptr || !x->settled || in->base == nullptr) return;
    size_t n = static_cast<size_t>(in->cur - in->base);
    if (n < limits::kShrinkThreshold) return;
    if (x->lineStart < n) {
        for (size_t i = x->lineStart; i < n; ++i)
            if ((in->base[i] & 0xC0) != 0x80) ++x->colBase;
        x->lineStart = 0;
    } else {
        x->lineStart -= n;
    }
    xmlBufShrink(in->buf->buffer, n);
    in->consumed += n;
    x->normEnd -= n;
    in->base = nullptr;  // rebase: cur offset becomes 0
    in->cur = nullptr;
    rebase(in);
}

// Reads an entity or external subset completely.
void Parser::loadWhole(xmlParserInputPtr in) {
    auto *x = ex(in);
    while (!x->final) refill(in);
}

bool Parser::atEof(const xmlChar *p) {
    xmlParserInputPtr in = ctxt->input;
    if (p < in->end) return false;
    auto *x = ex(in);
    if (!x->final) throw NeedMore{};
    if (x->badKind != 0) {
        switch (x->badKind) {
            case 1: {
                const xmlChar *q = p;
                char bytes[64];
                int c0 = x->savedByte >= 0 ? x->savedByte : q[0];
                std::snprintf(bytes, sizeof bytes, "0x%02X 0x%02X 0x%02X 0x%02X", c0,
                              q + 1 < in->base + xmlBufUse(in->buf->buffer) ? q[1] : 0,
                              q + 2 < in->base + xmlBufUse(in->buf->buffer) ? q[2] : 0,
                              q + 3 < in->base + xmlBufUse(in->buf->buffer) ? q[3] : 0);
                fatal(p, XML_ERR_INVALID_ENCODING,
                      "Input is not proper UTF-8, indicate encoding !\nBytes: %s", bytes);
            }
            case 2: {
                int c = x->savedByte;
                if (c >= 0x80) {
                    // Re-decode the hidden multi-byte character.
                    xmlChar tmp[4] = {static_cast<xmlChar>(c), p[1], p[2], p[3]};
                    decodeUtf8(tmp, &c);
                }
                fatal(p, XML_ERR_INVALID_CHAR, "Char 0x%X out of allowed range", c < 0 ? 0 : c);
            }
            default:
                // The buffer stopped decoding: a refused allocation is not a
                // fault of the input.
                if (in->buf->error == XML_ERR_NO_MEMORY)
                    fatal(p, XML_ERR_NO_MEMORY, "%s", "Memory allocation failed");
                fatal(p, XML_ERR_INVALID_ENCODING, "%s",
                      "Input is not in the declared encoding (conversion failed)");
        }
    }
    return true;
}

void Parser::needSlow(const xmlChar *p, const char *what) {
    if (atEof(p)) fatal(p, XML_ERR_SYNTAX, "Premature end of data in %s", what);
}

namespace {

// Characters (not continuation bytes) in [p, e). Markup is mostly ASCII, so
// eight bytes at a time are counted whole unless one has its high bit set.
int charsIn(const xmlChar *p, const xmlChar *e) {
    int n = 0;
    while (e - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v & 0x8080808080808080ull) == 0) {
            n += 8;
        } else {
            for (int i = 0; i < 8; ++i) n += (p[i] & 0xC0) != 0x80;
        }
        p += 8;
    }
    for (; p < e; ++p) n += (*p & 0xC0) != 0x80;
    return n;
}

}  // namespace

int Parser::columnOf(xmlParserInputPtr in) {
    if (in == nullptr || in->base == nullptr || in->impl == nullptr) return in ? in->col : 0;
    auto *x = ex(in);
    const xmlChar *ls = in->base + x->lineStart;
    if (in->cur < ls) return 1;
    in->col = static_cast<int>(x->colBase + static_cast<unsigned long>(charsIn(ls, in->cur)) + 1);
    return in->col;
}

int Parser::lineAt(const xmlChar *p, int *col) {
    xmlParserInputPtr in = ctxt->input;
    if (in == nullptr) {
        if (col) *col = 0;
        return 0;
    }
    auto *x = ex(in);
    int line = in->line;
    const xmlChar *ls = in->base + x->lineStart;
    unsigned long cb = x->colBase;
    if (p < in->cur && p >= in->base) {
        // Behind the current position (a construct already consumed).
        for (const xmlChar *q = p; q < in->cur; ++q)
            if (*q == '\n') --line;
        if (p < ls) {
            ls = p;
            while (ls > in->base && ls[-1] != '\n') --ls;
            cb = 0;
        }
        if (col != nullptr) {
            unsigned long n = cb;
            for (const xmlChar *r = ls; r < p; ++r)
                if ((*r & 0xC0) != 0x80) ++n;
            *col = static_cast<int>(n + 1);
        }
        return line;
    }
    if (p < in->cur) p = in->cur;
    if (p > in->end) p = in->end;
    const xmlChar *q = in->cur;
    while (q < p) {
        const void *nl = std::memchr(q, '\n', static_cast<size_t>(p - q));
        if (nl == nullptr) break;
        q = static_cast<const xmlChar *>(nl) + 1;
        ++line;
        ls = q;
        cb = 0;
    }
    if (col != nullptr) {
        unsigned long n = cb;
        for (const xmlChar *r = ls; r < p; ++r)
            if ((*r & 0xC0) != 0x80) ++n;
        *col = static_cast<int>(n + 1);
    }
    return line;
}

void Parser::pushInput(xmlParserInputPtr in) {
    if (ctxt->inputNr >= ctxt->inputMax) {
        int nmax = ctxt->inputMax < 4 ? 8 : ctxt->inputMax * 2;
        auto *tab = static_cast<xmlParserInputPtr *>(
            xmlRealloc(ctxt->inputTab, static_cast<size_t>(nmax) * sizeof(xmlParserInputPtr)));
        if (tab == nullptr) {
            freeInput(in);
            throw std::bad_alloc();
        }
        ctxt->inputTab = tab;
        ctxt->inputMax = nmax;
    }
    ex(in)->nameDepth = static_cast<int>(elems.size());
    ctxt->inputTab[ctxt->inputNr++] = in;
    ctxt->input = in;
}

void Parser::pushEntity(xmlParserInputPtr in, xmlEntityPtr ent) {
    try {
        entityState[ent] = 1;
    } catch (...) {
        freeInput(in);
        throw;
    }
    pushInput(in);  // releases in when it cannot
    ++ctxt->depth;
}

void Parser::popInput() {
    if (ctxt->inputNr <= 1) return;
    xmlParserInputPtr in = ctxt->inputTab[--ctxt->inputNr];
    ctxt->inputTab[ctxt->inputNr] = nullptr;
    ctxt->input = ctxt->inputTab[ctxt->inputNr - 1];
    freeInput(in);
}

}  // namespace tessel::parser
