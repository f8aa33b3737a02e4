#pragma once
// Counts the heap allocations and frees that one thread makes through the
// global operator new and delete, while an AllocationCount of that thread
// lives. The test program that links AllocationCounter.cpp replaces every
// form of the global operators; other threads (the timer worker, for one)
// are not counted, so their work never shows as the audio thread's.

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

} // namespace ostrelltest
