// Linux: the threads counted in /proc/self/task; the plug-in through the dynamic loader.

#include "tools/ProcessInfo.h"

#include <dirent.h>
#include <dlfcn.h>

#include <stdexcept>

namespace ostrell {
namespace tools {

// Counts the entries of /proc/self/task, one for each thread, skipping names that begin with '.';
// returns 0 when the directory cannot be opened.
int countThreads() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

// RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here with dlerror's
// reason; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
PluginLibrary::PluginLibrary(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle)
        throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
}

PluginLibrary::~PluginLibrary() { unload(); }

void* PluginLibrary::symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

// The handle is cleared, so a repeated call and the destructor do nothing more.
void PluginLibrary::unload() {
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

} // namespace tools
} // namespace ostrell
