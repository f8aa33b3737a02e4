#pragma once
// Test support for the fault and load tests: senders driven as a host drives
// them, and a receiver that reads the segments by their published offsets, the
// way an independent receiving program does.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "plugin/Plugin.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/plugin/FakeHost.h"

namespace ostrelltest {

// Sender instances of one process, each fed the known test signal (every frame
// carries its own index), with their "Error" boxes captured.
class SenderGroup {
public:
    // Makes `count` instances connected to the process's session segment
    // (OstrellManager::setInstanceSegmentName first) for `blockSize`.
    SenderGroup(int count, std::int32_t blockSize);
    // Closes and destroys every instance.
    ~SenderGroup();

    // One block for every instance.
    void processAll();
    // Blocks at the pace of `sampleRate` until `deadline`, then stops; held up
    // for more than a block, it goes on from then without catching up. The number
    // of blocks given to each.
    long runRealTime(double sampleRate, std::chrono::steady_clock::time_point deadline);

    qdr::processing::ostrell::Plugin& at(int index) { return *plugins[index]; }
    int size() const { return static_cast<int>(plugins.size()); }
    std::vector<std::string> boxTexts() const;

private:
    tovrin::com::MessageBoxCapture capture;
    FakeHost host;
    std::int32_t blockSize;
    std::uint64_t frame = 0;
    std::vector<float> left, right, outLeft, outRight;
    std::vector<std::unique_ptr<qdr::processing::ostrell::Plugin>> plugins;
};

// One occupied entry of a session segment.
struct SessionRecord {
    std::string sessionId, streamName, instanceName;
};

// The occupied entries of session segment `name`, read under its lock word;
// empty when no process holds the segment.
std::vector<SessionRecord> listSessions(const std::string& name);

// Follows one stream segment as a receiver: maps it by name, and at each poll
// copies the last complete half under the sharable lock and checks it against
// the test signal.
class StreamFollower {
public:
    // Throws std::runtime_error when the segment is missing or not laid out as
    // published.
    explicit StreamFollower(const std::string& streamName);
    // Lets the segment go, and its name when nobody else holds it.
    ~StreamFollower();
    StreamFollower(const StreamFollower&) = delete;
    StreamFollower& operator=(const StreamFollower&) = delete;

    // One look under the sharable lock (which waits for the writer without limit).
    void poll();
    // One look without the lock: for a segment whose writer may have died holding it.
    void pollUnlocked();

    std::uint32_t blockCounter() const;
    std::uint32_t attachCount() const;
    // True when the lock's exclusive bit is set (a writer holds it, or died holding it).
    bool heldExclusively() const;
    qdr::processing::interprocess::SegmentLock& lock() const;

    long halves = 0;  // halves checked
    long faults = 0;  // halves not whole, or not following the one before
    long missed = 0;  // halves completed between two looks that were never seen

private:
    void check(std::uint32_t counter);

    std::string name;
    qdr::processing::interprocess::RegionPtr region;
    char* base = nullptr;
    std::uint32_t blockSize = 0;
    std::size_t header = 0;
    std::vector<float> half0, half1;
    std::uint32_t lastCounter = 0;
    std::uint32_t lastFirst = 0;
};

// How long the load tests follow: OSTRELL_LOAD_SECONDS, else `fallback`.
double loadSeconds(double fallback);

} // namespace ostrelltest
