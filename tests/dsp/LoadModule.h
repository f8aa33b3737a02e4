#pragma once
// Loads a shared module the way a host does, for the entry's tests.

#include <memory>
#include <string>

namespace tovrin {
namespace dsp {
namespace test {

class LoadedModule {
public:
    virtual ~LoadedModule() = default;
    // The exported symbol's address, or null.
    virtual void* symbol(const char* name) = 0;
};

// Null when the module cannot be loaded; `error` then says why.
std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error);

} // namespace test
} // namespace dsp
} // namespace tovrin
