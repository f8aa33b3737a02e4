#pragma once
// Test support: waiting for what another thread or process does. Every wait has
// a generous bound, so that a busy machine only makes a test take longer and a
// fault fails it instead of hanging it.

#include <chrono>
#include <thread>

namespace ostrelltest {

// Looks at `done` until it holds or `limit` has passed, pausing `pause` between
// looks (a zero pause only yields the thread). True when it held.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit,
                std::chrono::microseconds pause = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
    return true;
}

} // namespace ostrelltest
