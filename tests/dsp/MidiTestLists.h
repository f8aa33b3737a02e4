#pragma once
// Helpers of the MIDI tests: lists from byte tables, and host-style event
// blocks allocated to their exact size so that AddressSanitizer reports any
// read past a host's record.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/vst/VstEvents.h"

namespace tovrin {
namespace dsp {
namespace test {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::int32_t deltaFrames;
    Bytes bytes;
};

inline IMidiEvents::Ptr makeList(const std::vector<Record>& records) {
    IMidiEvents::Ptr list = DefaultMidiEvents::create(IMidiEvents::Ptr());
    auto* events = static_cast<DefaultMidiEvents*>(list.get());
    for (const Record& r : records)
        events->insertCopy(MidiEvent{static_cast<std::int32_t>(r.bytes.size()), r.deltaFrames, r.bytes.data()});
    return list;
}

inline Bytes bytesOf(const MidiEvent& event) { return Bytes(event.data, event.data + event.length); }

inline std::vector<Record> recordsOf(const IMidiEvents& list) {
    std::vector<Record> result;
    for (int i = 0; i < list.getNumEvents(); ++i) {
        const MidiEvent e = list.getMidiEvent(i);
        result.push_back(Record{e.deltaFrames, bytesOf(e)});
    }
    return result;
}

inline bool operator==(const Record& a, const Record& b) {
    return a.deltaFrames == b.deltaFrames && a.bytes == b.bytes;
}

// Pointer slot `i` of a block, which may have more slots than the two the
// record declares.
inline vst::VstEvent*& slotOf(vst::VstEvents* block, int i) {
    return reinterpret_cast<vst::VstEvent**>(reinterpret_cast<char*>(block) + offsetof(vst::VstEvents, events))[i];
}

// A block as a host builds it: VstMidiEvent records of 32 bytes with byteSize
// 32 and the message in midiData, other events as given; the block itself and
// every event allocated to exactly its size. addOwn adds an event in the
// framework's convention instead, for blocks built by hand.
class HostBlock {
public:
    // A MIDI event of the framework's convention: byteSize is the number of
    // bytes, which follow the header; exactly 16 + that many bytes.
    vst::VstEvent* addOwn(std::int32_t deltaFrames, const Bytes& message) {
        auto* e = static_cast<vst::VstEvent*>(allocate(16 + message.size()));
        e->type = vst::kVstMidiType;
        e->byteSize = static_cast<std::int32_t>(message.size());
        e->deltaFrames = deltaFrames;
        if (!message.empty())
            std::memcpy(reinterpret_cast<char*>(e) + 16, message.data(), message.size());
        slots.push_back(e);
        return e;
    }
    // Adds a MIDI event with up to 4 message bytes.
    vst::VstMidiEvent* addMidi(std::int32_t deltaFrames, const Bytes& message) {
        auto* e = static_cast<vst::VstMidiEvent*>(allocate(sizeof(vst::VstMidiEvent)));
        e->type = vst::kVstMidiType;
        e->byteSize = sizeof(vst::VstMidiEvent);
        e->deltaFrames = deltaFrames;
        std::memcpy(e->midiData, message.data(), message.size() < 4 ? message.size() : 4);
        slots.push_back(reinterpret_cast<vst::VstEvent*>(e));
        return e;
    }
    vst::VstMidiSysexEvent* addSysex(std::int32_t deltaFrames, char* dump, std::int32_t size) {
        auto* e = static_cast<vst::VstMidiSysexEvent*>(allocate(sizeof(vst::VstMidiSysexEvent)));
        e->type = vst::kVstSysExType;
        e->byteSize = sizeof(vst::VstMidiSysexEvent);
        e->deltaFrames = deltaFrames;
        e->dumpBytes = size;
        e->sysexDump = dump;
        slots.push_back(reinterpret_cast<vst::VstEvent*>(e));
        return e;
    }
    void addNull() { slots.push_back(nullptr); }

    // The block with exactly as many slots as events.
    vst::VstEvents* block() {
        const std::size_t size = offsetof(vst::VstEvents, events) + slots.size() * sizeof(vst::VstEvent*);
        auto* b = static_cast<vst::VstEvents*>(allocate(size));
        b->numEvents = static_cast<std::int32_t>(slots.size());
        b->reserved = 0;
        if (!slots.empty())
            std::memcpy(reinterpret_cast<char*>(b) + offsetof(vst::VstEvents, events), slots.data(),
                        slots.size() * sizeof(vst::VstEvent*));
        return b;
    }

private:
    struct Free {
        void operator()(void* p) const { ::operator delete(p); }
    };
    void* allocate(std::size_t size) {
        void* p = ::operator new(size);
        std::memset(p, 0, size);
        memory.emplace_back(p);
        return p;
    }
    std::vector<vst::VstEvent*> slots;
    std::vector<std::unique_ptr<void, Free>> memory;
};

} // namespace test
} // namespace dsp
} // namespace tovrin
