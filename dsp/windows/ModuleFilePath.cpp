// Windows: the file of the module handle that the DLL entry kept.

#include "dsp/ModuleFilePath.h"

#include <windows.h>

#include "com/ModuleHandle.h"

namespace tovrin {
namespace dsp {
namespace vst {

std::string moduleFilePath() {
    char buffer[2048];
    // The count excludes the zero; a name cut at the buffer's end is taken as
    // far as it goes (older systems leave it without a zero).
    const DWORD length = GetModuleFileNameA(com::hInstance, buffer, sizeof buffer);
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer);
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
