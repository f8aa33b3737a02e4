#include <set>
#include <string>

#include <gtest/gtest.h>

#include "processing/interprocess/CreateUuidString.h"

using qdr::processing::interprocess::createUuidString;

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
        EXPECT_EQ('4', id[14]) << id;                                         // version 4
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id; // RFC 4122 variant
        seen.insert(id);
    }
    EXPECT_EQ(1000u, seen.size());
}
