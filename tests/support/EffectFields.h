#pragma once
// Test support: the integer fields of an effect's record checked against a
// table of expected values, each mismatch named in one failure message.
//
//     EXPECT_TRUE(hasEffectFields(*e, {{"numParams", 512}, {"numInputs", 2}}));

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "dsp/vst/AEffect.h"

namespace ostrelltest {

// A field by its name in the record (magic, numPrograms, numParams, numInputs,
// numOutputs, flags, initialDelay, uniqueID, version) and the value it must hold.
struct ExpectedField {
    const char* name;
    std::int32_t value;
};

// Success when every field holds its value; otherwise a failure that lists each
// field that differs, and each name that is no such field.
testing::AssertionResult hasEffectFields(const tovrin::dsp::vst::AEffect& effect,
                                         std::initializer_list<ExpectedField> expected);

} // namespace ostrelltest
