// createMidiEventsFromBuffer over any bytes, from an allocation of exactly the
// input's size: the records it reads must be the input's own (their byte form is
// a prefix of the input), and the list must survive trim and the channel copy.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiByteStream.h"
#include "dsp/midi/MidiDataError.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "fuzz/FuzzInput.h"

using namespace tovrin::dsp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    if (size > 0)
        std::memcpy(exact.get(), data, size);

    IMidiEvents::Ptr list = createMidiEventsFromBuffer(exact.get(), size);
    std::vector<std::uint8_t> flat;
    serializeMidiEvents(*list, flat);
    FUZZ_CHECK(flat.size() <= size);
    FUZZ_CHECK(flat.empty() || std::memcmp(flat.data(), data, flat.size()) == 0);
    // What stops the reading is a record that does not fit, never one that does.
    if (size - flat.size() >= 8) {
        std::int32_t length = 0;
        std::memcpy(&length, data + flat.size(), 4);
        FUZZ_CHECK(length < 0 || static_cast<std::size_t>(length) > size - flat.size() - 8);
    }
    // The records own their bytes: the input may go.
    exact.reset();
    std::vector<std::uint8_t> again;
    serializeMidiEvents(*list, again);
    FUZZ_CHECK(again == flat);

    // The records as an event block of the framework's own, and its reduction.
    try {
        IMidiEvents::Ptr block = VstMidiEventAdapter::createFrom(list);
        FUZZ_CHECK(IMidiEvents::equals(*block, *list));
        IMidiEvents::Ptr trimmed = block->trim();
        for (int i = 0; i < trimmed->getNumEvents(); ++i)
            FUZZ_CHECK(trimmed->getMidiEvent(i).length >= 2);
    } catch (const MidiDataError&) {
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(std::string(e.what()) == "IMidiEvents::trim incomplete midi data");
    }
    IMidiEvents::Ptr copy = DefaultMidiEvents::create(IMidiEvents::Ptr());
    static_cast<DefaultMidiEvents&>(*copy).deepCopyFromChannel(list, size % 16);
    FUZZ_CHECK(copy->getNumEvents() == list->getNumEvents());
    return 0;
}
