// The MIDI event model: the adapter over host and own blocks, the vector list
// and its copies, and the channel filter.

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "tests/dsp/MidiTestLists.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::test;
using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::dsp::vst::VstEvent;
using tovrin::dsp::vst::VstEvents;

namespace {

// Both helpers downcast without a check, so each is only called on a pointer from the matching
// factory: adapter() on one from VstMidiEventAdapter::create or createFrom, and list() on one from
// DefaultMidiEvents::create or makeList.
VstMidiEventAdapter& adapter(const IMidiEvents::Ptr& p) { return *static_cast<VstMidiEventAdapter*>(p.get()); }
DefaultMidiEvents& list(const IMidiEvents::Ptr& p) { return *static_cast<DefaultMidiEvents*>(p.get()); }

// Half-open byte range test on char pointers, so the arithmetic is in bytes: with begin at address
// 100 and size 32, address 131 is inside and 132 is not.
bool inside(const void* p, const void* begin, std::size_t size) {
    const char* c = static_cast<const char*>(p);
    const char* b = static_cast<const char*>(begin);
    return c >= b && c < b + size;
}

} // namespace

// --- Over a host's block ---

TEST(VstMidiEventAdapter, HostBlockOfNoEventsIsEmpty) {
    HostBlock host;
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(host.block(), VstEventOrigin::host);
    EXPECT_EQ(0, events->getNumEvents());
    // Not owned: the adapter reads the host's block and, as FreeEventsLeavesABorrowedBlockAlone
    // checks, leaves freeing it to the host.
    EXPECT_FALSE(adapter(events).isOwned());
    // The create form without an origin also gives zero events over an empty block.
    EXPECT_EQ(0, VstMidiEventAdapter::create(host.block())->getNumEvents());
}

TEST(VstMidiEventAdapter, HostEventGivesItsMidiDataNotTheFieldsBefore) {
    // Every record is exactly 32 bytes: any read past one is reported by
    // AddressSanitizer. The fields around midiData hold values that would show
    // if they were taken for message bytes.
    HostBlock host;
    // addMidi returns a pointer into the host block, so the fields set below are changed in place
    // before any adapter reads them.
    vst::VstMidiEvent* note = host.addMidi(7, {0x90, 0x3C, 0x64});
    note->noteLength = 1000; // E8 03 00 00: a pitch bend if read as the message
    note->noteOffset = 0x7F;
    // midiData[3] lies past the three message bytes, so it must not show up as a fourth byte of
    // the message.
    note->midiData[3] = 0x22;
    note->detune = 5;
    note->noteOffVelocity = 0x40;
    note->reserved2 = 0x11;
    VstEvents* block = host.block();
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(block, VstEventOrigin::host);
    ASSERT_EQ(1, events->getNumEvents());
    const MidiEvent e = events->getMidiEvent(0);
    EXPECT_EQ(7, e.deltaFrames);
    // No copy is made: data points straight at the record's midiData, so the fields before it are
    // never taken for message bytes.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(note->midiData), e.data);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(e));
    // Copies read the same bytes.
    IMidiEvents::Ptr copy = DefaultMidiEvents::create(IMidiEvents::Ptr());
    list(copy).deepCopyFrom(events);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(copy->getMidiEvent(0)));
    // The low four bits of the status byte give the channel, so 0x90 is kept for channel 0.
    list(copy).deepCopyFromChannel(events, 0);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(copy->getMidiEvent(0)));
    // For another channel the record stays but holds no bytes, so index 0 is still valid and reads
    // as empty.
    list(copy).deepCopyFromChannel(events, 1);
    EXPECT_EQ(Bytes{}, bytesOf(copy->getMidiEvent(0)));
    // createFrom over a host-origin adapter reads the same three bytes.
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(events);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(own->getMidiEvent(0)));
}

