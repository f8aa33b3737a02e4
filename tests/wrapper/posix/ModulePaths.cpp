#include "tests/wrapper/ModulePaths.h"

#include <dlfcn.h>

namespace wrappertest {

std::string modulePath() { return OSTRELL_MODULE; }
std::string hostToolPath() { return OSTRELL_HOST_TOOL; }
std::string receiverToolPath() { return OSTRELL_RECEIVER_TOOL; }

bool moduleIsLoaded() {
    // RTLD_NOLOAD finds a loaded module without loading it (and then holds
    // it once more, which is given back at once).
    void* handle = dlopen(OSTRELL_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace wrappertest
