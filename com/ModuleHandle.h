#pragma once
// The library's own module handle. The DLL entry stores it when the library is
// loaded; code that needs the plug-in's own module (its file name, its dialog
// templates) reads it. Null until the entry has run, and always null on Linux,
// where the shared object has no such handle.

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovrin {
namespace com {

#ifdef _WIN32
using ModuleHandle = HINSTANCE;
#else
using ModuleHandle = void*;
#endif

// Written once by the DLL entry on the loader's thread, before any other code
// of the library runs; read-only afterwards, so any thread may read it.
extern ModuleHandle hInstance;

} // namespace com
} // namespace tovrin