TEST(VstMidiEventAdapter, HostRecordsShorterThanAMidiEventGiveNoBytes) {
    // A byteSize below 32 says the record ends before midiData.
    struct Case {
        std::int32_t byteSize, length;
    };
    // Each byteSize is paired with the expected length. Any byteSize under 32, down to zero and
    // negative, gives 0. Both 32 and 1000 give 3, so a large byteSize is not taken as the message
    // length.
    const Case cases[] = {{31, 0}, {27, 0}, {24, 0}, {16, 0}, {3, 0}, {0, 0}, {-5, 0}, {32, 3}, {1000, 3}};
    HostBlock host;
    for (const Case& c : cases)
        host.addMidi(0, {0x90, 0x3C, 0x64})->byteSize = c.byteSize;
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(host.block(), VstEventOrigin::host);
    // Index i matches cases[i] because the records were added in the order of cases.
    for (int i = 0; i < events->getNumEvents(); ++i) {
        const MidiEvent e = events->getMidiEvent(i);
        EXPECT_EQ(cases[i].length, e.length) << "byteSize " << cases[i].byteSize;
        EXPECT_EQ(cases[i].length > 0 ? (Bytes{0x90, 0x3C, 0x64}) : Bytes{}, bytesOf(e));
    }
}

TEST(VstMidiEventAdapter, OtherTypesAndNullSlotsGiveTheEmptyRecord) {
    HostBlock host;
    // Slot 0 is a sysex record, slot 1 a null slot and slot 2 a MIDI record, so the count of 3
    // includes the non-MIDI slots.
    char dump[] = {char(0xF0), 0x01, char(0xF7)};
    host.addSysex(3, dump, 3);
    host.addNull();
    host.addMidi(4, {0x80, 0x3C, 0x00});
    for (VstEventOrigin origin : {VstEventOrigin::host, VstEventOrigin::framework}) {
        IMidiEvents::Ptr events = VstMidiEventAdapter::create(host.block(), origin);
        ASSERT_EQ(3, events->getNumEvents());
        // Under both origins, the sysex and null slots give an all-zero MidiEvent, so even the
        // sysex's deltaFrames of 3 is not reported.
        for (int i : {0, 1}) {
            const MidiEvent e = events->getMidiEvent(i);
            EXPECT_EQ(0, e.length);
            EXPECT_EQ(0, e.deltaFrames);
            EXPECT_EQ(nullptr, e.data);
        }
    }
    // The MIDI record keeps its deltaFrames of 4, so the zeroing is per slot and not for the whole
    // block.
    EXPECT_EQ(4, VstMidiEventAdapter::create(host.block(), VstEventOrigin::host)->getMidiEvent(2).deltaFrames);
}

TEST(VstMidiEventAdapter, BorrowingAHostAdapterKeepsItsReading) {
    HostBlock host;
    vst::VstMidiEvent* note = host.addMidi(2, {0xB0, 0x07, 0x64});
    // noteLength comes before midiData. These bytes would read as data bytes if the message were
    // taken from the wrong offset.
    note->noteLength = 0x7F7F7F7F;
    IMidiEvents::Ptr hostEvents = VstMidiEventAdapter::create(host.block(), VstEventOrigin::host);
    IMidiEvents::Ptr borrower = VstMidiEventAdapter::createFrom(hostEvents);
    // createFrom over a non-owning adapter borrows the same block instead of building one, so the
    // result is not owned either.
    EXPECT_FALSE(adapter(borrower).isOwned());
    const MidiEvent e = borrower->getMidiEvent(0);
    EXPECT_EQ((Bytes{0xB0, 0x07, 0x64}), bytesOf(e));
    // The borrower still reads at midiData inside the host record, not at the 16-byte offset used
    // for blocks of the framework's convention.
    EXPECT_TRUE(inside(e.data, note, sizeof(*note)));
}

