#pragma once
// The part of the Win32 interface that win_one4All uses, as our Linux layer
// provides it: the same names, values and records, carried out with Linux
// means (the desktop's dialog tool, posix_spawn, /proc). Any thread may call
// these functions; a dialog's procedure runs on the thread that opened it.
// What each call does here is said beside it where it differs from Windows.

#include "OS_Specific/linux/win32/Win32Types.h"

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD MAX_PATH = 260;
constexpr DWORD INFINITE = 0xFFFFFFFF;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }

// ---- Message box ---------------------------------------------------------
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shown through the desktop's dialog tool (desktop::DesktopDialogs). Answers
// IDYES or IDNO for a question and IDOK for a box that was closed; 0 when no
// box could be shown (no display, no tool: the caption and text then go to
// standard error).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- Processes -----------------------------------------------------------
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts `applicationName` (no search along PATH) with posix_spawn. The
// command line is split into the argument vector as a Windows program's
// start-up code splits it (blanks separate, double quotes group); no shell
// sees it. Security attributes, handle inheritance, flags, environment and
// folder other than the caller's are not supported (FALSE).
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    LPCSTR currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInformation);
// A process handle is signalled once the process has ended (and is reaped
// then); a thread handle of CreateProcessA never is.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closing the handle of a process still running leaves it running; it is
// reaped in the background when it ends.
BOOL CloseHandle(HANDLE handle);
// The calling thread's kernel thread id.
DWORD GetCurrentThreadId();
// Only the executable's own file name (module null), from /proc/self/exe;
// 0 for any other module. A name that does not fit is cut and the size is
// returned, as on Windows.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// ---- Shell ---------------------------------------------------------------
constexpr INT SW_SHOWNORMAL = 1;
// Only the verb "open": xdg-open with the file as its one argument, reaped
// on a thread of its own. Above 32 when it started, else 2 (file not found)
// for a missing xdg-open or 31 (no association) for another verb.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

// ---- Folder chooser and the shell's allocator ------------------------------
// An item list of the layer: the chosen path's text, allocated with malloc.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOA {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

constexpr UINT BIF_EDITBOX = 0x10;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x40;
constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT WM_USER = 0x0400;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

// Calls the callback with BFFM_INITIALIZED, then asks the dialog tool for a
// folder, starting at the selection the callback set. Null when cancelled or
// when no tool could ask.
PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info);
// FALSE for an empty path or one of MAX_PATH characters or more.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path);

// The shell's allocator: only the two members win_one4All uses.
struct IMalloc {
    virtual void Free(void* block) = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IMalloc() = default;
};
HRESULT SHGetMalloc(IMalloc** allocator);

// COM has nothing to set up on Linux: both succeed and do nothing.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// ---- File choosers -------------------------------------------------------
using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;

// Ask the dialog tool for a file to open or save; TRUE with the path in
// lpstrFile, FALSE when cancelled, when no tool could ask, or when the path
// does not fit nMaxFile (lpstrFile untouched then).
BOOL GetOpenFileNameA(OPENFILENAMEA* request);
BOOL GetSaveFileNameA(OPENFILENAMEA* request);

// ---- Dialogs from a template ---------------------------------------------
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

inline LPSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(id)); }

// Runs a dialog of the layer's templates (DialogTemplates.h) modally on the
// calling thread: WM_INITDIALOG to the procedure, then the dialog tool asks
// for the edit control's text, then WM_COMMAND IDOK (the answer in the edit
// control) or IDCANCEL. The result is the procedure's EndDialog value; -1
// when the template is unknown, when no tool could show the dialog, or when
// the procedure did not end it. The module is ignored: Linux keeps the
// templates in the layer, not in modules.
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM initParam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetDlgItemTextA(HWND dialog, int item, LPCSTR text);
// Copies at most size - 1 characters and a NUL; the count copied.
UINT GetDlgItemTextA(HWND dialog, int item, LPSTR text, int size);
BOOL EndDialog(HWND dialog, INT_PTR result);
// Only BFFM_SETSELECTIONA with a path text (wParam TRUE) to an open folder
// chooser; 0 for anything else.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
