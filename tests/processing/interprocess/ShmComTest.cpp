/*
 * Checks the shared-memory helper functions against fixed expectations: hashBytes on worked
 * values, cpystr's copy-and-pad, cpystrex's bound together with its refusal, and
 * removeNonWordChars's filter. Before each call the output buffer is filled with 'x', so any byte
 * a helper must leave alone still reads 'x' in the memcmp that follows.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "processing/interprocess/ShmCom.h"

using namespace qdr::processing::interprocess;
using tovrin::com::exceptions::IllegalArgumentException;

// std::string lets the table hold the empty input and a byte above 0x7F, and its size is cast to
// the int32 length that hashBytes takes.
TEST(HashBytes, WorkedValues) {
    struct Case {
        std::string bytes;
        std::uint32_t hash;
    } cases[] = {
        {"", 0u},
        {"\x61", 0x9E377A1Au},
        {"\x80", 0x9E377939u}, // a high byte hashes as a negative value
        {"abc", 0xFB515711u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hash, hashBytes(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()))) << c.bytes;
}

TEST(HashBytes, NulBytesCount) {
    const char withNul[] = {'a', '\0'};
    // The length, not a terminating NUL, bounds the hash, so the same text with a NUL appended
    // must hash differently.
    EXPECT_NE(hashBytes("a", 1), hashBytes(withNul, 2));
}

TEST(Cpystr, CopiesUpToFirstNulAndFillsTheRest) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    // The source holds five chars with a NUL at index 2. With n = 6 the copy stops at that NUL and
    // pads indices 2 to 5 with NUL, which leaves 6 and 7 as 'x'.
    cpystr(out, std::string("ab\0cd", 5), 6);
    EXPECT_EQ(0, std::memcmp(out, "ab\0\0\0\0xx", 8));

    std::memset(out, 'x', sizeof out);
    cpystr(out, "abcdefgh", 4); // n characters: no NUL ends them
    EXPECT_EQ(0, std::memcmp(out, "abcdxxxx", 8));

    std::memset(out, 'x', sizeof out);
    // An n of 0 writes no byte at all.
    cpystr(out, "abc", 0);
    EXPECT_EQ(0, std::memcmp(out, "xxxxxxxx", 8));
}

TEST(Cpystrex, AcceptsExactlyTheLimitWithItsNul) {
    char out[514];
    std::memset(out, 'x', sizeof out);
    const std::string text(512, 'a');
    // 512 characters plus their NUL make 513 bytes written, so index 513 keeps its 'x'.
    cpystrex(out, text);
    EXPECT_EQ(text, std::string(out));
    EXPECT_EQ('\0', out[512]);
    EXPECT_EQ('x', out[513]);
}

TEST(Cpystrex, RejectsOneMoreAndWritesNothing) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    try {
        // Four characters against a bound of 3 are refused with a message that quotes the text.
        // The memcmp after the catch shows nothing was written.
        cpystrex(out, "abcd", 3);
        FAIL();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ("'abcd' cpystrex length out of bounds", e.what());
    }
    EXPECT_EQ(0, std::memcmp(out, "xxxxxxxx", 8));
}

TEST(Cpystrex, EmbeddedNulCountsForTheBoundAndEndsTheCopy) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    // The bound counts the embedded NUL, so 4 is refused and 5 accepted. The copy then ends at
    // that NUL, writing only 'a', 'b' and a NUL.
    EXPECT_THROW(cpystrex(out, std::string("ab\0cd", 5), 4), IllegalArgumentException);
    cpystrex(out, std::string("ab\0cd", 5), 5);
    EXPECT_EQ(0, std::memcmp(out, "ab\0xxxxx", 8));
    // Even an empty string with bound 0 writes its terminating NUL.
    cpystrex(out, "", 0);
    EXPECT_EQ('\0', out[0]);
}

TEST(RemoveNonWordChars, KeepsLettersDigitsAndUnderscore) {
    // The space and the '-' are dropped, while letters, digits and '_' stay in order.
    EXPECT_EQ("Main_Bus2", removeNonWordChars("Main _Bus-2"));
    EXPECT_EQ("", removeNonWordChars(" .,;-!"));
    EXPECT_EQ("", removeNonWordChars(""));
}
