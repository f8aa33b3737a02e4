#pragma once
// One of the two gates of a stream segment's reader/writer lock, where lockers
// wait until a holder notifies them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "processing/interprocess/SpinLockWord.h"

namespace qdr {
namespace processing {
namespace interprocess {

// Shared record, 12 bytes. All-zero bytes are a valid state: no waiter, no
// notification pending, enterLock free.
// enterLock serialises notifications and the registration of waiters; a
// notification keeps it held until the woken waiter (the last one, for
// notify-all) releases it, so no new waiter registers in between.
struct LockGate {
    static constexpr std::uint32_t commandSleep = 0;
    static constexpr std::uint32_t commandNotifyOne = 1;
    static constexpr std::uint32_t commandNotifyAll = 2;

    SpinLockWord enterLock;
    std::atomic<std::uint32_t> command;
    std::atomic<std::uint32_t> waiters;

    // Requires: the caller holds internalLock (the owning lock's word).
    // Effects: registers as a waiter, releases internalLock, waits for a
    // notification, takes internalLock again and returns; the caller tests its
    // condition again. Throws nothing; no time limit.
    void wait(SpinLockWord& internalLock) noexcept;

    // Requires: the caller holds the owning lock's internalLock; c is
    // commandNotifyOne or commandNotifyAll.
    // Effects: with no waiter, nothing. Otherwise posts c and leaves enterLock
    // held for the woken waiter to release. Throws nothing.
    void notify(std::uint32_t c) noexcept;
};

static_assert(sizeof(LockGate) == 12, "gate record of the stream segment's lock");
static_assert(offsetof(LockGate, enterLock) == 0, "contract offset");
static_assert(offsetof(LockGate, command) == 4, "contract offset");
static_assert(offsetof(LockGate, waiters) == 8, "contract offset");
static_assert(std::is_standard_layout<LockGate>::value, "shared record");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "gate words are shared between processes");

} // namespace interprocess
} // namespace processing
} // namespace qdr
