// The real boxes and dialogs on Windows (under Wine on a virtual display):
// each is opened on a thread of its own and answered from the test's thread,
// which finds it among the opening thread's windows. Every wait is bounded;
// a dialog that will not close ends the program rather than hang it.

#include <windows.h>

#include <commctrl.h>
#include <usp10.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "OS_Specific/com/win_one4All.h"
#include "TestSupport.h"
#include "com/Exception.h"
#include "com/ModuleHandle.h"
#include "tests/support/Eventually.h"

using namespace ostrelltest;
using namespace tovrin::com;

namespace {

const auto dialogWait = std::chrono::seconds(30);

// Runs `body` on a thread of its own; `thread` names it once it runs.
class Opener {
  public:
    explicit Opener(std::function<void()> body) {
        std::packaged_task<void()> task([this, body] {
            threadId = GetCurrentThreadId();
            body();
        });
        done = task.get_future();
        worker = std::thread(std::move(task));
    }
    ~Opener() { finish(); }

    // Waits for the body to end; a body still blocked after the limit can
    // only be a dialog nobody can close: the program ends.
    void finish(std::chrono::seconds limit = dialogWait) {
        if (!worker.joinable())
            return;
        if (done.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "a dialog of thread %lu did not close: giving up\n",
                         static_cast<unsigned long>(threadId.load()));
            std::fflush(stderr);
            std::_Exit(3);
        }
        worker.join();
    }

    // The opener's visible dialog window, or null after `limit`.
    HWND waitForDialog(std::chrono::milliseconds limit = dialogWait) const {
        HWND found = nullptr;
        eventually(
            [&] {
                const DWORD id = threadId.load();
                if (id)
                    EnumThreadWindows(id, &Opener::findDialog, reinterpret_cast<LPARAM>(&found));
                return found != nullptr;
            },
            limit, std::chrono::milliseconds(20));
        return found;
    }

  private:
    static BOOL CALLBACK findDialog(HWND window, LPARAM result) {
        char className[64] = {0};
        GetClassNameA(window, className, sizeof className);
        if (std::string(className) == "#32770" && IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        }
        return TRUE;
    }

    std::atomic<DWORD> threadId{0};
    std::future<void> done;
    std::thread worker;
};

// The window's text, asked for with a time limit: the window belongs to
// another thread, which might not answer.
std::string windowText(HWND window) {
    char text[1024] = {0};
    DWORD_PTR ignored = 0;
    if (!window || !SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                        SMTO_ABORTIFHUNG, 5000, &ignored))
        return "<no answer>";
    return text;
}

std::string itemText(HWND dialog, int item) { return windowText(GetDlgItem(dialog, item)); }

void setItemText(HWND dialog, int item, const std::string& text) {
    DWORD_PTR ignored = 0;
    const HWND control = GetDlgItem(dialog, item);
    ASSERT_NE(nullptr, control);
    ASSERT_TRUE(SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                                    5000, &ignored));
}

bool visibleItem(HWND dialog, int item) {
    const HWND control = GetDlgItem(dialog, item);
    return control && IsWindowVisible(control);
}

// ---- Message box ---------------------------------------------------------

struct BoxCase {
    int kind;
    UINT closeWith; // the command posted to the box, or WM_CLOSE
    int result;
};

class RealMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RealMessageBox, IsTaskModalShowsItsTextsAndGivesTheAnswer) {
    const BoxCase c = GetParam();
    const std::string caption = "Ostrell test box " + std::to_string(c.kind);
    std::atomic<HWND> mainWindow{nullptr};
    int result = -1;
    Opener opener([&] {
        // A top-level window of the opening thread, which a task-modal box disables.
        mainWindow = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
        result = showMessage(caption, "The text of the box", c.kind);
        DestroyWindow(mainWindow);
    });
    const HWND box = opener.waitForDialog();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(caption, windowText(box));
    EXPECT_EQ("The text of the box", itemText(box, 0xFFFF)); // the box's text control
    EXPECT_FALSE(IsWindowEnabled(mainWindow.load()));
    if (c.kind == 1) {
        EXPECT_TRUE(visibleItem(box, IDYES));
        EXPECT_TRUE(visibleItem(box, IDNO));
        EXPECT_FALSE(visibleItem(box, IDOK));
    } else {
        EXPECT_TRUE(visibleItem(box, IDOK));
        EXPECT_FALSE(visibleItem(box, IDYES));
    }
    if (c.closeWith == WM_CLOSE)
        PostMessageA(box, WM_CLOSE, 0, 0);
    else
        PostMessageA(box, WM_COMMAND, c.closeWith, 0);
    opener.finish();
    EXPECT_EQ(c.result, result);
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndAnswer, RealMessageBox,
                         ::testing::Values(BoxCase{0, IDOK, 0}, BoxCase{0, WM_CLOSE, 0}, BoxCase{1, IDYES, 1},
                                           BoxCase{1, IDNO, 2}, BoxCase{2, IDOK, 0}, BoxCase{2, WM_CLOSE, 0}));

TEST(RealMessageBoxKinds, UnknownKindsShowNoBoxAndReturnAtOnce) {
    for (int kind : {3, -1}) {
        int result = -1;
        const auto start = std::chrono::steady_clock::now();
        Opener opener([&] { result = showMessage("Ostrell no box", "never shown", kind); });
        opener.finish();
        EXPECT_EQ(0, result) << kind;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << kind;
        EXPECT_EQ(nullptr, FindWindowA(nullptr, "Ostrell no box"));
    }
}

// ---- Input dialog --------------------------------------------------------

class RealInputDialog : public ::testing::Test {
  protected:
    // The template is compiled into this test program.
    void SetUp() override { tovrin::com::hInstance = GetModuleHandleA(nullptr); }
    void TearDown() override { tovrin::com::hInstance = nullptr; }
};

TEST_F(RealInputDialog, OkGivesTheTypedText) {
    std::string text = "proposed";
    Opener opener([&] { showInputDialog("Type here", text, nullptr); });
    const HWND dialog = opener.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("Type here", windowText(dialog));
    EXPECT_EQ("proposed", itemText(dialog, 101));
    setItemText(dialog, 101, "typed by the user");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    opener.finish();
    EXPECT_EQ("typed by the user", text);
}

TEST_F(RealInputDialog, ALongTextIsCutTo511Characters) {
    std::string text;
    Opener opener([&] { showInputDialog("Long", text, nullptr); });
    const HWND dialog = opener.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    setItemText(dialog, 101, std::string(511, 'a') + "bcdefgh");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    opener.finish();
    EXPECT_EQ(std::string(511, 'a'), text);
}

TEST_F(RealInputDialog, CancelEmptiesTheText) {
    std::string text = "proposed";
    Opener opener([&] { showInputDialog("Cancel me", text, nullptr); });
    const HWND dialog = opener.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    setItemText(dialog, 101, "typed, then cancelled");
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    opener.finish();
    EXPECT_EQ("", text);
}

TEST_F(RealInputDialog, WithoutTheTemplateTheTextIsEmpty) {
    // A module without dialog templates.
    tovrin::com::hInstance = GetModuleHandleA("ntdll.dll");
    ASSERT_NE(nullptr, tovrin::com::hInstance);
    std::string text = "proposed";
    Opener opener([&] { showInputDialog("No template", text, nullptr); });
    if (const HWND unexpected = opener.waitForDialog(std::chrono::seconds(2))) {
        ADD_FAILURE() << "a dialog was shown";
        PostMessageA(unexpected, WM_COMMAND, IDCANCEL, 0);
    }
    opener.finish();
    EXPECT_EQ("", text);
}

