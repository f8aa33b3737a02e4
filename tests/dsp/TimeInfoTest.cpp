// The host time record and its translations: the worked values.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/TimeInfo.h"
#include "dsp/vst/TimeInfoConversion.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;

// One worked translation of a flags word: the value passed in and the one expected back.
struct BitsCase {
    std::int32_t in;
    std::int32_t out;
};

class ToFilter : public ::testing::TestWithParam<BitsCase> {};
// Per the cases, request bits 0x08 to 0x80 move up by eight bits, the low three reverse their
// order (0x01 to 0x0400, 0x04 to 0x0100), and bits above the low byte are dropped, so -1 gives
// 0xFF00 and 0x100 gives 0.
TEST_P(ToFilter, TranslatesRequestBits) { EXPECT_EQ(GetParam().out, toVstTimeInfoFilter(GetParam().in)); }
INSTANTIATE_TEST_SUITE_P(Worked, ToFilter,
                         ::testing::Values(BitsCase{0xFF, 0xFF00}, BitsCase{0, 0}, BitsCase{0x100, 0},
                                           BitsCase{0x01, 0x0400}, BitsCase{0x02, 0x0200}, BitsCase{0x04, 0x0100},
                                           BitsCase{0x08, 0x0800}, BitsCase{0x10, 0x1000}, BitsCase{0x20, 0x2000},
                                           BitsCase{0x40, 0x4000}, BitsCase{0x80, 0x8000}, BitsCase{-1, 0xFF00}));

class FromFilter : public ::testing::TestWithParam<BitsCase> {};
// The inverse direction: only the high byte counts, so 0x00FF gives 0, and 0x8100 yields 0x80 from
// 0x8000 plus 0x04 from 0x0100.
TEST_P(FromFilter, TranslatesFilterBits) { EXPECT_EQ(GetParam().out, fromVstTimeInfoFilter(GetParam().in)); }
INSTANTIATE_TEST_SUITE_P(Worked, FromFilter,
                         ::testing::Values(BitsCase{0xFF00, 0xFF}, BitsCase{0x00FF, 0}, BitsCase{0, 0},
                                           BitsCase{0x0600, 0x03}, BitsCase{0x8100, 0x84}));

TEST(TimeInfo, DefaultIsAllZero) {
    const TimeInfo t;
    EXPECT_EQ(0.0, t.tempo);
    EXPECT_EQ(0.0, t.sampleRate);
    EXPECT_EQ(0.0, t.ppqPos);
    EXPECT_EQ(0.0, t.samplePos);
    EXPECT_EQ(0.0, t.nanoSeconds);
    EXPECT_EQ(0.0, t.barStartPos);
    EXPECT_EQ(0.0, t.cycleStartPos);
    EXPECT_EQ(0.0, t.cycleEndPos);
    EXPECT_EQ(0, t.timeSigNumerator);
    EXPECT_EQ(0, t.timeSigDenominator);
    EXPECT_EQ(0, t.smpteOffset);
    EXPECT_EQ(0, t.smpteFrameRate);
    EXPECT_EQ(0, t.samplesToNextClock);
    EXPECT_EQ(0, t.flags);
    EXPECT_FALSE(t.isTransportChanged());
    EXPECT_FALSE(t.isTransportCycleActive());
    EXPECT_FALSE(t.isTransportRecording());
    EXPECT_FALSE(t.isAutomationWriting());
    EXPECT_FALSE(t.isAutomationReading());
    EXPECT_FALSE(t.isTransportPlaying());
}

namespace {

// The eight doubles of a record, read from its bytes in declaration order.
template <typename Record> std::vector<double> doublesInOrder(const Record& r) {
    // Assumes the eight doubles come first and without padding, so the record's first 64 bytes are
    // exactly those values.
    std::vector<double> values(8);
    std::memcpy(values.data(), &r, sizeof(double) * values.size());
    return values;
}

// The six 32-bit integers after them.
template <typename Record> std::vector<std::int32_t> intsInOrder(const Record& r) {
    std::vector<std::int32_t> values(6);
    // Offset 64 is just past the eight doubles; the six integers fill the remaining 24 of
    // TimeInfo's 88 bytes.
    std::memcpy(values.data(), reinterpret_cast<const char*>(&r) + 64, sizeof(std::int32_t) * values.size());
    return values;
}

} // namespace

