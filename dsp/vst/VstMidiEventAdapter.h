#pragma once
// A MIDI event list over a VST event block, read in place: the host's block,
// borrowed for one processEvents call, or a block of its own built from any
// other list (for instance to hand events to a host). One thread at a time.
//
// The bytes of a MIDI event (type kVstMidiType) are taken as `byteSize` bytes
// starting right after the event's four header fields; the events the adapter
// builds follow that. A host's block is read as the host fills it: each MIDI
// event a VstMidiEvent with its message in midiData (see VstMidiEventBytes.h).
// Events of other types, and null slots, give the empty record.

#include <cstdint>

#include "dsp/midi/IMidiEvents.h"
#include "dsp/vst/VstEvents.h"
#include "dsp/vst/VstMidiEventBytes.h"

namespace tovrin {
namespace dsp {

class VstMidiEventAdapter : public IMidiEvents {
public:
    // An adapter borrowing `events` (neither copied nor checked); the block
    // must outlive every use of the adapter. The block is read by the
    // framework's convention unless `origin` says it is a host's, as the effect
    // wrapper does for the block of processEvents.
    static Ptr create(vst::VstEvents* events, VstEventOrigin origin = VstEventOrigin::framework);
    // A new adapter filled by assign(source). Throws
    // com::exceptions::IllegalArgumentException for an empty source, as do
    // assign and reserve.
    static Ptr createFrom(Ptr source);

    // From another adapter: frees what it owns and borrows that adapter's block
    // (which must outlive this use). From any other list: builds an owned block
    // of the source's events with copies of their bytes, reusing the block and
    // its events where they are large enough.
    void assign(Ptr source);
    // Makes sure the adapter owns a block with room for the source's count.
    void reserve(Ptr source);
    // Frees an owned block and its events; a borrowed block is not touched.
    void freeEvents();

    // A zero-filled block for `count` events (count x 40 + 32 bytes).
    static vst::VstEvents* allocEventBlock(int count);
    // An event for `length` bytes (length x 9 + 32 bytes), contents unset.
    static vst::VstEvent* allocEvent(int length);
    // `event` itself when it is not null and its byteSize is at least `length`;
    // otherwise frees it and answers allocEvent(length).
    static vst::VstEvent* reallocEvent(int length, vst::VstEvent* event);

    int getNumEvents() const override;
    // `index` must lie in 0 to getNumEvents() - 1: not checked here.
    MidiEvent getMidiEvent(int index) const override;
    // A new DefaultMidiEvents with copies of the clean messages: of each MIDI
    // event its first complete channel message (leading data bytes skipped; a
    // byte from 0xF1 up before it drops the event), and every system-exclusive
    // message whole, gathered across events up to its 0xF7 (the rest of that
    // event is dropped). Each record keeps the deltaFrames of the event that
    // holds its status byte. Throws std::runtime_error "IMidiEvents::trim
    // incomplete midi data" for a channel message cut by the end of its event,
    // and MidiDataError for a system-exclusive message without its 0xF7. The
    // adapter itself is not changed.
    Ptr trim() override;

    // The block read (to hand to a host), or null.
    vst::VstEvents* getEvents() const { return events; }
    // Event slots of an owned block.
    int getCapacity() const { return capacity; }
    bool isOwned() const { return owned; }

    virtual ~VstMidiEventAdapter();

private:
    VstMidiEventAdapter() = default;
    VstMidiEventAdapter(const VstMidiEventAdapter&) = delete;
    VstMidiEventAdapter& operator=(const VstMidiEventAdapter&) = delete;

    static void freeEvent(vst::VstEvent* event);
    void reserveFor(int count);

    vst::VstEvents* events = nullptr; // the block read; null while there is none
    std::int32_t capacity = 0;        // event slots of the owned block; meaningful only while owned
    bool owned = false;               // the adapter allocated the block and its events
    bool hostRecords = false;         // the block is a host's: VstMidiEvent records
};

} // namespace dsp
} // namespace tovrin
