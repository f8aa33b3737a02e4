#pragma once
// What the tools need to know of their own process, per platform.

#include <string>

namespace ostrell {
namespace tools {

// Number of threads the calling process runs now.
int countThreads();

// A loaded plug-in library; unloads when destroyed.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path); // throws std::runtime_error with the system's reason
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // Unloads now (idempotent).
    void unload();

private:
    void* handle;
};

} // namespace tools
} // namespace ostrell
