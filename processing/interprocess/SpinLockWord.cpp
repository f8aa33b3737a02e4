#include "processing/interprocess/SpinLockWord.h"

#include "processing/interprocess/SpinWait.h"

namespace qdr {
namespace processing {
namespace interprocess {

bool SpinLockWord::try_lock() noexcept {
    std::uint32_t expected = freeValue;
    // seq_cst: a full barrier, as the interlocked exchange of the other processes.
    return word.compare_exchange_strong(expected, heldValue, std::memory_order_seq_cst);
}

void SpinLockWord::lock() noexcept {
    SpinWait waiting;
    while (!try_lock())
        waiting.wait();
}

bool SpinLockWord::try_lock_for(std::chrono::steady_clock::duration timeout) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SpinWait waiting;
    while (!try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        waiting.wait();
    }
    return true;
}

void SpinLockWord::unlock() noexcept {
    std::uint32_t expected = heldValue;
    // seq_cst: a full barrier, so everything written while held is seen first.
    word.compare_exchange_strong(expected, freeValue, std::memory_order_seq_cst);
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
