#pragma once
// Test support: the entries of the real session segment as a receiving
// program reads them, so that each test looks at its own entries only.

#include <string>
#include <vector>

#include "processing/interprocess/SessionManagerSegment.h"
#include "tests/support/SessionTable.h"

namespace wrappertest {

// The entries of "Quendra.OstrellManager" that hold `sessionId`; none when no
// process holds the segment. Holds the segment only for the call, and removes
// its name when it was the last to hold it, so that no test leaves it behind.
inline std::vector<ostrelltest::SessionRow> entriesOf(const std::string& sessionId) {
    return ostrelltest::rowsHolding(
        ostrelltest::readSessionTable(qdr::processing::interprocess::sessionsegment::defaultName), sessionId);
}

} // namespace wrappertest
