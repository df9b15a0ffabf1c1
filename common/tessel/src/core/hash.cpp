// tessel core: hash tables keyed by up to three strings, scanned in insertion order.
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "alloc.h"
#include "hashing.h"

namespace tessel::core {
namespace {

// Maps keys of one to three strings to payload pointers and visits them in the order they were
// added. The C functions that add, find and remove wrap the strings as KeyPart values and call a
// table method inside guarded, which turns bad_alloc into a failure result. The methods hash the
// key, probe the index for an entry number and go from there to the entries vector. Keys are
// copied or interned by the table; payloads are released only through a deallocator the caller
// passes. A running scan holds back compaction, so positions stay valid.
struct Entry {
    const xmlChar *key[3];  // key[0] null: removed
    void *payload;
    // Kept so that a rebuild need not hash the strings again and a probe can reject most other
    // keys without comparing text.
    std::uint64_t hash;
};

// Slots hold the entry number plus one, so zero is free to mean unused and memset can clear an
// index. insert stops adding entries before a slot value could reach kTomb.
constexpr std::uint32_t kEmpty = 0;
constexpr std::uint32_t kTomb = UINT32_MAX;

const char *cs(const xmlChar *s) {
    return reinterpret_cast<const char *>(s);
}

bool keyEq(const xmlChar *a, const xmlChar *b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(cs(a), cs(b)) == 0;
}

// A key part as the lookup sees it: a plain string, or prefix ":" name.
struct KeyPart {
    const xmlChar *prefix = nullptr;
    const xmlChar *name = nullptr;

    // Parts without a prefix compare as whole strings, where null matches only null. A prefixed
    // part never matches a null stored part.
    bool equals(const xmlChar *stored) const {
        if (prefix == nullptr) return keyEq(name, stored);
        if (stored == nullptr) return false;
        return xmlStrQEqual(prefix, name, stored) != 0;
    }
};

// Null and the empty string are different keys; the marker keeps them apart.
std::uint64_t hashPart(const KeyPart &k, std::uint64_t seed) {
    if (k.name == nullptr) return foldMul(seed ^ kHashK2, kHashK0);
    if (k.prefix == nullptr) return hashBytes(k.name, std::strlen(cs(k.name)), seed);
    // Hash the qualified form exactly as the stored key would hash; names
    // are short, so a bounded stack copy handles nearly every case.
    std::size_t pl = std::strlen(cs(k.prefix)), nl = std::strlen(cs(k.name));
    // Prefix "a" with name "b" hashes the three bytes "a:b", the same as a plain key "a:b". No
    // terminator is needed because the length is passed. Longer names use a String, which may
    // throw.
    xmlChar buf[256];
    if (pl + 1 + nl <= sizeof(buf)) {
        std::memcpy(buf, k.prefix, pl);
        buf[pl] = ':';
        std::memcpy(buf + pl + 1, k.name, nl);
        return hashBytes(buf, pl + 1 + nl, seed);
    }
    String tmp;
    tmp.reserve(pl + 1 + nl);
    tmp.append(cs(k.prefix), pl).append(1, ':').append(cs(k.name), nl);
    return hashBytes(tmp.data(), tmp.size(), seed);
}

std::uint64_t hashKey(const KeyPart (&k)[3]) {
    std::uint64_t seed = processHashSeed();
    std::uint64_t h = hashPart(k[0], seed);
    // A key with only its first part skips the mixing. With either of the others present both are
    // mixed in, a null one through its marker, so the position of a part matters.
    if (k[1].name != nullptr || k[2].name != nullptr) {
        h = foldMul(h ^ kHashK1, hashPart(k[1], seed) ^ kHashK2);
        h = foldMul(h ^ kHashK0, hashPart(k[2], seed) ^ kHashK1);
    }
    return h;
}

}  // namespace
}  // namespace tessel::core

using namespace tessel::core;

