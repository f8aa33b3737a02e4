// Windows: the system loader; the module sits beside the test program, where
// LoadLibrary looks first.

#include "tests/com/ModuleLoader.h"

#include <windows.h>

namespace timertest {

const char* timerModuleFile() { return TIMER_MODULE_FILE; }

const bool unloadUnmaps = true;

void* loadModule(const char* file) { return LoadLibraryA(file); }

void* moduleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool isModuleLoaded(const char* file) { return GetModuleHandleA(file) != nullptr; }

} // namespace timertest
