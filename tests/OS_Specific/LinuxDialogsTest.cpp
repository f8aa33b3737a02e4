// On Linux, the helpers that ask the user, through the seam of our Win32
// layer (desktop::setDesktopDialogs): what the user is shown and what each
// answer gives. The Windows build shows the real dialogs (WindowsDialogsTest).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OS_Specific/com/win_one4All.h"
#include "OS_Specific/linux/win32/DesktopDialogs.h"
#include "OS_Specific/linux/win32/Win32.h"

using namespace tovrin::com;
using tovrin::com::desktop::Answer;
using tovrin::com::desktop::DesktopDialogs;
using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// Strict mock installed in place of the desktop, so any dialog call that a test has not expected
// fails that test instead of reaching the user.
class MockDialogs : public DesktopDialogs {
  public:
    MOCK_METHOD(int, message, (const std::string&, const std::string&, UINT), (override));
    MOCK_METHOD(Answer, chooseFolder, (const std::string&, const std::string&), (override));
    MOCK_METHOD(Answer, chooseFile, (const std::string&, const std::string&, bool, bool), (override));
    MOCK_METHOD(Answer, askText, (const std::string&, const std::string&), (override));
};

// Cancelled and NotShown both carry an empty text; the tests below show that the helpers turn
// either one into an empty result.
Answer given(const std::string& text) { return Answer{Answer::Given, text}; }
const Answer cancelled{Answer::Cancelled, ""};
const Answer notShown{Answer::NotShown, ""};

class LinuxDialogs : public ::testing::Test {
  protected:
    // Each test gets a fresh mock, installed in SetUp and uninstalled in TearDown, so no
    // expectation carries over into the next test.
    std::shared_ptr<StrictMock<MockDialogs>> user = std::make_shared<StrictMock<MockDialogs>>();
    void SetUp() override { desktop::setDesktopDialogs(user); }
    void TearDown() override { desktop::setDesktopDialogs(nullptr); }
};

// ---- Message box -----------------------------------------------------------

TEST_F(LinuxDialogs, MessageBoxGoesToTheDesktopWithItsFlags) {
    // Kind 1 goes out as 0x2024 (MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO) and maps IDYES to 1
    // and IDNO to 2. Kind 2 goes out as 0x2030 (MB_TASKMODAL | MB_ICONWARNING) and maps IDOK to 0.
    EXPECT_CALL(*user, message("Question", "Go on?", 0x2024u)).WillOnce(Return(IDYES)).WillOnce(Return(IDNO));
    EXPECT_EQ(1, showMessage("Question", "Go on?", 1));
    EXPECT_EQ(2, showMessage("Question", "Go on?", 1));
    EXPECT_CALL(*user, message("Error", "It failed", 0x2030u)).WillOnce(Return(IDOK));
    EXPECT_EQ(0, showMessage("Error", "It failed", 2));
}

// A desktop that cannot ask returns 0, which showMessage passes on as 0, neither the yes (1) nor
// the no (2) of a question.
TEST_F(LinuxDialogs, AQuestionThatCannotBeAskedAnswersZero) {
    EXPECT_CALL(*user, message(_, _, 0x2024u)).WillOnce(Return(0));
    EXPECT_EQ(0, showMessage("Question", "Nobody is there", 1));
}

// ---- Input dialog ----------------------------------------------------------

TEST_F(LinuxDialogs, InputDialogOkGivesTheTypedText) {
    // The caller's text goes to the dialog as its proposal, and on Given it is overwritten by what
    // the user typed.
    EXPECT_CALL(*user, askText("Name", "proposed")).WillOnce(Return(given("typed by the user")));
    std::string text = "proposed";
    showInputDialog("Name", text, nullptr);
    EXPECT_EQ("typed by the user", text);
}

TEST_F(LinuxDialogs, InputDialogCutsTheTypedTextTo511Characters) {
    // 511 + 5 = 516 characters are typed and the first 511 are kept, so the cut falls inside the
    // run of 'a's.
    const std::string typed = std::string(511, 'a') + "bcdef";
    EXPECT_CALL(*user, askText(_, _)).WillOnce(Return(given(typed)));
    std::string text;
    showInputDialog("Long", text, nullptr);
    EXPECT_EQ(std::string(511, 'a'), text);
}

TEST_F(LinuxDialogs, InputDialogCancelEmptiesTheText) {
    EXPECT_CALL(*user, askText("Name", "proposed")).WillOnce(Return(cancelled));
    std::string text = "proposed";
    showInputDialog("Name", text, nullptr);
    EXPECT_EQ("", text);
}

TEST_F(LinuxDialogs, InputDialogThatCannotBeShownGivesTheEmptyText) {
    // NotShown empties the proposed text just as Cancel does, so the caller cannot tell the two
    // apart.
    EXPECT_CALL(*user, askText(_, _)).WillOnce(Return(notShown));
    std::string text = "proposed";
    showInputDialog("Name", text, nullptr);
    EXPECT_EQ("", text);
}

