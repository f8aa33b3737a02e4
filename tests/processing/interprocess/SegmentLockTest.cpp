#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <boost/thread/shared_mutex.hpp>
#include <gtest/gtest.h>

#include "com/PlacementAlloc.h"
#include "processing/interprocess/SegmentLock.h"
#include "tests/processing/interprocess/SelfDescribingBlocks.h"
#include "tests/processing/interprocess/ZeroedBlock.h"
#include "tests/support/Eventually.h"

using namespace qdr::processing::interprocess;
using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using namespace std::chrono_literals;

namespace {

// Polls every millisecond, for a generous bound.
template <typename Pred> bool eventually(Pred pred) { return ostrelltest::eventually(pred, 10000ms, 1ms); }

// A lock and a self-describing buffer over one zeroed block, as in a segment.
// The segment lock is used as the zero bytes give it; the reference lock is
// built in place.
template <typename Lock> class LockConcept : public ::testing::Test {
protected:
    ZeroedBlock block{sizeof(Lock) + selfdescribing::bufferBytes};
    PointerIterator cursor{block.data(), block.size()};
    Lock& lock = place();
    AsyncBuffer& buffer = *selfdescribing::placeBuffer(cursor);

    ~LockConcept() override { lock.~Lock(); }

    Lock& place() {
        Lock* where = PlacementAlloc<Lock>(cursor).allocate(1);
        if (std::is_same<Lock, SegmentLock>::value)
            return *where;
        return *new (where) Lock();
    }

    // The lock is idle: all 32 bytes zero for the segment lock.
    bool idle() {
        if (std::is_same<Lock, SegmentLock>::value)
            return block.allZero(&lock, sizeof(Lock));
        if (!lock.try_lock())
            return false;
        lock.unlock();
        return true;
    }

    // Runs f on another thread and waits for it: try_* on the owning thread is
    // not allowed for every lock.
    template <typename F> static auto elsewhere(F f) {
        decltype(f()) result{};
        std::thread([&] { result = f(); }).join();
        return result;
    }
};

// References: std::shared_mutex, and Boost's, which is its own code on Windows.
// Under mingw-w64 std::shared_mutex is winpthreads' rwlock, which lets two writers
// in at once there (seen under Wine), so it is no reference on that target.
#ifdef _WIN32
using Locks = ::testing::Types<SegmentLock, boost::shared_mutex>;
#else
using Locks = ::testing::Types<SegmentLock, std::shared_mutex, boost::shared_mutex>;
#endif
TYPED_TEST_SUITE(LockConcept, Locks);

} // namespace

TYPED_TEST(LockConcept, ExclusiveHolderKeepsEveryoneOut) {
    std::unique_lock<TypeParam> writer(this->lock);
    EXPECT_FALSE(this->elsewhere([&] { return this->lock.try_lock(); }));
    EXPECT_FALSE(this->elsewhere([&] { return this->lock.try_lock_shared(); }));
    writer.unlock();
    EXPECT_TRUE(this->idle());
}

TYPED_TEST(LockConcept, ReadersShareAndKeepTheWriterOut) {
    std::shared_lock<TypeParam> reader(this->lock);
    EXPECT_TRUE(this->elsewhere([&] {
        const bool got = this->lock.try_lock_shared();
        if (got)
            this->lock.unlock_shared();
        return got;
    }));
    EXPECT_FALSE(this->elsewhere([&] { return this->lock.try_lock(); }));
    reader.unlock();
    EXPECT_TRUE(this->idle());
}

TYPED_TEST(LockConcept, WritersExcludeEachOther) {
    std::uint64_t counter = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<TypeParam> guard(this->lock);
                ++counter;
            }
        });
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(15000u, counter);
    EXPECT_TRUE(this->idle());
}