TEST(TimeInfo, FieldsStandInTheirOrder) {
    // 88 bytes is 8 doubles of 8 bytes plus 6 integers of 4, so any padding or added field stops
    // the build.
    static_assert(sizeof(TimeInfo) == 88, "TimeInfo is 88 bytes");
    // Distinct values by name: in memory they stand in the declared order,
    // and the conversions move each to the host record's field of that name,
    // whose first five stand in another order.
    TimeInfo t;
    t.tempo = 1;
    t.sampleRate = 2;
    t.ppqPos = 3;
    t.samplePos = 4;
    t.nanoSeconds = 5;
    t.barStartPos = 6;
    t.cycleStartPos = 7;
    t.cycleEndPos = 8;
    t.timeSigNumerator = 9;
    t.timeSigDenominator = 10;
    t.smpteOffset = 11;
    t.smpteFrameRate = 12;
    t.samplesToNextClock = 13;
    t.flags = 0x02; // transport changed
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}), doublesInOrder(t));
    EXPECT_EQ((std::vector<std::int32_t>{9, 10, 11, 12, 13, 0x02}), intsInOrder(t));

    VstTimeInfo v{};
    toVstTimeInfo(v, t);
    // samplePos, sampleRate, nanoSeconds, ppqPos, tempo, then as in TimeInfo.
    EXPECT_EQ((std::vector<double>{4, 2, 5, 3, 1, 6, 7, 8}), doublesInOrder(v));
    EXPECT_EQ((std::vector<std::int32_t>{9, 10, 11, 12, 13, kVstTransportChanged}), intsInOrder(v));

    TimeInfo back;
    // Translated back into TimeInfo order, every value and the flag 0x02 come out exactly as they
    // went in.
    fromVstTimeInfo(back, v);
    EXPECT_EQ(doublesInOrder(t), doublesInOrder(back));
    EXPECT_EQ(intsInOrder(t), intsInOrder(back));
}

TEST(TimeInfo, AnIndexOutsideTheFlagsNamesNoBit) {
    // Shifting by such an index is undefined: the sanitizer build reports it.
    const int indexes[] = {-1, 32, 33, 63, 64, INT_MIN, INT_MAX};
    for (int index : indexes) {
        TimeInfo t;
        // Setting bits on 0x81 and clearing them on -1, where every bit is set, would each change
        // the word if an out-of-range index touched any bit.
        t.flags = 0x81;
        t.setFlag(index, true);
        EXPECT_EQ(0x81, t.flags) << index;
        t.flags = -1;
        t.setFlag(index, false);
        EXPECT_EQ(-1, t.flags) << index;
        EXPECT_FALSE(t.isFlagSet(index)) << index;
    }
    // The edges inside stay bits.
    TimeInfo t;
    t.setFlag(0, true);
    EXPECT_EQ(1, t.flags);
    EXPECT_TRUE(t.isFlagSet(0));
}

TEST(TimeInfo, EachStateAccessorOwnsItsBit) {
    struct Accessor {
        int bit;
        void (TimeInfo::*set)(bool);
        bool (TimeInfo::*get)() const;
    };
    const Accessor accessors[] = {
        {1, &TimeInfo::setTransportChanged, &TimeInfo::isTransportChanged},
        {2, &TimeInfo::setTransportCycleActive, &TimeInfo::isTransportCycleActive},
        {3, &TimeInfo::setTransportRecording, &TimeInfo::isTransportRecording},
        {4, &TimeInfo::setAutomationWriting, &TimeInfo::isAutomationWriting},
        {5, &TimeInfo::setAutomationReading, &TimeInfo::isAutomationReading},
        {6, &TimeInfo::setTransportPlaying, &TimeInfo::isTransportPlaying},
    };
    for (const Accessor& a : accessors) {
        TimeInfo t;
        t.flags = 0x81; // bits without a state stay
        (t.*a.set)(true);
        // An accessor's bit n is 1 << n, so for bit 6 the word becomes 0x81 | 0x40 = 0xC1, and
        // clearing returns it to 0x81.
        EXPECT_EQ(0x81 | (1 << a.bit), t.flags) << a.bit;
        EXPECT_TRUE((t.*a.get)());
        EXPECT_TRUE(t.isFlagSet(a.bit));
        (t.*a.set)(false);
        EXPECT_EQ(0x81, t.flags) << a.bit;
        EXPECT_FALSE((t.*a.get)());
    }
    TimeInfo t;
    // Bit 31 is the sign bit of the 32-bit word, so setting it alone gives INT32_MIN.
    t.setFlag(31, true);
    EXPECT_EQ(INT32_MIN, t.flags);
    EXPECT_TRUE(t.isFlagSet(31));
}