TEST(VstMidiEventAdapter, CreateReadsABlockOfTheFrameworksConventionByItsBytes) {
    // Events of exactly 16 + byteSize bytes, as the convention lays them out.
    HostBlock built;
    vst::VstEvent* first = built.addOwn(0, {0x90, 0x3C, 0x00});
    // A 19-byte message is longer than a host record's four midiData bytes. It fits only because
    // these events are sized by their byteSize.
    built.addOwn(9, {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                     0x10, 0x11, 0xF7});
    // An event with byteSize 0 is read as a record of no bytes, not dropped.
    built.addOwn(3, {});
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(built.block());
    ASSERT_EQ(3, events->getNumEvents());
    // The message starts right after a 16-byte header.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(first) + 16, events->getMidiEvent(0).data);
    const std::vector<Record> expected = {{0, {0x90, 0x3C, 0x00}},
                                          {9,
                                           {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                            0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0xF7}},
                                          {3, {}}};
    EXPECT_EQ(expected, recordsOf(*events));
    // And an adapter's own block handed to create, as a processor may.
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList(expected));
    // An owned adapter's block is built by the same convention, so create without an origin reads
    // it back record for record.
    EXPECT_EQ(expected, recordsOf(*VstMidiEventAdapter::create(adapter(own).getEvents())));
}

// --- Blocks of its own ---

TEST(VstMidiEventAdapter, CreateFromAListBuildsAnOwnedBlock) {
    IMidiEvents::Ptr source = makeList({{5, {0x90, 0x3C, 0x7F}}, {9, {0xC0, 0x05}}});
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(source);
    VstMidiEventAdapter& a = adapter(own);
    EXPECT_TRUE(a.isOwned());
    // The capacity equals the number of source events.
    EXPECT_EQ(2, a.getCapacity());
    VstEvents* block = a.getEvents();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(2, block->numEvents);
    EXPECT_EQ(0, block->reserved);
    const int sizes[] = {3, 2};
    for (int i = 0; i < 2; ++i) {
        const VstEvent* e = slotOf(block, i);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(vst::kVstMidiType, e->type);
        EXPECT_EQ(sizes[i], e->byteSize);
        EXPECT_EQ(0, e->flags);
        EXPECT_EQ(source->getMidiEvent(i).deltaFrames, e->deltaFrames);
        // The message sits in data right after the header and is compared over exactly byteSize
        // bytes.
        EXPECT_EQ(0, std::memcmp(e->data, source->getMidiEvent(i).data, sizes[i]));
        // Its own events follow the convention: byteSize is the message's size.
        EXPECT_EQ(sizes[i], own->getMidiEvent(i).length);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(e->data), own->getMidiEvent(i).data);
    }
}

TEST(VstMidiEventAdapter, AssignReusesTheOwnedBlockAndItsEvents) {
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList({{1, {0x90, 0x3C, 0x7F}}, {2, {0xC0, 0x05}}}));
    VstMidiEventAdapter& a = adapter(own);
    VstEvents* block = a.getEvents();
    VstEvent* first = slotOf(block, 0);
    VstEvent* second = slotOf(block, 1);

    // One event fits within the capacity of 2, so the block, its capacity and its events are kept,
    // and only numEvents drops to 1.
    a.assign(makeList({{8, {0xD0, 0x40}}}));
    EXPECT_EQ(block, a.getEvents());
    EXPECT_EQ(2, a.getCapacity());
    EXPECT_EQ(1, block->numEvents);
    EXPECT_EQ(first, slotOf(block, 0)) << "byteSize 3 is at least 2: the event is reused";
    EXPECT_EQ(2, first->byteSize);
    EXPECT_EQ(8, first->deltaFrames);
    // The event beyond the count stays allocated in its slot for a later assign to reuse.
    EXPECT_EQ(second, slotOf(block, 1)) << "slots past the count keep their events";
    EXPECT_EQ((std::vector<Record>{{8, {0xD0, 0x40}}}), recordsOf(*own));

    // A longer message than its slot's event gets a new event.
    a.assign(makeList({{3, {0xF0, 0x01, 0x02, 0x03, 0xF7}}}));
    EXPECT_EQ((std::vector<Record>{{3, {0xF0, 0x01, 0x02, 0x03, 0xF7}}}), recordsOf(*own));

    // More events than the capacity: a new block for all of them.
    const std::vector<Record> three = {{0, {0x90, 1, 2}}, {1, {0x80, 1, 0}}, {2, {0xE0, 0, 0x40}}};
    // Three events exceed the capacity of 2, so a new block of capacity 3 is built.
    a.assign(makeList(three));
    EXPECT_EQ(3, a.getCapacity());
    EXPECT_EQ(3, a.getEvents()->numEvents);
    EXPECT_EQ(three, recordsOf(*own));
}

