#pragma once
// Text of a VST event block's MIDI events, for inspection. Any thread.

#include <ostream>

#include "dsp/vst/VstEvents.h"
#include "dsp/vst/VstMidiEventBytes.h"

namespace tovrin {
namespace dsp {

// For each MIDI event: "[", its deltaFrames in the stream's current base,
// "]: ", then each byte as "0x" and its hex value (no leading zeros) and ", ",
// leaving the stream in decimal; e.g. "[0]: 0x90, 0x3c, 0x0, ". Null slots and
// other types are passed over; no separator or line end. The block is read by
// the framework's convention; a host's block (VstMidiEvent records) needs
// `origin` host (see VstMidiEventBytes.h).
std::ostream& printVstEvents(std::ostream& out, const vst::VstEvents* events,
                             VstEventOrigin origin = VstEventOrigin::framework);

} // namespace dsp
} // namespace tovrin
