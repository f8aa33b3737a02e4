#include "processing/interprocess/LockGate.h"

#include "processing/interprocess/SpinWait.h"

namespace qdr {
namespace processing {
namespace interprocess {

void LockGate::wait(SpinLockWord& internalLock) noexcept {
    enterLock.lock();
    // seq_cst on every gate word: they are interlocked operations in the protocol.
    waiters.fetch_add(1, std::memory_order_seq_cst);
    internalLock.unlock();
    enterLock.unlock();

    for (;;) {
        SpinWait waiting;
        // acquire: what the notifier wrote before posting is seen after waking.
        while (command.load(std::memory_order_acquire) == commandSleep)
            waiting.wait();

        std::uint32_t seen = commandNotifyOne;
        if (command.compare_exchange_strong(seen, commandSleep, std::memory_order_seq_cst)) {
            // This waiter took the notify-one and hands enterLock back.
            waiters.fetch_sub(1, std::memory_order_seq_cst);
            enterLock.unlock();
            break;
        }
        if (seen == commandSleep)
            continue; // another waiter took the notify-one first
        // Notify-all: the last waiter to leave resets the command and enterLock.
        if (waiters.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            std::uint32_t all = commandNotifyAll;
            command.compare_exchange_strong(all, commandSleep, std::memory_order_seq_cst);
            enterLock.unlock();
        }
        break;
    }
    internalLock.lock();
}

void LockGate::notify(std::uint32_t c) noexcept {
    enterLock.lock();
    if (waiters.load(std::memory_order_seq_cst) == 0) {
        enterLock.unlock();
        return;
    }
    SpinWait waiting;
    for (;;) {
        std::uint32_t expected = commandSleep;
        if (command.compare_exchange_strong(expected, c, std::memory_order_seq_cst))
            break;
        waiting.wait();
    }
    // enterLock stays held: the woken waiter releases it.
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