TEST(VstMidiEventAdapter, AssignFromAnAdapterBorrowsAndFreesItsOwn) {
    IMidiEvents::Ptr lender = VstMidiEventAdapter::createFrom(makeList({{4, {0x90, 0x40, 0x10}}}));
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList({{1, {0xC1, 0x02}}, {2, {0xC2, 0x03}}}));
    // Assigning from another adapter frees own's two events and shares the lender's block without
    // owning it.
    adapter(own).assign(lender);
    EXPECT_FALSE(adapter(own).isOwned());
    EXPECT_EQ(adapter(lender).getEvents(), adapter(own).getEvents());
    const MidiEvent e = own->getMidiEvent(0);
    const VstEvent* lent = slotOf(adapter(lender).getEvents(), 0);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(lent->data), e.data);
    EXPECT_EQ(3, e.length);
    // Assigning itself changes nothing.
    adapter(lender).assign(lender);
    EXPECT_TRUE(adapter(lender).isOwned());
    EXPECT_EQ(3, lender->getMidiEvent(0).length);
    // Borrowing, then building again: the borrowed block is left to its owner.
    adapter(own).assign(makeList({{6, {0xB0, 1, 2}}}));
    EXPECT_TRUE(adapter(own).isOwned());
    EXPECT_EQ(3, lender->getMidiEvent(0).length);
    EXPECT_EQ((std::vector<Record>{{6, {0xB0, 1, 2}}}), recordsOf(*own));
}

TEST(VstMidiEventAdapter, FreeEventsLeavesABorrowedBlockAlone) {
    HostBlock host;
    host.addMidi(0, {0x90, 1, 1});
    VstEvents* block = host.block();
    IMidiEvents::Ptr events = VstMidiEventAdapter::create(block, VstEventOrigin::host);
    // On a borrowed block freeEvents does nothing: the pointer and the count stay.
    adapter(events).freeEvents();
    EXPECT_EQ(block, adapter(events).getEvents());
    EXPECT_EQ(1, events->getNumEvents());

    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList({{0, {0x90, 1, 1}}}));
    // On an owned block the events are freed and the pointer is set to null. The adapter stays
    // owned, and with no block it reports zero events.
    adapter(own).freeEvents();
    EXPECT_EQ(nullptr, adapter(own).getEvents());
    EXPECT_TRUE(adapter(own).isOwned());
    EXPECT_EQ(0, own->getNumEvents());
}

TEST(VstMidiEventAdapter, ReallocEventKeepsOnlyAnEventLargeEnough) {
    // The test sets byteSize itself after each allocation, because the size check reads byteSize.
    VstEvent* e = VstMidiEventAdapter::reallocEvent(4, nullptr);
    ASSERT_NE(nullptr, e);
    e->byteSize = 4;
    // The event is kept when its byteSize is at least the size asked for: 4 ≥ 4 and 4 ≥ 1.
    EXPECT_EQ(e, VstMidiEventAdapter::reallocEvent(4, e));
    EXPECT_EQ(e, VstMidiEventAdapter::reallocEvent(1, e));
    // 40 > 4: a new event with room for 40 bytes after the header replaces e.
    VstEvent* bigger = VstMidiEventAdapter::reallocEvent(40, e); // frees e
    ASSERT_NE(nullptr, bigger);
    bigger->byteSize = 40;
    std::memset(bigger->data, 0xAB, 40); // room for 40 bytes after the header
    // A new block has three empty slots and a count of zero.
    VstEvents* block = VstMidiEventAdapter::allocEventBlock(3);
    EXPECT_EQ(0, block->numEvents);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, slotOf(block, i));
    }
    ::operator delete(block);
    ::operator delete(bigger);
}

TEST(VstMidiEventAdapter, SourcesMustHoldAList) {
    // An empty pointer is rejected by createFrom, assign and reserve alike, while an empty list is
    // an accepted source.
    EXPECT_THROW(VstMidiEventAdapter::createFrom(IMidiEvents::Ptr()), IllegalArgumentException);
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList({}));
    EXPECT_THROW(adapter(own).assign(IMidiEvents::Ptr()), IllegalArgumentException);
    EXPECT_THROW(adapter(own).reserve(IMidiEvents::Ptr()), IllegalArgumentException);
}