TYPED_TEST(LockConcept, ReadersNeverSeeATornBlock) {
    constexpr std::uint32_t blocks = 1000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0};
    std::atomic<long long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            long long last = 0;
            for (bool finished = false; !finished;) {
                finished = done.load(); // one more read after the writer is done
                std::shared_lock<TypeParam> hold(this->lock);
                const long long seen = selfdescribing::readState(this->buffer);
                if (seen < 0)
                    ++torn;
                else if (seen < last)
                    ++backwards;
                else
                    last = seen;
                ++reads;
                hold.unlock();
                // A reader that never pauses starves a writer of a reader-preferring lock.
                std::this_thread::sleep_for(200us);
            }
            EXPECT_EQ(blocks, last);
        });
    for (std::uint32_t n = 1; n <= blocks; ++n) {
        {
            std::lock_guard<TypeParam> hold(this->lock);
            selfdescribing::writeBlock(this->buffer, n);
        }
        // A real writer waits for its next block: here, for the next read, so that
        // reads and writes interleave whatever the lock prefers.
        const long long before = reads.load();
        ostrelltest::eventually([&] { return reads.load() != before; }, 1000ms, 0ms);
    }
    done = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(0, backwards.load());
    EXPECT_GE(reads.load(), blocks); // readers got in between the writer's blocks
    EXPECT_TRUE(this->idle());
}

namespace {

class SegmentLockProtocol : public ::testing::Test {
protected:
    ZeroedBlock block{sizeof(SegmentLock)};
    SegmentLock& lock = *reinterpret_cast<SegmentLock*>(block.data());

    std::uint32_t control() {
        std::lock_guard<SpinLockWord> guard(lock.internalLock);
        return lock.control;
    }
    bool idle() { return block.allZero(block.data(), block.size()); }
};

} // namespace

TEST_F(SegmentLockProtocol, ReadersHoldKeepsTheWriterAtGate2UntilReleased) {
    lock.lock_shared();
    EXPECT_EQ(SegmentLock::sharableUnit, control());

    std::atomic<bool> writing{false};
    std::thread writer([&] {
        lock.lock();
        writing = true;
        lock.unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.gate2.waiters.load() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(writing.load());
    EXPECT_EQ(SegmentLock::exclusiveBit | SegmentLock::sharableUnit, control());
    // A writer that waits at gate2 keeps new readers out.
    std::thread([&] { EXPECT_FALSE(lock.try_lock_shared()); }).join();

    lock.unlock_shared(); // the last reader notifies gate2: one waiter goes on
    writer.join();
    EXPECT_TRUE(writing.load());
    EXPECT_TRUE(idle());
}

TEST_F(SegmentLockProtocol, WritersUnlockWakesEveryReaderAtGate1) {
    lock.lock();
    constexpr int readerCount = 3;
    std::atomic<int> inside{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r)
        readers.emplace_back([&] {
            lock.lock_shared();
            ++inside;
            while (!leave.load())
                std::this_thread::sleep_for(1ms);
            lock.unlock_shared();
        });
    ASSERT_TRUE(eventually([&] { return lock.gate1.waiters.load() == readerCount; }));
    EXPECT_EQ(0, inside.load());

    lock.unlock(); // notify-all: all of them, and the last one frees enterLock
    ASSERT_TRUE(eventually([&] { return inside.load() == readerCount; }));
    EXPECT_EQ(readerCount * SegmentLock::sharableUnit, control());
    EXPECT_EQ(0u, lock.gate1.waiters.load());
    EXPECT_EQ(LockGate::commandSleep, lock.gate1.command.load());
    EXPECT_EQ(0u, lock.gate1.enterLock.word.load());
    leave = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_TRUE(idle());
}

TEST_F(SegmentLockProtocol, WriterWaitingAtGate1GetsInAfterTheWriterBeforeIt) {
    lock.lock();
    std::atomic<bool> second{false};
    std::thread writer([&] {
        lock.lock();
        second = true;
        lock.unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.gate1.waiters.load() == 1; }));
    EXPECT_FALSE(second.load());
    lock.unlock();
    writer.join();
    EXPECT_TRUE(second.load());
    EXPECT_TRUE(idle());
}

TEST(LockGate, NotifyWithoutWaitersLeavesTheGateIdle) {
    ZeroedBlock block(sizeof(SegmentLock));
    SegmentLock& lock = *reinterpret_cast<SegmentLock*>(block.data());
    lock.internalLock.lock();
    lock.gate1.notify(LockGate::commandNotifyAll);
    lock.gate2.notify(LockGate::commandNotifyOne);
    lock.internalLock.unlock();
    EXPECT_TRUE(block.allZero(block.data(), block.size()));
}
