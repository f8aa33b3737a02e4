#pragma once
// A pointer that every process can follow inside a shared segment, whatever
// address it has the segment mapped at.

#include <cstdint>
#include <type_traits>

namespace qdr {
namespace processing {
namespace interprocess {

// A 32-bit offset from this field to its target; the value 1 means null.
// Stored as (target - field address) truncated to 32 bits, resolved by adding
// the stored value, unsigned, to the field's address: targets lie after it.
// All-zero bytes are a valid state for the records that hold one: their sizes are
// 0 then, so nothing is reached through it; they set it to null (1) when built.
// Any thread may call; the field itself is not synchronised.
template <typename T> struct OffsetPtr {
    static constexpr std::uint32_t nullValue = 1;

    std::uint32_t offset;

    // Effects: stores the offset of target from this field, or 1 for null.
    void set(T* target) {
        if (target == nullptr) {
            offset = nullValue;
            return;
        }
        offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target) - self());
    }

    void setNull() { offset = nullValue; }
    bool isNull() const { return offset == nullValue; }

    // The target, or null when the stored value is 1.
    T* get() const { return resolve(offset); }

    // The target that `stored` names from this field, or null for 1: for a caller
    // that read the field once (another process may change it meanwhile).
    T* resolve(std::uint32_t stored) const {
        if (stored == nullValue)
            return nullptr;
        return reinterpret_cast<T*>(self() + static_cast<std::uintptr_t>(stored));
    }

private:
    std::uintptr_t self() const { return reinterpret_cast<std::uintptr_t>(this); }
};

static_assert(sizeof(OffsetPtr<float>) == 4, "an offset pointer is one 32-bit word");
static_assert(std::is_standard_layout<OffsetPtr<float>>::value, "shared record");
static_assert(std::is_trivial<OffsetPtr<float>>::value, "laid over plain bytes");

} // namespace interprocess
} // namespace processing
} // namespace qdr
