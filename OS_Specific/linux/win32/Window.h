#pragma once
// A window of our Linux Win32 layer: a dialog or a folder chooser while the
// call that opened it runs. It lives on that call's stack; its handle is
// valid only until the call returns, and only the opening thread uses it.

#include <map>
#include <string>

#include "OS_Specific/linux/win32/Win32Types.h"

struct HWND__ {
    std::string title;
    std::map<int, std::string> itemTexts; // a dialog's controls by identifier
    std::string selection;                // a folder chooser's selected folder
    bool isFolderChooser = false;
    bool ended = false; // EndDialog was called
    INT_PTR result = 0; // EndDialog's value
};
