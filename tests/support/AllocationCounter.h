#pragma once
// Counts the heap allocations and frees that one thread makes through the
// global operator new and delete, while an AllocationCount of that thread
// lives, and refuses that thread's large ones, or one chosen by its place,
// while an AllocationRefusal lives. The test program that links
// ostrell_test_allocations replaces every form of the global operators; other
// threads (the timer worker, for one) are neither counted nor refused, so their
// work never shows as the tested thread's.

#include <cstddef>
#include <cstdio>

namespace ostrelltest {

struct HeapCalls {
    std::size_t allocations = 0;
    std::size_t frees = 0;
};

class AllocationCount {
public:
    // Starts counting on this thread, from zero.
    AllocationCount();
    // Stops counting, if stop() did not.
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Stops counting and answers what was counted. Call it before asserting:
    // a failing assertion allocates its message.
    HeapCalls stop();
};

// Which one allocation an AllocationRefusal fails: the one with this index among
// the thread's allocations from the refusal's start on, counted from 0.
struct NthAllocation {
    std::size_t index;
};

// Runs this thread out of memory (bad_alloc, or null from the nothrow forms) until
// stop() or the end: for large blocks, or for one allocation, so that every
// allocation of a call can be made to fail in turn.
class AllocationRefusal {
public:
    // Every allocation of at least `bytes` fails; smaller ones go on, so that the
    // test and its messages can.
    explicit AllocationRefusal(std::size_t bytes);
    // The allocation `nth.index` fails, those before and behind it go on.
    explicit AllocationRefusal(NthAllocation nth);
    ~AllocationRefusal();
    AllocationRefusal(const AllocationRefusal&) = delete;
    AllocationRefusal& operator=(const AllocationRefusal&) = delete;

    // Stops refusing and answers how many allocations were refused.
    std::size_t stop();

    // From now on every refusal of any thread also writes one byte into `file`
    // (null: none), which is made unbuffered here: a process that ends with a
    // refusal still armed (its static destructors meet it) tells so after its own
    // code has run. The file stays the caller's.
    static void reportRefusalsTo(std::FILE* file);
};

} // namespace ostrelltest
