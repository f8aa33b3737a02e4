// The MIDI byte stream, list comparison, the raw sysex copy and the dumps.

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiByteStream.h"
#include "dsp/midi/MidiDump.h"
#include "dsp/midi/RawSysex.h"
#include "dsp/vst/VstEventsDump.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "tests/dsp/MidiTestLists.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::test;

namespace {

// The static_cast assumes the pointer holds a DefaultMidiEvents, which is true of the list made by
// DefaultMidiEvents::create below.
DefaultMidiEvents& list(const IMidiEvents::Ptr& p) { return *static_cast<DefaultMidiEvents*>(p.get()); }

// The stream read from a buffer of exactly its size, so that any read past it
// is reported.
IMidiEvents::Ptr readExactly(const Bytes& stream) {
    // The buffer is exactly stream.size() bytes, so any read past the stream leaves the
    // allocation. A zero size is a valid new[0].
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[stream.size()]);
    std::copy(stream.begin(), stream.end(), exact.get());
    return createMidiEventsFromBuffer(exact.get(), stream.size());
}

} // namespace

// --- Byte stream ---

TEST(MidiByteStream, OneRecordIsElevenBytesAndReadsBackEqual) {
    // A record is a 4-byte length, a 4-byte deltaFrames, then the bytes. Length 3 gives 03 00 00
    // 00, delta 5 gives 05 00 00 00, then 90 3C 7F follow, 11 bytes in all.
    IMidiEvents::Ptr source = makeList({{5, {0x90, 0x3C, 0x7F}}});
    // The leading 0xEE shows that serialize appends to the stream. It is erased before the stream
    // is read back.
    Bytes stream = {0xEE}; // appended to, not cleared
    serializeMidiEvents(*source, stream);
    EXPECT_EQ((Bytes{0xEE, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x90, 0x3C, 0x7F}), stream);
    stream.erase(stream.begin());
    IMidiEvents::Ptr back = readExactly(stream);
    EXPECT_TRUE(IMidiEvents::equals(*source, *back));
    // The list read back holds its own bytes, not pointers to the source's.
    EXPECT_NE(source->getMidiEvent(0).data, back->getMidiEvent(0).data);
}

// An empty list writes nothing, and reading zero bytes, even from a null buffer, gives an empty
// list.
TEST(MidiByteStream, EmptyListsAndEmptyRecords) {
    Bytes stream;
    serializeMidiEvents(*makeList({}), stream);
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(0, createMidiEventsFromBuffer(stream.data(), 0)->getNumEvents());
    EXPECT_EQ(0, createMidiEventsFromBuffer(nullptr, 0)->getNumEvents());

    IMidiEvents::Ptr source = makeList({{-1, {}}, {7, {0xC0, 0x05}}});
    serializeMidiEvents(*source, stream);
    // 18 is the sum of two records: 8 header bytes plus 0 data bytes, and 8 header bytes plus 2
    // data bytes.
    EXPECT_EQ(18u, stream.size());
    IMidiEvents::Ptr back = readExactly(stream);
    ASSERT_EQ(2, back->getNumEvents());
    EXPECT_EQ(0, back->getMidiEvent(0).length);
    // A zero-length record still keeps its deltaFrames of -1.
    EXPECT_EQ(-1, back->getMidiEvent(0).deltaFrames);
    EXPECT_TRUE(IMidiEvents::equals(*source, *back));
}

// Each int is written as 4 little-endian bytes in two's complement. -2 becomes FE FF FF FF and
// 0x12345678 becomes 78 56 34 12. Appending zero bytes adds nothing, so the size is 12 + 2 + 0.
TEST(MidiByteStream, IntegersAreLittleEndian) {
    const std::int32_t values[] = {1, -2, 0x12345678};
    Bytes out;
    appendIntsToBuffer(out, values, 3);
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}), out);
    const std::uint8_t bytes[] = {9, 8};
    appendBytesToBuffer(out, bytes, 2);
    appendBytesToBuffer(out, bytes, 0);
    EXPECT_EQ(14u, out.size());
    EXPECT_EQ(8, out.back());
}

struct MalformedCase {
    const char* name;
    Bytes stream;
    std::vector<Record> read; // the records before the one that does not fit
};

class MidiByteStreamMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Reading stops at the first record whose header or data does not fit. The records already read
// are kept.
TEST_P(MidiByteStreamMalformed, EndsWithTheRecordsThatFit) {
    EXPECT_EQ(GetParam().read, recordsOf(*readExactly(GetParam().stream)));
}

