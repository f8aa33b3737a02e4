#pragma once
// Test support: the table of a session segment as a receiving program reads it,
// by the published offsets alone, under the segment's lock word.

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/LockWordTry.h"

namespace ostrelltest {

// One occupied entry of a session segment.
struct SessionRow {
    std::string sessionId, streamName, instanceName;
};

// The occupied entries of session segment `name`; empty when no process holds
// the segment. Holds it only for the call, and removes its name when it was the
// last to hold it, so that no test leaves it behind. Throws std::runtime_error
// when the segment is smaller than its layout, or when the lock word stays held
// for `limit` (a process died holding it).
std::vector<SessionRow> readSessionTable(const std::string& name, std::chrono::milliseconds limit = lockWordLimit);

// The rows that hold `sessionId`.
std::vector<SessionRow> rowsHolding(const std::vector<SessionRow>& rows, const std::string& sessionId);

// True when session segment `name` is held by some process and its lock word
// could not be taken within `limit` (tried, never waited for without limit).
bool sessionLockWordStaysHeld(const std::string& name, std::chrono::milliseconds limit);

} // namespace ostrelltest