// Entries live in a vector in insertion order; an index of slots (entry
// number + 1) finds them. Removal leaves a hole in the vector so scans keep
// their order and a scanner can remove the entry it is visiting; holes are
// squeezed out when the index is rebuilt outside a scan.
struct _xmlHashTable {
    Vector<Entry> entries;
    std::uint32_t *index = nullptr;
    // Capacity minus one. Capacities are powers of two, so the mask replaces a division when
    // probing wraps around.
    std::size_t mask = 0;
    // Tombstones count because they lengthen probes just as live slots do; only a rebuild gets rid
    // of them.
    std::size_t filled = 0;  // used index slots including tombstones
    std::size_t live = 0;
    int scanning = 0;
    xmlDictPtr dict = nullptr;

    // Key strings are not released here, so xmlHashFree must call freeKeys on the entries first.
    // xmlDictFree gives back the reference createTable took.
    ~_xmlHashTable() {
        xmlFree(index);
        if (dict != nullptr) xmlDictFree(dict);
    }

    std::size_t findSlot(const KeyPart (&k)[3], std::uint64_t h) const {
        if (index == nullptr) return SIZE_MAX;
        // Linear probing ends at the first empty slot, which exists because insert keeps at least
        // half the index empty. A tombstone must not end it: the key may have been placed further
        // along while that slot was in use.
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            std::uint32_t v = index[i];
            if (v == kEmpty) return SIZE_MAX;
            if (v == kTomb) continue;
            const Entry &e = entries[v - 1];
            if (e.hash == h && k[0].equals(e.key[0]) && k[1].equals(e.key[1]) &&
                k[2].equals(e.key[2]))
                return i;
        }
    }

    Entry *find(const KeyPart (&k)[3]) {
        std::size_t s = findSlot(k, hashKey(k));
        return s == SIZE_MAX ? nullptr : &entries[index[s] - 1];
    }

    // Moves live entries down without changing their order. Entry numbers change, so the index is
    // wrong until rebuild has refilled it.
    void compact() {
        std::size_t out = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key[0] != nullptr) entries[out++] = entries[i];
        entries.resize(out);
    }

    // Rebuilds the index for at least `want` live entries; false on failure,
    // leaving the table as it was.
    bool rebuild(std::size_t want) {
        // At least twice the wanted entries, as a power of two from 16 up: 20 entries need 40
        // slots and get 64.
        std::size_t cap = 16;
        while (cap < want * 2) {
            if (cap > (SIZE_MAX >> 2) / sizeof(std::uint32_t)) return false;
            cap *= 2;
        }
        auto *fresh = static_cast<std::uint32_t *>(xmlMalloc(cap * sizeof(std::uint32_t)));
        if (fresh == nullptr) return false;
        std::memset(fresh, 0, cap * sizeof(std::uint32_t));
        // This waits until the new index is allocated, so a failure leaves the old numbering
        // intact. During a scan the holes stay, since moving entries would make the scan skip
        // some.
        if (scanning == 0) compact();
        xmlFree(index);
        index = fresh;
        mask = cap - 1;
        filled = 0;
        for (std::size_t n = 0; n < entries.size(); ++n) {
            if (entries[n].key[0] == nullptr) continue;
            std::size_t i = entries[n].hash & mask;
            while (index[i] != kEmpty) i = (i + 1) & mask;
            index[i] = static_cast<std::uint32_t>(n + 1);
            ++filled;
        }
        return true;
    }

    // Copies (or interns) the key strings; one block holds all parts of a
    // key when there is no dictionary.
    bool makeKeys(const KeyPart (&k)[3], const xmlChar *(&out)[3]) {
        if (dict != nullptr) {
            for (int i = 0; i < 3; ++i) {
                out[i] = nullptr;
                if (k[i].name == nullptr) continue;
                out[i] = k[i].prefix == nullptr ? xmlDictLookup(dict, k[i].name, -1)
                                                : xmlDictQLookup(dict, k[i].prefix, k[i].name);
                if (out[i] == nullptr) return false;
            }
            return true;
        }
        // For "ab", null and "c" the lengths are 2, 0 and 1 and the block is the five bytes
        // "ab\0c\0". A null part takes no space. The callers reject a null first name, so the
        // first part starts the block.
        std::size_t len[3] = {0, 0, 0}, total = 0;
        for (int i = 0; i < 3; ++i) {
            if (k[i].name == nullptr) continue;
            len[i] = std::strlen(cs(k[i].name));
            if (k[i].prefix != nullptr) len[i] += std::strlen(cs(k[i].prefix)) + 1;
            total += len[i] + 1;
        }
        auto *block = static_cast<xmlChar *>(xmlMalloc(total));
        if (block == nullptr) return false;
        xmlChar *p = block;
        for (int i = 0; i < 3; ++i) {
            out[i] = nullptr;
            if (k[i].name == nullptr) continue;
            out[i] = p;
            if (k[i].prefix != nullptr) {
                std::size_t pl = std::strlen(cs(k[i].prefix));
                std::memcpy(p, k[i].prefix, pl);
                p[pl] = ':';
                std::memcpy(p + pl + 1, k[i].name, len[i] - pl - 1);
            } else {
                std::memcpy(p, k[i].name, len[i]);
            }
            p[len[i]] = 0;
            p += len[i] + 1;
        }
        return true;
    }

    void freeKeys(Entry &e) {
        // The first part is the start of the shared block, so freeing it releases the other parts
        // too. Dictionary strings belong to the dictionary.
        if (dict == nullptr) xmlFree(const_cast<xmlChar *>(e.key[0]));
        e.key[0] = e.key[1] = e.key[2] = nullptr;
    }

    // Adds a new entry for a key known to be absent.
    bool insert(const KeyPart (&k)[3], std::uint64_t h, void *payload) {
        if (entries.size() >= UINT32_MAX - 2) return false;
        // With 16 slots the eighth used slot is still allowed; the ninth gives 18 > 16 and forces
        // a rebuild. Its size follows the live count, so an index full of tombstones may come back
        // no larger, only without them.
        if (index == nullptr || (filled + 1) * 2 > mask + 1) {
            if (!rebuild(live + 1)) return false;
        }
        // Growing comes before makeKeys: if it threw afterwards, the new key block would be lost.
        if (entries.size() == entries.capacity()) entries.reserve(entries.size() * 2 + 8);
        Entry e{};
        if (!makeKeys(k, e.key)) return false;
        e.payload = payload;
        e.hash = h;
        entries.push_back(e);  // cannot throw: capacity reserved above
        std::size_t i = h & mask;
        while (index[i] != kEmpty && index[i] != kTomb) i = (i + 1) & mask;
        // A reused tombstone was already counted in filled.
        if (index[i] == kEmpty) ++filled;
        index[i] = static_cast<std::uint32_t>(entries.size());
        ++live;
        return true;
    }

    // A duplicate key and a failed allocation both give -1; the stored payload is left alone, and
    // the new one stays with the caller.
    int add(const KeyPart (&k)[3], void *payload) {
        std::uint64_t h = hashKey(k);
        if (findSlot(k, h) != SIZE_MAX) return -1;
        return insert(k, h, payload) ? 0 : -1;
    }

    int update(const KeyPart (&k)[3], void *payload, xmlHashDeallocator f) {
        std::uint64_t h = hashKey(k);
        std::size_t s = findSlot(k, h);
        if (s != SIZE_MAX) {
            Entry &e = entries[index[s] - 1];
            // Only the payload changes hands; the entry keeps its stored key and its place in the
            // scan order. With a null f the old payload is not released.
            if (f != nullptr) f(e.payload, e.key[0]);
            e.payload = payload;
            return 0;
        }
        return insert(k, h, payload) ? 0 : -1;
    }

    int remove(const KeyPart (&k)[3], xmlHashDeallocator f) {
        std::size_t s = findSlot(k, hashKey(k));
        if (s == SIZE_MAX) return -1;
        std::size_t n = index[s] - 1;
        // Marking the slot empty instead would cut the probe chain and hide keys placed after it.
        index[s] = kTomb;
        --live;
        // Take the entry out before calling f, which may look at the table.
        Entry e = entries[n];
        entries[n].key[0] = nullptr;
        if (f != nullptr) f(e.payload, e.key[0]);
        freeKeys(e);
        // No index slot refers to the entry any more, so the last one can be dropped at once;
        // holes further in wait for compact.
        if (scanning == 0 && n + 1 == entries.size()) entries.pop_back();
        return 0;
    }
};

