/*
 * Loads a DLL by path with LoadLibraryA and returns a LoadedModule whose symbol lookups use
 * GetProcAddress and whose destruction frees the library.
 */
#include "tests/dsp/LoadModule.h"

#include <windows.h>

namespace tovrin {
namespace dsp {
namespace test {

namespace {
class DllModule : public LoadedModule {
public:
    explicit DllModule(HMODULE handle) : handle(handle) {}
    ~DllModule() override { FreeLibrary(handle); }
    void* symbol(const char* name) override { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }

private:
    HMODULE handle;
};
} // namespace

std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error) {
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        // Only the numeric code from GetLastError is reported, not its message text.
        error = "LoadLibrary failed with " + std::to_string(GetLastError());
        return nullptr;
    }
    return std::make_unique<DllModule>(handle);
}

} // namespace test
} // namespace dsp
} // namespace tovrin
