#pragma once
// Text dump of a MIDI event list for inspection. Any thread.

#include <string>

#include "dsp/midi/IMidiEvents.h"

namespace tovrin {
namespace dsp {

// Every data byte as "deltaFrames:hex " (decimal frames, lower-case hex without
// leading zeros), e.g. "0:90 0:3c 0:7f 10:c0 10:5 ". Records without bytes give
// nothing.
std::string dumpMidiEvents(const IMidiEvents& list);

} // namespace dsp
} // namespace tovrin
