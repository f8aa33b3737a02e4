#include "dsp/vst/ModuleHandle.h"

namespace tovrin {
namespace dsp {
namespace vst {

ModuleHandle hInstance = nullptr;

} // namespace vst
} // namespace dsp
} // namespace tovrin
