#pragma once
// The reader/writer lock inside a stream segment, shared with the receiving
// process: the writer takes it exclusively for every block, a reader sharably.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "processing/interprocess/LockGate.h"
#include "processing/interprocess/SpinLockWord.h"

namespace qdr {
namespace processing {
namespace interprocess {

// Shared record, 32 bytes at offset 24 of a stream segment. All-zero bytes are a
// valid state: the free, idle lock.
// control: bit 0 an exclusive holder exists, bit 1 an upgradable holder exists
// (never set by this system), bits 2 to 31 the number of sharable holders. It is
// read and changed only while internalLock is held.
// Lockers wait at gate1 for the exclusive and upgradable holders to leave; the
// exclusive locker waits at gate2 for the sharable holders to leave.
// Any thread of any process may call; no time limits; not recursive. Meets the
// standard Lockable and SharedLockable requirements (std::unique_lock,
// std::shared_lock).
struct SegmentLock {
    static constexpr std::uint32_t exclusiveBit = 1u;
    static constexpr std::uint32_t upgradableBit = 2u;
    static constexpr std::uint32_t sharableUnit = 4u; // one sharable holder
    static constexpr std::uint32_t sharableMask = ~std::uint32_t(3);

    std::uint32_t control;
    SpinLockWord internalLock;
    LockGate gate1;
    LockGate gate2;

    // Effects: waits until no exclusive or upgradable holder exists, marks this
    // one exclusive, then waits until no sharable holder is left. Throws nothing.
    void lock() noexcept;
    // Effects: takes the lock exclusively only when it is idle; true then.
    bool try_lock() noexcept;
    // Requires: this thread holds the lock exclusively.
    // Effects: clears the exclusive mark and wakes every waiter at gate1.
    void unlock() noexcept;

    // Effects: waits until no exclusive holder exists, then counts one sharable
    // holder. Throws nothing.
    void lock_shared() noexcept;
    // Effects: counts one sharable holder only when no exclusive or upgradable
    // holder exists; true then.
    bool try_lock_shared() noexcept;
    // Requires: this thread holds the lock sharably.
    // Effects: removes one sharable holder; the last one wakes one waiter at gate2
    // (the exclusive locker).
    void unlock_shared() noexcept;
};

static_assert(sizeof(SegmentLock) == 32, "the stream segment's lock is 32 bytes");
static_assert(offsetof(SegmentLock, control) == 0, "contract offset");
static_assert(offsetof(SegmentLock, internalLock) == 4, "contract offset");
static_assert(offsetof(SegmentLock, gate1) == 8, "contract offset");
static_assert(offsetof(SegmentLock, gate2) == 20, "contract offset");
static_assert(std::is_standard_layout<SegmentLock>::value, "shared record");

} // namespace interprocess
} // namespace processing
} // namespace qdr
