/*
 * Checks the form createUuidString gives over 1000 calls: 36 characters, dashes at 8, 13, 18 and
 * 23, lower-case hex elsewhere, version digit '4' and variant digit in "89ab". It also checks that
 * isUuidString takes each of these strings and turns down near misses such as wrong case, version,
 * variant, length or character.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "processing/interprocess/CreateUuidString.h"

using qdr::processing::interprocess::createUuidString;
using qdr::processing::interprocess::isUuidString;

TEST(CreateUuidString, GivesLowerCaseVersionFourUuidsThatDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = createUuidString();
        ASSERT_EQ(36u, id.size()) << id;
        for (std::size_t at = 0; at < id.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23)
                EXPECT_EQ('-', id[at]) << id;
            else
                EXPECT_NE(std::string::npos, std::string("0123456789abcdef").find(id[at])) << id;
        }
        // Index 14 is the first character of the third group; index 19, checked next, is the first
        // of the fourth.
        EXPECT_EQ('4', id[14]) << id;                                         // version 4
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id; // RFC 4122 variant
        EXPECT_TRUE(isUuidString(id)) << id;
        seen.insert(id);
    }
    // With 1000 calls, a set of 1000 means no string came twice.
    EXPECT_EQ(1000u, seen.size());
}

// Only the form createUuidString makes is taken: whatever else a table entry may
// name (another program's object, a damaged string) is not.
TEST(IsUuidString, TakesOnlyTheFormThatIsMade) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"0f2c9a4e-7b1d-4c3e-9a8f-112233445566", true},
        {"0f2c9a4e-7b1d-4c3e-b000-ffffffffffff", true},
        {"0F2C9A4E-7B1D-4C3E-9A8F-112233445566", false},  // upper case
        {"0f2c9a4e-7b1d-3c3e-9a8f-112233445566", false},  // version 3
        {"0f2c9a4e-7b1d-4c3e-7a8f-112233445566", false},  // another variant
        {"0f2c9a4e-7b1d-4c3e-9a8f-11223344556", false},   // one short
        {"0f2c9a4e-7b1d-4c3e-9a8f-1122334455667", false}, // one long
        {"0f2c9a4e07b1d-4c3e-9a8f-112233445566", false},  // a dash missing
        {"0f2c9a4g-7b1d-4c3e-9a8f-112233445566", false},  // not hex
        {"Quendra.OstrellManager", false},
        {"sem.0f2c9a4e-7b1d-4c3e-9a8f-11223344", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.taken, isUuidString(c.text)) << c.text;
    // The length argument keeps the embedded NUL as the 36th character, so the length check passes
    // and only the character check can reject it.
    EXPECT_FALSE(isUuidString(std::string("0f2c9a4e-7b1d-4c3e-9a8f-11223344556\0", 36)));
}
