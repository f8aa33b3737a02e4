// MIDI message reduction: trim, the byte cursor, copySysex, the field readers
// and the message kinds.

#include <stdexcept>

#include <gtest/gtest.h>

#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/midi/MidiIterator.h"
#include "dsp/midi/MidiMessage.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "tests/dsp/MidiTestLists.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::test;

namespace {

// The same unchecked downcast; only used on pointers from ownEvents.
VstMidiEventAdapter& adapter(const IMidiEvents::Ptr& p) { return *static_cast<VstMidiEventAdapter*>(p.get()); }

// An adapter owning events of the given records.
IMidiEvents::Ptr ownEvents(const std::vector<Record>& records) {
    // The result is an owned adapter, so trim builds a new list. A DefaultMidiEvents would return
    // itself.
    return VstMidiEventAdapter::createFrom(makeList(records));
}

} // namespace

// --- trim ---

struct TrimCase {
    // name gives the test its name, in is the records given to trim, and out is the records
    // expected from it.
    const char* name;
    std::vector<Record> in;
    std::vector<Record> out;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, KeepsTheCleanMessages) {
    const TrimCase& c = GetParam();
    IMidiEvents::Ptr events = ownEvents(c.in);
    IMidiEvents::Ptr trimmed = events->trim();
    // Over an adapter, trim gives a new list, never the adapter itself.
    EXPECT_NE(events, trimmed);
    EXPECT_EQ(c.out, recordsOf(*trimmed));
    // The result owns its bytes: it outlives the adapter.
    events.reset();
    // Reading after the adapter is gone shows that the trimmed list owns copies of its bytes.
    EXPECT_EQ(c.out, recordsOf(*trimmed));
}