// --- DefaultMidiEvents ---

TEST(DefaultMidiEvents, CreateFromNothingIsEmpty) {
    EXPECT_EQ(0, DefaultMidiEvents::create(IMidiEvents::Ptr())->getNumEvents());
}

TEST(DefaultMidiEvents, CopyFromSharesTheBytesDeepCopyOwnsThem) {
    IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(makeList({{1, {0x90, 0x3C, 0x64}}, {2, {0xC0, 0x05}}}));
    VstEvents* block = adapter(own).getEvents();
    // create with a source makes a shallow copy whose data pointers stay inside the adapter's
    // events.
    IMidiEvents::Ptr shallow = DefaultMidiEvents::create(own);
    ASSERT_EQ(2, shallow->getNumEvents());
    for (int i = 0; i < 2; ++i) {
        // The bound is 32 + 27 = 59 bytes from each event's start. That covers a 16-byte header
        // plus a message of up to three bytes.
        EXPECT_TRUE(inside(shallow->getMidiEvent(i).data, slotOf(block, i), 32 + 9 * 3));
    }
    IMidiEvents::Ptr deep = DefaultMidiEvents::create(IMidiEvents::Ptr());
    list(deep).deepCopyFrom(own);
    EXPECT_EQ(recordsOf(*own), recordsOf(*deep));
    for (int i = 0; i < 2; ++i) {
        // A deep copy has equal records but separate byte arrays.
        EXPECT_NE(own->getMidiEvent(i).data, deep->getMidiEvent(i).data);
    }
}

TEST(DefaultMidiEvents, EarlierCopiesStayValidUntilTheListGoes) {
    Bytes message = {0x90, 0x3C, 0x64};
    IMidiEvents::Ptr events = DefaultMidiEvents::create(IMidiEvents::Ptr());
    list(events).insertCopy(MidiEvent{3, 0, message.data()});
    // Changing the caller's buffer after insertCopy must not show in the list.
    message[1] = 0; // the list holds its own copy
    const MidiEvent kept = events->getMidiEvent(0);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(kept));
    // Later copies replace the records, not the arrays of the earlier ones.
    list(events).deepCopyFrom(makeList({{1, {0xC0, 0x01}}}));
    list(events).deepCopyFromChannel(makeList({{1, {0xC0, 0x01}}}), 0);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x64}), bytesOf(kept));
    // A count of 1 shows the copies replaced the records rather than appending to them.
    EXPECT_EQ(1, events->getNumEvents());
}

TEST(DefaultMidiEvents, IndexOutsideTheListIsAReportedError) {
    IMidiEvents::Ptr events = makeList({{0, {0x90, 1, 1}}});
    // Valid indices run from 0 to n-1. Both n and -1 throw, and an empty list throws even for 0.
    EXPECT_THROW(events->getMidiEvent(1), IllegalArgumentException);
    EXPECT_THROW(events->getMidiEvent(-1), IllegalArgumentException);
    EXPECT_THROW(DefaultMidiEvents::create(IMidiEvents::Ptr())->getMidiEvent(0), IllegalArgumentException);
    EXPECT_NO_THROW(events->getMidiEvent(0));
}

TEST(DefaultMidiEvents, SourcesMustHoldAList) {
    IMidiEvents::Ptr events = makeList({});
    EXPECT_THROW(list(events).copyFrom(IMidiEvents::Ptr()), IllegalArgumentException);
    EXPECT_THROW(list(events).deepCopyFrom(IMidiEvents::Ptr()), IllegalArgumentException);
    // Every copy form rejects an empty source pointer.
    EXPECT_THROW(list(events).deepCopyFromChannel(IMidiEvents::Ptr(), 0), IllegalArgumentException);
}

TEST(DefaultMidiEvents, TrimIsTheListItself) {
    IMidiEvents::Ptr events = makeList({{0, {0x90, 1}}});
    // trim on a DefaultMidiEvents returns the same pointer, not a new list.
    EXPECT_EQ(events, events->trim());
}

