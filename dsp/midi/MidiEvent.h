#pragma once
// The record by which every MIDI event list gives out an event.

#include <cstdint>

namespace tovrin {
namespace dsp {

struct MidiEvent {
    std::int32_t length = 0;            // number of data bytes
    std::int32_t deltaFrames = 0;       // sample offset within the current block, as the host gave it
    const std::uint8_t* data = nullptr; // the first data byte; not owned: valid while the list that
                                        // gave the record lives and is not changed
};

} // namespace dsp
} // namespace tovrin
