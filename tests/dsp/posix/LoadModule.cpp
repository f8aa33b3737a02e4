/*
 * Loads a shared library by path with dlopen and returns a LoadedModule that looks up symbols with
 * dlsym and closes the handle when destroyed.
 */
#include "tests/dsp/LoadModule.h"

#include <dlfcn.h>

namespace tovrin {
namespace dsp {
namespace test {

namespace {
class DlModule : public LoadedModule {
public:
    explicit DlModule(void* handle) : handle(handle) {}
    ~DlModule() override { dlclose(handle); }
    void* symbol(const char* name) override { return dlsym(handle, name); }

private:
    void* handle;
};
} // namespace

std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here, with dlerror's
    // text.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return nullptr;
    }
    return std::make_unique<DlModule>(handle);
}

} // namespace test
} // namespace dsp
} // namespace tovrin