// Wine 8's Uniscribe shares one script cache per font among threads, and two
// threads that make a font's cache at the same moment corrupt its list (the
// loser frees its own entry but leaves it listed): a later lookup spins for
// ever inside an edit field's WM_SETTEXT. Two dialogs on two threads lay out
// text in the dialog font at once, so the first dialog's thread makes that
// font's cache while it is the only one with a dialog, and the pin holds it
// until both are closed: every later lookup finds it and none makes it.
// While it lives, the next dialog of a thread that has `pinFontCacheOnInit`
// hooked makes the pin.
class DialogFontCachePin;
DialogFontCachePin* pinOnInit = nullptr;

class DialogFontCachePin {
  public:
    DialogFontCachePin() { pinOnInit = this; }
    DialogFontCachePin(const DialogFontCachePin&) = delete;
    DialogFontCachePin& operator=(const DialogFontCachePin&) = delete;
    ~DialogFontCachePin() {
        pinOnInit = nullptr;
        if (cache)
            ScriptFreeCache(&cache);
    }

    // On the dialog's thread, with the font the dialog gives its fields.
    void pin(HWND dialog) {
        const HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        if (!font)
            return;
        const HDC dc = CreateCompatibleDC(nullptr);
        if (!dc)
            return;
        const HGDIOBJ previous = SelectObject(dc, font);
        SCRIPT_FONTPROPERTIES properties = {};
        properties.cBytes = sizeof properties;
        pinned = SUCCEEDED(ScriptGetFontProperties(dc, &cache, &properties));
        SelectObject(dc, previous);
        DeleteDC(dc);
    }

    std::atomic<bool> pinned{false};

  private:
    SCRIPT_CACHE cache = nullptr;
};

LRESULT CALLBACK pinFontCacheOnInit(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && pinOnInit && !pinOnInit->pinned)
        pinOnInit->pin(message->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(RealInputDialog, TwoThreadsAtOnceEachGetTheirOwnText) {
    // The second dialog opens while the first one is up; the second closes first.
    DialogFontCachePin fontCache; // outlives both dialogs
    std::string left = "left proposal", right = "right proposal";
    Opener leftOpener([&] {
        const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, pinFontCacheOnInit, nullptr, GetCurrentThreadId());
        showInputDialog("Left", left, nullptr);
        UnhookWindowsHookEx(hook);
    });
    const HWND leftDialog = leftOpener.waitForDialog();
    ASSERT_NE(nullptr, leftDialog);
    ASSERT_TRUE(fontCache.pinned);
    Opener rightOpener([&] { showInputDialog("Right", right, nullptr); });
    const HWND rightDialog = rightOpener.waitForDialog();
    ASSERT_NE(nullptr, rightDialog);
    EXPECT_TRUE(IsWindowVisible(leftDialog));
    EXPECT_EQ("Left", windowText(leftDialog));
    EXPECT_EQ("left proposal", itemText(leftDialog, 101));
    EXPECT_EQ("Right", windowText(rightDialog));
    EXPECT_EQ("right proposal", itemText(rightDialog, 101));
    setItemText(leftDialog, 101, "typed left");
    setItemText(rightDialog, 101, "typed right");
    PostMessageA(rightDialog, WM_COMMAND, IDOK, 0);
    rightOpener.finish();
    PostMessageA(leftDialog, WM_COMMAND, IDOK, 0);
    leftOpener.finish();
    EXPECT_EQ("typed left", left);
    EXPECT_EQ("typed right", right);
}

// While the first dialog sets its title (under the table's lock), a window
// hook of its thread keeps it there, so that another thread cannot get the
// lock. The hook waits for `releaseHolder`.
HANDLE releaseHolder = nullptr;
std::atomic<bool> holderIsHolding{false};