TEST(MidiDataError, IsOfTheFamily) {
    try {
        // A MidiDataError is caught through com::Exception, with what(), location and line holding
        // its three constructor arguments.
        throw MidiDataError("invalid midi data", "unknown location", "unknown line number");
    } catch (const tovrin::com::Exception& e) {
        EXPECT_STREQ("invalid midi data", e.what());
        EXPECT_EQ("unknown location", e.location);
        EXPECT_EQ("unknown line number", e.line);
    }
}

// --- The channel filter ---

struct ChannelCase {
    // name gives the test its name, in holds the bytes of one event, channel is the filter's
    // argument, and out holds the expected bytes.
    const char* name;
    Bytes in;
    int channel;
    Bytes out;
};

class DeepCopyFromChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(DeepCopyFromChannel, KeepsTheChannelsMessagesAndEverythingElse) {
    const ChannelCase& c = GetParam();
    // Each input in a buffer of exactly its size, so that a read past it is reported.
    IMidiEvents::Ptr source = makeList({{-3, c.in}});
    IMidiEvents::Ptr events = DefaultMidiEvents::create(IMidiEvents::Ptr());
    list(events).deepCopyFromChannel(source, c.channel);
    ASSERT_EQ(1, events->getNumEvents());
    EXPECT_EQ(c.out, bytesOf(events->getMidiEvent(0)));
    EXPECT_EQ(-3, events->getMidiEvent(0).deltaFrames);
}

// Channel messages are kept only for their own channel. Sysex is always kept, even without an end.
// Data bytes and realtime bytes outside a message are kept. A cut channel message is dropped even
// on its own channel. Channel pressure takes one data byte, so the next status is found after it:
// D1 10 is skipped as channel 1, and 90 01 02 is kept for channel 0.
const ChannelCase channelCases[] = {
    {"NoteOnChannel1", {0x91, 0x3C, 0x64, 0xC2, 0x05}, 1, {0x91, 0x3C, 0x64}},
    {"ProgramChannel2", {0x91, 0x3C, 0x64, 0xC2, 0x05}, 2, {0xC2, 0x05}},
    {"NeitherChannel0", {0x91, 0x3C, 0x64, 0xC2, 0x05}, 0, {}},
    {"SysexAndNote", {0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40, 0x7F}, 0, {0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40, 0x7F}},
    {"SysexOnly", {0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40, 0x7F}, 3, {0xF0, 0x7E, 0x01, 0xF7}},
    {"SysexWithoutEnd", {0xF0, 0x01, 0x02}, 9, {0xF0, 0x01, 0x02}},
    {"CutMessageOfTheChannel", {0x93, 0x40}, 3, {}},
    {"CutMessageOfAnother", {0x93, 0x40}, 0, {}},
    {"DataAndRealtime", {0x40, 0x7F, 0xF8}, 5, {0x40, 0x7F, 0xF8}},
    {"PressureIsTwoBytes", {0xD4, 0x10, 0xE4, 0x00, 0x40}, 4, {0xD4, 0x10, 0xE4, 0x00, 0x40}},
    {"SkippedPressure", {0xD1, 0x10, 0x90, 1, 2}, 0, {0x90, 1, 2}},
    {"Empty", {}, 0, {}},
};
// Test names come from param.name, so each name must be unique and valid as an identifier.
INSTANTIATE_TEST_SUITE_P(Cases, DeepCopyFromChannel, ::testing::ValuesIn(channelCases),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

TEST(DeepCopyFromChannel, GivesOneRecordPerSourceRecord) {
    IMidiEvents::Ptr events = DefaultMidiEvents::create(IMidiEvents::Ptr());
    // The middle record is filtered to no bytes but still kept, so records stay one per source
    // record with their deltaFrames.
    list(events).deepCopyFromChannel(makeList({{1, {0x91, 1, 2}}, {2, {0x92, 1, 2}}, {3, {0x91, 3, 4}}}), 1);
    EXPECT_EQ((std::vector<Record>{{1, {0x91, 1, 2}}, {2, {}}, {3, {0x91, 3, 4}}}), recordsOf(*events));
}