// The good record has length 2, delta 9 and bytes C1 02, ten bytes in all, and is placed before
// each broken tail.
const Bytes good = {2, 0, 0, 0, 9, 0, 0, 0, 0xC1, 0x02};
Bytes withGood(const Bytes& tail) {
    Bytes b = good;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The cases break the stream in different ways. CutHeader has 5 of the 8 header bytes.
// NegativeLength has a length of -1. MoreDataThanRemains claims 4 bytes but 3 remain. HugeLength
// claims 0x7FFFFFFF bytes with none following. HeaderOnlyLengthZero has length 0 and delta FB FF
// FF FF, which is -5, and still counts as a whole record.
const MalformedCase malformedCases[] = {
    {"CutHeader", {3, 0, 0, 0, 5}, {}},
    {"CutHeaderAfterARecord", withGood({1, 0, 0}), {{9, {0xC1, 0x02}}}},
    {"NegativeLength", withGood({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3}), {{9, {0xC1, 0x02}}}},
    {"MoreDataThanRemains", withGood({4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}), {{9, {0xC1, 0x02}}}},
    {"HugeLength", withGood({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}), {{9, {0xC1, 0x02}}}},
    {"HeaderOnlyLengthZero", {0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}, {{-5, {}}}},
};
// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, MidiByteStreamMalformed, ::testing::ValuesIn(malformedCases),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// The fixed seed makes the 500 lists the same on every run. Deltas span the full int32 range and
// lengths go from 0 to 40. Serializing the read-back list must reproduce the identical bytes.
TEST(MidiByteStream, RandomListsRoundTrip) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> count(0, 12), length(0, 40), byte(0, 255);
    std::uniform_int_distribution<std::int32_t> delta(INT32_MIN, INT32_MAX);
    for (int n = 0; n < 500; ++n) {
        std::vector<Record> records(static_cast<std::size_t>(count(random)));
        for (Record& r : records) {
            r.deltaFrames = delta(random);
            r.bytes.resize(static_cast<std::size_t>(length(random)));
            for (auto& b : r.bytes)
                b = static_cast<std::uint8_t>(byte(random));
        }
        IMidiEvents::Ptr source = makeList(records);
        Bytes stream;
        serializeMidiEvents(*source, stream);
        IMidiEvents::Ptr back = readExactly(stream);
        ASSERT_TRUE(IMidiEvents::equals(*source, *back)) << "list " << n;
        Bytes again;
        serializeMidiEvents(*back, again);
        ASSERT_EQ(stream, again) << "list " << n;
    }
}

// --- equals ---

TEST(MidiEventsEquals, ComparesContentNotAddresses) {
    // equals compares the event count and each event's deltaFrames, length and bytes. Each false
    // case changes exactly one of these.
    IMidiEvents::Ptr a = makeList({{0, {0x90, 1, 2}}, {3, {0xC0, 4}}});
    // The list starts empty from a null Ptr and is then filled by deepCopyFrom.
    IMidiEvents::Ptr copy = DefaultMidiEvents::create(IMidiEvents::Ptr());
    list(copy).deepCopyFrom(a);
    EXPECT_TRUE(IMidiEvents::equals(*a, *copy));
    EXPECT_TRUE(IMidiEvents::equals(*makeList({}), *makeList({})));
    // The VST adapter built from the same list compares equal to it.
    EXPECT_TRUE(IMidiEvents::equals(*a, *VstMidiEventAdapter::createFrom(a)));
    EXPECT_FALSE(IMidiEvents::equals(*a, *makeList({{0, {0x90, 1, 2}}, {4, {0xC0, 4}}}))) << "one deltaFrames";
    EXPECT_FALSE(IMidiEvents::equals(*a, *makeList({{0, {0x90, 1, 2}}, {3, {0xC0, 5}}}))) << "one byte";
    EXPECT_FALSE(IMidiEvents::equals(*a, *makeList({{0, {0x90, 1, 2}}, {3, {0xC0}}}))) << "one length";
    EXPECT_FALSE(IMidiEvents::equals(*a, *makeList({{0, {0x90, 1, 2}}}))) << "the count";
}

// --- copyRawSysex ---

struct SysexCase {
    const char* name;
    Bytes source;
    std::size_t maximum;
    std::size_t copied;
};

class CopyRawSysex : public ::testing::TestWithParam<SysexCase> {};

// Bytes past the source's exact allocation are outside it. The destination is one byte longer than
// the maximum and filled with 0xAB, so any write past the copied count shows up.
TEST_P(CopyRawSysex, CopiesUpToTheEndOrTheMaximum) {
    const SysexCase& c = GetParam();
    // Source of exactly its size; destination one byte larger than the maximum.
    std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[c.source.size()]);
    std::copy(c.source.begin(), c.source.end(), source.get());
    Bytes destination(c.maximum + 1, 0xAB);
    EXPECT_EQ(c.copied, copyRawSysex(source.get(), destination.data(), c.maximum));
    EXPECT_TRUE(std::equal(c.source.begin(), c.source.begin() + static_cast<long>(c.copied), destination.begin()));
    for (std::size_t i = c.copied; i < destination.size(); ++i) {
        EXPECT_EQ(0xAB, destination[i]) << "byte " << i << " written";
    }
}