namespace {

xmlHashTablePtr createTable(int size, xmlDictPtr dict) {
    try {
        auto *t = newObject<_xmlHashTable>();
        // Without a positive size there is no index until the first insert. A size of 100 gives
        // 256 slots; very large ones are cut so that a wild guess cannot reserve huge memory.
        if (size > 0) {
            std::size_t want = static_cast<std::size_t>(size);
            if (want > (1u << 20)) want = 1u << 20;  // a hint, not a promise
            if (!t->rebuild(want)) {
                deleteObject(t);
                return nullptr;
            }
        }
        if (dict != nullptr) {
            xmlDictReference(dict);
            t->dict = dict;
        }
        return t;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Keeps bad_alloc from crossing into C callers by returning onFailure instead. Another kind of
// exception would end the program, because of noexcept.
template <class F>
auto guarded(F &&f, decltype(f()) onFailure) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return onFailure;
    }
}

KeyPart part(const xmlChar *name) {
    return KeyPart{nullptr, name};
}
KeyPart qpart(const xmlChar *prefix, const xmlChar *name) {
    return KeyPart{prefix, name};
}

}  // namespace

extern "C" {

xmlHashTablePtr xmlHashCreate(int size) {
    return createTable(size, nullptr);
}

xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict) {
    return createTable(size, dict);
}

