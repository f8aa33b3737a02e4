// The waiting policy's platform steps on Windows.
#include "processing/interprocess/SpinWait.h"

#include <windows.h>

namespace qdr {
namespace processing {
namespace interprocess {

void yieldProcessor() {
    if (!SwitchToThread())
        Sleep(0); // no other thread ready on this processor
}

std::chrono::nanoseconds systemTimerTick() {
    // The clock interrupt's period, in 100 ns units (15.625 ms on most machines).
    static const std::chrono::nanoseconds tick = [] {
        DWORD adjustment = 0, increment = 0;
        BOOL disabled = FALSE;
        if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment > 0)
            return std::chrono::nanoseconds(static_cast<long long>(increment) * 100);
        return std::chrono::nanoseconds(15625000);
    }();
    return tick;
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
