// Our Linux Win32 layer: shell open, the folder chooser, the shell's
// allocator and COM's set-up.

#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/thread/thread.hpp>

#include "OS_Specific/linux/win32/DesktopDialogs.h"
#include "OS_Specific/linux/win32/Spawn.h"
#include "OS_Specific/linux/win32/Win32.h"
#include "OS_Specific/linux/win32/Window.h"

using tovrin::com::desktop::Answer;

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT) {
    if (operation && std::strcmp(operation, "open") != 0)
        return reinterpret_cast<HINSTANCE>(31); // no association for the verb
    const pid_t pid = tovrin::com::desktop::spawnProgram("xdg-open", {"xdg-open", file ? file : ""}, true);
    if (pid < 0)
        return reinterpret_cast<HINSTANCE>(2); // file not found
    try {
        // Reaped in the background: the shell's open does not wait for it.
        boost::thread([pid] { tovrin::com::desktop::waitForProgram(pid); }).detach();
    } catch (...) {
        // No thread for it: it stays a zombie until this process ends.
    }
    return reinterpret_cast<HINSTANCE>(33);
}

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info)
        return nullptr;
    HWND__ chooser;
    chooser.isFolderChooser = true;
    if (info->lpfn)
        info->lpfn(&chooser, BFFM_INITIALIZED, 0, info->lParam);
    const Answer answer =
        tovrin::com::desktop::desktopDialogs()->chooseFolder(info->lpszTitle ? info->lpszTitle : "", chooser.selection);
    if (answer.kind != Answer::Given)
        return nullptr;
    // Freed by the caller through the shell's allocator (SHGetMalloc).
    void* list = std::malloc(answer.text.size() + 1);
    if (!list)
        return nullptr;
    std::memcpy(list, answer.text.c_str(), answer.text.size() + 1);
    return static_cast<PIDLIST_ABSOLUTE>(list);
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path) {
    if (!path)
        return FALSE;
    path[0] = '\0';
    if (!list)
        return FALSE;
    const char* text = reinterpret_cast<const char*>(list);
    const std::size_t length = std::strlen(text);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    std::memcpy(path, text, length + 1);
    return TRUE;
}

namespace {
// The item lists of SHBrowseForFolderA come from malloc.
class ShellAllocator : public IMalloc {
  public:
    void Free(void* block) override { std::free(block); }
    ULONG Release() override { return 1; } // lives as long as the process
};
ShellAllocator shellAllocator;
} // namespace

HRESULT SHGetMalloc(IMalloc** allocator) {
    if (!allocator)
        return E_FAIL;
    *allocator = &shellAllocator;
    return S_OK;
}

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}