void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator f) {
    if (table == nullptr) return;
    for (Entry &e : table->entries) {
        if (e.key[0] == nullptr) continue;
        // f receives the key as well, so it has to run before freeKeys.
        if (f != nullptr) f(e.payload, e.key[0]);
        table->freeKeys(e);
    }
    deleteObject(table);
}

int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3, void *userdata) {
    // A null first name is refused because a null key[0] marks a removed entry. The second and
    // third names may be null.
    if (table == nullptr || name == nullptr) return -1;
    const KeyPart k[3] = {part(name), part(name2), part(name3)};
    return guarded([&] { return table->add(k, userdata); }, -1);
}

int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata) {
    return xmlHashAddEntry3(table, name, nullptr, nullptr, userdata);
}

int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     void *userdata) {
    return xmlHashAddEntry3(table, name, name2, nullptr, userdata);
}

int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, void *userdata, xmlHashDeallocator f) {
    if (table == nullptr || name == nullptr) return -1;
    const KeyPart k[3] = {part(name), part(name2), part(name3)};
    return guarded([&] { return table->update(k, userdata, f); }, -1);
}

int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name, void *userdata,
                       xmlHashDeallocator f) {
    return xmlHashUpdateEntry3(table, name, nullptr, nullptr, userdata, f);
}

int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        void *userdata, xmlHashDeallocator f) {
    return xmlHashUpdateEntry3(table, name, name2, nullptr, userdata, f);
}

void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                     const xmlChar *name3) {
    if (table == nullptr || name == nullptr) return nullptr;
    const KeyPart k[3] = {part(name), part(name2), part(name3)};
    return guarded(
        [&]() -> void * {
            Entry *e = table->find(k);
            // A stored null payload looks the same to the caller as a missing key.
            return e == nullptr ? nullptr : e->payload;
        },
        nullptr);
}

void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name) {
    return xmlHashLookup3(table, name, nullptr, nullptr);
}

void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2) {
    return xmlHashLookup3(table, name, name2, nullptr);
}

// Finds entries stored under the joined form without the caller building it: prefix "xs" and name
// "int" match a key added as "xs:int".
void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                      const xmlChar *prefix2, const xmlChar *name2) {
    if (table == nullptr || name == nullptr) return nullptr;
    // The second prefix is dropped when its name is null; otherwise equals would refuse the stored
    // null part and the lookup would fail.
    const KeyPart k[3] = {qpart(prefix, name), qpart(name2 == nullptr ? nullptr : prefix2, name2),
                          part(nullptr)};
    return guarded(
        [&]() -> void * {
            Entry *e = table->find(k);
            return e == nullptr ? nullptr : e->payload;
        },
        nullptr);
}

