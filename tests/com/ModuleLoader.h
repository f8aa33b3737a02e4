#pragma once
// Loading and unloading a library at run time, as a host does with a plug-in.

namespace timertest {

// The file to load the test module from (a path, or a name the loader finds).
const char* timerModuleFile();

// True where unloading a library with no thread of its own left unmaps it at once
// (Windows); Linux keeps a C++ library with unique symbols mapped until exit.
extern const bool unloadUnmaps;

// Returns the loaded library, or nullptr.
void* loadModule(const char* file);
// Returns the address of `name` in `module`, or nullptr.
void* moduleSymbol(void* module, const char* name);
// Gives back one reference to `module`.
void unloadModule(void* module);
// True while the library is mapped in this process.
bool isModuleLoaded(const char* file);

} // namespace timertest
