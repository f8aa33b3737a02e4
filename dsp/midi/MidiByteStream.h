#pragma once
// The flat byte form of a MIDI event list: its records back to back, each a
// little-endian 32-bit length, a little-endian 32-bit deltaFrames and the
// length data bytes; no header, count or padding. Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/midi/IMidiEvents.h"

namespace tovrin {
namespace dsp {

// Appends the list's records to `out`, which is not cleared first.
void serializeMidiEvents(const IMidiEvents& list, std::vector<std::uint8_t>& out);

// A new DefaultMidiEvents with copies of the records in `size` bytes at
// `buffer`. Never reads outside the buffer: a record that does not fit (a cut
// header, a negative length, more data than remains) ends the reading, and the
// list holds the records before it.
IMidiEvents::Ptr createMidiEventsFromBuffer(const std::uint8_t* buffer, std::size_t size);

// Appends the `count` integers, each as 4 little-endian bytes.
void appendIntsToBuffer(std::vector<std::uint8_t>& out, const std::int32_t* values, std::size_t count);
// Appends the `count` bytes.
void appendBytesToBuffer(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count);

} // namespace dsp
} // namespace tovrin
