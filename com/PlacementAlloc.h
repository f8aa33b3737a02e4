#pragma once
// Carving of typed records, back to back, from a block of raw memory (a shared
// segment). Carving only computes addresses: nothing is written, constructed or
// aligned, so every process that carves a segment in the same order finds each
// record at the same offset.

#include <cstddef>
#include <cstdint>

#include "com/Exception.h"

namespace tovrin {
namespace com {

// A cursor over a block it does not own: the next free byte and the bytes left.
class PointerIterator {
public:
    PointerIterator() : ptr(nullptr), remaining(0) {}
    PointerIterator(void* start, std::uint64_t bytes) : ptr(static_cast<unsigned char*>(start)), remaining(bytes) {}

    void reset(void* start, std::uint64_t bytes) {
        ptr = static_cast<unsigned char*>(start);
        remaining = bytes;
    }

    void* getPtr() const { return ptr; }
    std::uint64_t getRemaining() const { return remaining; }

    // Moves past n elements of T. Requires: the caller has bounds-checked n.
    // Throws IllegalStateException "PointerIterator==NULL" when no block is held.
    template <typename T> void advance(std::uint64_t n) {
        if (ptr == nullptr)
            TOVRIN_THROW(exceptions::IllegalStateException, "PointerIterator==NULL");
        ptr += n * sizeof(T);
        remaining -= n * sizeof(T);
    }

private:
    unsigned char* ptr;
    std::uint64_t remaining;
};

// Hands out the next n elements of T from a shared cursor. Copies, and allocators
// of other types over the same cursor, consume one block in call order.
template <typename T> class PlacementAlloc {
public:
    explicit PlacementAlloc(PointerIterator& iterator) : it(&iterator) {}
    PlacementAlloc(const PlacementAlloc&) = default;

    std::uint64_t max_size() const { return it->getRemaining() / sizeof(T); }

    // Effects: the cursor moves past n elements; returns where they start.
    // Throws IllegalStateException "PlacementAlloc out of bounds." when n elements
    // do not fit (the bound test comes before the iterator's null test).
    T* allocate(std::uint64_t n) {
        if (n > max_size())
            TOVRIN_THROW(exceptions::IllegalStateException, "PlacementAlloc out of bounds.");
        T* result = static_cast<T*>(it->getPtr());
        it->advance<T>(n);
        return result;
    }

private:
    PointerIterator* it;
};

} // namespace com
} // namespace tovrin
