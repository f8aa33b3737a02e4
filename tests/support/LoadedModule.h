#pragma once
// Test support: a library loaded at run time as a host loads a plug-in (the
// host tool's own loader), and whether one is mapped in this process.

#include <string>

#include "tools/ProcessInfo.h"

namespace ostrelltest {

// One hold of a loaded library, given back when the object goes or at unload();
// its constructor throws std::runtime_error with the system's reason.
using LoadedModule = ostrell::tools::PluginLibrary;

// True while the library `file` (as it was loaded) is mapped in this process.
bool moduleIsLoaded(const std::string& file);

// True where giving back the last hold of a library with no thread of its own
// left unmaps it at once (Windows); Linux keeps a C++ library with unique
// symbols mapped until exit.
extern const bool unloadingUnmapsAtOnce;

} // namespace ostrelltest
