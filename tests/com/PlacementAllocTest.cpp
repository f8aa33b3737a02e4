/*
 * PlacementAlloc hands out typed pointers cut in order from the block a PointerIterator holds,
 * moving its cursor forward and shrinking its remaining byte count. The tests fix these cases: a
 * request for zero elements, max_size as the whole elements that fit in the rest, and the bound
 * check coming before the null check. They also show that a failed request leaves the cursor where
 * it was, that the error names its header, that mixed types are packed with no padding, and that
 * copies of an allocator share one cursor.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "com/PlacementAlloc.h"

using namespace tovrin::com;
using tovrin::com::exceptions::IllegalStateException;

namespace {

struct Record38404 {
    unsigned char bytes[38404];
};

// Returns the what() text of the IllegalStateException that a request for n elements throws, or an
// empty string if the request succeeds; the temporary allocator works on the caller's iterator, so
// its cursor can be checked afterwards.
std::string messageOf(PointerIterator& it, std::uint64_t n) {
    try {
        PlacementAlloc<std::uint32_t>(it).allocate(n);
    } catch (const IllegalStateException& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(PlacementAlloc, ZeroElementsReturnsTheCursorUnchanged) {
    unsigned char block[16];
    PointerIterator it(block, sizeof block);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(block), PlacementAlloc<std::uint32_t>(it).allocate(0));
    EXPECT_EQ(block, it.getPtr());
    EXPECT_EQ(16u, it.getRemaining());
}

TEST(PlacementAlloc, ExactlyMaxSizeFitsAndOneMoreDoesNot) {
    unsigned char block[19];
    PointerIterator it(block, sizeof block);
    PlacementAlloc<std::uint32_t> alloc(it);
    // Nineteen bytes hold four 4-byte elements with 3 bytes left over, so max_size is 4.
    ASSERT_EQ(4u, alloc.max_size());
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(block), alloc.allocate(4));
    EXPECT_EQ(3u, it.getRemaining());
    EXPECT_EQ(0u, alloc.max_size()); // a rest of 3 bytes holds no 4-byte element
    EXPECT_EQ("PlacementAlloc out of bounds.", messageOf(it, 1));
    EXPECT_EQ(block + 16, it.getPtr()); // a failed request leaves the cursor alone
    EXPECT_EQ(3u, it.getRemaining());
}

TEST(PlacementAlloc, BoundTestComesBeforeNullTest) {
    struct Case {
        std::uint64_t bytes, request;
        const char* message;
    } cases[] = {
        {0, 1, "PlacementAlloc out of bounds."},
        {0, 0, "PointerIterator==NULL"},
        {8, 2, "PointerIterator==NULL"}, // null block with a count: every fitting request
        {8, 3, "PlacementAlloc out of bounds."},
    };
    // Every case uses a null block. With 0 bytes, a request of 1 fails the bound check, while a
    // request of 0 passes it and stops at the null check. With 8 bytes, 2 elements (8 bytes) fit
    // and reach the null check, but 3 (12 bytes) do not. In every case the remaining count stays
    // the same.
    for (const Case& c : cases) {
        PointerIterator it(nullptr, c.bytes);
        EXPECT_EQ(c.message, messageOf(it, c.request)) << c.bytes << " bytes, request " << c.request;
        EXPECT_EQ(c.bytes, it.getRemaining());
    }
}

TEST(PlacementAlloc, ErrorNamesItsSourceFile) {
    // The request for one element must throw here; the test checks that the location is the
    // header's repository-relative path and that the line is a positive number.
    PointerIterator it;
    try {
        PlacementAlloc<std::uint32_t>(it).allocate(1);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_EQ("com/PlacementAlloc.h", e.location);
        EXPECT_GT(std::stoi(e.line), 0);
    }
}

TEST(PlacementAlloc, RecordsOfMixedTypesLandBackToBackUnaligned) {
    // The session segment's carving: two words, the table, then the next word.
    static unsigned char block[44800];
    PointerIterator it(block, sizeof block);
    auto* lastModified = PlacementAlloc<std::uint32_t>(it).allocate(1);
    auto* lockWord = PlacementAlloc<std::uint32_t>(it).allocate(1);
    auto* table = PlacementAlloc<Record38404>(it).allocate(1);
    auto* heartbeat = PlacementAlloc<std::uint32_t>(it).allocate(1);
    auto offset = [&](const void* p) { return static_cast<const unsigned char*>(p) - block; };
    // Each offset is the sum of the sizes before it: 4 + 4 = 8, then 8 + 38404 = 38412, and the
    // last word ends at 38416, which leaves 44800 - 38416 bytes.
    EXPECT_EQ(0, offset(lastModified));
    EXPECT_EQ(4, offset(lockWord));
    EXPECT_EQ(8, offset(table));
    EXPECT_EQ(38412, offset(heartbeat));
    EXPECT_EQ(44800u - 38416u, it.getRemaining());
}

TEST(PlacementAlloc, CopiesShareTheCursor) {
    unsigned char block[8];
    PointerIterator it(block, sizeof block);
    PlacementAlloc<std::uint32_t> a(it);
    // b is copied from a, and its allocation lands at block + 4, just where a left off, so both
    // move the same iterator.
    PlacementAlloc<std::uint32_t> b(a);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(block), a.allocate(1));
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(block + 4), b.allocate(1));
    // reset points the iterator at a new start and size; both values read back as given.
    it.reset(block, 4);
    EXPECT_EQ(block, it.getPtr());
    EXPECT_EQ(4u, it.getRemaining());
}
