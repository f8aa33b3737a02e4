// Windows: the thread takes a reference on its own DLL and frees it with
// FreeLibraryAndExitThread, which ends the thread in the system's code, so the DLL
// can be unmapped at once without this thread returning into it.

#include <windows.h>

#include "com/LibraryHold.h"

namespace tovrin {
namespace com {

void* holdThisLibrary() {
    HMODULE self = nullptr;
    const DWORD lookUp = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(lookUp, reinterpret_cast<LPCWSTR>(&holdThisLibrary), &self))
        return nullptr;
    // The main program stays loaded as long as the process lives.
    if (self == GetModuleHandleW(nullptr))
        return nullptr;
    HMODULE held = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&holdThisLibrary), &held))
        return nullptr;
    return held;
}

void endThreadReleasingLibrary(void* hold) {
    if (hold)
        FreeLibraryAndExitThread(static_cast<HMODULE>(hold), 0);
}

} // namespace com
} // namespace tovrin
