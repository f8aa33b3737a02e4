#pragma once
// Test support: taking a segment's lock word by try paths only, so that a test
// never waits without limit on a word that a killed process may hold.

#include <chrono>

#include "processing/interprocess/SpinLockWord.h"

namespace ostrelltest {

// How long the support waits at most for a lock word that a process may have died
// holding: far longer than any live holder keeps one, even on a stalled machine.
constexpr std::chrono::seconds lockWordLimit{20};

// Tries the word until `limit` has passed, without ever waiting on it; true
// when this call holds it.
bool tryLockFor(qdr::processing::interprocess::SpinLockWord& word, std::chrono::milliseconds limit);

} // namespace ostrelltest
