// POSIX: the dynamic loader.

#include "tests/support/LoadedModule.h"

#include <dlfcn.h>

namespace ostrelltest {

bool moduleIsLoaded(const std::string& file) {
    // RTLD_NOLOAD finds a loaded library without loading it (and then holds
    // it once more, which is given back at once).
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return false;
    dlclose(module);
    return true;
}

const bool unloadingUnmapsAtOnce = false;

} // namespace ostrelltest
