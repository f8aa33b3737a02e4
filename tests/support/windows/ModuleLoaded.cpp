// Windows: the system loader, which finds a library named without a folder
// beside the test program.

#include "tests/support/LoadedModule.h"

#include <windows.h>

namespace ostrelltest {

bool moduleIsLoaded(const std::string& file) { return GetModuleHandleA(file.c_str()) != nullptr; }

const bool unloadingUnmapsAtOnce = true;

} // namespace ostrelltest
