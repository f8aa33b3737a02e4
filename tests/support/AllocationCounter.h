#pragma once
// Counts the heap allocations and frees that one thread makes through the
// global operator new and delete, while an AllocationCount of that thread
// lives, and refuses that thread's large ones while an AllocationRefusal
// lives. The test program that links ostrell_test_allocations replaces every
// form of the global operators; other threads (the timer worker, for one)
// are neither counted nor refused, so their work never shows as the tested
// thread's.

#include <cstddef>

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

// Runs this thread out of memory for large blocks: every allocation of at least
// `bytes` fails (bad_alloc, or null from the nothrow forms) until stop() or the
// end; smaller ones go on, so that the test and its messages can.
class AllocationRefusal {
public:
    explicit AllocationRefusal(std::size_t bytes);
    ~AllocationRefusal();
    AllocationRefusal(const AllocationRefusal&) = delete;
    AllocationRefusal& operator=(const AllocationRefusal&) = delete;

    // Stops refusing and answers how many allocations were refused.
    std::size_t stop();
};

} // namespace ostrelltest
