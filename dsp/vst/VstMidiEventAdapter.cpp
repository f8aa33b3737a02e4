/*
 * Presents a VST event block as an IMidiEvents list. The adapter either stores a block it is given
 * or builds its own, copied from another list. `owned` decides whether freeEvents releases the
 * block and its records. `capacity` counts the allocated slots, and `hostRecords` selects how
 * records are read. Assigning from another adapter shares that adapter's block instead of copying
 * it.
 */
#include "dsp/vst/VstMidiEventAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <stdexcept>
#include <vector>

#include "com/Exception.h"
#include "dsp/midi/DefaultMidiEvents.h"
#include "dsp/midi/MidiIterator.h"

namespace tovrin {
namespace dsp {

using namespace vst;
using com::exceptions::IllegalArgumentException;

namespace {

// The pointer slots follow the block's header; a block has as many as it was
// allocated for, beyond the two the record declares.
VstEvent** slots(VstEvents* block) { return block->events; }

// Both reserve and assign call this first, so a null source throws IllegalArgumentException before
// any state changes.
void requireSource(const IMidiEvents::Ptr& source) {
    if (!source)
        TOVRIN_THROW(IllegalArgumentException, "VstMidiEventAdapter: no source list");
}

} // namespace

// The block pointer is only stored, not copied. origin host makes getMidiEvent read host records.
IMidiEvents::Ptr VstMidiEventAdapter::create(VstEvents* events, VstEventOrigin origin) {
    boost::shared_ptr<VstMidiEventAdapter> adapter(new VstMidiEventAdapter());
    adapter->events = events;
    adapter->hostRecords = origin == VstEventOrigin::host;
    return adapter;
}

IMidiEvents::Ptr VstMidiEventAdapter::createFrom(Ptr source) {
    requireSource(source);
    boost::shared_ptr<VstMidiEventAdapter> adapter(new VstMidiEventAdapter());
    adapter->assign(source);
    return adapter;
}

VstMidiEventAdapter::~VstMidiEventAdapter() { freeEvents(); }

VstEvents* VstMidiEventAdapter::allocEventBlock(int count) {
    // The block is zeroed so unused slots read as null. For example, count 3 asks for 3 * 40 + 32
    // = 152 bytes, and a negative count counts as 0.
    const std::size_t size = static_cast<std::size_t>(std::max(0, count)) * 40 + 32;
    void* block = ::operator new(size);
    std::memset(block, 0, size);
    return static_cast<VstEvents*>(block);
}

VstEvent* VstMidiEventAdapter::allocEvent(int length) {
    // The record is not zeroed; assign fills its header and bytes. For example, length 3 gives 3 *
    // 9 + 32 = 59 bytes.
    const std::size_t size = static_cast<std::size_t>(std::max(0, length)) * 9 + 32;
    return static_cast<VstEvent*>(::operator new(size));
}

void VstMidiEventAdapter::freeEvent(VstEvent* event) { ::operator delete(event); }

VstEvent* VstMidiEventAdapter::reallocEvent(int length, VstEvent* event) {
    // The event is reused when its byteSize, the length it was last filled with, is at least
    // length. Otherwise it is freed, null included, and replaced.
    if (event && event->byteSize >= length)
        return event;
    freeEvent(event);
    return allocEvent(length);
}

void VstMidiEventAdapter::freeEvents() {
    // Only an owned block is released; a borrowed block is left to its source.
    if (!owned || !events)
        return;
    VstEvent** slot = slots(events);
    // Every slot up to capacity is freed, not just numEvents slots, because records from an
    // earlier, longer fill stay in their slots for reuse.
    for (int i = 0; i < capacity; ++i)
        freeEvent(slot[i]);
    ::operator delete(events);
    events = nullptr;
}

void VstMidiEventAdapter::reserve(Ptr source) {
    requireSource(source);
    reserveFor(std::max(0, source->getNumEvents()));
}

void VstMidiEventAdapter::reserveFor(int count) {
    if (owned && events) {
        // An owned block that is big enough keeps its records for reuse by assign; a smaller one
        // is replaced by an empty block.
        if (capacity < count) {
            freeEvents();
            events = allocEventBlock(count);
            capacity = count;
        }
    } else {
        // A borrowed block is left to its owner.
        events = allocEventBlock(count);
        capacity = count;
        owned = true;
    }
    hostRecords = false;
}

void VstMidiEventAdapter::assign(Ptr source) {
    requireSource(source);
    // Another adapter's block is shared, not copied, so it must stay alive while this adapter
    // reads it. Assigning an adapter to itself changes nothing.
    if (const VstMidiEventAdapter* other = dynamic_cast<const VstMidiEventAdapter*>(source.get())) {
        if (other == this)
            return;
        freeEvents();
        events = other->events;
        owned = false;
        hostRecords = other->hostRecords;
        return;
    }
    const int count = std::max(0, source->getNumEvents());
    reserveFor(count);
    events->numEvents = count;
    VstEvent** slot = slots(events);
    for (int i = 0; i < count; ++i) {
        const MidiEvent record = source->getMidiEvent(i);
        const int length = std::max(0, record.length);
        // The slot is emptied first so that a failed allocation leaves no freed
        // event behind in it.
        VstEvent* event = slot[i];
        slot[i] = nullptr;
        event = reallocEvent(length, event);
        slot[i] = event;
        event->type = kVstMidiType;
        // byteSize holds the message length, and reallocEvent compares against it on the next
        // fill.
        event->byteSize = length;
        event->deltaFrames = record.deltaFrames;
        event->flags = 0;
        if (length > 0)
            std::memcpy(event->data, record.data, static_cast<std::size_t>(length));
    }
}

int VstMidiEventAdapter::getNumEvents() const { return events ? events->numEvents : 0; }

MidiEvent VstMidiEventAdapter::getMidiEvent(int index) const {
    if (!events)
        return MidiEvent();
    return midiBytesOf(slots(events)[index], hostRecords ? VstEventOrigin::host : VstEventOrigin::framework);
}

IMidiEvents::Ptr VstMidiEventAdapter::trim() {
    // The result starts empty, so a null block gives an empty list.
    IMidiEvents::Ptr result = DefaultMidiEvents::create(Ptr());
    if (!events)
        return result;
    DefaultMidiEvents& kept = static_cast<DefaultMidiEvents&>(*result);
    // numEvents is read again before each event.
    for (int i = 0; i < events->numEvents;) {
        const VstEvent* event = slots(events)[i];
        int next = i + 1;
        if (event && event->type == kVstMidiType) {
            const MidiEvent bytes = getMidiEvent(i);
            const std::uint8_t* data = bytes.data;
            for (int j = 0; j < bytes.length;) {
                const std::uint8_t b = data[j];
                if (b < 0x80) { // a data byte without a status byte before it
                    ++j;
                    continue;
                }
                if (b == 0xF0) {
                    // A system exclusive message may span several events. An iterator therefore
                    // starts at event i, byte j, and copySysex gathers the message, which is kept
                    // at this event's deltaFrames. The outer loop then resumes after the event
                    // where the iterator stopped.
                    MidiIterator iterator(shared_from_this());
                    iterator.seek(i, j);
                    std::vector<std::uint8_t> message;
                    copySysex(iterator, message);
                    kept.insertCopy(
                        MidiEvent{static_cast<std::int32_t>(message.size()), bytes.deltaFrames, message.data()});
                    // Whatever follows the 0xF7 in its event is dropped.
                    next = iterator.currentIndex() + 1;
                } else if (b >= 0xC0 && b <= 0xDF) {
                    // Status bytes 0xC0 to 0xDF carry one data byte. For example, C0 05 at length
                    // 2 passes because 1 < 2, while a lone C0 throws.
                    if (j + 1 >= bytes.length)
                        throw std::runtime_error("IMidiEvents::trim incomplete midi data");
                    kept.insertCopy(MidiEvent{2, bytes.deltaFrames, data + j});
                } else if (b <= 0xEF) {
                    // Status bytes 0x80 to 0xBF and 0xE0 to 0xEF carry two data bytes. For
                    // example, 90 3C 64 at length 3 is kept, while 90 3C throws.
                    if (j + 2 >= bytes.length)
                        throw std::runtime_error("IMidiEvents::trim incomplete midi data");
                    kept.insertCopy(MidiEvent{3, bytes.deltaFrames, data + j});
                }
                // One message per event; a byte from 0xF1 up drops the rest.
                break;
            }
        }
        // next is i + 1 except after a system exclusive message.
        i = next;
    }
    return result;
}

} // namespace dsp
} // namespace tovrin
