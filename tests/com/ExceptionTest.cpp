/*
 * Checks four things about the exception family. toString gives plain decimal text. A copied
 * exception keeps its message, location and line after the original is destroyed. Empty texts give
 * an empty what(). Each subclass can be caught both as Exception and as std::exception.
 * TOVRIN_THROW fills in the location and line of the place it is written.
 */
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "com/Exception.h"

using namespace tovrin::com;
using namespace tovrin::com::exceptions;

TEST(ToString, FormatsLikeADefaultStream) {
    EXPECT_EQ("72", toString(72));
    EXPECT_EQ("0", toString(0));
    EXPECT_EQ("-1", toString(-1));
    // INT32_MIN cannot be negated within 32 bits, yet the expected text still shows its full
    // magnitude with the sign.
    EXPECT_EQ("-2147483648", toString(INT32_MIN));
    EXPECT_EQ("2147483647", toString(INT32_MAX));
}

TEST(Exception, CopyKeepsTheMessageAfterTheOriginalIsGone) {
    auto original = std::make_unique<IllegalStateException>("boom", "here", "7");
    const IllegalStateException copy(*original);
    // The original is destroyed before the copy is read, so the copy's texts cannot be resting on
    // the original's storage.
    original.reset();
    EXPECT_STREQ("boom", copy.what());
    EXPECT_EQ("here", copy.location);
    EXPECT_EQ("7", copy.line);
}

TEST(Exception, EmptyTextsGiveAnEmptyWhat) {
    const DeadLockException e("", "", "");
    EXPECT_STREQ("", e.what());
}

template <typename T> class ExceptionFamily : public ::testing::Test {};
using Subclasses = ::testing::Types<IllegalStateException, IllegalArgumentException, DeadLockException>;
TYPED_TEST_SUITE(ExceptionFamily, Subclasses);

TYPED_TEST(ExceptionFamily, CaughtAsExceptionAndAsStdException) {
    try {
        throw TypeParam("message", "loc", "1");
    } catch (const Exception& e) {
        EXPECT_STREQ("message", e.what());
    }
    try {
        throw TypeParam("message", "loc", "1");
    } catch (const std::exception& e) {
        EXPECT_STREQ("message", e.what());
    }
}

TEST(Exception, ThrowMacroNamesThisFileAndLine) {
    int expectedLine = 0;
    try {
        // The expected line is taken on the line just above the macro, so e.line must name the
        // throw's own line, compared as text through toString.
        expectedLine = __LINE__ + 1;
        TOVRIN_THROW(IllegalArgumentException, "bad");
    } catch (const Exception& e) {
        EXPECT_STREQ("bad", e.what());
        EXPECT_EQ(toString(expectedLine), e.line);
        // The build maps the source root out: the location is repository-relative.
        EXPECT_EQ("tests/com/ExceptionTest.cpp", e.location);
    }
}
