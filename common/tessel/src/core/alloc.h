// tessel core: std allocator adaptor over the installed memory functions, container aliases and
// owning holders.
#ifndef TESSEL_CORE_ALLOC_H
#define TESSEL_CORE_ALLOC_H

#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::core {

// Routes a standard container through xmlMalloc/xmlFree, so xmlMemUsed sees
// container storage too. A refused allocation throws std::bad_alloc, which
// public functions catch and turn into a clean failure.
template <class T>
struct Allocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t),
                  "installed memory functions only promise malloc alignment");

    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U> &) noexcept {}

    [[nodiscard]] T *allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void *p = xmlMalloc(n == 0 ? 1 : n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { xmlFree(p); }

    friend bool operator==(const Allocator &, const Allocator &) noexcept { return true; }
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
using XString = std::basic_string<xmlChar, std::char_traits<xmlChar>, Allocator<xmlChar>>;
template <class T>
using Vector = std::vector<T, Allocator<T>>;

// Frees with the installed deallocator; for blocks the C interface hands out.
struct XmlFreeDeleter {
    void operator()(void *p) const noexcept {
        if (p != nullptr) xmlFree(p);
    }
};
template <class T>
using Owned = std::unique_ptr<T, XmlFreeDeleter>;

// Constructs a C++ object in storage from xmlMalloc; throws std::bad_alloc
// (and whatever T's constructor throws, after releasing the storage).
template <class T, class... Args>
[[nodiscard]] T *newObject(Args &&...args) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void *p = xmlMalloc(sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    try {
        return ::new (p) T(std::forward<Args>(args)...);
    } catch (...) {
        xmlFree(p);
        throw;
    }
}

template <class T>
void deleteObject(T *obj) noexcept {
    if (obj == nullptr) return;
    obj->~T();
    xmlFree(obj);
}

// A deleter for objects made with newObject.
struct ObjectDeleter {
    template <class T>
    void operator()(T *obj) const noexcept {
        deleteObject(obj);
    }
};
template <class T>
using Unique = std::unique_ptr<T, ObjectDeleter>;

// Views over library text.
inline std::string_view view(const xmlChar *s) noexcept {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char *>(s));
}
inline const xmlChar *xc(const char *s) noexcept {
    return reinterpret_cast<const xmlChar *>(s);
}
inline const char *cc(const xmlChar *s) noexcept {
    return reinterpret_cast<const char *>(s);
}

}  // namespace tessel::core

#endif