TEST(TimeInfoConversion, FromVstMirrorsTheStatesAndKeepsOtherBits) {
    VstTimeInfo v{};
    v.flags = 0x4B; // changed, playing, recording, automation writing
    v.samplePos = 1;
    v.sampleRate = 2;
    v.nanoSeconds = 3;
    v.ppqPos = 4;
    v.tempo = 5;
    v.barStartPos = 6;
    v.cycleStartPos = 7;
    v.cycleEndPos = 8;
    v.timeSigNumerator = 9;
    v.timeSigDenominator = 10;
    v.smpteOffset = 11;
    v.smpteFrameRate = 12;
    v.samplesToNextClock = 13;
    TimeInfo t;
    t.flags = 0x81;
    fromVstTimeInfo(t, v);
    // Host 0x4B becomes changed 0x02, recording 0x08, automation writing 0x10 and playing 0x40,
    // together 0x5A. OR-ing in the untouched 0x81 gives 0xDB.
    EXPECT_EQ(0xDB, t.flags);
    EXPECT_EQ(1.0, t.samplePos);
    EXPECT_EQ(2.0, t.sampleRate);
    EXPECT_EQ(3.0, t.nanoSeconds);
    EXPECT_EQ(4.0, t.ppqPos);
    EXPECT_EQ(5.0, t.tempo);
    EXPECT_EQ(6.0, t.barStartPos);
    EXPECT_EQ(7.0, t.cycleStartPos);
    EXPECT_EQ(8.0, t.cycleEndPos);
    EXPECT_EQ(9, t.timeSigNumerator);
    EXPECT_EQ(10, t.timeSigDenominator);
    EXPECT_EQ(11, t.smpteOffset);
    EXPECT_EQ(12, t.smpteFrameRate);
    EXPECT_EQ(13, t.samplesToNextClock);
    // Cycle active and automation reading are cleared when the host's are.
    t.flags = 0x24;
    fromVstTimeInfo(t, v);
    // 0x24 held cycle active and automation reading; both are cleared, and the four states the
    // host still reports give 0x5A.
    EXPECT_EQ(0x5A, t.flags);
}

TEST(TimeInfoConversion, ToVstAddsStateFlagsAndCopiesValuesBack) {
    TimeInfo t;
    t.flags = 0x42; // changed, playing
    t.tempo = 140;
    t.samplePos = 96;
    t.samplesToNextClock = 3;
    VstTimeInfo v{};
    v.flags = 0x400;
    toVstTimeInfo(v, t);
    // Changed and playing (0x42) add host bits 0x03 to the 0x400 already present.
    EXPECT_EQ(0x403, v.flags);
    EXPECT_EQ(140.0, v.tempo);
    EXPECT_EQ(96.0, v.samplePos);
    EXPECT_EQ(3, v.samplesToNextClock);
    // It clears nothing.
    t.flags = 0;
    toVstTimeInfo(v, t);
    EXPECT_EQ(0x403, v.flags);
    // Round trip of every state.
    TimeInfo all;
    all.flags = 0x7E;
    VstTimeInfo back{};
    toVstTimeInfo(back, all);
    // All six states (0x7E) set host 0xCF, and translating that back gives exactly 0x7E.
    EXPECT_EQ(0xCF, back.flags);
    TimeInfo again;
    fromVstTimeInfo(again, back);
    EXPECT_EQ(0x7E, again.flags);
}

struct TextCase {
    std::int32_t flags;
    const char* text;
};
class FlagsText : public ::testing::TestWithParam<TextCase> {};
// Only high-byte bits have names. They are joined by single spaces in a fixed order, with no
// trailing space, so 0x0600 names just Tempo and PpqPos.
TEST_P(FlagsText, NamesTheValidityBits) { EXPECT_EQ(GetParam().text, vstTimeInfoFlagsToString(GetParam().flags)); }
INSTANTIATE_TEST_SUITE_P(Worked, FlagsText,
                         ::testing::Values(TextCase{0, ""}, TextCase{0x0600, "Tempo PpqPos"}, TextCase{0x00FF, ""},
                                           TextCase{0xFF00, "Tempo PpqPos NanosValid BarsValid CyclePosValid "
                                                            "TimeSigValid SmpteValid ClockValid"}));

TEST(TimeInfoText, PrintsEveryFieldThenTheStates) {
    VstTimeInfo v{};
    v.tempo = 120;
    v.sampleRate = 44100;
    v.ppqPos = 1.0 / 3;
    v.timeSigNumerator = 3;
    v.samplesToNextClock = -4;
    v.flags = 0xFF;
    // Each value is labelled and separated by a space, with ppqPos 1/3 printed to six significant
    // digits; the names of the states set in flags follow.
    EXPECT_EQ("tempo:120 sampleRate:44100 ppqPos:0.333333 samplePos:0 nanoSeconds:0 barStartPos:0 "
              "cycleStartPos:0 cycleEndPos:0 timeSigNumerator:3 timeSigDenominator:0 smpteOffset:0 "
              "smpteFrameRate:0 samplesToNextClock:-4 TransportChanged TransportCycleActive TransportPlaying "
              "TransportRecording AutomationWriting AutomationReading",
              vstTimeInfoToString(v));
    const VstTimeInfo zero{};
    const std::string text = vstTimeInfoToString(zero);
    // With every field zero, the text still begins with tempo, names no state, and ends on the
    // last field with no trailing space.
    EXPECT_EQ(0u, text.find("tempo:"));
    EXPECT_NE(' ', text.back());
    EXPECT_EQ("samplesToNextClock:0", text.substr(text.rfind(' ') + 1));
}
