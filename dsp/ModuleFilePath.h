#pragma once
// The full path of the module (shared object or DLL) that holds this code,
// per platform: posix/ and windows/.

#include <string>

namespace tovrin {
namespace dsp {
namespace vst {

// Empty when the system cannot say. Any thread; never throws but bad_alloc.
std::string moduleFilePath();

} // namespace vst
} // namespace dsp
} // namespace tovrin
