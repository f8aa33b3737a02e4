#pragma once
// An effect's editor window. This layer keeps one for the effect and forwards
// the editor opcodes to it; effects without an editor set none.

namespace tovrin {
namespace dsp {
namespace vst {

// Editor rectangle in pixels, as hosts read it after effEditGetRect.
struct ERect {
    short top;
    short left;
    short bottom;
    short right;
};
static_assert(sizeof(ERect) == 8, "ERect is four shorts");

// All members are called on the host's main thread.
class AEffEditor {
public:
    virtual ~AEffEditor() = default;

    // Points *rect at the editor's size; false when it has none.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // Opens the editor inside the host's window; true when it did.
    virtual bool open(void* /*parentWindow*/) { return false; }
    virtual void close() {}
    virtual void idle() {}
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
