#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "processing/interprocess/OffsetPtr.h"
#include "tests/processing/interprocess/ZeroedBlock.h"

using qdr::processing::interprocess::OffsetPtr;

TEST(OffsetPtr, StoresTargetMinusFieldAndResolvesAtAnyMapping) {
    ZeroedBlock block(64);
    auto* field = reinterpret_cast<OffsetPtr<float>*>(block.data() + 4);
    field->set(reinterpret_cast<float*>(block.data() + 40));
    EXPECT_EQ(36u, field->offset);
    EXPECT_EQ(reinterpret_cast<float*>(block.data() + 40), field->get());

    // The same bytes at another address (another process's mapping) resolve there.
    ZeroedBlock copy(64);
    std::memcpy(copy.data(), block.data(), 64);
    EXPECT_EQ(reinterpret_cast<float*>(copy.data() + 40), reinterpret_cast<OffsetPtr<float>*>(copy.data() + 4)->get());
}

TEST(OffsetPtr, OneIsNull) {
    OffsetPtr<float> p{};
    p.set(nullptr);
    EXPECT_EQ(1u, p.offset);
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(nullptr, p.get());
}

TEST(OffsetPtr, StoredValueIsAddedUnsigned) {
    // A stored value with the top bit set reaches 2^31 bytes forward, never back.
    OffsetPtr<float> p{};
    p.offset = 0x80000000u;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) + 0x80000000u, reinterpret_cast<std::uintptr_t>(p.get()));
}