TEST_F(LinuxDialogs, EachCallProposesItsOwnTexts) {
    // Without InSequence the two expectations are matched by their arguments, so each call must
    // pass its own caption and proposal.
    EXPECT_CALL(*user, askText("First", "one")).WillOnce(Return(cancelled));
    EXPECT_CALL(*user, askText("Second", "two")).WillOnce(Return(given("answer")));
    std::string first = "one";
    showInputDialog("First", first, nullptr);
    std::string second = "two";
    showInputDialog("Second", second, nullptr);
    EXPECT_EQ("", first);
    EXPECT_EQ("answer", second);
}

TEST_F(LinuxDialogs, TwoThreadsWithInputDialogsAtOnceGetTheirOwnTexts) {
    // Each dialog stays open until the other one is open too (or 10 s pass).
    std::mutex mutex;
    std::condition_variable bothOpen;
    int open = 0;
    // Runs on each dialog thread. It counts itself as open under the mutex, wakes the other, then
    // waits for both. The 10 s bound means that a layer running the two dialogs one after the
    // other only makes the test slow, never hang it.
    auto answerWhenBothAreOpen = [&](const std::string& caption, const std::string& proposed) {
        std::unique_lock<std::mutex> lock(mutex);
        ++open;
        bothOpen.notify_all();
        bothOpen.wait_for(lock, std::chrono::seconds(10), [&] { return open == 2; });
        return given(caption + " got " + proposed);
    };
    // gmock calls the lambda with askText's own arguments, so each answer is built from that
    // thread's caption and proposal.
    EXPECT_CALL(*user, askText(_, _)).Times(2).WillRepeatedly(answerWhenBothAreOpen);

    std::string left = "left text", right = "right text";
    std::thread a([&] { showInputDialog("Left", left, nullptr); });
    std::thread b([&] { showInputDialog("Right", right, nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(2, open);
    EXPECT_EQ("Left got left text", left);
    EXPECT_EQ("Right got right text", right);
}

TEST_F(LinuxDialogs, AnUnknownTemplateCreatesNoDialog) {
    // Static so that the captureless lambda converts to a DLGPROC function pointer and can still
    // record a call.
    static bool called = false;
    DLGPROC procedure = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
        called = true;
        return FALSE;
    };
    // Template id 4711 and a named template both give -1, and the procedure is never called.
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4711), nullptr, procedure, 0));
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, "named", nullptr, procedure, 0));
    EXPECT_FALSE(called);
}

// ---- Folder chooser --------------------------------------------------------

TEST_F(LinuxDialogs, FolderChooserOpensOnTheInitialFolder) {
    // The initial folder reaches the desktop unchanged, and the chosen path is returned as it is.
    EXPECT_CALL(*user, chooseFolder("Pick one", "/var/lib")).WillOnce(Return(given("/usr/share")));
    EXPECT_EQ("/usr/share", browseForFolder("Pick one", "/var/lib", nullptr));
}

TEST_F(LinuxDialogs, FolderChooserWithoutAFolderGivesTheEmptyText) {
    EXPECT_CALL(*user, chooseFolder(_, _))
        .WillOnce(Return(cancelled))
        .WillOnce(Return(notShown))
        .WillOnce(Return(given(""))) // an item with no file-system path
        .WillOnce(Return(given("/" + std::string(259, 'x'))));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ("", browseForFolder("Pick one", "/tmp", nullptr)) << i;
}

// ---- File choosers ---------------------------------------------------------

TEST_F(LinuxDialogs, OpenAndSaveChoosersAskWithTheirTitleAndFolder) {
    // The third argument is what tells a save chooser (true) from an open one (false).
    EXPECT_CALL(*user, chooseFile("Open it", "/srv", false, true)).WillOnce(Return(given("/srv/a.txt")));
    EXPECT_EQ("/srv/a.txt", openFileDialog("Open it", "/srv", nullptr));
    EXPECT_CALL(*user, chooseFile("Save it", "/srv", true, true)).WillOnce(Return(given("/srv/b.txt")));
    EXPECT_EQ("/srv/b.txt", saveFileDialog("Save it", "/srv", nullptr));
}

TEST_F(LinuxDialogs, FileChooserWithoutAFileGivesTheEmptyText) {
    // Answers alternate open, save, open, save. The 260-character path is refused and the
    // 259-character one is returned whole, which places the limit between the two.
    const std::string longest = "/" + std::string(258, 'y'); // 259 characters still fit
    EXPECT_CALL(*user, chooseFile(_, _, _, _))
        .WillOnce(Return(cancelled))
        .WillOnce(Return(notShown))
        .WillOnce(Return(given("/" + std::string(259, 'x'))))
        .WillOnce(Return(given(longest)));
    EXPECT_EQ("", openFileDialog("t", "/", nullptr));
    EXPECT_EQ("", saveFileDialog("t", "/", nullptr));
    EXPECT_EQ("", openFileDialog("t", "/", nullptr));
    EXPECT_EQ(longest, saveFileDialog("t", "/", nullptr));
}

} // namespace