void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name) {
    return xmlHashQLookup2(table, prefix, name, nullptr, nullptr);
}

int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        const xmlChar *name3, xmlHashDeallocator f) {
    if (table == nullptr || name == nullptr) return -1;
    const KeyPart k[3] = {part(name), part(name2), part(name3)};
    return guarded([&] { return table->remove(k, f); }, -1);
}

int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name, xmlHashDeallocator f) {
    return xmlHashRemoveEntry3(table, name, nullptr, nullptr, f);
}

int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                        xmlHashDeallocator f) {
    return xmlHashRemoveEntry3(table, name, name2, nullptr, f);
}

int xmlHashSize(xmlHashTablePtr table) {
    if (table == nullptr) return -1;
    // live leaves out removed entries, unlike the size of the vector.
    return table->live > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                           : static_cast<int>(table->live);
}

void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull f, void *data) {
    if (table == nullptr || f == nullptr) return;
    // A counter and not a flag, so that a scan started inside another does not allow compaction
    // when it ends.
    ++table->scanning;
    // Entries added by the scanner are not visited; the count is fixed here.
    std::size_t n = table->entries.size();
    for (std::size_t i = 0; i < n && i < table->entries.size(); ++i) {
        // Copied because f may add entries, and a growing vector would move the original away.
        Entry e = table->entries[i];
        if (e.key[0] == nullptr) continue;
        f(e.payload, data, e.key[0], e.key[1], e.key[2]);
    }
    --table->scanning;
}

namespace {
struct ScanAdapter {
    xmlHashScanner f;
    void *data;
};
void scanOne(void *payload, void *data, const xmlChar *name, const xmlChar *, const xmlChar *) {
    auto *a = static_cast<ScanAdapter *>(data);
    a->f(payload, a->data, name);
}
}  // namespace

void xmlHashScan(xmlHashTablePtr table, xmlHashScanner f, void *data) {
    if (table == nullptr || f == nullptr) return;
    // The adapter can live on the stack because the scan is finished before this function returns.
    ScanAdapter a{f, data};
    xmlHashScanFull(table, scanOne, &a);
}

xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier f) {
    if (table == nullptr || f == nullptr) return nullptr;
    // The copy shares the source's dictionary and takes its own reference to it, so either table
    // can be freed first.
    xmlHashTablePtr copy = createTable(0, table->dict);
    if (copy == nullptr) return nullptr;
    if (table->live != 0 && !copy->rebuild(table->live)) {
        xmlHashFree(copy, nullptr);
        return nullptr;
    }
    bool ok = guarded(
        [&] {
            copy->entries.reserve(table->live);
            for (const Entry &src : table->entries) {
                if (src.key[0] == nullptr) continue;
                // Keys first: a payload copy is made only once nothing else
                // can fail, so a failed copy never strands one.
                const KeyPart k[3] = {part(src.key[0]), part(src.key[1]), part(src.key[2])};
                Entry e{};
                if (!copy->makeKeys(k, e.key)) return false;
                // The stored hash can be reused: the key text is the same and the seed does not
                // depend on the table.
                e.hash = src.hash;
                e.payload = f(src.payload, src.key[0]);
                copy->entries.push_back(e);
                // The index was sized for the live entries and has no tombstones, so the first
                // empty slot is the right one.
                std::size_t i = e.hash & copy->mask;
                while (copy->index[i] != kEmpty) i = (i + 1) & copy->mask;
                copy->index[i] = static_cast<std::uint32_t>(copy->entries.size());
                ++copy->filled;
                ++copy->live;
            }
            return true;
        },
        false);
    if (!ok) {
        xmlHashFree(copy, nullptr);
        return nullptr;
    }
    return copy;
}

// Fits payloads allocated with xmlMalloc. The key is ignored because the table releases it itself.
void xmlHashDefaultDeallocator(void *payload, const xmlChar *) {
    xmlFree(payload);
}

}  // extern "C"
