#pragma once
// The effect wrapper's construct policy: declares the pins of the traits and
// the usual flags of an effect: replacing processing, programs saved as
// chunks, a tail, not a synthesizer.

#include "dsp/vst/AudioEffectX.h"

namespace tovrin {
namespace dsp {
namespace vst {

struct StdConstructPlolicy {
    // Called by the wrapper's constructor on the new effect. Main thread.
    template <class Traits> static void construct(AudioEffectX& effect) {
        effect.setNumInputs(Traits::inputs);
        effect.setNumOutputs(Traits::outputs);
        effect.canProcessReplacing(true);
        effect.programsAreChunks(true);
        effect.noTail(false);
        effect.isSynth(false);
    }
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
