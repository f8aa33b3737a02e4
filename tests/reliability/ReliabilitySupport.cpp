/*
 * Test helpers for the interprocess streams: SenderGroup runs plugin instances in this process and
 * feeds them all the same known signal, block by block or at real-time pace. StreamFollower maps a
 * published stream by name, checks its layout, and copies the completed half of each channel's
 * double buffer. It can copy under the segment's sharable lock, with a bounded try, or with no
 * lock at all. Each copied half is checked against the known signal, and the follower counts
 * halves seen, missed and faulty. followHalves polls until enough new halves arrive; loadSeconds
 * reads the run length from the environment.
 */
#include "tests/reliability/ReliabilitySupport.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

#include "processing/interprocess/SpinLockWord.h"
#include "tests/support/StreamSegmentLayout.h"
#include "tools/KnownSignal.h"

namespace ipc = qdr::processing::interprocess;
using ostrell::tools::frameOfSample;
using ostrell::tools::kSignalPeriod;
using ostrell::tools::knownSample;

namespace ostrelltest {

using namespace streamlayout;

// Every plugin shares the one host and gets its sample rate and block size before any processing;
// the four buffers each hold one block.
SenderGroup::SenderGroup(int count, std::int32_t size)
    : blockSize(size), left(size), right(size), outLeft(size), outRight(size) {
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<qdr::processing::ostrell::Plugin> plugin(new qdr::processing::ostrell::Plugin());
        plugin->host = &host;
        plugin->open();
        plugin->setSampleRate(48000.0f);
        plugin->setBlockSize(blockSize);
        plugins.push_back(std::move(plugin));
    }
}

// Closes each plugin while the group still owns it, before the vector destroys them.
SenderGroup::~SenderGroup() {
    for (auto& plugin : plugins)
        plugin->close();
    plugins.clear();
}

void SenderGroup::processAll() {
    // Both channels carry the known signal from the running frame, and frame advances one block
    // per call, so successive blocks continue it; every plugin gets the same block.
    for (std::int32_t k = 0; k < blockSize; ++k) {
        left[k] = knownSample(frame + k, 0);
        right[k] = knownSample(frame + k, 1);
    }
    frame += blockSize;
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    for (auto& plugin : plugins)
        plugin->processReplacing(inputs, outputs, blockSize);
}

long SenderGroup::runRealTime(double sampleRate, std::chrono::steady_clock::time_point deadline) {
    // With blockSize 512 at 48000 Hz the period is about 10.67 ms; next moves by that much after
    // each block, so the count returned is the number of processAll calls made before the
    // deadline.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockSize / sampleRate));
    auto next = std::chrono::steady_clock::now();
    long blocks = 0;
    while (next < deadline) {
        processAll();
        ++blocks;
        next += period;
        // Held up for more than a block (the machine's stall), it goes on from now,
        // as a host's audio thread does after a drop-out, instead of catching up
        // with blocks back to back that no reader could follow.
        const auto now = std::chrono::steady_clock::now();
        if (now > next + period)
            next = now;
        std::this_thread::sleep_until(next);
    }
    return blocks;
}

const char* describe(DeadWriterLock state) {
    switch (state) {
    case DeadWriterLock::idle:
        return "idle";
    case DeadWriterLock::heldExclusively:
        return "held exclusively";
    case DeadWriterLock::internalWordHeld:
        return "internal word held";
    }
    return "?";
}

// Throws unless the total size fits the mapping and matches the formula (blockSize 64, no params:
// 4 * 256 + 6452 = 7476) and the header repeats the block size and the channel offsets, so later
// reads stay inside the mapping.
StreamFollower::StreamFollower(const std::string& streamName) : name(streamName) {
    region = ipc::mapShm(ipc::openShm(name.c_str()));
    base = static_cast<char*>(region->get_address());
    const std::size_t mapped = region->get_size();
    const std::int32_t size = wordAt<std::int32_t>(base, sizeWordAt);
    blockSize = wordAt<std::uint32_t>(base, blockSizeAt);
    const std::uint32_t params = wordAt<std::uint32_t>(base, numParamsAt);
    header = bufferAt(params);
    if (size <= 0 || static_cast<std::size_t>(size) > mapped ||
        4ull * (4ull * blockSize + params) + 6452ull != static_cast<std::uint64_t>(size) ||
        wordAt<std::uint32_t>(base, header + bufferBlockSizeAt) != blockSize ||
        wordAt<std::uint32_t>(base, header + channel0At) != 16 ||
        wordAt<std::uint32_t>(base, header + channel1At) != 8 * blockSize + 12)
        throw std::runtime_error("stream " + name + " is not laid out as published");
    half0.resize(blockSize);
    half1.resize(blockSize);
}

// Unmaps first, then calls removeShm on the name.
StreamFollower::~StreamFollower() {
    region.reset();
    ipc::removeShm(name.c_str());
}

ipc::SegmentLock& StreamFollower::lock() const { return *reinterpret_cast<ipc::SegmentLock*>(base + lockAt); }

std::uint32_t StreamFollower::blockCounter() const {
    return __atomic_load_n(reinterpret_cast<std::uint32_t*>(base + header + blockCounterAt), __ATOMIC_ACQUIRE);
}

std::uint32_t StreamFollower::attachCount() const {
    return __atomic_load_n(reinterpret_cast<std::uint32_t*>(base + attachCountAt), __ATOMIC_ACQUIRE);
}

bool StreamFollower::heldExclusively() const {
    return (__atomic_load_n(reinterpret_cast<std::uint32_t*>(base + lockAt), __ATOMIC_ACQUIRE) & 1u) != 0;
}

