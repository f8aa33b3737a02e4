/*
 * Polls try_lock every 200 microseconds until it succeeds or the steady-clock deadline passes, so
 * a word held forever costs about limit plus one pause.
 */
#include "tests/support/LockWordTry.h"

#include <thread>

namespace ostrelltest {

bool tryLockFor(qdr::processing::interprocess::SpinLockWord& word, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!word.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace ostrelltest
