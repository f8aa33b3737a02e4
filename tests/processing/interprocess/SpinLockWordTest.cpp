/*
 * Exercises SpinLockWord, a lock whose whole state is its word member: 0 when free, 1 when held.
 * It is laid over zeroed bytes the way it would sit in a new segment. The SpinLockWord tests check
 * the word after each call, mutual exclusion across threads through std::lock_guard, hand-over to
 * a blocked waiter, and try_lock_for's time limit. The SpinWait tests follow the failure count
 * through its phases and check that waiting eventually sleeps, using the system timer tick to time
 * the phases.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/SpinLockWord.h"
#include "processing/interprocess/SpinWait.h"
#include "tests/processing/interprocess/ZeroedBlock.h"

using namespace qdr::processing::interprocess;

TEST(SpinLockWord, ZeroIsFreeOneIsHeld) {
    ZeroedBlock block(4);
    // Four zeroed bytes hold the lock, so it starts free without any constructor running.
    SpinLockWord& lock = *reinterpret_cast<SpinLockWord*>(block.data());
    ASSERT_TRUE(lock.try_lock());
    EXPECT_EQ(1u, lock.word.load());
    EXPECT_FALSE(lock.try_lock()); // not recursive
    lock.unlock();
    EXPECT_EQ(0u, lock.word.load());
    lock.unlock(); // releasing a free word leaves it free
    EXPECT_EQ(0u, lock.word.load());
    // lock on a free word takes it at once.
    lock.lock();
    EXPECT_EQ(1u, lock.word.load());
    lock.unlock();
}

TEST(SpinLockWord, SerialisesThreads) {
    ZeroedBlock block(4);
    SpinLockWord& lock = *reinterpret_cast<SpinLockWord*>(block.data());
    std::uint64_t counter = 0; // plain: only the lock keeps increments whole
    constexpr int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // lock_guard needs only lock and unlock. Four threads of 20000 rounds must give
                // 80000, and any increment lost to overlapping threads would lower that.
                std::lock_guard<SpinLockWord> guard(lock);
                ++counter;
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(std::uint64_t(threads) * rounds, counter);
    // Every guard has been released, so the word is back to 0.
    EXPECT_EQ(0u, lock.word.load());
}

TEST(SpinLockWord, WaiterGetsTheWordOnceReleased) {
    // Value-initialised, the word is 0, so the lock starts free.
    SpinLockWord lock{};
    lock.lock();
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        lock.lock();
        got = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // into its sleeping phase
    // The waiter is still blocked in lock, because main holds the word.
    EXPECT_FALSE(got.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(0u, lock.word.load());
}

TEST(SpinLockWord, TryLockForGivesUpOnAWordHeldTooLongAndTakesOneReleasedInTime) {
    SpinLockWord lock{};
    ASSERT_TRUE(lock.try_lock_for(std::chrono::milliseconds(0))) << "a free word is taken at once";
    const auto started = std::chrono::steady_clock::now();
    // The first call left the word held, so this 200 ms attempt must fail, and it must not return
    // before the 200 ms have passed.
    EXPECT_FALSE(lock.try_lock_for(std::chrono::milliseconds(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    EXPECT_EQ(1u, lock.word.load()) << "giving up leaves the holder's word alone";

    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.unlock();
    });
    // The holder thread frees the word after about 50 ms, well inside 30 s. try_lock_for then
    // takes it, so the word reads 1 again for this thread.
    EXPECT_TRUE(lock.try_lock_for(std::chrono::seconds(30)));
    holder.join();
    EXPECT_EQ(1u, lock.word.load());
    lock.unlock();
}

TEST(SpinWait, SleepsOnceAboutOneTickHasPassedSinceThe32ndTry) {
    SpinWait waiting;
    for (int i = 0; i < 32; ++i)
        waiting.wait();
    // getFailures counts the calls to wait, so 32 waits give 32.
    EXPECT_EQ(32u, waiting.getFailures());
    // The yielding phase lasts about one timer tick as given by systemTimerTick, and only after it
    // do the sleeps begin.
    const auto tickEnd = std::chrono::steady_clock::now() + systemTimerTick();
    while (std::chrono::steady_clock::now() < tickEnd)
        waiting.wait(); // yields
    // From now on every second wait sleeps 1 ms: 20 waits take at least 10 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        waiting.wait();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
}

TEST(SpinWait, OneProcessorSkipsTheSpinningPhases) {
    // The true argument marks a single processor. Its first wait jumps the count straight to 32,
    // while with false the first wait counts only 1.
    SpinWait waiting(true);
    waiting.wait(); // yields at once, as the 33rd try would
    EXPECT_EQ(32u, waiting.getFailures());
    SpinWait several(false);
    several.wait();
    EXPECT_EQ(1u, several.getFailures());
}

TEST(SpinWait, SystemTimerTickIsAFewMilliseconds) {
    // Only a loose range is checked, from 1 ms to 100 ms.
    EXPECT_GE(systemTimerTick(), std::chrono::milliseconds(1));
    EXPECT_LE(systemTimerTick(), std::chrono::milliseconds(100));
}