// Copying includes the closing F7, so 4 of 5 bytes are copied, and it stops at the maximum. A
// first byte other than F0 copies nothing, as does a maximum of 0, while a lone F0 with a maximum
// of 1 copies 1.
const SysexCase sysexCases[] = {
    {"StopsAfterTheEnd", {0xF0, 0x01, 0x02, 0xF7, 0x99}, 5, 4},
    {"StopsAtTheMaximum", {0xF0, 0x01, 0x02, 0xF7, 0x99}, 3, 3},
    {"NoEndWithinTheBuffer", {0xF0, 0x01, 0x02}, 3, 3},
    {"NotASysex", {0x90, 0xF0, 0xF7}, 3, 0},
    {"MaximumZero", {0xF0}, 0, 0},
    {"JustTheStart", {0xF0}, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, CopyRawSysex, ::testing::ValuesIn(sysexCases),
                         [](const ::testing::TestParamInfo<SysexCase>& info) { return info.param.name; });

// --- Dumps ---

TEST(PrintVstEvents, TheWorkedExample) {
    // One event in the framework's convention, exactly 16 + 3 bytes.
    HostBlock built;
    built.addOwn(0, {0x90, 0x3C, 0x00});
    std::ostringstream text;
    printVstEvents(text, built.block());
    // Frames are printed in brackets and each byte in hex without padding, so zero prints as 0x0.
    EXPECT_EQ("[0]: 0x90, 0x3c, 0x0, ", text.str());
}

TEST(PrintVstEvents, WritesTheMidiEventsOfTheFrameworksBlock) {
    IMidiEvents::Ptr own =
        VstMidiEventAdapter::createFrom(makeList({{0, {0x90, 0x3C, 0x00}}, {11, {0xC1, 0xAB}}, {5, {}}, {7, {0xFF}}}));
    // Slot 3 is retyped as sysex, so the printer passes it over.
    vst::VstEvents* block = static_cast<VstMidiEventAdapter&>(*own).getEvents();
    slotOf(block, 3)->type = vst::kVstSysExType; // passed over
    std::ostringstream text;
    EXPECT_EQ(&text, &printVstEvents(text, block));
    // An event with no bytes still prints its "[5]: ".
    EXPECT_EQ("[0]: 0x90, 0x3c, 0x0, [11]: 0xc1, 0xab, [5]: ", text.str());

    std::ostringstream upper;
    upper << std::uppercase << std::hex << 26;
    // With byteSize set to 0, slot 1 prints its frames with no bytes.
    slotOf(block, 1)->byteSize = 0;
    slotOf(block, 0)->deltaFrames = 26;
    printVstEvents(upper, block);
    // The frames use the stream's current base, uppercase hex here, so 26 prints as 1A. The stream
    // is left in decimal afterwards.
    EXPECT_EQ("1A[1A]: 0x90, 0x3C, 0x0, [11]: [5]: ", upper.str()) << "the current base, then decimal";
    EXPECT_TRUE(upper.flags() & std::ios::dec);
    // The three-argument form reads the same block the same way.
    std::ostringstream again;
    // A fresh stream starts in decimal, so the same delta prints as 26.
    printVstEvents(again, block, VstEventOrigin::framework);
    EXPECT_EQ("[26]: 0x90, 0x3c, 0x0, [11]: [5]: ", again.str());
}

TEST(PrintVstEvents, ReadsAHostsBlockFromMidiData) {
    // Exactly sized host records; the fields before midiData are not bytes.
    HostBlock host;
    // noteLength lies before midiData and is never printed. The null entry is skipped, and a
    // byteSize of 24 ends before midiData, so no bytes are printed for it. A null block prints
    // nothing.
    host.addMidi(3, {0x90, 0x3C, 0x64})->noteLength = 1000;
    host.addNull();
    host.addMidi(4, {0xC0, 0x05})->byteSize = 24; // ends before midiData
    std::ostringstream text;
    printVstEvents(text, host.block(), VstEventOrigin::host);
    EXPECT_EQ("[3]: 0x90, 0x3c, 0x64, [4]: ", text.str());
    std::ostringstream none;
    printVstEvents(none, nullptr);
    EXPECT_EQ("", none.str());
}

TEST(HostEvents, TheByteStreamAndTheListDumpCarryTheMessage) {
    HostBlock host;
    host.addMidi(5, {0x90, 0x3C, 0x64})->noteLength = 1000;
    // The adapter over a host block serializes in the same length, delta, bytes layout.
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(host.block(), VstEventOrigin::host);
    Bytes stream;
    serializeMidiEvents(*events, stream);
    EXPECT_EQ((Bytes{0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x90, 0x3C, 0x64}), stream);
    EXPECT_TRUE(IMidiEvents::equals(*events, *readExactly(stream)));
    EXPECT_EQ("5:90 5:3c 5:64 ", dumpMidiEvents(*events));
}

TEST(DumpMidiEvents, EveryByteWithItsFrames) {
    // Each byte is written as "frames:hex " with its record's deltaFrames. A zero-length record
    // writes nothing, and an empty list gives an empty string.
    EXPECT_EQ("0:90 0:3c 0:7f 10:c0 10:5 ", dumpMidiEvents(*makeList({{0, {0x90, 0x3C, 0x7F}}, {10, {0xC0, 0x05}}})));
    EXPECT_EQ("-5:ff ", dumpMidiEvents(*makeList({{3, {}}, {-5, {0xFF}}})));
    EXPECT_EQ("", dumpMidiEvents(*makeList({})));
}
