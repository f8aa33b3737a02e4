// The DLL entry: keeps the module handle for code that needs the plug-in's own
// module, and accepts every reason it is called for.

#include <windows.h>

#include "com/ModuleHandle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    tovrin::com::hInstance = instance;
    return TRUE;
}
