/*
 * Writes and reads the flat record form. serializeMidiEvents writes each event in list order: its
 * length and deltaFrames through appendIntsToBuffer, then its bytes through appendBytesToBuffer.
 * createMidiEventsFromBuffer walks the same layout back with readInt, one header and its data at a
 * time. The two use the same layout, so a list written and read back holds the same lengths,
 * deltaFrames and bytes.
 */
#include "dsp/midi/MidiByteStream.h"

#include "dsp/midi/DefaultMidiEvents.h"

namespace tovrin {
namespace dsp {

namespace {

constexpr std::size_t headerSize = 8;

// Little-endian on every target, whatever the machine's own order.
std::int32_t readInt(const std::uint8_t* p) {
    // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more never shifts
    // into a signed sign bit; bytes 04 03 02 01 give 0x01020304.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

} // namespace

void appendIntsToBuffer(std::vector<std::uint8_t>& out, const std::int32_t* values, std::size_t count) {
    out.reserve(out.size() + 4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Split as unsigned so negative values keep their two's-complement bytes: -1 gives FF FF
        // FF FF.
        const std::uint32_t v = static_cast<std::uint32_t>(values[i]);
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 24));
    }
}

void appendBytesToBuffer(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count) {
    if (count > 0)
        out.insert(out.end(), bytes, bytes + count);
}

void serializeMidiEvents(const IMidiEvents& list, std::vector<std::uint8_t>& out) {
    for (int i = 0; i < list.getNumEvents(); ++i) {
        const MidiEvent event = list.getMidiEvent(i);
        appendIntsToBuffer(out, &event.length, 1);
        appendIntsToBuffer(out, &event.deltaFrames, 1);
        // A record with no bytes still writes its 8-byte header, and its `data` is then never
        // read.
        if (event.length > 0)
            appendBytesToBuffer(out, event.data, static_cast<std::size_t>(event.length));
    }
}

IMidiEvents::Ptr createMidiEventsFromBuffer(const std::uint8_t* buffer, std::size_t size) {
    IMidiEvents::Ptr result = DefaultMidiEvents::create(IMidiEvents::Ptr());
    DefaultMidiEvents& events = static_cast<DefaultMidiEvents&>(*result);
    if (!buffer)
        return result;
    std::size_t position = 0;
    while (position < size) {
        const std::size_t remaining = size - position;
        if (remaining < headerSize)
            break; // a cut header
        const std::int32_t length = readInt(buffer + position);
        const std::int32_t deltaFrames = readInt(buffer + position + 4);
        // remaining is at least headerSize here, so the subtraction cannot wrap; with 12 bytes
        // left and a length of 5, 5 > 4 ends the reading.
        if (length < 0 || static_cast<std::size_t>(length) > remaining - headerSize)
            break; // a negative length, or more data announced than remains
        events.insertCopy(MidiEvent{length, deltaFrames, buffer + position + headerSize});
        position += headerSize + static_cast<std::size_t>(length);
    }
    return result;
}

} // namespace dsp
} // namespace tovrin
