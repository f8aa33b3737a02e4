#pragma once
// Test support (Linux): the calendar clock as this test program reads it, set back
// at a moment the test chooses, as an NTP step or a resumed virtual machine sets it
// back; the machine's clock is not touched. The program defines the C library's
// calendar clock reads itself (clock_gettime of the real-time clocks, gettimeofday,
// time), so every call that the program and the libraries it links make reaches them.

namespace ostrelltest {

// From now on every calendar clock read of this process gives `seconds` less than
// the machine's clock. The steady clock is left as it is. Any thread.
void setCalendarClockBack(long long seconds);

} // namespace ostrelltest
