// tessel core: the name dictionary (open-addressing index over strings kept in arena pages).
#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include <unistd.h>

#include "hashing.h"

namespace tessel::core {

// Interns strings: equal byte sequences looked up in one dictionary chain come back as the same
// pointer, so callers can compare names by address. A lookup hashes the name with a per-process
// seed, searches the sub-dictionaries, then probes its own slot table, and only on a miss copies
// the bytes into an arena page and records them in a slot. Names are not removed one by one; pages
// and slots go together when the last reference is dropped. Reference counts are atomic, but the
// tables and pages are changed without a lock.
std::uint64_t processHashSeed() noexcept {
    static std::atomic<std::uint64_t> seed{0};
    std::uint64_t s = seed.load(std::memory_order_relaxed);
    if (s != 0) return s;
    // Address-space layout and the clock differ from run to run; that is all
    // the unpredictability a hash seed needs, and it costs no allocation.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::uint64_t mix =
        reinterpret_cast<std::uintptr_t>(&seed) ^ (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^
        static_cast<std::uint64_t>(ts.tv_sec) ^ (static_cast<std::uint64_t>(getpid()) << 40);
    // Zero marks a seed that is not set yet, so the low bit is forced on to keep a computed seed
    // from being zero.
    s = foldMul(mix ^ kHashK2, kHashK1) | 1;
    std::uint64_t expected = 0;
    // When threads race here, the first one to store wins. The others find the winner's seed in
    // expected and return that, so hashes made on different threads agree.
    if (!seed.compare_exchange_strong(expected, s, std::memory_order_relaxed)) s = expected;
    return s;
}

namespace {

// Keeping hash and length beside the pointer lets a probe reject most mismatches without touching
// the string, and lets grow() rehash without reading any names.
struct Slot {
    const xmlChar *name;  // null: empty slot
    std::uint32_t hash;
    std::uint32_t len;
};

// Strings are packed into pages, one allocation per page: interning a name
// costs a copy, not a malloc, and freeing the dictionary is a short walk.
struct Page {
    Page *next;
    xmlChar *cur;  // first free byte
    xmlChar *end;  // one past the last byte
    xmlChar *data() { return reinterpret_cast<xmlChar *>(this + 1); }
};

constexpr std::size_t kFirstPage = 1024;
constexpr std::size_t kMaxPage = 1024 * 1024;
constexpr std::size_t kFirstSlots = 64;

inline std::uint32_t hash32(const xmlChar *name, std::size_t len) {
    std::uint64_t h = hashBytes(name, len, processHashSeed());
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace
}  // namespace tessel::core

using namespace tessel::core;

struct _xmlDict {
    std::atomic<int> refs{1};
    _xmlDict *sub = nullptr;
    Slot *slots = nullptr;
    // The slot count is a power of two, so "h & mask" picks a slot: with 64 slots the mask is 63
    // and hash 130 starts at slot 2.
    std::size_t mask = 0;  // slot count - 1, when slots is set
    std::size_t count = 0;
    Page *pages = nullptr;
    std::size_t nextPage = kFirstPage;
    std::size_t limit = 0;
    // Bytes of the names added here, terminators included. Unused page space and sub-dictionaries
    // are not counted.
    std::size_t usage = 0;

    const xmlChar *find(const xmlChar *name, std::uint32_t len, std::uint32_t h) const {
        if (slots == nullptr) return nullptr;
        // Linear probing that wraps at the end of the table. It stops because the load limit in
        // lookup() leaves empty slots, and because names are never removed an empty slot proves
        // the name is absent.
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot &s = slots[i];
            if (s.name == nullptr) return nullptr;
            if (s.hash == h && s.len == len && sameBytes(s.name, name, len)) return s.name;
        }
    }

    // Lookup through the sub-dictionary chain, never adding.
    const xmlChar *findAll(const xmlChar *name, std::uint32_t len, std::uint32_t h) const {
        for (const _xmlDict *d = this; d != nullptr; d = d->sub) {
            const xmlChar *r = d->find(name, len, h);
            if (r != nullptr) return r;
        }
        return nullptr;
    }

    // The new table is filled before the old one is freed, so a failed allocation leaves the
    // dictionary usable as it was. The strings stay in their pages, and pointers handed out
    // earlier remain valid.
    bool grow() {
        std::size_t cap = slots == nullptr ? kFirstSlots : (mask + 1) * 2;
        if (cap > SIZE_MAX / sizeof(Slot)) return false;
        auto *fresh = static_cast<Slot *>(xmlMalloc(cap * sizeof(Slot)));
        if (fresh == nullptr) return false;
        std::memset(fresh, 0, cap * sizeof(Slot));
        std::size_t newMask = cap - 1;
        if (slots != nullptr) {
            for (std::size_t i = 0; i <= mask; ++i) {
                const Slot &s = slots[i];
                if (s.name == nullptr) continue;
                std::size_t j = s.hash & newMask;
                while (fresh[j].name != nullptr) j = (j + 1) & newMask;
                fresh[j] = s;
            }
            xmlFree(slots);
        }
        slots = fresh;
        mask = newMask;
        return true;
    }

    xmlChar *store(const xmlChar *name, std::size_t len) {
        std::size_t need = len + 1;
        if (pages == nullptr || static_cast<std::size_t>(pages->end - pages->cur) < need) {
            std::size_t size = nextPage;
            if (size < need) size = need;
            auto *page = static_cast<Page *>(xmlMalloc(sizeof(Page) + size));
            if (page == nullptr) return nullptr;
            page->cur = page->data();
            page->end = page->data() + size;
            // After the first ordinary page nextPage is 2048, so a 3000-byte name needs 3001 bytes
            // and gets its own page. With no page yet, even an oversized one becomes the head.
            if (need > nextPage && pages != nullptr) {
                // An oversized string gets a page of its own behind the
                // current one, which keeps filling.
                page->next = pages->next;
                pages->next = page;
            } else {
                page->next = pages;
                pages = page;
                if (nextPage < kMaxPage) nextPage *= 2;
            }
            xmlChar *dst = page->cur;
            page->cur += need;
            std::memcpy(dst, name, len);
            dst[len] = 0;
            return dst;
        }
        xmlChar *dst = pages->cur;
        pages->cur += need;
        std::memcpy(dst, name, len);
        dst[len] = 0;
        return dst;
    }

    // The sub-dictionary chain is asked first and is only read, so a name it already holds keeps
    // its pointer there and is not stored twice.
    const xmlChar *lookup(const xmlChar *name, std::uint32_t len, std::uint32_t h) {
        if (sub != nullptr) {
            const xmlChar *r = sub->findAll(name, len, h);
            if (r != nullptr) return r;
        }
        std::size_t i = 0;
        if (slots != nullptr) {
            for (i = h & mask;; i = (i + 1) & mask) {
                const Slot &s = slots[i];
                if (s.name == nullptr) break;
                if (s.hash == h && s.len == len && sameBytes(s.name, name, len)) return s.name;
            }
        }
        // Checked only after the searches, so names already present are still found once the limit
        // is reached. With a limit of 100 and 95 bytes used, a 4-byte name fits exactly and a
        // 5-byte one is refused.
        if (limit != 0 && (usage + len + 1 > limit)) return nullptr;
        // Keep the load under 5/8 so probe runs stay short.
        if (slots == nullptr || (count + 1) * 8 > (mask + 1) * 5) {
            // With 64 slots the 41st name triggers this, since 41 * 8 = 328 exceeds 64 * 5 = 320.
            // The slot found earlier belongs to the old table, so the probe has to be repeated
            // with the new mask.
            if (!grow()) return nullptr;
            i = h & mask;
            while (slots[i].name != nullptr) i = (i + 1) & mask;
        }
        xmlChar *copy = store(name, len);
        if (copy == nullptr) return nullptr;
        // The slot and the counters change only once the copy exists, so a failed store() leaves
        // no half-made entry behind.
        slots[i] = Slot{copy, h, len};
        ++count;
        usage += len + 1;
        return copy;
    }

    // Tests the address and not the content: a pointer into the middle of a stored name counts,
    // while an equal string held elsewhere does not.
    bool owns(const xmlChar *str) const {
        for (const Page *p = pages; p != nullptr; p = p->next) {
            const xmlChar *begin = reinterpret_cast<const xmlChar *>(p + 1);
            if (str >= begin && str < p->cur) return true;
        }
        return false;
    }

    void release() {
        for (Page *p = pages; p != nullptr;) {
            Page *next = p->next;
            xmlFree(p);
            p = next;
        }
        pages = nullptr;
        xmlFree(slots);
        slots = nullptr;
    }
};

namespace {

// Resolves the (name, len) convention of the interface; false when unusable.
bool measure(const xmlChar *name, int len, std::uint32_t &out) {
    if (name == nullptr) return false;
    std::size_t n =
        len < 0 ? std::strlen(reinterpret_cast<const char *>(name)) : static_cast<std::size_t>(len);
    // The bound keeps the length within both int and the 32-bit slot field, and leaves room for
    // the terminator.
    if (n >= static_cast<std::size_t>(INT_MAX)) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

}  // namespace

extern "C" {

xmlDictPtr xmlDictCreate(void) {
    void *mem = xmlMalloc(sizeof(_xmlDict));
    if (mem == nullptr) return nullptr;
    processHashSeed();
    return ::new (mem) _xmlDict();
}

xmlDictPtr xmlDictCreateSub(xmlDictPtr sub) {
    xmlDictPtr dict = xmlDictCreate();
    if (dict != nullptr && sub != nullptr) {
        // The new dictionary holds its own reference, so the caller may free its handle on sub
        // first. xmlDictFree gives this reference back.
        sub->refs.fetch_add(1, std::memory_order_relaxed);
        dict->sub = sub;
    }
    return dict;
}

int xmlDictReference(xmlDictPtr dict) {
    if (dict == nullptr) return -1;
    dict->refs.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void xmlDictFree(xmlDictPtr dict) {
    // Dropping a dictionary can drop its sub-dictionary's last reference too;
    // walk the chain instead of recursing.
    while (dict != nullptr) {
        // fetch_sub returns the count before the decrement, so 1 means this was the last
        // reference. The acquire-release order makes other holders' earlier writes visible before
        // the teardown.
        if (dict->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // Read before the dictionary is freed. The loop then drops the one reference held on sub.
        xmlDictPtr sub = dict->sub;
        dict->release();
        dict->~_xmlDict();
        xmlFree(dict);
        dict = sub;
    }
}

const xmlChar *xmlDictLookup(xmlDictPtr dict, const xmlChar *name, int len) {
    std::uint32_t n;
    if (dict == nullptr || !measure(name, len, n)) return nullptr;
    return dict->lookup(name, n, hash32(name, n));
}

const xmlChar *xmlDictExists(xmlDictPtr dict, const xmlChar *name, int len) {
    std::uint32_t n;
    if (dict == nullptr || !measure(name, len, n)) return nullptr;
    return dict->findAll(name, n, hash32(name, n));
}

const xmlChar *xmlDictQLookup(xmlDictPtr dict, const xmlChar *prefix, const xmlChar *name) {
    if (dict == nullptr || name == nullptr) return nullptr;
    if (prefix == nullptr) return xmlDictLookup(dict, name, -1);
    std::size_t pl = std::strlen(reinterpret_cast<const char *>(prefix));
    std::size_t nl = std::strlen(reinterpret_cast<const char *>(name));
    std::size_t total = pl + 1 + nl;
    if (total >= static_cast<std::size_t>(INT_MAX)) return nullptr;
    xmlChar stackBuf[256];
    xmlChar *buf = stackBuf;
    // The joined name is passed by length and needs no terminator, so exactly 256 bytes still fit
    // on the stack. Prefix "xs" and name "int" give "xs:int", 6 bytes.
    if (total > sizeof(stackBuf)) {
        buf = static_cast<xmlChar *>(xmlMalloc(total));
        if (buf == nullptr) return nullptr;
    }
    std::memcpy(buf, prefix, pl);
    buf[pl] = ':';
    std::memcpy(buf + pl + 1, name, nl);
    auto n = static_cast<std::uint32_t>(total);
    const xmlChar *r = dict->lookup(buf, n, hash32(buf, n));
    // lookup() returns a pointer to its own stored copy, never into this buffer, so the buffer can
    // go.
    if (buf != stackBuf) xmlFree(buf);
    return r;
}

int xmlDictOwns(xmlDictPtr dict, const xmlChar *str) {
    if (dict == nullptr || str == nullptr) return -1;
    for (const _xmlDict *d = dict; d != nullptr; d = d->sub)
        if (d->owns(str)) return 1;
    return 0;
}

int xmlDictSize(xmlDictPtr dict) {
    if (dict == nullptr) return -1;
    std::size_t n = 0;
    for (const _xmlDict *d = dict; d != nullptr; d = d->sub) n += d->count;
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit) {
    if (dict == nullptr) return 0;
    std::size_t old = dict->limit;
    // Zero means no limit. A limit below the current usage evicts nothing and only stops new names
    // from being added.
    dict->limit = limit;
    return old;
}

size_t xmlDictGetUsage(xmlDictPtr dict) {
    if (dict == nullptr) return 0;
    return dict->usage;
}

}  // extern "C"