LRESULT CALLBACK holdOnTitle(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_SETTEXT && message->lParam &&
        std::string(reinterpret_cast<const char*>(message->lParam)) == "Holder" && !holderIsHolding.exchange(true))
        WaitForSingleObject(releaseHolder, 90000);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(RealInputDialog, ALockNotObtainedIn30SecondsRaisesDeadLockException) {
    releaseHolder = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, releaseHolder);
    holderIsHolding = false;
    std::string held = "held";
    Opener holder([&] {
        const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, holdOnTitle, nullptr, GetCurrentThreadId());
        showInputDialog("Holder", held, nullptr);
        UnhookWindowsHookEx(hook);
    });
    const auto holdDeadline = std::chrono::steady_clock::now() + dialogWait;
    while (!holderIsHolding && std::chrono::steady_clock::now() < holdDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holderIsHolding);

    bool raised = false;
    std::string message, location, line;
    std::string text = "proposed";
    const auto start = std::chrono::steady_clock::now();
    Opener waiter([&] {
        try {
            showInputDialog("Waiter", text, nullptr);
        } catch (const DeadLockException& e) {
            raised = true;
            message = e.what();
            location = e.location;
            line = e.line;
        }
    });
    waiter.finish(std::chrono::seconds(60));
    const auto waited = std::chrono::steady_clock::now() - start;
    SetEvent(releaseHolder);

    EXPECT_TRUE(raised);
    EXPECT_EQ("deadlock exception", message);
    EXPECT_EQ(".\\OS_Specific\\windows\\com\\win_one4All", location);
    EXPECT_EQ("245", line);
    EXPECT_GE(waited, std::chrono::seconds(29));
    EXPECT_EQ("proposed", text); // never shown: the call did not get as far as the dialog

    // Once let go, the first dialog opens as usual.
    const HWND dialog = holder.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    holder.finish();
    EXPECT_EQ("held", held);
    CloseHandle(releaseHolder);
}

// The waiting thread's hook: once its dialog is about to initialise (past
// the first lock), it lets the holder take the lock and waits until it has.
std::atomic<bool> waiterIsInitialising{false};

LRESULT CALLBACK startHolderOnInit(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && !waiterIsInitialising.exchange(true)) {
        eventually([] { return holderIsHolding.load(); }, std::chrono::seconds(30));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(RealInputDialog, ALockMissedInTheDialogProcedureIsRaisedByShowInputDialog) {
    releaseHolder = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, releaseHolder);
    holderIsHolding = false;
    waiterIsInitialising = false;

    bool raised = false;
    std::string line;
    std::string text = "proposed";
    const auto start = std::chrono::steady_clock::now();
    Opener waiter([&] {
        const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, startHolderOnInit, nullptr, GetCurrentThreadId());
        try {
            showInputDialog("Waiter", text, nullptr);
        } catch (const DeadLockException& e) {
            raised = true;
            line = e.line;
        }
        UnhookWindowsHookEx(hook);
    });
    const auto initDeadline = std::chrono::steady_clock::now() + dialogWait;
    while (!waiterIsInitialising && std::chrono::steady_clock::now() < initDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waiterIsInitialising);
    std::string held = "held";
    Opener holder([&] {
        const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, holdOnTitle, nullptr, GetCurrentThreadId());
        showInputDialog("Holder", held, nullptr);
        UnhookWindowsHookEx(hook);
    });
    waiter.finish(std::chrono::seconds(60));
    SetEvent(releaseHolder);

    EXPECT_TRUE(raised);
    EXPECT_EQ("218", line);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
    EXPECT_EQ("", text);

    const HWND dialog = holder.waitForDialog();
    ASSERT_NE(nullptr, dialog);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    holder.finish();
    CloseHandle(releaseHolder);
}

// ---- Choosers ------------------------------------------------------------

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text of the item selected in the chooser's folder tree; empty while none is.
std::string selectedFolderName(HWND chooser) {
    const HWND tree = FindWindowExA(chooser, nullptr, WC_TREEVIEWA, nullptr);
    if (!tree)
        return std::string();
    const LPARAM selected = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    if (!selected)
        return std::string();
    char text[MAX_PATH] = {0};
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(selected);
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return text;
}

