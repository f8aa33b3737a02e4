// A host's event block as processEvents receives it: any number of slots, null
// slots, records of any type and any byteSize. Each record is allocated with
// exactly the size it claims (its 16 header bytes at least), so that a read past
// the record is an AddressSanitizer report. The block goes through the adapter
// the way the effect wrapper hands it on (as a host's block), then through trim, the iterator, the
// channel copy, the text dump and a copy of the adapter's own.

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiByteStream.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/midi/MidiIterator.h"
#include "dsp/vst/Opcodes.h"
#include "dsp/vst/VstEvents.h"
#include "dsp/vst/VstEventsDump.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlugin.h"

using namespace tovrin::dsp;
using ostrellfuzz::FuzzInput;

namespace {

constexpr int maxEvents = 64;
constexpr std::int32_t maxRecordBytes = 512;

// One host record: exactly `bytes` long.
struct Record {
    std::unique_ptr<std::uint8_t[]> memory;
};

// Touches every byte of the list's records, so that ASan sees each of them read.
unsigned touch(const IMidiEvents& list) {
    unsigned sum = 0;
    for (int i = 0; i < list.getNumEvents(); ++i) {
        const MidiEvent event = list.getMidiEvent(i);
        FUZZ_CHECK(event.length >= 0);
        for (std::int32_t k = 0; k < event.length; ++k)
            sum += event.data[k];
    }
    return sum;
}

// What trim promises of every record it keeps.
void checkClean(const IMidiEvents& trimmed) {
    for (int i = 0; i < trimmed.getNumEvents(); ++i) {
        const MidiEvent m = trimmed.getMidiEvent(i);
        FUZZ_CHECK(m.length >= 2);
        const std::uint8_t status = m.data[0];
        if (status == 0xF0) {
            FUZZ_CHECK(m.data[m.length - 1] == 0xF7);
        } else {
            FUZZ_CHECK(status >= 0x80 && status <= 0xEF);
            FUZZ_CHECK(m.length == ((status >= 0xC0 && status <= 0xDF) ? 2 : 3));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int slots = in.byte() % (maxEvents + 1);
    // numEvents may say fewer events than there are slots, never more: a host
    // that claims slots it did not allocate cannot be read safely by anyone.
    const std::uint8_t countByte = in.byte();
    const int numEvents = countByte >= 0xF0 ? -(countByte & 0x0F) : (slots == 0 ? 0 : countByte % (slots + 1));

    // The block, exactly sized: header and `slots` pointers (at least the two declared).
    const std::size_t blockBytes = 16 + sizeof(vst::VstEvent*) * static_cast<std::size_t>(slots < 2 ? 2 : slots);
    std::unique_ptr<std::uint8_t[]> blockMemory(new std::uint8_t[blockBytes]());
    vst::VstEvents* block = reinterpret_cast<vst::VstEvents*>(blockMemory.get());
    block->numEvents = numEvents;
    vst::VstEvent** slotArray = block->events; // the slots run on past the two declared

    std::vector<Record> records(static_cast<std::size_t>(slots));
    for (int i = 0; i < slots; ++i) {
        const std::uint8_t kind = in.byte();
        if (kind % 8 == 7)
            continue; // a null slot
        std::int32_t byteSize = in.i32();
        if (byteSize > maxRecordBytes)
            byteSize = 16 + byteSize % (maxRecordBytes - 16);
        const std::size_t allocated = byteSize < 16 ? 16 : static_cast<std::size_t>(byteSize);
        records[i].memory.reset(new std::uint8_t[allocated]);
        std::memset(records[i].memory.get(), 0, allocated);
        const std::vector<std::uint8_t> body = in.bytes(allocated - 16);
        if (!body.empty())
            std::memcpy(records[i].memory.get() + 16, body.data(), body.size());
        vst::VstEvent* event = reinterpret_cast<vst::VstEvent*>(records[i].memory.get());
        event->type = kind % 8 < 5 ? vst::kVstMidiType : (kind % 8 == 5 ? vst::kVstSysExType : kind);
        event->byteSize = byteSize;
        event->deltaFrames = static_cast<std::int32_t>(in.u16()) - 8;
        event->flags = in.byte();
        slotArray[i] = event;
    }

    // As the host hands it over (effProcessEvents), then as the wrapper hands it on.
    FUZZ_CHECK(ostrellfuzz::dispatch(vst::effProcessEvents, 0, 0, block) == 1);
    IMidiEvents::Ptr adapter = VstMidiEventAdapter::create(block, VstEventOrigin::host);
    ostrellfuzz::plugin().processEvents(adapter);
    touch(*adapter);
    // A MIDI record gives its midiData, and only when it reaches that far.
    for (int i = 0; i < adapter->getNumEvents(); ++i) {
        const vst::VstEvent* event = slotArray[i];
        const MidiEvent m = adapter->getMidiEvent(i);
        if (event && event->type == vst::kVstMidiType && event->byteSize >= 32)
            FUZZ_CHECK(m.length == 3 && m.data == reinterpret_cast<const std::uint8_t*>(event) + 24);
        else
            FUZZ_CHECK(m.length == 0);
    }

    std::ostringstream text;
    printVstEvents(text, block, VstEventOrigin::host);

    try {
        IMidiEvents::Ptr trimmed = adapter->trim();
        touch(*trimmed);
        checkClean(*trimmed);
        // The byte form keeps every record as it was.
        std::vector<std::uint8_t> flat;
        serializeMidiEvents(*trimmed, flat);
        FUZZ_CHECK(IMidiEvents::equals(*trimmed, *createMidiEventsFromBuffer(flat.data(), flat.size())));
        // An adapter of its own from the clean list, dumped by the framework's convention.
        IMidiEvents::Ptr own = VstMidiEventAdapter::createFrom(trimmed);
        FUZZ_CHECK(IMidiEvents::equals(*own, *trimmed));
        std::ostringstream ownText;
        vst::VstEvents* ownBlock = static_cast<VstMidiEventAdapter&>(*own).getEvents();
        printVstEvents(ownText, ownBlock);
        // Its block handed to create reads back as the same list.
        FUZZ_CHECK(IMidiEvents::equals(*VstMidiEventAdapter::create(ownBlock), *trimmed));
    } catch (const MidiDataError&) {
        // a system-exclusive message without its end
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string(e.what()) == "IMidiEvents::trim incomplete midi data");
    }

    try {
        IMidiEvents::Ptr copy = DefaultMidiEvents::create(IMidiEvents::Ptr());
        static_cast<DefaultMidiEvents&>(*copy).deepCopyFromChannel(adapter, in.byte() % 16);
        touch(*copy);
    } catch (const MidiDataError&) {
    }

    MidiIterator iterator(adapter);
    std::uint8_t b = 0;
    std::size_t walked = 0;
    while (iterator.nextByte(b))
        ++walked;
    (void)walked;
    return 0;
}
