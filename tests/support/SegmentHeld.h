#pragma once
// Test support: whether a named segment is there for another process to open.

#include <string>

namespace ostrelltest {

// True when some process holds the named segment (it opens).
bool segmentHeld(const std::string& name);

// True when a segment of that name is left on the machine: on Linux its file
// in /dev/shm, where a name nobody removed stays, held or not; on Windows a
// mapping lives only while some process holds it, as segmentHeld tells.
bool segmentNameLeft(const std::string& name);

} // namespace ostrelltest
