#include "dsp/vst/VstMidiEventAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/Exception.h"

namespace tovrin {
namespace dsp {

using namespace vst;
using com::exceptions::IllegalArgumentException;

namespace {

// The pointer slots follow the block's header; a block has as many as it was
// allocated for, beyond the two the record declares.
VstEvent** slots(VstEvents* block) { return block->events; }

void requireSource(const IMidiEvents::Ptr& source) {
    if (!source)
        TOVRIN_THROW(IllegalArgumentException, "VstMidiEventAdapter: no source list");
}

} // namespace

IMidiEvents::Ptr VstMidiEventAdapter::create(VstEvents* events) {
    boost::shared_ptr<VstMidiEventAdapter> adapter(new VstMidiEventAdapter());
    adapter->events = events;
    adapter->hostRecords = true;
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
    const std::size_t size = static_cast<std::size_t>(std::max(0, count)) * 40 + 32;
    void* block = ::operator new(size);
    std::memset(block, 0, size);
    return static_cast<VstEvents*>(block);
}

VstEvent* VstMidiEventAdapter::allocEvent(int length) {
    const std::size_t size = static_cast<std::size_t>(std::max(0, length)) * 9 + 32;
    return static_cast<VstEvent*>(::operator new(size));
}

void VstMidiEventAdapter::freeEvent(VstEvent* event) { ::operator delete(event); }

VstEvent* VstMidiEventAdapter::reallocEvent(int length, VstEvent* event) {
    if (event && event->byteSize >= length)
        return event;
    freeEvent(event);
    return allocEvent(length);
}

void VstMidiEventAdapter::freeEvents() {
    if (!owned || !events)
        return;
    VstEvent** slot = slots(events);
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
    const VstEvent* event = slots(events)[index];
    if (!event || event->type != kVstMidiType)
        return MidiEvent();
    // A host's record is byteSize bytes in all: only what follows the header
    // lies inside it.
    const std::int32_t length =
        hostRecords ? std::max<std::int32_t>(0, event->byteSize - kVstEventHeaderSize) : event->byteSize;
    return MidiEvent{length, event->deltaFrames, reinterpret_cast<const std::uint8_t*>(event->data)};
}

} // namespace dsp
} // namespace tovrin