// Each event keeps at most its first clean message. Later messages in the same event and leading
// data bytes are dropped. An event whose first status is realtime, or a lone F7, gives nothing.
// After a channel status, the bytes are taken by count, whatever their value. A sysex runs across
// events up to F7 and is kept under the deltaFrames of the event where it began. The rest of the
// ending event is dropped, and realtime bytes inside it are kept.
const TrimCase trimCases[] = {
    {"NoEvents", {}, {}},
    {"NoteOffInTheSameEventDropped", {{3, {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}}, {{3, {0x90, 0x3C, 0x64}}}},
    {"LeadingDataBytesSkipped", {{0, {0x3C, 0x64, 0x90, 0x3E, 0x64}}}, {{0, {0x90, 0x3E, 0x64}}}},
    {"TwoByteProgramChange", {{1, {0xC5, 0x10}}}, {{1, {0xC5, 0x10}}}},
    {"RealtimeFirstDropsTheEvent", {{0, {0xF8, 0x90, 0x3C, 0x64}}}, {}},
    {"LoneEndOfExclusive", {{0, {0xF7}}}, {}},
    {"BytesAfterStatusTakenAsTheyStand", {{0, {0xB0, 0x90, 0xF7}}}, {{0, {0xB0, 0x90, 0xF7}}}},
    {"EmptyEventsGiveNothing", {{0, {}}, {4, {0xE0, 0x00, 0x40}}}, {{4, {0xE0, 0x00, 0x40}}}},
    {"SysexAcrossEvents",
     {{10, {0xF0, 0x43, 0x10}}, {20, {0x4C, 0x00, 0xF7, 0x90, 0x3C, 0x64}}, {30, {0xB0, 0x07, 0x64}}},
     {{10, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}}, {30, {0xB0, 0x07, 0x64}}}},
    {"SysexAfterANote",
     {{5, {0x90, 1, 2}}, {6, {0x01, 0xF0, 0x7E, 0xF7}}},
     {{5, {0x90, 1, 2}}, {6, {0xF0, 0x7E, 0xF7}}}},
    {"SysexKeepsRealtimeBytesInside", {{0, {0xF0, 0xF8, 0x01, 0xF7}}}, {{0, {0xF0, 0xF8, 0x01, 0xF7}}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Trim, ::testing::ValuesIn(trimCases),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

struct IncompleteCase {
    const char* name;
    std::vector<Record> in;
};

class TrimIncomplete : public ::testing::TestWithParam<IncompleteCase> {};

// The com::Exception handler comes first, so an error of that family fails the test even if it
// also derives from std::runtime_error.
TEST_P(TrimIncomplete, ACutChannelMessageIsAStandardError) {
    IMidiEvents::Ptr events = ownEvents(GetParam().in);
    try {
        events->trim();
        FAIL() << "no error";
    } catch (const tovrin::com::Exception&) {
        FAIL() << "not of the system's family";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("IMidiEvents::trim incomplete midi data", e.what());
    }
}

// In AfterAGoodEvent, the second event's leading data byte is skipped and the E0 00 that follows
// is too short.
const IncompleteCase incompleteCases[] = {
    {"ProgramChangeAlone", {{0, {0xC5}}}},
    {"NoteOnCut", {{0, {0x90, 0x3C}}}},
    {"AfterAGoodEvent", {{0, {0x90, 0x3C, 0x01}}, {0, {0x3C, 0xE0, 0x00}}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TrimIncomplete, ::testing::ValuesIn(incompleteCases),
                         [](const ::testing::TestParamInfo<IncompleteCase>& info) { return info.param.name; });

TEST(Trim, WithoutABlockGivesAnEmptyList) {
    // A null block and an empty block give an empty list under either creation form.
    EXPECT_EQ(0, VstMidiEventAdapter::create(nullptr)->trim()->getNumEvents());
    HostBlock host;
    EXPECT_EQ(0, VstMidiEventAdapter::create(host.block())->trim()->getNumEvents());
    EXPECT_EQ(0, VstMidiEventAdapter::create(host.block(), VstEventOrigin::host)->trim()->getNumEvents());
}

TEST(Trim, OverABlockOfTheFrameworksConventionFromCreate) {
    HostBlock built;
    built.addOwn(1, {0x3C, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00});
    built.addOwn(2, {0xF0, 0x43});
    built.addOwn(3, {0x10, 0xF7, 0x90});
    // The leading 3C is skipped and the note off is dropped. The sysex joins events 2 and 3, and
    // the 90 after its F7 is discarded with the rest of that event, so it is not reported as a cut
    // message.
    EXPECT_EQ((std::vector<Record>{{1, {0x90, 0x3C, 0x64}}, {2, {0xF0, 0x43, 0x10, 0xF7}}}),
              recordsOf(*VstMidiEventAdapter::create(built.block())->trim()));
}

TEST(Trim, SysexPassesOverAnEventOfAnotherType) {
    IMidiEvents::Ptr events =
        ownEvents({{1, {0xF0, 0x01}}, {2, {0x90, 0x3C, 0x64}}, {3, {0x02, 0xF7, 0x80}}, {4, {0xC0, 0x05}}});
    // Slot 1 is retyped after creation. trim passes over it, so its note neither appears nor
    // breaks the sysex that spans slots 0 and 2.
    slotOf(adapter(events).getEvents(), 1)->type = vst::kVstSysExType;
    EXPECT_EQ((std::vector<Record>{{1, {0xF0, 0x01, 0x02, 0xF7}}, {4, {0xC0, 0x05}}}), recordsOf(*events->trim()));
}

TEST(Trim, SysexWithoutItsEndIsAMidiDataError) {
    // The second event's 10 is skipped, and its F0 begins a sysex that reaches the end of the
    // block without F7.
    IMidiEvents::Ptr events = ownEvents({{0, {0x90, 1, 2}}, {0, {0x10, 0xF0}}, {0, {0x01, 0x02}}});
    try {
        events->trim();
        FAIL() << "no error";
    } catch (const MidiDataError& e) {
        EXPECT_STREQ("IMidiEvents::copySysex incomplete sysex", e.what());
        // location and line hold the fixed strings the error was given.
        EXPECT_EQ(".\\tovrin\\dsp\\VstMidiEventAdapter", e.location);
        EXPECT_EQ("137", e.line);
    }
}

TEST(Trim, HostEventsKeepTheirMessageWhateverTheFieldsBeforeIt) {
    // Exactly sized host records; noteLength 1000 is E8 03 00 00, a pitch bend
    // if the message were read from there.
    HostBlock host;
    host.addMidi(12, {0x90, 0x3C, 0x64})->noteLength = 1000;
    vst::VstMidiEvent* program = host.addMidi(13, {0xC3, 0x07});
    program->noteLength = 0x90;
    program->noteOffset = 0x80;
    // midiData[3] is set to a status-looking byte that must not be read.
    host.addMidi(14, {0xB0, 0x07, 0x64})->midiData[3] = static_cast<char>(0xE0); // reserved: not a byte
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(host.block(), VstEventOrigin::host);
    const std::vector<Record> expected = {{12, {0x90, 0x3C, 0x64}}, {13, {0xC3, 0x07}}, {14, {0xB0, 0x07, 0x64}}};
    EXPECT_EQ(expected, recordsOf(*events->trim()));
    // The cursor reads the same bytes.
    MidiIterator it(events);
    Bytes walked;
    std::uint8_t b = 0;
    while (it.nextByte(b))
        walked.push_back(b);
    // Each host record gives three bytes, so the program change carries a zero third byte that
    // trim leaves out. The fourth midiData byte never appears.
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64, 0xC3, 0x07, 0x00, 0xB0, 0x07, 0x64}), walked);
}

TEST(Trim, ADefaultListIsItsOwnTrim) {
    // The default list is returned even holding a cut message, so no check is made.
    IMidiEvents::Ptr events = makeList({{0, {0x90}}});
    EXPECT_EQ(events, events->trim());
}

// --- MidiIterator ---

TEST(MidiIterator, ReadsAcrossEventsPassingOverEmptyOnes) {
    IMidiEvents::Ptr events = makeList({{0, {1, 2}}, {0, {}}, {0, {3}}});
    MidiIterator it(events);
    // -1 means no event has been entered yet.
    EXPECT_EQ(-1, it.currentIndex());
    Bytes read;
    std::uint8_t b = 0;
    while (it.nextByte(b))
        read.push_back(b);
    EXPECT_EQ((Bytes{1, 2, 3}), read);
    // The empty event is passed over without yielding a byte. The cursor stays on the last event
    // read.
    EXPECT_EQ(2, it.currentIndex());
    EXPECT_FALSE(it.nextEvent());
    EXPECT_EQ(2, it.currentIndex()) << "nothing changes at the end";
}

TEST(MidiIterator, SeekPlacesTheCursor) {
    IMidiEvents::Ptr events = makeList({{0, {1, 2}}, {0, {3, 4, 5}}});
    MidiIterator it(events);
    // seek(event, offset) makes the next byte the one at that offset: (1, 2) is 5, the last byte
    // of event 1.
    EXPECT_TRUE(it.seek(1, 2));
    EXPECT_EQ(1, it.currentIndex());
    std::uint8_t b = 0;
    ASSERT_TRUE(it.nextByte(b));
    EXPECT_EQ(5, b);
    EXPECT_FALSE(it.nextByte(b));
    // After seeking back, reading crosses from event 0 into event 1.
    EXPECT_TRUE(it.seek(0, 1));
    ASSERT_TRUE(it.nextByte(b));
    EXPECT_EQ(2, b);
    ASSERT_TRUE(it.nextByte(b));
    EXPECT_EQ(3, b);
}

TEST(MidiIterator, SeekOutsideTheListIsAnError) {
    IMidiEvents::Ptr events = makeList({{0, {1, 2}}, {0, {}}});
    MidiIterator it(events);
    // An offset must be below its event's length: (0, 2) equals event 0's length, and event 1 is
    // empty, so even (1, 0) is outside.
    const std::pair<int, int> outside[] = {{2, 0}, {-1, 0}, {0, 2}, {0, -1}, {1, 0}};
    for (const auto& at : outside) {
        try {
            it.seek(at.first, at.second);
            ADD_FAILURE() << at.first << "," << at.second;
        } catch (const MidiDataError& e) {
            EXPECT_STREQ("midi iterator out of bounds", e.what());
            EXPECT_EQ("unknown location", e.location);
            EXPECT_EQ("unknown line number", e.line);
        }
    }
}

TEST(MidiIterator, KeepsItsListAlive) {
    IMidiEvents::Ptr events = makeList({{0, {7}}});
    MidiIterator it(events);
    // The iterator holds its own shared pointer, so the list survives the reset.
    events.reset();
    std::uint8_t b = 0;
    ASSERT_TRUE(it.nextByte(b));
    EXPECT_EQ(7, b);
}

TEST(CopySysex, AppendsFromTheCursorToTheEnd) {
    IMidiEvents::Ptr events = makeList({{0, {0x90, 0xF0, 0x01}}, {0, {0x02, 0xF7, 0x03}}});
    MidiIterator it(events);
    it.seek(0, 1);
    Bytes message = {0xAA};
    // Bytes are appended after the existing AA, from the cursor through F7 inclusive and across
    // events. The 03 after F7 is not taken, and the cursor stays in event 1.
    IMidiEvents::copySysex(it, message);
    EXPECT_EQ((Bytes{0xAA, 0xF0, 0x01, 0x02, 0xF7}), message);
    EXPECT_EQ(1, it.currentIndex());
}

// --- Field readers and kinds ---

struct ReaderCase {
    const char* name;
    // Each reader takes a whole MidiEvent and returns the field as an int.
    int (*reader)(const MidiEvent&);
    Bytes bytes;
    int value; // -1: "invalid midi data"
};

class FieldReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FieldReader, ReadsItsByteOrRejectsAShortRecord) {
    const ReaderCase& c = GetParam();
    // The MidiEvent is built over the case's own bytes, with its length set to their count.
    const MidiEvent event{static_cast<std::int32_t>(c.bytes.size()), 0, c.bytes.data()};
    if (c.value >= 0) {
        EXPECT_EQ(c.value, c.reader(event));
        return;
    }
    try {
        c.reader(event);
        FAIL() << "no error";
    } catch (const MidiDataError& e) {
        EXPECT_STREQ("invalid midi data", e.what());
        EXPECT_EQ("unknown location", e.location);
    }
}

// getChannel returns the low four bits of the first byte, even for a data byte, and needs one
// byte. Note number, controller number, program and pressure need two, velocity and controller
// value need three. Pitch bend is byte 1 + byte 2 × 128 without masking: 0 + 64 × 128 = 8192, and
// 255 × 128 + 255 = 32895.
const ReaderCase readerCases[] = {
    {"Channel", getChannel, {0x9F, 0x3C, 0x64}, 15},
    {"ChannelOfDataByte", getChannel, {0x05}, 5},
    {"ChannelEmpty", getChannel, {}, -1},
    {"NoteNumber", getNoteNumber, {0x90, 0x3C}, 0x3C},
    {"NoteNumberShort", getNoteNumber, {0x90}, -1},
    {"Velocity", getVelocity, {0x90, 0x3C, 0x64}, 0x64},
    {"VelocityShort", getVelocity, {0x90, 0x3C}, -1},
    {"ControllerNumber", getControllerNumber, {0xB0, 0x07, 0x64}, 7},
    {"ControllerNumberShort", getControllerNumber, {0xB0, 0x07}, -1},
    {"ControllerValue", getControllerValue, {0xB0, 0x07, 0x64}, 0x64},
    {"ProgramNumber", getProgramNumber, {0xC0, 0x05}, 5},
    {"ProgramNumberShort", getProgramNumber, {0xC0}, -1},
    {"ChannelPressure", getChannelPressure, {0xD0, 0x40}, 0x40},
    {"PitchBendCentre", getPitchBend, {0xE0, 0x00, 0x40}, 8192},
    {"PitchBendUnmasked", getPitchBend, {0xE0, 0xFF, 0xFF}, 255 * 128 + 255},
    {"PitchBendShort", getPitchBend, {0xE0, 0x00}, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, FieldReader, ::testing::ValuesIn(readerCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

struct KindCase {
    const char* name;
    Bytes bytes;
    int kind;
};

class MessageKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageKind, FollowsTheStatusByte) {
    const KindCase& c = GetParam();
    // The kind follows the high four bits of the status byte. Key and channel pressure share kind
    // 4. The result is 0 when the first byte is a data byte or when the record is shorter than the
    // message: one byte of C0, two of 90 or of a system status.
    EXPECT_EQ(c.kind, getMessageKind(MidiEvent{static_cast<std::int32_t>(c.bytes.size()), 0, c.bytes.data()}));
}

const KindCase kindCases[] = {
    {"NoteOn", {0x90, 0x3C, 0x64}, 1},
    {"NoteOff", {0x85, 0x3C, 0x00}, 2},
    {"ProgramChange", {0xC0, 0x05}, 6},
    {"ChannelPressure", {0xD0, 0x40}, 4},
    {"KeyPressure", {0xA0, 0x3C, 0x10}, 4},
    {"ControlChange", {0xB0, 0x07, 0x64}, 5},
    {"PitchBend", {0xE0, 0x00, 0x40}, 7},
    {"System", {0xF2, 0x00, 0x10}, 3},
    {"ShortNoteOn", {0x90, 0x3C}, 0},
    {"ShortSystem", {0xF8, 0x00}, 0},
    {"DataFirst", {0x3C, 0x64, 0x10}, 0},
    {"OneByte", {0xC0}, 0},
    {"Empty", {}, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, MessageKind, ::testing::ValuesIn(kindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });
