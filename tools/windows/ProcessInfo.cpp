/*
 * Windows-side helpers that count this process's threads and wrap a loaded DLL. The library is
 * loaded when the object is built, which throws on failure. Symbols are then looked up until
 * unload or destruction frees it.
 */
#include "tools/ProcessInfo.h"

#include <windows.h>
#include <tlhelp32.h>

#include <stdexcept>

namespace ostrell {
namespace tools {

int countThreads() {
    const DWORD self = GetCurrentProcessId();
    // The snapshot covers threads of every process, so the loop keeps only those owned by this
    // one; failure returns -1.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int n = 0;
    THREADENTRY32 entry;
    // Thread32First needs dwSize set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ++n;
    CloseHandle(snapshot);
    return n;
}

PluginLibrary::PluginLibrary(const std::string& path) : handle(LoadLibraryA(path.c_str())) {
    if (!handle)
        throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
}

PluginLibrary::~PluginLibrary() { unload(); }

void* PluginLibrary::symbol(const char* name) const {
    return handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)) : nullptr;
}

void PluginLibrary::unload() {
    if (handle)
        FreeLibrary(static_cast<HMODULE>(handle));
    // Clearing the handle makes later symbol calls return null and keeps the destructor from
    // freeing twice.
    handle = nullptr;
}

} // namespace tools
} // namespace ostrell
