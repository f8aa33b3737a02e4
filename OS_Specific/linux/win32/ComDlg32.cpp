// Our Linux Win32 layer: the open and save file choosers.

#include <cstring>

#include "OS_Specific/linux/win32/DesktopDialogs.h"
#include "OS_Specific/linux/win32/Win32.h"

using tovrin::com::desktop::Answer;

namespace {

BOOL chooseFile(OPENFILENAMEA* request, bool save) {
    // With no request, no buffer or no room even for the terminator, this fails before the user is
    // asked.
    if (!request || !request->lpstrFile || request->nMaxFile == 0)
        return FALSE;
    const Answer answer = tovrin::com::desktop::desktopDialogs()->chooseFile(
        request->lpstrTitle ? request->lpstrTitle : "", request->lpstrInitialDir ? request->lpstrInitialDir : "", save,
        (request->Flags & OFN_OVERWRITEPROMPT) != 0);
    // Cancel, no dialog, an empty path and a path without room for its terminator all fail: with
    // nMaxFile 260, a 259-character path fits and a 260-character one is refused.
    if (answer.kind != Answer::Given || answer.text.empty() || answer.text.size() >= request->nMaxFile)
        return FALSE;
    std::memcpy(request->lpstrFile, answer.text.c_str(), answer.text.size() + 1);
    return TRUE;
}

} // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* request) { return chooseFile(request, false); }

BOOL GetSaveFileNameA(OPENFILENAMEA* request) { return chooseFile(request, true); }
