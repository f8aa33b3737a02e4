#pragma once
// The processor's view of its host: what a plug-in processor class may ask of
// the host without knowing the plug-in interface. The effect wrapper
// implements it and sets the processor's `host` to it before any other call;
// it stays valid until the effect is deleted. Nothing is deleted through it.
// No operation throws or takes a lock.

#include <cstdint>

#include "dsp/TimeInfo.h"

namespace tovrin {
namespace dsp {
namespace vst {
class AEffEditor;
}

struct IHost {
    // Reports the effect's latency: stores it as the delay the host reads, then
    // tells the host the pins changed; answers the host's acceptance. The delay
    // is stored whatever the host answers. May be called from any thread (the
    // latency report runs on the timer worker thread).
    virtual bool setLatency(std::int32_t samples) = 0;
    // Stores both pin counts, then tells the host; answers its acceptance.
    // Main thread.
    virtual bool setNumChannels(std::int32_t inputs, std::int32_t outputs) = 0;
    // Tells the host the parameter's current value as an automation edit
    // (begin, automate, end); answers the host's answer to the end. Main thread.
    virtual bool automateParameter(std::int32_t index) = 0;
    // The host's time for the request bits (TimeInfoRequest). Never null: the
    // one record of the effect, all zero when the host has no answer, and
    // overwritten by the next call. One thread at a time; realtime thread allowed.
    virtual const TimeInfo* getTimeInfo(std::int32_t requestBits) = 0;
    // Asks the host to resize the editor window; false, without asking, when
    // the host cannot. Main thread.
    virtual bool sizeWindow(std::int32_t width, std::int32_t height) = 0;
    // The effect's editor, or null. Any thread.
    virtual vst::AEffEditor* getEditor() = 0;
    // The effect's pin and parameter counts. Any thread.
    virtual std::uint64_t getNumInputs() = 0;
    virtual std::uint64_t getNumOutputs() = 0;
    virtual std::uint64_t getNumParameters() = 0;

protected:
    ~IHost() = default;
};

} // namespace dsp
} // namespace tovrin
