#pragma once
// The error of the MIDI code: malformed MIDI bytes or a cursor moved out of
// its list.

#include "com/Exception.h"

namespace tovrin {
namespace dsp {

struct MidiDataError : public com::Exception {
    MidiDataError(const std::string& message, const std::string& location, const std::string& line)
        : Exception(message, location, line) {}
    MidiDataError(const MidiDataError&) = default;
    ~MidiDataError() override;
};

} // namespace dsp
} // namespace tovrin
