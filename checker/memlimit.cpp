// docprobe: the memory functions --maxmem installs, which refuse to let the
// library's memory in use grow above the ceiling.
#include <tessel/xmlmemory.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docprobe.h"

namespace {

// Sizes of the blocks handed out through the ceiling, kept so that a
// reallocation can be judged before it happens: once the debugging allocator
// has moved a block the caller's pointer is gone, and a refusal must leave
// that block as it was. The table lives in system memory so that it does not
// count against the ceiling. Open addressing with linear probing; deleted
// slots are marked and swept by the next rehash.
class BlockSizes {
  public:
    void insert(void *block, size_t size) {
        if (block == nullptr) return;
        if ((used_ + 1) * 2 > capacity_ && !rehash()) return;
        uintptr_t key = reinterpret_cast<uintptr_t>(block);
        size_t freeSlot = capacity_;
        size_t i = slotFor(key);
        for (; slots_[i].key != emptyKey; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].key == key) {
                slots_[i].size = size;
                return;
            }
            if (slots_[i].key == deletedKey && freeSlot == capacity_) freeSlot = i;
        }
        if (freeSlot == capacity_) {
            freeSlot = i;
            used_++;
        }
        slots_[freeSlot] = {key, size};
    }

    bool find(void *block, size_t *size) const {
        if (block == nullptr || capacity_ == 0) return false;
        uintptr_t key = reinterpret_cast<uintptr_t>(block);
        for (size_t i = slotFor(key);; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].key == emptyKey) return false;
            if (slots_[i].key == key) {
                *size = slots_[i].size;
                return true;
            }
        }
    }

    void erase(void *block) {
        if (block == nullptr || capacity_ == 0) return;
        uintptr_t key = reinterpret_cast<uintptr_t>(block);
        for (size_t i = slotFor(key);; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].key == emptyKey) return;
            if (slots_[i].key == key) {
                slots_[i].key = deletedKey;
                return;
            }
        }
    }

  private:
    struct Slot {
        uintptr_t key;
        size_t size;
    };
    // Block addresses are never 0 or 1, so these two values are free.
    static constexpr uintptr_t emptyKey = 0;
    static constexpr uintptr_t deletedKey = 1;

    size_t slotFor(uintptr_t key) const {
        uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h >> 17) & (capacity_ - 1);
    }

    // Grows (or just sweeps deleted slots) so that at most half the slots are
    // taken. False when system memory is refused; the block then stays
    // unknown and its reallocations are judged conservatively.
    bool rehash() {
        size_t live = 0;
        for (size_t i = 0; i < capacity_; i++) {
            if (slots_[i].key != emptyKey && slots_[i].key != deletedKey) live++;
        }
        size_t capacity = capacity_ == 0 ? 1024 : capacity_;
        while ((live + 1) * 4 > capacity) capacity *= 2;
        Slot *fresh = static_cast<Slot *>(std::calloc(capacity, sizeof(Slot)));
        if (fresh == nullptr) return false;
        Slot *old = slots_;
        size_t oldCapacity = capacity_;
        slots_ = fresh;
        capacity_ = capacity;
        used_ = 0;
        for (size_t i = 0; i < oldCapacity; i++) {
            if (old[i].key == emptyKey || old[i].key == deletedKey) continue;
            size_t j = slotFor(old[i].key);
            while (slots_[j].key != emptyKey) j = (j + 1) & (capacity_ - 1);
            slots_[j] = old[i];
            used_++;
        }
        std::free(old);
        return true;
    }

    Slot *slots_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;  // slots not empty: live and deleted
};

BlockSizes blockSizes;

bool overCeiling(long long inUse) {
    return inUse > static_cast<long long>(maxmem);
}

}  // namespace

void OOM(void) {
    std::fprintf(stderr, "Ran out of memory needs > %d bytes\n", maxmem);
    progresult = DOCPROBE_ERR_MEM;
}

void myFreeFunc(void *mem) {
    blockSizes.erase(mem);
    xmlMemFree(mem);
}

void *myMallocFunc(size_t size) {
    void *ret = xmlMemMalloc(size);
    if (ret == nullptr) return nullptr;
    if (overCeiling(xmlMemUsed())) {
        OOM();
        xmlMemFree(ret);
        return nullptr;
    }
    blockSizes.insert(ret, size);
    return ret;
}

void *myReallocFunc(void *mem, size_t size) {
    long long inUse = xmlMemUsed();
    size_t oldSize = 0;
    long long projected;
    if (mem == nullptr || blockSizes.find(mem, &oldSize)) {
        projected = inUse - static_cast<long long>(oldSize) + static_cast<long long>(size);
    } else {
        // A block the ceiling never saw: assume it could not shrink, which may
        // refuse a reallocation that would have fitted but never lets one
        // through that does not.
        projected = inUse + static_cast<long long>(size);
    }
    if (overCeiling(projected)) {
        OOM();
        return nullptr;
    }
    void *ret = xmlMemRealloc(mem, size);
    if (ret == nullptr) return nullptr;
    blockSizes.erase(mem);
    blockSizes.insert(ret, size);
    return ret;
}

char *myStrdupFunc(const char *str) {
    char *ret = xmlMemoryStrdup(str);
    if (ret == nullptr) return nullptr;
    if (overCeiling(xmlMemUsed())) {
        OOM();
        xmlFree(ret);
        return nullptr;
    }
    blockSizes.insert(ret, std::strlen(ret) + 1);
    return ret;
}
