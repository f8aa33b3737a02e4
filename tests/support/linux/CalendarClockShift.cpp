// The calendar clock reads of the C library, defined in the test program: each
// asks the next definition (the C library's, or a sanitizer's in front of it) and
// takes the shift off the calendar clocks.

#include "tests/support/CalendarClockShift.h"

#include <atomic>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {

std::atomic<long long> shiftSeconds{0};

template <typename Function> Function next(const char* name) {
    // Looked up at each call: cheap enough for a test, and safe however early the
    // first call comes.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isCalendar(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

} // namespace

namespace ostrelltest {

void setCalendarClockBack(long long seconds) { shiftSeconds.store(seconds); }

} // namespace ostrelltest

extern "C" {

int clock_gettime(clockid_t id, struct timespec* now) noexcept {
    typedef int (*Real)(clockid_t, struct timespec*);
    const int result = next<Real>("clock_gettime")(id, now);
    if (result == 0 && isCalendar(id))
        now->tv_sec -= static_cast<time_t>(shiftSeconds.load());
    return result;
}

int gettimeofday(struct timeval* now, void* zone) noexcept {
    typedef int (*Real)(struct timeval*, void*);
    const int result = next<Real>("gettimeofday")(now, zone);
    if (result == 0)
        now->tv_sec -= static_cast<time_t>(shiftSeconds.load());
    return result;
}

time_t time(time_t* now) noexcept {
    struct timespec calendar;
    if (clock_gettime(CLOCK_REALTIME, &calendar) != 0)
        return static_cast<time_t>(-1);
    if (now != nullptr)
        *now = calendar.tv_sec;
    return calendar.tv_sec;
}

} // extern "C"
