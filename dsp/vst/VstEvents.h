#pragma once
// Event records of the VST 2.4 binary interface: the block a host passes with
// effProcessEvents and the event kinds in it. Layouts for x86_64.

#include <cstddef>

#include "dsp/vst/AEffect.h"

namespace tovrin {
namespace dsp {
namespace vst {

enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Generic event: every event starts with these four fields.
struct VstEvent {
    VstInt32 type;        // VstEventTypes
    VstInt32 byteSize;    // hosts put the size of their whole record here
    VstInt32 deltaFrames; // sample offset within the current block
    VstInt32 flags;
    char data[16];
};

// Size of the four fields every event starts with.
constexpr int kVstEventHeaderSize = 16;

enum VstMidiEventFlags : VstInt32 {
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
    VstInt32 type;     // kVstMidiType
    VstInt32 byteSize; // 32 as hosts fill it
    VstInt32 deltaFrames;
    VstInt32 flags; // VstMidiEventFlags
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4]; // 1 to 3 message bytes, zero-padded
    char detune;
    unsigned char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    VstInt32 type; // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes; // bytes at sysexDump
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// The block: numEvents pointers follow `reserved`; hosts allocate as many
// slots as they need beyond the two declared.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

static_assert(sizeof(VstEvent) == 32, "VstEvent is 32 bytes");
static_assert(offsetof(VstEvent, type) == 0 && offsetof(VstEvent, byteSize) == 4 &&
                  offsetof(VstEvent, deltaFrames) == 8 && offsetof(VstEvent, flags) == 12 &&
                  offsetof(VstEvent, data) == kVstEventHeaderSize,
              "VstEvent layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent is 32 bytes");
static_assert(offsetof(VstMidiEvent, noteLength) == 16 && offsetof(VstMidiEvent, noteOffset) == 20 &&
                  offsetof(VstMidiEvent, midiData) == 24 && offsetof(VstMidiEvent, detune) == 28 &&
                  offsetof(VstMidiEvent, noteOffVelocity) == 29 && offsetof(VstMidiEvent, reserved1) == 30 &&
                  offsetof(VstMidiEvent, reserved2) == 31,
              "VstMidiEvent layout");
static_assert(sizeof(VstMidiSysexEvent) == 48, "VstMidiSysexEvent is 48 bytes");
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16 && offsetof(VstMidiSysexEvent, resvd1) == 24 &&
                  offsetof(VstMidiSysexEvent, sysexDump) == 32 && offsetof(VstMidiSysexEvent, resvd2) == 40,
              "VstMidiSysexEvent layout");
static_assert(sizeof(VstEvents) == 32, "VstEvents is 32 bytes");
static_assert(offsetof(VstEvents, numEvents) == 0 && offsetof(VstEvents, reserved) == 8 &&
                  offsetof(VstEvents, events) == 16,
              "VstEvents layout");

} // namespace vst
} // namespace dsp
} // namespace tovrin
