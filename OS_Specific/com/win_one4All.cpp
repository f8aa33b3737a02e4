#include "OS_Specific/com/win_one4All.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "OS_Specific/com/MessageBoxHook.h"
#include "OS_Specific/com/Win32Api.h"
#include "OS_Specific/com/win_one4All_ids.h"
#include "com/Exception.h"
#include "com/ModuleHandle.h"

namespace tovrin {
namespace com {

// The records keep the sizes that the 64-bit Windows calls check.
static_assert(sizeof(STARTUPINFOA) == 104, "STARTUPINFOA as 64-bit Windows has it");
static_assert(sizeof(OPENFILENAMEA) == 152, "OPENFILENAMEA as 64-bit Windows has it");

namespace {

const char* const pluginFileExtensions[] = {".dll", ".vst3", ".lua"};

// Made at load in this order, destroyed in the reverse one.
std::string browseFolderInitialPath;
std::map<DWORD, std::pair<std::string, std::string>> inputDialogTexts; // thread -> (caption, text)
boost::recursive_timed_mutex inputDialogMutex;

// An error raised inside the input dialog's procedure, kept for its thread
// until showInputDialog hands it on: no exception may cross the window
// system's dispatch between DialogBoxParamA and its caller.
thread_local std::exception_ptr inputDialogError;

// The error sites of the table's accesses: each missed lock is raised with
// its site's fixed number as the error's line (callers tell them apart by it;
// they are not the source lines).
enum InputDialogSite : int {
    kSiteInitDialog = 218,   // the dialog procedure reads the texts to show
    kSiteOkPressed = 227,    // the dialog procedure keeps what was typed
    kSiteBeforeDialog = 245, // showInputDialog stores the texts
    kSiteAfterDialog = 257,  // showInputDialog takes the typed text back
};

// The location named by a missed lock of the table.
const char* const inputDialogLocation = ".\\OS_Specific\\windows\\com\\win_one4All";

// Holds inputDialogMutex for one access of the table: taken at once, else
// within 30 seconds, else DeadLockException naming the access's `site`.
class InputDialogLock {
  public:
    explicit InputDialogLock(InputDialogSite site) : lock(inputDialogMutex, boost::try_to_lock) {
        if (lock.owns_lock())
            return;
        const boost::posix_time::ptime deadline =
            boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(30);
        if (!inputDialogMutex.timed_lock(deadline))
            throw DeadLockException("deadlock exception", inputDialogLocation, toString(site));
        lock = boost::unique_lock<boost::recursive_timed_mutex>(inputDialogMutex, boost::adopt_lock);
    }

  private:
    boost::unique_lock<boost::recursive_timed_mutex> lock;
};

// COM in the single-threaded apartment that the new-style folder chooser
// needs, for one call; left alone when the thread has it another way.
class ComApartment {
  public:
    ComApartment() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialised)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    bool initialised;
};

template <typename Chooser>
std::string fileDialog(const std::string& title, const std::string& initialFolder, HWND owner, Chooser chooser) {
    char file[MAX_PATH];
    std::memset(file, 0, sizeof file);
    OPENFILENAMEA request;
    std::memset(&request, 0, sizeof request);
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrTitle = title.c_str();
    request.lpstrInitialDir = initialFolder.c_str();
    request.Flags = OFN_OVERWRITEPROMPT;
    request.lpstrFilter = nullptr; // every file
    // A chooser that fails for another reason than Cancel may leave other
    // data in the buffer (the size it wanted, for a path too long): only a
    // chooser that succeeded has a path in it.
    if (!chooser(&request))
        return std::string();
    file[sizeof file - 1] = '\0';
    return std::string(file);
}

} // namespace

int showMessage(const std::string& caption, const std::string& text, const int& kind) {
    UINT flags;
    switch (kind) {
    case kMessagePlain:
        flags = MB_TASKMODAL;
        break;
    case kMessageQuestion:
        flags = MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO;
        break;
    case kMessageWarning:
        flags = MB_TASKMODAL | MB_ICONWARNING;
        break;
    default:
        return 0;
    }
    const MessageBoxHook hook = messageBoxHook();
    const int answer = hook ? hook(MessageBoxRequest{caption, text, kind, flags})
                            : MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
    if (kind != kMessageQuestion)
        return 0;
    return answer == IDYES ? 1 : answer == IDNO ? 2 : 0;
}

void executeProgram(const char* applicationPath, int argc, char** argv) {
    std::ostringstream commandLine;
    if (argc > 0 && argv) {
        commandLine << (argv[0] ? argv[0] : "");
        for (int i = 1; i < argc; ++i)
            commandLine << ' ' << (argv[i] ? argv[i] : "");
    }
    const std::string application(applicationPath ? applicationPath : "");
    boost::thread(boost::bind(&createProcessAndWait, application, commandLine.str())).detach();
}

void createProcessAndWait(const std::string& applicationPath, const std::string& commandLine) {
    try {
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        std::memset(&process, 0, sizeof process);
        // CreateProcessA may write into the command line it is given.
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        if (!CreateProcessA(applicationPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return;
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } catch (...) {
        // The thread is detached: nobody could hear of it.
    }
}

bool openWithShell(const std::string& target) {
    const HINSTANCE result = ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result) > 32; // the shell's way of saying it succeeded
}

bool isDirectory(const std::string& path) {
    return boost::filesystem::is_directory(boost::filesystem::status(boost::filesystem::path(path)));
}

boost::filesystem::path toPath(const char* text) { return boost::filesystem::path(text); }

std::string getExecutableDirectory() {
    char name[512];
    std::memset(name, 0, sizeof name);
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    if (length == 0 || length >= sizeof name) // unreadable, or cut to fit
        return std::string();
    boost::filesystem::path path(name);
    if (boost::filesystem::is_regular_file(boost::filesystem::status(path)))
        path.remove_filename();
    return path.string();
}

bool isPluginFile(const std::string& path) {
    const std::string extension = boost::filesystem::path(path).extension().string();
    for (const char* pluginExtension : pluginFileExtensions)
        if (extension == pluginExtension)
            return true;
    return false;
}

std::string browseForFolder(const std::string& title, const std::string& initialFolder, HWND owner) {
    std::string result;
    ComApartment com;
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = owner;
    info.pidlRoot = nullptr; // the desktop
    info.pszDisplayName = nullptr;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_USENEWUI;
    info.lpfn = browseFolderCallback;
    info.lParam = 0;
    browseFolderInitialPath = initialFolder;

    const PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
    if (!list)
        return result;
    char path[MAX_PATH + 1];
    std::memset(path, 0, sizeof path);
    if (SHGetPathFromIDListA(list, path))
        result = path;
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator))) {
        allocator->Free(list);
        allocator->Release();
    }
    return result;
}

