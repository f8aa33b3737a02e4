#include "processing/interprocess/SpinWait.h"

#include <thread>

namespace qdr {
namespace processing {
namespace interprocess {

namespace {
constexpr std::uint32_t immediateTries = 8;
constexpr std::uint32_t pausedTries = 32;
} // namespace

void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool isSingleProcessor() {
    // hardware_concurrency may answer 0 when it cannot tell: then assume several.
    static const bool single = std::thread::hardware_concurrency() == 1;
    return single;
}

SpinWait::SpinWait() : SpinWait(isSingleProcessor()) {}

SpinWait::SpinWait(bool single) : singleProcessor(single), failures(0), yieldingSince() {}

void SpinWait::wait() {
    if (failures == 0 && singleProcessor)
        failures = pausedTries - 1; // spinning only delays the holder: start yielding
    ++failures;
    if (failures < immediateTries)
        return;
    if (failures < pausedTries) {
        pauseProcessor();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (failures == pausedTries)
        yieldingSince = now;
    if (now - yieldingSince < systemTimerTick()) {
        yieldProcessor();
        return;
    }
    // Past one tick the holder is likely descheduled: sleep and yield in turn.
    if (failures % 2 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else
        yieldProcessor();
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