// Copies under the sharable lock but checks after releasing it; an unchanged counter or 0 (nothing
// published yet) returns at once.
void StreamFollower::poll() {
    std::uint32_t counter;
    {
        std::shared_lock<ipc::SegmentLock> hold(lock());
        counter = blockCounter();
        if (counter == lastCounter || counter == 0)
            return;
        copyComplete(counter);
    }
    check(counter);
}

// Returns false if no sharable hold is won within limit. Once the hold is taken, failing to get
// the internal word back within lockWordLimit throws, because the raised sharable count cannot be
// undone. When the last sharable hold goes, one waiter on gate2 is woken.
bool StreamFollower::tryPoll(std::chrono::milliseconds limit) {
    ipc::SegmentLock& l = lock();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The sharable lock as lock_shared takes it, but every word tried, never waited on.
    for (;;) {
        if (l.internalLock.try_lock()) {
            const bool free = (l.control & (ipc::SegmentLock::exclusiveBit | ipc::SegmentLock::upgradableBit)) == 0;
            if (free)
                l.control += ipc::SegmentLock::sharableUnit;
            l.internalLock.unlock();
            if (free)
                break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::uint32_t counter = blockCounter();
    const bool fresh = counter != lastCounter && counter != 0;
    if (fresh)
        copyComplete(counter);
    if (!tryLockFor(l.internalLock, lockWordLimit))
        throw std::runtime_error("stream " + name +
                                 ": the lock's internal word stayed held, our sharable hold with it");
    l.control -= ipc::SegmentLock::sharableUnit;
    // Waiters register only under the internal word, which is ours: none, none to wake.
    if ((l.control & ipc::SegmentLock::sharableMask) == 0 && l.gate2.waiters.load() != 0)
        l.gate2.notify(ipc::LockGate::commandNotifyOne);
    l.internalLock.unlock();
    if (fresh)
        check(counter);
    return true;
}

// Reports whether the internal word could not be had within 500 ms, or else whether the exclusive
// bit is set.
DeadWriterLock StreamFollower::deadWriterLock() const {
    ipc::SegmentLock& l = lock();
    // A live holder lets go within microseconds; a dead one never does.
    if (!tryLockFor(l.internalLock, std::chrono::milliseconds(500)))
        return DeadWriterLock::internalWordHeld;
    const bool exclusive = (l.control & ipc::SegmentLock::exclusiveBit) != 0;
    l.internalLock.unlock();
    return exclusive ? DeadWriterLock::heldExclusively : DeadWriterLock::idle;
}

void StreamFollower::copyComplete(std::uint32_t counter) {
    // Counter 1 gives half 0 and counter 2 gives half 1. Each channel is two blocks of floats (8 *
    // blockSize bytes), and channel 1 starts right after channel 0.
    const std::uint32_t complete = (counter + 1) & 1;
    const char* const channel0 = base + header + bufferBytes;
    std::memcpy(half0.data(), channel0 + 4ull * complete * blockSize, 4ull * blockSize);
    std::memcpy(half1.data(), channel0 + 8ull * blockSize + 4ull * complete * blockSize, 4ull * blockSize);
}

// Reads and checks without the segment lock, so a dead holder of that lock cannot block it.
void StreamFollower::pollUnlocked() {
    const std::uint32_t counter = blockCounter();
    if (counter == lastCounter || counter == 0)
        return;
    copyComplete(counter);
    check(counter);
}

void StreamFollower::check(std::uint32_t counter) {
    // A half counts at most one sample fault, taken from its first mismatch. Its first frame must
    // also equal (counter - 1) * blockSize modulo the signal period: with blockSize 64, counter 3
    // must start at 128.
    const std::uint32_t first = frameOfSample(half0[0]);
    for (std::uint32_t i = 0; i < blockSize; ++i)
        if (half0[i] != knownSample(first + i, 0) || half1[i] != knownSample(first + i, 1)) {
            ++faults;
            break;
        }
    // Every sender of these tests feeds whole blocks from frame 0: half n (counted
    // from 1) holds the frames from (n - 1) * blockSize on.
    if ((static_cast<std::uint64_t>(counter - 1) * blockSize) % kSignalPeriod != first)
        ++faults;
    if (halves > 0) {
        // From lastCounter 5 to counter 8, step is 3: two halves missed, and the first frame must
        // be 3 * blockSize past the last one.
        const std::uint32_t step = counter - lastCounter;
        missed += static_cast<long>(step) - 1;
        if ((lastFirst + static_cast<std::uint64_t>(step) * blockSize) % kSignalPeriod != first)
            ++faults; // the halves between must hold exactly the frames between
    } else {
        // Halves published before the first look, e.g. 6 if the first counter seen is 7.
        before = static_cast<long>(counter) - 1;
    }
    lastCounter = counter;
    lastFirst = first;
    ++halves;
}

bool followHalves(StreamFollower& follower, long more, std::chrono::seconds limit) {
    // Waits for more halves beyond those already counted, polling every millisecond until limit.
    const long target = follower.halves + more;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (follower.halves < target && std::chrono::steady_clock::now() < end) {
        follower.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return follower.halves >= target;
}

double loadSeconds(double fallback) {
    // An unset, unparseable or non-positive value falls back.
    if (const char* text = std::getenv("OSTRELL_LOAD_SECONDS")) {
        const double seconds = std::atof(text);
        if (seconds > 0)
            return seconds;
    }
    return fallback;
}

} // namespace ostrelltest
