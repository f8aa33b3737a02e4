// The waiting policy's platform steps on POSIX systems.
#include "processing/interprocess/SpinWait.h"

#include <sched.h>
#include <unistd.h>

namespace qdr {
namespace processing {
namespace interprocess {

void yieldProcessor() { sched_yield(); }

std::chrono::nanoseconds systemTimerTick() {
    // The scheduler's tick is not exposed; the clock-tick rate is the usual stand-in.
    static const std::chrono::nanoseconds tick = [] {
        const long hz = sysconf(_SC_CLK_TCK);
        return std::chrono::nanoseconds(hz > 0 ? 1000000000L / hz : 10000000L);
    }();
    return tick;
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