// Polls the chooser's selection (its tree is another thread's window) until it
// is the folder named, for at most `limit`.
bool waitForSelectedFolder(HWND chooser, const std::string& name, std::chrono::seconds limit) {
    return eventually([&] { return lower(selectedFolderName(chooser)) == lower(name); }, limit,
                      std::chrono::milliseconds(20));
}

// Sets the folder's last-access time three days back, as for a folder nobody
// has listed for days: the next listing of it moves that time to now.
bool setLastAccessDaysBack(const std::string& folder) {
    const HANDLE handle =
        CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr); // a folder opens only with this flag
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= 3ULL * 24 * 3600 * 10000000; // in 100 ns steps
    FILETIME lastAccess;
    lastAccess.dwLowDateTime = time.LowPart;
    lastAccess.dwHighDateTime = time.HighPart;
    const BOOL set = SetFileTime(handle, nullptr, &lastAccess, nullptr);
    CloseHandle(handle);
    return set != FALSE;
}

TEST(RealFolderChooser, OpensOnTheInitialFolderAndCancelGivesEmpty) {
    // A folder the chooser shows (it leaves out hidden ones, as the temporary folder may be).
    const std::string top = "C:\\ostrell-chooser-test";
    const std::string initial = top + "\\inner folder";
    boost::filesystem::create_directories(initial);
    struct Removal {
        std::string folder;
        ~Removal() { boost::filesystem::remove_all(folder); }
    } removal{top};
    std::string chosen = "unset";
    {
        Opener opener([&] { chosen = browseForFolder("Pick a folder", initial, nullptr); });
        const HWND chooser = opener.waitForDialog();
        ASSERT_NE(nullptr, chooser);
        PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        opener.finish();
    }
    EXPECT_EQ("", chosen);

    // A folder on the path that nobody has listed for days: reading the path
    // moves its last-access time, which Wine's chooser compares (it missed the
    // initial folder then and stayed on its tree's first item, "/"). A folder
    // made just before did the same on a busy machine.
    ASSERT_TRUE(setLastAccessDaysBack(top));
    chosen = "unset";
    Opener opener([&] { chosen = browseForFolder("Pick a folder", initial, nullptr); });
    const HWND chooser = opener.waitForDialog();
    ASSERT_NE(nullptr, chooser);
    EXPECT_TRUE(waitForSelectedFolder(chooser, "inner folder", dialogWait))
        << "selected: '" << selectedFolderName(chooser) << "'";
    PostMessageA(chooser, WM_COMMAND, IDOK, 0); // takes what is selected
    opener.finish();
    EXPECT_EQ(lower(initial), lower(chosen));
}

TEST(RealFileChooser, CancelGivesTheEmptyText) {
    TemporaryFolder folder;
    for (bool save : {false, true}) {
        std::string chosen = "unset";
        Opener opener([&] {
            chosen = save ? saveFileDialog("Save it", folder.path().string(), nullptr)
                          : openFileDialog("Open it", folder.path().string(), nullptr);
        });
        const HWND chooser = opener.waitForDialog();
        ASSERT_NE(nullptr, chooser) << save;
        EXPECT_EQ(save ? "Save it" : "Open it", windowText(chooser));
        PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
        opener.finish();
        EXPECT_EQ("", chosen) << save;
    }
}

TEST(RealFileChooser, GivesTheFileChosenInTheInitialFolder) {
    TemporaryFolder folder;
    std::ofstream(folder.file("existing.txt")) << "x";
    std::string chosen;
    Opener opener([&] { chosen = openFileDialog("Open it", folder.path().string(), nullptr); });
    const HWND chooser = opener.waitForDialog();
    ASSERT_NE(nullptr, chooser);
    // The file name field: edt1 in the old-style chooser, the combo box cmb13 in the Explorer-style one.
    setItemText(chooser, GetDlgItem(chooser, 0x480) ? 0x480 : 0x47c, "existing.txt");
    PostMessageA(chooser, WM_COMMAND, IDOK, 0);
    opener.finish();
    EXPECT_EQ(lower(folder.file("existing.txt")), lower(chosen));
}

} // namespace
