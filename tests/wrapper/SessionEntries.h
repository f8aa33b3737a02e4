#pragma once
// Test support: the entries of the real session segment as a receiving
// program reads them (the contract's offsets, under the segment's lock word),
// so that each test looks at its own entries only.

#include <string>
#include <vector>

namespace wrappertest {

struct SenderEntry {
    std::string sessionId, streamName, instanceName;
};

// The entries of "Quendra.OstrellManager" that hold `sessionId`; none when no
// process holds the segment. Holds the segment only for the call, and removes
// its name when it was the last to hold it, so that no test leaves it behind.
std::vector<SenderEntry> entriesOf(const std::string& sessionId);

// Whether a stream segment of that name exists now (Linux: in /dev/shm, where
// a segment nobody removed would stay; Windows: a mapping of that name).
bool streamSegmentExists(const std::string& name);

} // namespace wrappertest
