// POSIX: the dynamic loader.

#include "tests/com/ModuleLoader.h"

#include <dlfcn.h>

namespace timertest {

const char* timerModuleFile() { return TIMER_MODULE_FILE; }

const bool unloadUnmaps = false;

void* loadModule(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

void* moduleSymbol(void* module, const char* name) { return dlsym(module, name); }

void unloadModule(void* module) { dlclose(module); }

// The no-load flag gives a handle only when the file is already loaded, and the reference it takes
// is given back at once.
bool isModuleLoaded(const char* file) {
    void* module = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return false;
    dlclose(module);
    return true;
}

} // namespace timertest
