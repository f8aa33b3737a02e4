#pragma once
// The dialog templates that our Linux Win32 layer can show, the counterpart
// of the Windows resource script: each one line of text to ask for.

#include "OS_Specific/linux/win32/Win32Types.h"

namespace tovrin {
namespace com {
namespace desktop {

struct DialogTemplate {
    WORD id;         // the template's number (MAKEINTRESOURCE)
    int editControl; // the identifier of its one edit control
};

// The template named by `name` (a MAKEINTRESOURCE number), or null.
const DialogTemplate* findDialogTemplate(const char* name);

} // namespace desktop
} // namespace com
} // namespace tovrin
