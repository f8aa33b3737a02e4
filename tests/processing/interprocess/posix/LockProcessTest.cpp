// The shared-memory locks across real processes: children forked over one
// MAP_SHARED anonymous mapping take the same lock words as the parent.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/PlacementAlloc.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/SpinLockWord.h"
#include "tests/processing/interprocess/SelfDescribingBlocks.h"
#include "tests/support/Eventually.h"

using namespace qdr::processing::interprocess;
using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using namespace std::chrono_literals;

namespace {

// Zeroed memory shared with every child forked while it lives.
class SharedMapping {
public:
    explicit SharedMapping(std::size_t bytes) : bytes(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~SharedMapping() {
        if (base)
            munmap(base, bytes);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    unsigned char* data() { return base; }
    std::size_t size() const { return bytes; }

private:
    unsigned char* base;
    std::size_t bytes;
};

// Forks a child that runs body and exits with its result; returns the pid.
pid_t forkChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body()); // no test teardown in the child
    return pid;
}

// The child's exit code, or -1 when it did not exit normally.
int waitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Polls every millisecond, for a generous bound.
template <typename Pred> bool eventually(Pred pred) { return ostrelltest::eventually(pred, 10000ms, 1ms); }

bool allZero(const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

struct Flags {
    std::atomic<std::uint32_t> done;
    std::atomic<std::uint32_t> held;
    std::atomic<std::uint32_t> writing;
    std::atomic<std::uint32_t> reads;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "flags are shared between processes");

} // namespace

TEST(LockAcrossProcesses, SpinLockWordSerialisesProcesses) {
    struct Shared {
        SpinLockWord lock;
        std::uint32_t pad;
        std::uint64_t counter; // plain: only the lock keeps increments whole
    };
    SharedMapping mapping(sizeof(Shared));
    ASSERT_NE(nullptr, mapping.data());
    Shared& shared = *reinterpret_cast<Shared*>(mapping.data());
    constexpr int rounds = 20000, children = 3;
    auto work = [&] {
        for (int i = 0; i < rounds; ++i) {
            std::lock_guard<SpinLockWord> guard(shared.lock);
            ++shared.counter;
        }
        return 0;
    };
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c)
        pids.push_back(forkChild(work));
    work();
    for (pid_t pid : pids)
        EXPECT_EQ(0, waitChild(pid));
    EXPECT_EQ(std::uint64_t(children + 1) * rounds, shared.counter);
    EXPECT_EQ(0u, shared.lock.word.load());
}

TEST(LockAcrossProcesses, ReaderProcessesNeverSeeATornBlock) {
    SharedMapping mapping(sizeof(Flags) + sizeof(SegmentLock) + selfdescribing::bufferBytes);
    ASSERT_NE(nullptr, mapping.data());
    PointerIterator cursor(mapping.data(), mapping.size());
    Flags& flags = *PlacementAlloc<Flags>(cursor).allocate(1);
    SegmentLock& lock = *PlacementAlloc<SegmentLock>(cursor).allocate(1);
    AsyncBuffer& buffer = *selfdescribing::placeBuffer(cursor);
    constexpr std::uint32_t blocks = 3000;

    // Exit codes: 0 all whole and in order, 1 a torn state, 2 went backwards,
    // 3 the last state was not the writer's last block.
    auto reader = [&] {
        long long last = 0;
        for (bool finished = false; !finished;) {
            finished = flags.done.load() != 0;
            std::shared_lock<SegmentLock> hold(lock);
            const long long seen = selfdescribing::readState(buffer);
            if (seen < 0)
                return 1;
            if (seen < last)
                return 2;
            last = seen;
            ++flags.reads;
            hold.unlock();
            std::this_thread::sleep_for(200us);
        }
        return last == blocks ? 0 : 3;
    };
    std::vector<pid_t> pids{forkChild(reader), forkChild(reader)};
    for (std::uint32_t n = 1; n <= blocks; ++n) {
        {
            std::lock_guard<SegmentLock> hold(lock);
            selfdescribing::writeBlock(buffer, n);
        }
        // A real writer waits for its next block: here, for the next read.
        const std::uint32_t before = flags.reads.load();
        ostrelltest::eventually([&] { return flags.reads.load() != before; }, 1000ms, 0ms);
    }
    flags.done = 1;
    for (pid_t pid : pids)
        EXPECT_EQ(0, waitChild(pid));
    EXPECT_GE(flags.reads.load(), blocks);
    EXPECT_TRUE(allZero(&lock, sizeof lock));
}

TEST(LockAcrossProcesses, ReaderProcessHoldKeepsTheWriterAtGate2) {
    SharedMapping mapping(sizeof(Flags) + sizeof(SegmentLock));
    ASSERT_NE(nullptr, mapping.data());
    PointerIterator cursor(mapping.data(), mapping.size());
    Flags& flags = *PlacementAlloc<Flags>(cursor).allocate(1);
    SegmentLock& lock = *PlacementAlloc<SegmentLock>(cursor).allocate(1);

    // Exit codes: 0 the writer waited at gate2 for this hold, 1 it never came,
    // 2 it got in while held.
    const pid_t pid = forkChild([&] {
        lock.lock_shared();
        flags.held = 1;
        if (!eventually([&] { return lock.gate2.waiters.load() == 1; }))
            return 1;
        std::this_thread::sleep_for(100ms);
        const bool early = flags.writing.load() != 0;
        lock.unlock_shared();
        return early ? 2 : 0;
    });
    ASSERT_TRUE(eventually([&] { return flags.held.load() == 1; }));
    lock.lock(); // waits at gate2 until the child lets go
    flags.writing = 1;
    lock.unlock();
    EXPECT_EQ(0, waitChild(pid));
    EXPECT_TRUE(allZero(&lock, sizeof lock));
}
