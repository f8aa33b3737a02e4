#pragma once
// The effect wrapper's editor policy for an effect without a window: it
// declares no editor, so the host offers none.

namespace tovrin {
namespace dsp {

struct CreateNoEditor {
    // Called by the wrapper's constructor on the new effect (an AudioEffect).
    // Main thread.
    template <class Effect> static void createEditor(Effect& effect) { effect.setEditor(nullptr); }
};

} // namespace dsp
} // namespace tovrin
