#pragma once
// The foundation library's helpers over the Windows user-interface, shell and
// process services: the task-modal message box that the system shows its
// failures in, and, for plug-ins with a user interface of their own, program
// start, shell open, path helpers, folder and file choosers and a one-line
// text input dialog. All texts are 8-bit (the ANSI forms of the Windows
// calls). On Linux the same functions run over our layer in
// OS_Specific/linux/win32, which asks the user through the desktop's dialog
// tool. Tests answer for the user through MessageBoxHook.h (both platforms)
// and desktop::setDesktopDialogs (Linux).

#include <string>

#include <boost/filesystem/path.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include "OS_Specific/linux/win32/Win32Types.h"
#endif

namespace tovrin {
namespace com {

// The kinds of box that showMessage shows.
constexpr int kMessagePlain = 0;    // the text and an OK button
constexpr int kMessageQuestion = 1; // Yes and No
constexpr int kMessageWarning = 2;  // the warning icon and an OK button

// A task-modal box without owner: `kind` 0 plain, 1 question with Yes and No,
// 2 warning; any other kind shows nothing. Gives 1 for Yes, 2 for No, and 0
// otherwise (every answer of kinds 0 and 2, a box that could not be shown).
// Any thread; blocks it until the box is closed. While a message box hook is
// set, the hook answers instead of a real box.
int showMessage(const std::string& caption, const std::string& text, const int& kind);

// Starts the program at `applicationPath` (no search along the search path)
// on a detached thread that waits for it to end, and returns at once. The
// command line is argv[0] to argv[argc - 1] joined by single blanks, written
// as they stand (no quoting; argc 0 or less: empty). A program that cannot be
// started is not reported. Throws boost::thread_resource_error when no thread
// can be made. Any thread.
void executeProgram(const char* applicationPath, int argc, char** argv);

// The body of executeProgram's thread: creates the process with
// `commandLine`, waits for it without a time limit and closes its handles.
void createProcessAndWait(const std::string& applicationPath, const std::string& commandLine);

// Opens a file, folder or address with the shell's "open". True when the
// shell took it (it may still fail later, in the program it starts). Any thread.
bool openWithShell(const std::string& target);

// Whether `path` names a directory (links followed); false when it does not
// exist. Throws boost::filesystem::filesystem_error for other failures.
bool isDirectory(const std::string& path);

boost::filesystem::path toPath(const char* text);

// The folder of the host process's executable (not of this library), without
// a trailing separator except at a drive's root; the whole path when that is
// not a regular file; empty when the name cannot be read or is longer than
// 511 characters. Throws boost::filesystem::filesystem_error as isDirectory.
std::string getExecutableDirectory();

// Whether the last extension of `path` is exactly ".dll", ".vst3" or ".lua"
// (case matters).
bool isPluginFile(const std::string& path);

// The folder chooser, opened on `initialFolder`; the chosen folder, or empty
// when cancelled or when the item chosen has no file-system path. Sets up
// COM (single-threaded apartment) on the calling thread for the call when it
// is not set up yet. One chooser at a time in the process: it keeps the
// initial folder in one text that browseFolderCallback reads without a lock.
std::string browseForFolder(const std::string& title, const std::string& initialFolder, HWND owner);

// Handed to the folder chooser: selects the initial folder once the chooser
// is up. Always 0. Called only by the window system.
int CALLBACK browseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);

// The open and save file choosers (every file shown; the save chooser asks
// before overwriting), starting in `initialFolder`: the chosen path of at
// most 259 characters, or empty when cancelled or when the chooser failed.
// Any thread.
std::string openFileDialog(const std::string& title, const std::string& initialFolder, HWND owner);
std::string saveFileDialog(const std::string& title, const std::string& initialFolder, HWND owner);

// A modal one-line text input dialog titled `caption`, proposing `text`, on
// the calling thread. After OK `text` is what the user typed (at most 511
// characters); after Cancel, or when the dialog cannot be created (for
// instance without its template in the library's module), it is empty.
// Several threads may each have one open at a time; a second one on the
// same thread while its first is open overwrites the first one's texts.
// Throws DeadLockException "deadlock exception" when the dialogs' table
// cannot be locked within 30 seconds, also for the locks that the dialog
// procedure takes (handed on once the dialog has closed; `text` is empty then).
void showInputDialog(const std::string& caption, std::string& text, HWND parent);

// The input dialog's procedure. Called only by the window system, on the
// thread that called showInputDialog.
INT_PTR CALLBACK inputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace com
} // namespace tovrin
