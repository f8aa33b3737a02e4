#pragma once
// How a thread waits for a spin lock word of a shared segment: each process's
// own affair, not part of the contract with the receiver.

#include <chrono>
#include <cstdint>

namespace qdr {
namespace processing {
namespace interprocess {

// The waiting policy, one object per wait. Tries that fail are retried:
//  - the first 8 tries follow each other at once,
//  - tries 9 to 32 each follow a processor pause,
//  - then the thread yields the processor until about one system timer tick has
//    passed since the 32nd try,
//  - and from then on it sleeps 1 ms and yields in turn.
// On a machine with one processor the first two phases are skipped.
// Any thread may use its own object; objects are not shared.
class SpinWait {
public:
    SpinWait();
    // As the machine says, or as if it had one processor (for tests).
    explicit SpinWait(bool singleProcessor);

    // Waits once, as the policy says for the try that just failed.
    void wait();

    // Tries so far that failed (for tests).
    std::uint32_t getFailures() const { return failures; }

private:
    bool singleProcessor;
    std::uint32_t failures;
    std::chrono::steady_clock::time_point yieldingSince;
};

// Executes one processor pause (a spin-loop hint); no system call.
void pauseProcessor();

// Gives up the rest of this thread's time slice: switches to another ready thread,
// else sleeps 0. Implemented per platform.
void yieldProcessor();

// About one period of the system's scheduling timer. Implemented per platform.
std::chrono::nanoseconds systemTimerTick();

// True when the machine has one processor (then spinning only delays the holder).
bool isSingleProcessor();

} // namespace interprocess
} // namespace processing
} // namespace qdr
