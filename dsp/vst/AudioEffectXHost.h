#pragma once
// IHost implemented over an AudioEffectX: the effect wrapper inherits it and the
// processor's `host` points at it.
//
//   class Wrapper : public AudioEffectX, public Processor, ..., public AudioEffectXHost<Wrapper>
//
// `Effect` is the most derived class and must derive from AudioEffectX; its
// getParameter(index) (the effect's own, as the host calls it) gives the value
// automateParameter reports. The only state is the TimeInfo record that
// getTimeInfo overwrites and returns. Threads and results as in IHost.

#include <cstdint>
#include <type_traits>

#include "dsp/IHost.h"
#include "dsp/TimeInfo.h"
#include "dsp/vst/AudioEffectX.h"
#include "dsp/vst/TimeInfoConversion.h"

namespace tovrin {
namespace dsp {
namespace vst {

template <class Effect> class AudioEffectXHost : public IHost {
public:
    bool setLatency(std::int32_t samples) override {
        effect().setInitialDelay(samples);
        return effect().ioChanged();
    }

    bool setNumChannels(std::int32_t inputs, std::int32_t outputs) override {
        effect().getAeffect()->numInputs = inputs;
        effect().getAeffect()->numOutputs = outputs;
        return effect().ioChanged();
    }

    bool automateParameter(std::int32_t index) override {
        AudioEffectX& e = effect();
        const float value = e.getParameter(index);
        e.beginEdit(index); // the host's answer does not matter here
        e.setParameterAutomated(index, value);
        return e.endEdit(index);
    }

    const TimeInfo* getTimeInfo(std::int32_t requestBits) override {
        timeInfo = TimeInfo();
        if (const VstTimeInfo* answer = effect().getTimeInfo(toVstTimeInfoFilter(requestBits)))
            fromVstTimeInfo(timeInfo, *answer);
        return &timeInfo;
    }

    bool sizeWindow(std::int32_t width, std::int32_t height) override {
        // Ask only a host that says it can resize.
        if (effect().canHostDo("sizeWindow") != 1)
            return false;
        return effect().sizeWindow(width, height);
    }

    AEffEditor* getEditor() override { return effect().getEditor(); }

    // The record's signed counts, widened with their sign.
    std::uint64_t getNumInputs() override { return widen(effect().getAeffect()->numInputs); }
    std::uint64_t getNumOutputs() override { return widen(effect().getAeffect()->numOutputs); }
    std::uint64_t getNumParameters() override { return widen(effect().getAeffect()->numParams); }

protected:
    AudioEffectXHost() = default;
    ~AudioEffectXHost() = default;

private:
    AudioEffectX& effect() {
        static_assert(std::is_base_of<AudioEffectX, Effect>::value, "Effect must derive from AudioEffectX");
        return static_cast<Effect&>(*this);
    }
    static std::uint64_t widen(VstInt32 count) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(count)); }

    TimeInfo timeInfo; // the last answer of getTimeInfo
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
