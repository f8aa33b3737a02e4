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
#include "tests/support/BoxTexts.h"
#include "tests/support/LatencyRecordingHost.h"
#include "tests/support/LockWordTry.h"
#include "tests/support/SessionTable.h"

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
    std::vector<std::string> boxTexts() const { return ostrelltest::boxTexts(capture); }

private:
    tovrin::com::MessageBoxCapture capture;
    LatencyRecordingHost host;
    std::int32_t blockSize;
    std::uint64_t frame = 0;
    std::vector<float> left, right, outLeft, outRight;
    std::vector<std::unique_ptr<qdr::processing::ostrell::Plugin>> plugins;
};

// What the words of a stream's lock show once its writer is gone.
enum class DeadWriterLock {
    idle,            // nothing held: it died between two blocks
    heldExclusively, // the exclusive bit set: it died inside a write
    internalWordHeld // the internal word held: it died inside lock() or unlock()
};
const char* describe(DeadWriterLock state);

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

    // One look under the sharable lock (which waits for the writer without limit:
    // only for a stream whose writer lives).
    void poll();
    // One look under the sharable lock taken by try paths only, trying for at most
    // `limit`: false, and no look, when the lock could not be had (an exclusive
    // holder, or the internal word held, maybe by a dead process). Throws
    // std::runtime_error when the lock, once taken, cannot be given back within
    // lockWordLimit.
    bool tryPoll(std::chrono::milliseconds limit);
    // One look without the lock: for a segment whose writer may have died holding it.
    void pollUnlocked();
    // The lock's state, read with try paths only; meant for after the writer died.
    DeadWriterLock deadWriterLock() const;

    std::uint32_t blockCounter() const;
    std::uint32_t attachCount() const;
    // True when the lock's exclusive bit is set (a writer holds it, or died holding it).
    bool heldExclusively() const;
    qdr::processing::interprocess::SegmentLock& lock() const;

    // The counter at the last look that saw a half (0 before any).
    std::uint32_t lastSeen() const { return lastCounter; }

    long halves = 0; // halves checked
    long faults = 0; // halves not whole, not those of their block number, or not following the one before
    long missed = 0; // halves completed between two looks that were never seen
    long before = 0; // halves completed before the first look

private:
    void check(std::uint32_t counter);
    void copyComplete(std::uint32_t counter);

    std::string name;
    qdr::processing::interprocess::RegionPtr region;
    char* base = nullptr;
    std::uint32_t blockSize = 0;
    std::size_t header = 0;
    std::vector<float> half0, half1;
    std::uint32_t lastCounter = 0;
    std::uint32_t lastFirst = 0;
};

// Follows a live sender under the sharable lock until `more` halves more were seen,
// for at most `limit` (a stalled machine only makes it take longer); true then.
bool followHalves(StreamFollower& follower, long more, std::chrono::seconds limit = std::chrono::seconds(60));

// How long the load tests follow: OSTRELL_LOAD_SECONDS, else `fallback`.
double loadSeconds(double fallback);

} // namespace ostrelltest
