#pragma once
// The 32-bit spin lock word of the shared segments: the session segment's lock,
// and the internal and gate words of a stream segment's reader/writer lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>

namespace qdr {
namespace processing {
namespace interprocess {

// Shared record, 4 bytes: 0 free, 1 held. All-zero bytes are a valid state (free).
// Acquire and release are interlocked compare-and-exchanges (full barriers), as
// the receiver's side does them. No owner is recorded and it is not recursive.
// Any thread of any process may call; the waiting has no time limit.
struct SpinLockWord {
    static constexpr std::uint32_t freeValue = 0;
    static constexpr std::uint32_t heldValue = 1;

    std::atomic<std::uint32_t> word;

    // Requires: the calling thread does not hold this word.
    // Effects: compare-and-exchange 0 -> 1 until it finds 0, waiting with the
    // SpinWait policy in between. Throws nothing.
    void lock() noexcept;

    // Effects: one compare-and-exchange 0 -> 1; true when it found 0.
    bool try_lock() noexcept;

    // Effects: as lock, but gives up once `timeout` has passed; true when it took the
    // word. Throws nothing.
    bool try_lock_for(std::chrono::steady_clock::duration timeout) noexcept;

    // Requires: the word is held (by this thread, or handed over to it).
    // Effects: compare-and-exchange 1 -> 0; a word found free stays free.
    void unlock() noexcept;
};

static_assert(sizeof(SpinLockWord) == 4, "the lock word is one 32-bit word");
static_assert(std::is_standard_layout<SpinLockWord>::value, "shared record");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "lock words are shared between processes");

} // namespace interprocess
} // namespace processing
} // namespace qdr
