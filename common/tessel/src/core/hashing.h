// tessel core: the string hash shared by the dictionary and the hash tables.
#ifndef TESSEL_CORE_HASHING_H
#define TESSEL_CORE_HASHING_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel::core {

// Folds a 128-bit product: every input bit reaches every output bit in one
// multiply, which is what makes short keys (most names) cheap to hash well.
inline std::uint64_t foldMul(std::uint64_t a, std::uint64_t b) noexcept {
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t load64(const unsigned char *p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline std::uint64_t load32(const unsigned char *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 2^64 divided by the golden ratio: multiplying a pointer or an integer by it
// spreads the low bits over the whole word, so the top bits of the product can
// index a small table (Fibonacci hashing).
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ULL;

// The slot of p in a table of 2^bits entries (bits from 1 to 63).
inline std::size_t pointerSlot(const void *p, unsigned bits) noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) * kGoldenRatio) >>
                                    (64 - bits));
}

constexpr std::uint64_t kHashK0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kHashK1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kHashK2 = 0x8ebc6af09c88c6e3ULL;

// Hashes len bytes; reads only inside [p, p+len). Short keys take overlapping
// loads instead of a byte loop.
inline std::uint64_t hashBytes(const void *data, std::size_t len, std::uint64_t seed) noexcept {
    const auto *p = static_cast<const unsigned char *>(data);
    std::uint64_t a, b;
    seed ^= kHashK0;
    if (len <= 16) {
        if (len >= 8) {
            a = load64(p);
            b = load64(p + len - 8);
        } else if (len >= 4) {
            a = load32(p);
            b = load32(p + len - 4);
        } else if (len > 0) {
            a = (static_cast<std::uint64_t>(p[0]) << 16) |
                (static_cast<std::uint64_t>(p[len >> 1]) << 8) | p[len - 1];
            b = 0;
        } else {
            a = b = 0;
        }
        // One multiply for the short keys that make up nearly every name:
        // the hash sits on the parser's hot path and the multiplies form its
        // critical path.
        return foldMul(a ^ seed ^ kHashK1, b ^ ((seed << 32) | (seed >> 32)) ^ (len * kHashK2));
    } else {
        std::size_t left = len;
        while (left > 16) {
            seed = foldMul(load64(p) ^ kHashK1, load64(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        a = load64(p + left - 16);
        b = load64(p + left - 8);
    }
    return foldMul(kHashK1 ^ len, foldMul(a ^ kHashK1, b ^ seed) ^ kHashK2);
}

// Equality of two byte ranges of the same length. Names are short, and a
// call to memcmp costs more than comparing them with a few overlapping loads.
inline bool sameBytes(const unsigned char *a, const unsigned char *b, std::size_t len) noexcept {
    if (len >= 8) {
        if (len > 16) return std::memcmp(a, b, len) == 0;
        return ((load64(a) ^ load64(b)) | (load64(a + len - 8) ^ load64(b + len - 8))) == 0;
    }
    if (len >= 4)
        return ((load32(a) ^ load32(b)) | (load32(a + len - 4) ^ load32(b + len - 4))) == 0;
    if (len == 0) return true;
    return a[0] == b[0] && a[len >> 1] == b[len >> 1] && a[len - 1] == b[len - 1];
}

// A per-process seed, so that hash flooding needs more than a fixed list of
// colliding names. Computed once, without allocating.
std::uint64_t processHashSeed() noexcept;

}  // namespace tessel::core

#endif
