/*
 * Builds DefaultMidiEvents lists from any IMidiEvents source. create makes an empty list and,
 * given a source, takes its records without copying bytes. insertCopy, deepCopyFrom and
 * deepCopyFromChannel allocate byte arrays held in `buffers`, so their records stay readable after
 * the source is gone. Each whole-list copy first clears the records but keeps earlier arrays. All
 * of them reach the source only through countOf and getMidiEvent.
 */
#include "dsp/midi/DefaultMidiEvents.h"

#include <algorithm>
#include <cstring>

#include "com/Exception.h"
#include "dsp/midi/RawSysex.h"

namespace tovrin {
namespace dsp {

using com::exceptions::IllegalArgumentException;

IMidiEvents::Ptr DefaultMidiEvents::create(const Ptr& source) {
    boost::shared_ptr<DefaultMidiEvents> list(new DefaultMidiEvents());
    if (source)
        list->copyFrom(source);
    return list;
}

int DefaultMidiEvents::getNumEvents() const { return static_cast<int>(events.size()); }

MidiEvent DefaultMidiEvents::getMidiEvent(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= events.size())
        TOVRIN_THROW(IllegalArgumentException, "DefaultMidiEvents::getMidiEvent index out of range");
    return events[static_cast<std::size_t>(index)];
}

int DefaultMidiEvents::countOf(const Ptr& source) {
    if (!source)
        TOVRIN_THROW(IllegalArgumentException, "DefaultMidiEvents: no source list");
    // A negative count from the source is taken as 0, so reserve and the copy loops never see a
    // negative size.
    return std::max(0, source->getNumEvents());
}

void DefaultMidiEvents::clearFor(int count) {
    events.clear();
    events.reserve(static_cast<std::size_t>(count));
}

void DefaultMidiEvents::copyFrom(Ptr source) {
    const int count = countOf(source);
    clearFor(count);
    for (int i = 0; i < count; ++i)
        events.push_back(source->getMidiEvent(i));
}

void DefaultMidiEvents::insertCopy(const MidiEvent& event) {
    // A negative length is clamped to 0: the array is then empty and the record's length is 0.
    boost::shared_array<std::uint8_t> bytes(new std::uint8_t[static_cast<std::size_t>(std::max(0, event.length))]);
    if (event.length > 0)
        std::memcpy(bytes.get(), event.data, static_cast<std::size_t>(event.length));
    buffers.push_back(bytes);
    events.push_back(MidiEvent{std::max(0, event.length), event.deltaFrames, bytes.get()});
}

void DefaultMidiEvents::deepCopyFrom(Ptr source) {
    const int count = countOf(source);
    clearFor(count);
    // Reserving on top of the current size keeps the arrays of earlier copies alive while making
    // room for this one.
    buffers.reserve(buffers.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        insertCopy(source->getMidiEvent(i));
}

void DefaultMidiEvents::deepCopyFromChannel(Ptr source, int channel) {
    const int count = countOf(source);
    clearFor(count);
    buffers.reserve(buffers.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const MidiEvent record = source->getMidiEvent(i);
        const int length = std::max(0, record.length);
        boost::shared_array<std::uint8_t> bytes(new std::uint8_t[static_cast<std::size_t>(length)]);
        buffers.push_back(bytes);
        const std::uint8_t* in = record.data;
        std::uint8_t* out = bytes.get();
        int e = 0;
        int f = 0;
        while (e < length) {
            const std::uint8_t b = in[e];
            if (b == 0xF0) {
                // The returned count advances both offsets by the same amount, so input and output
                // stay aligned after the sysex.
                const std::size_t n = copyRawSysex(in + e, out + f, static_cast<std::size_t>(length - e));
                e += static_cast<int>(n);
                f += static_cast<int>(n);
            } else if (b >= 0x80 && b <= 0xEF) {
                const int high = b >> 4;
                // Program change (0xCn) and channel pressure (0xDn) are 2 bytes; the others are 3.
                // For example, 0xC3 takes 2 bytes and 0x93 takes 3.
                const int messageLength = (high == 0xC || high == 0xD) ? 2 : 3;
                if ((b & 0x0F) != channel) {
                    // With channel 0, the bytes 0x91 0x40 0x7F are skipped as one message (e +=
                    // 3); e may pass length, which ends the loop.
                    e += messageLength;
                } else if (e + messageLength > length) {
                    break; // a message of this channel cut by the end of its record
                } else {
                    std::memcpy(out + f, in + e, static_cast<std::size_t>(messageLength));
                    e += messageLength;
                    f += messageLength;
                }
            } else {
                // Bytes below 0x80 and system bytes 0xF1 to 0xFF are copied one by one.
                out[f++] = in[e++];
            }
        }
        // f counts the kept bytes and never exceeds length, since no branch writes more than it
        // reads.
        events.push_back(MidiEvent{f, record.deltaFrames, bytes.get()});
    }
}

} // namespace dsp
} // namespace tovrin
