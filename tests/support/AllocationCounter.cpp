/*
 * Every global operator new and delete below routes through allocate and release, which keep all
 * their state in thread_local variables, so only the thread that armed a counter or refusal is
 * affected. Each allocation first passes refused(): it bumps the count while an AllocationCount is
 * live, then asks isRefused whether the armed AllocationRefusal fails it by size or by position. A
 * refused allocation returns null, which the throwing forms turn into bad_alloc. Frees are counted
 * in release and releaseAligned. Constructors reset the state they use and stop() disarms it, so
 * one count or refusal at a time per thread is what the state supports.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace ostrelltest {

namespace {

// Constant-initialised, so the first allocation of any thread may read them.
thread_local bool counting = false;
thread_local HeapCalls counted;
thread_local std::size_t refusedFrom = 0; // 0: nothing refused by size
thread_local bool refusingOne = false;
thread_local std::size_t refusedIndex = 0; // of the one refused, while refusingOne
thread_local std::size_t seenSinceStart = 0;
thread_local std::size_t refusals = 0;

// Trivially destructible: still there when the last static destructor allocates.
// Atomic: every thread's allocations read it.
std::atomic<std::FILE*> refusalReport{nullptr};

// Position mode wins over size mode. It advances seenSinceStart on every allocation and matches
// its index only once: with index 2, calls 0 and 1 pass, call 2 fails, and later calls pass
// because the counter has moved past.
bool isRefused(std::size_t size) {
    if (refusingOne)
        return seenSinceStart++ == refusedIndex;
    return refusedFrom != 0 && size >= refusedFrom;
}

// Counts the allocation; true when it is to fail.
bool refused(std::size_t size) {
    // The count comes before the refusal check, so refused allocations are counted too.
    if (counting)
        ++counted.allocations;
    if (!isRefused(size))
        return false;
    ++refusals;
    // Relaxed: set by the refusing thread itself before it arms.
    if (std::FILE* const report = refusalReport.load(std::memory_order_relaxed))
        std::fputc('r', report);
    return true;
}

void* allocate(std::size_t size) {
    if (refused(size))
        return nullptr;
    // malloc(0) may return null, which allocateOrThrow would turn into bad_alloc, so a zero-byte
    // request takes one byte.
    return std::malloc(size != 0 ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (refused(size))
        return nullptr;
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t bytes = size != 0 ? size : 1;
#ifdef _WIN32
    return _aligned_malloc(bytes, align);
#else
    void* memory = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller ones are
    // raised: 4 becomes 8 on a 64-bit target.
    return posix_memalign(&memory, align < sizeof(void*) ? sizeof(void*) : align, bytes) == 0 ? memory : nullptr;
#endif
}

void* allocateOrThrow(std::size_t size) {
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocateAligned(size, alignment))
        return memory;
    throw std::bad_alloc();
}

void release(void* memory) {
    // Deleting null is a no-op and is not counted as a free.
    if (!memory)
        return;
    if (counting)
        ++counted.frees;
    std::free(memory);
}

void releaseAligned(void* memory) {
    if (!memory)
        return;
    if (counting)
        ++counted.frees;
#ifdef _WIN32
    _aligned_free(memory);
#else
    // posix_memalign memory is freed with free; _aligned_malloc memory on Windows needs
    // _aligned_free, hence the separate aligned delete forms.
    std::free(memory);
#endif
}

} // namespace

AllocationCount::AllocationCount() {
    counted = HeapCalls();
    counting = true;
}

AllocationCount::~AllocationCount() { counting = false; }

HeapCalls AllocationCount::stop() {
    counting = false;
    return counted;
}

AllocationRefusal::AllocationRefusal(std::size_t bytes) {
    refusals = 0;
    // A refusedFrom of 0 means nothing is refused, so 0 becomes 1, which refuses every allocation
    // of one byte or more.
    refusedFrom = bytes != 0 ? bytes : 1;
}

AllocationRefusal::AllocationRefusal(NthAllocation nth) {
    refusals = 0;
    // Resets the position so the index counts from this refusal's start.
    seenSinceStart = 0;
    refusedIndex = nth.index;
    refusingOne = true;
}

AllocationRefusal::~AllocationRefusal() { stop(); }

std::size_t AllocationRefusal::stop() {
    // Clears both modes; refusals stays readable until the next refusal starts.
    refusedFrom = 0;
    refusingOne = false;
    return refusals;
}

void AllocationRefusal::reportRefusalsTo(std::FILE* file) {
    if (file != nullptr)
        std::setvbuf(file, nullptr, _IONBF, 0); // each byte written at once, no buffer to allocate
    refusalReport = file;
}

} // namespace ostrelltest

// Every replaceable form, so that no allocation passes by the count.
void* operator new(std::size_t size) { return ostrelltest::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return ostrelltest::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ostrelltest::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ostrelltest::allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return ostrelltest::allocateAlignedOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return ostrelltest::allocateAlignedOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return ostrelltest::allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return ostrelltest::allocateAligned(size, a);
}

void operator delete(void* memory) noexcept { ostrelltest::release(memory); }
void operator delete[](void* memory) noexcept { ostrelltest::release(memory); }
// The sized forms ignore the size and free the same way as the unsized ones.
void operator delete(void* memory, std::size_t) noexcept { ostrelltest::release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { ostrelltest::release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { ostrelltest::release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { ostrelltest::release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { ostrelltest::releaseAligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { ostrelltest::releaseAligned(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { ostrelltest::releaseAligned(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { ostrelltest::releaseAligned(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    ostrelltest::releaseAligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    ostrelltest::releaseAligned(memory);
}
