#pragma once
// Capability tags for the effect wrapper's list: each names one text that the
// effect answers the host's canDo with "yes".

namespace tovrin {
namespace dsp {
namespace vst {

struct CanReceiveVstEventTag {
    static const char* name() { return "receiveVstEvents"; }
};

struct CanReceiveVstMidiEventTag {
    static const char* name() { return "receiveVstMidiEvent"; }
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