int CALLBACK browseFolderCallback(HWND window, UINT message, LPARAM, LPARAM) {
    if (message != BFFM_INITIALIZED)
        return 0;
    // Wine's chooser finds the folder by comparing each folder on the path with
    // its tree's record byte for byte, last-access time included, and reading
    // the path can update a folder's last-access time (one not listed for a
    // day, or changed since it was last listed): the first try then selects
    // nothing and the chooser opens on its tree's first item. A second try
    // finds the times settled. Where the first try worked it selects the same
    // folder again, which changes nothing.
    for (int attempt = 0; attempt < 2; ++attempt)
        SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(browseFolderInitialPath.c_str()));
    return 0;
}

std::string openFileDialog(const std::string& title, const std::string& initialFolder, HWND owner) {
    return fileDialog(title, initialFolder, owner, &GetOpenFileNameA);
}

std::string saveFileDialog(const std::string& title, const std::string& initialFolder, HWND owner) {
    return fileDialog(title, initialFolder, owner, &GetSaveFileNameA);
}

void showInputDialog(const std::string& caption, std::string& text, HWND parent) {
    const DWORD key = GetCurrentThreadId();
    {
        InputDialogLock lock(kSiteBeforeDialog);
        inputDialogTexts[key] = std::make_pair(caption, text);
    }
    const INT_PTR result =
        DialogBoxParamA(com::hInstance, MAKEINTRESOURCEA(IDD_INPUT_DIALOG), parent, inputDialogProc, 0);
    if (inputDialogError) {
        text.clear();
        std::exception_ptr error;
        std::swap(error, inputDialogError);
        std::rethrow_exception(error);
    }
    if (static_cast<std::int32_t>(result) != 0) { // 1 Cancel, -1 no dialog
        text.clear();
        return;
    }
    InputDialogLock lock(kSiteAfterDialog);
    const auto entry = inputDialogTexts.find(key);
    if (entry == inputDialogTexts.end()) {
        text.clear();
        return;
    }
    text = entry->second.second;
    inputDialogTexts.erase(entry);
}

INT_PTR CALLBACK inputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    try {
        const DWORD key = GetCurrentThreadId();
        if (message == WM_INITDIALOG) {
            InputDialogLock lock(kSiteInitDialog);
            const auto entry = inputDialogTexts.find(key);
            if (entry != inputDialogTexts.end()) {
                SetWindowTextA(dialog, entry->second.first.c_str());
                SetDlgItemTextA(dialog, IDC_INPUT_TEXT, entry->second.second.c_str());
            }
            return TRUE;
        }
        if (message == WM_COMMAND && wParam == IDOK) {
            char typed[512];
            std::memset(typed, 0, sizeof typed);
            GetDlgItemTextA(dialog, IDC_INPUT_TEXT, typed, sizeof typed);
            {
                InputDialogLock lock(kSiteOkPressed);
                inputDialogTexts[key].second = typed;
            }
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (message == WM_COMMAND && wParam == IDCANCEL) {
            EndDialog(dialog, 1);
            return TRUE;
        }
    } catch (...) {
        inputDialogError = std::current_exception();
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

} // namespace com
} // namespace tovrin
