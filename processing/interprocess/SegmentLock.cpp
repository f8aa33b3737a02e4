/*
 * Implements the segment's reader/writer lock, changing control only while internalLock is held
 * and releasing it before each method returns. An exclusive locker claims the exclusive bit first,
 * which keeps new sharable lockers out, then waits at gate2 for the sharable count to drain; the
 * last unlock_shared wakes it.
 */
#include "processing/interprocess/SegmentLock.h"

namespace qdr {
namespace processing {
namespace interprocess {

void SegmentLock::lock() noexcept {
    internalLock.lock();
    while (control & (exclusiveBit | upgradableBit))
        gate1.wait(internalLock);
    // Set before the wait on readers, so that a stream of new readers cannot keep this writer
    // waiting forever.
    control |= exclusiveBit;
    while (control & sharableMask)
        gate2.wait(internalLock);
    internalLock.unlock();
}

bool SegmentLock::try_lock() noexcept {
    internalLock.lock();
    const bool idle = control == 0;
    if (idle)
        control = exclusiveBit;
    internalLock.unlock();
    return idle;
}

void SegmentLock::unlock() noexcept {
    internalLock.lock();
    control &= ~exclusiveBit;
    gate1.notify(LockGate::commandNotifyAll);
    internalLock.unlock();
}

void SegmentLock::lock_shared() noexcept {
    internalLock.lock();
    while (control & exclusiveBit)
        gate1.wait(internalLock);
    control += sharableUnit;
    internalLock.unlock();
}

bool SegmentLock::try_lock_shared() noexcept {
    internalLock.lock();
    const bool free = (control & (exclusiveBit | upgradableBit)) == 0;
    if (free)
        control += sharableUnit;
    internalLock.unlock();
    return free;
}

void SegmentLock::unlock_shared() noexcept {
    internalLock.lock();
    control -= sharableUnit;
    // With a writer waiting and two readers, control goes 9, then 5, then 1; the mask ignores bit
    // 0, so the second release wakes gate2.
    if ((control & sharableMask) == 0)
        gate2.notify(LockGate::commandNotifyOne);
    internalLock.unlock();
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
