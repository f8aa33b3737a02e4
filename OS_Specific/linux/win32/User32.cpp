// Our Linux Win32 layer: the message box and the dialogs from a template.

#include <algorithm>
#include <cstring>
#include <string>

#include "OS_Specific/linux/win32/DesktopDialogs.h"
#include "OS_Specific/linux/win32/DialogTemplates.h"
#include "OS_Specific/linux/win32/Win32.h"
#include "OS_Specific/linux/win32/Window.h"

using tovrin::com::desktop::Answer;
using tovrin::com::desktop::desktopDialogs;

// A null caption shows as "Error" and null text as empty; the answer is the dialog tool's value
// unchanged.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return desktopDialogs()->message(caption ? caption : "Error", text ? text : "", type);
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM initParam) {
    const tovrin::com::desktop::DialogTemplate* dialogTemplate = tovrin::com::desktop::findDialogTemplate(templateName);
    if (!dialogTemplate || !procedure)
        return -1;
    HWND__ dialog;
    // The dialog lives in this frame, so its handle is valid only during this call; a procedure
    // that calls EndDialog on WM_INITDIALOG gets its value back without any tool being shown.
    procedure(&dialog, WM_INITDIALOG, 0, initParam);
    if (dialog.ended)
        return dialog.result;

    // Title and starting text are whatever the procedure set during WM_INITDIALOG; an unset edit
    // control yields an empty text through map operator[].
    const Answer answer = desktopDialogs()->askText(dialog.title, dialog.itemTexts[dialogTemplate->editControl]);
    if (answer.kind == Answer::NotShown)
        return -1;
    if (answer.kind == Answer::Given) {
        dialog.itemTexts[dialogTemplate->editControl] = answer.text;
        procedure(&dialog, WM_COMMAND, IDOK, 0);
    } else {
        procedure(&dialog, WM_COMMAND, IDCANCEL, 0);
    }
    // A dialog is modal until its procedure ends it; the tool has already
    // closed, so one that is not ended here cannot go on.
    return dialog.ended ? dialog.result : -1;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!window)
        return FALSE;
    window->title = text ? text : "";
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int item, LPCSTR text) {
    if (!dialog)
        return FALSE;
    // One text per control identifier; a later call replaces the earlier text.
    dialog->itemTexts[item] = text ? text : "";
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int item, LPSTR text, int size) {
    if (!text || size <= 0)
        return 0;
    text[0] = '\0';
    if (!dialog)
        return 0;
    // operator[] inserts an empty text for an unknown item, so it reads as 0 characters.
    const std::string& stored = dialog->itemTexts[item];
    // With "abcdef" stored and size 4: count = min(6, 3) = 3, giving "abc" and returning 3.
    const std::size_t count = std::min(stored.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(text, stored.data(), count);
    text[count] = '\0';
    return static_cast<UINT>(count);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!dialog)
        return FALSE;
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the selection is stored; SHBrowseForFolderA reads it after the callback returns and
    // uses it as the chooser's starting folder.
    if (!window || !window->isFolderChooser || message != BFFM_SETSELECTIONA || !wParam || !lParam)
        return 0;
    window->selection = reinterpret_cast<const char*>(lParam);
    return 0;
}
