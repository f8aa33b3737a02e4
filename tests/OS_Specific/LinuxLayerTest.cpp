// Our Linux Win32 layer itself: the command line split as Windows programs
// split it, process handles, the executable's name, the desktop's dialog
// tool as a program (the recording program stands in for it) and the
// shell's open through xdg-open.

#include <chrono>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "OS_Specific/com/win_one4All.h"
#include "OS_Specific/linux/win32/CommandLine.h"
#include "OS_Specific/linux/win32/Win32.h"
#include "OS_Specific/linux/win32/ZenityDialogs.h"
#include "TestSupport.h"

using namespace ostrelltest;
using tovrin::com::desktop::Answer;
using tovrin::com::desktop::splitCommandLine;
using tovrin::com::desktop::ZenityDialogs;

namespace {

// ---- Command line ------------------------------------------------------------

struct SplitCase {
    // One line as a Windows program receives it, with the arguments it must split into.
    const char* line;
    std::vector<std::string> arguments;
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, AsAWindowsProgramSplitsIt) {
    EXPECT_EQ(GetParam().arguments, splitCommandLine(GetParam().line)) << GetParam().line;
}

// Worked cases: a\\"b c" gives a\b c, because two backslashes before a quote become one and the
// quote opens a quoted part. a\"b gives a"b. "a""b" gives a"b. A lone "" is one empty argument.
// Backslashes not before a quote stay literal, and trailing blanks add nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"prog", {"prog"}}, SplitCase{"prog a  b\tc", {"prog", "a", "b", "c"}},
        SplitCase{"prog two words", {"prog", "two", "words"}},
        SplitCase{"prog \"two words\" x", {"prog", "two words", "x"}},
        SplitCase{"\"C:\\Program Files\\p.exe\" a", {"C:\\Program Files\\p.exe", "a"}},
        SplitCase{"C:\\dir\\p.exe a\\b", {"C:\\dir\\p.exe", "a\\b"}}, SplitCase{"p a\\\\\"b c\"", {"p", "a\\b c"}},
        SplitCase{"p a\\\"b", {"p", "a\"b"}}, SplitCase{"p \"a\"\"b\"", {"p", "a\"b"}}, SplitCase{"p \"\"", {"p", ""}},
        SplitCase{"p trailing   ", {"p", "trailing"}}, SplitCase{"p $(id) ; `x`", {"p", "$(id)", ";", "`x`"}}));

// ---- Processes and handles -----------------------------------------------------

TEST(LinuxProcessHandles, WaitTimesOutUntilTheProgramEndsAndHandlesCloseOnce) {
    // The recording program must still be running at the first zero-timeout wait, or WAIT_TIMEOUT
    // would not be seen.
    Recorder recorder(400);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    char line[] = "recorder";
    ASSERT_TRUE(
        CreateProcessA(recorderPath().c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Process and thread handles differ but both stand for the process and become signalled when
    // it ends. Each closes exactly once; after that a close fails and a wait gives WAIT_FAILED.
    EXPECT_NE(process.hProcess, process.hThread);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process.hProcess, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, INFINITE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hThread, 0)); // both name the ended process
    EXPECT_TRUE(CloseHandle(process.hProcess));
    EXPECT_TRUE(CloseHandle(process.hThread));
    EXPECT_FALSE(CloseHandle(process.hProcess));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(process.hProcess, 0));
}

TEST(LinuxProcessHandles, WhatTheLayerCannotDoIsRefused) {
    STARTUPINFOA startup{};
    PROCESS_INFORMATION process{};
    char line[] = "recorder";
    char folder[] = "/";
    // Each refused case returns FALSE: a null program, inherited handles (TRUE), a working folder,
    // and a program that does not exist.
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_FALSE(
        CreateProcessA(recorderPath().c_str(), line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_FALSE(
        CreateProcessA(recorderPath().c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process));
    EXPECT_FALSE(
        CreateProcessA("/no/such/program", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
}

TEST(LinuxModuleFileName, IsTheExecutableAndIsCutLikeWindowsCutsIt) {
    char name[4096];
    // With no module handle the name is the canonical path of /proc/self/exe.
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(boost::filesystem::canonical("/proc/self/exe").string(), std::string(name, length));

    char small[6];
    // A 6-byte buffer gets 5 characters plus the terminator, and the call returns the buffer size,
    // 6, to signal the cut.
    EXPECT_EQ(6u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(std::string(name, 5), std::string(small));
    // Any module handle other than null gives 0.
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(1), name, sizeof name));
}

// ---- The dialog tool as a program ------------------------------------------

class ZenityProgram : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    Recorder recorder;
    // DISPLAY is set and WAYLAND_DISPLAY unset, so the tool sees a display. The tool is the
    // recording program, which records the arguments a real dialog tool would receive.
    ScopedEnvironment display{"DISPLAY", ":77"};
    ScopedEnvironment noWayland{"WAYLAND_DISPLAY", nullptr};
    ZenityDialogs tool{recorderPath()};

    // Waits up to 5 for the tool's record and drops argv[0], so expectations start with the first
    // option.
    std::vector<std::string> toolArguments() {
        Record record = recorder.waitForRecord(5);
        if (!record.arguments.empty())
            record.arguments.erase(record.arguments.begin()); // argv[0]
        return record.arguments;
    }
};

struct QuestionCase {
    int exitCode;
    int answer;
};

TEST_F(ZenityProgram, QuestionIsAnsweredByTheToolsExitCode) {
    // Exit 0 gives IDYES, 1 gives IDNO, and any other code, such as 5, gives 0. Markup passes
    // through as text under --no-markup, and a title like "-x" rides inside --title= so it cannot
    // be read as an option.
    for (const QuestionCase c : {QuestionCase{0, IDYES}, QuestionCase{1, IDNO}, QuestionCase{5, 0}}) {
        recorder.set(0, c.exitCode, "");
        EXPECT_EQ(c.answer, tool.message("Cap -x", "<b>Go?</b>", MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO));
        EXPECT_EQ((std::vector<std::string>{"--question", "--no-markup", "--title=Cap -x", "--text=<b>Go?</b>"}),
                  toolArguments());
    }
}

TEST_F(ZenityProgram, PlainAndWarningBoxes) {
    // Exit 1 still yields IDOK for a box that asks nothing. A warning icon selects --warning and
    // no icon selects --info.
    recorder.set(0, 1, ""); // closed with the window's close button
    EXPECT_EQ(IDOK, tool.message("Error", "It failed", MB_TASKMODAL | MB_ICONWARNING));
    EXPECT_EQ((std::vector<std::string>{"--warning", "--no-markup", "--title=Error", "--text=It failed"}),
              toolArguments());
    EXPECT_EQ(IDOK, tool.message("Note", "Done", MB_TASKMODAL));
    EXPECT_EQ((std::vector<std::string>{"--info", "--no-markup", "--title=Note", "--text=Done"}), toolArguments());
}

TEST_F(ZenityProgram, TextEntryGivesTheLineTheToolPrints) {
    // The printed line, stripped of its trailing newline, becomes the answer. Exit 1 is Cancelled.
    recorder.set(0, 0, "typed text\n");
    const Answer answer = tool.askText("Caption", "proposed");
    EXPECT_EQ(Answer::Given, answer.kind);
    EXPECT_EQ("typed text", answer.text);
    EXPECT_EQ((std::vector<std::string>{"--entry", "--title=Caption", "--entry-text=proposed"}), toolArguments());
    recorder.set(0, 1, "");
    EXPECT_EQ(Answer::Cancelled, tool.askText("Caption", "proposed").kind);
}

TEST_F(ZenityProgram, ChoosersStartInTheirFolder) {
    recorder.set(0, 0, "/chosen/path\n");
    // The folder gets one trailing slash: "/start" becomes "/start/" and "/start/" stays as it is.
    // An empty folder adds no --filename at all.
    EXPECT_EQ("/chosen/path", tool.chooseFolder("Title", "/start").text);
    EXPECT_EQ((std::vector<std::string>{"--file-selection", "--directory", "--title=Title", "--filename=/start/"}),
              toolArguments());
    EXPECT_EQ("/chosen/path", tool.chooseFile("Save", "/start/", true, true).text);
    EXPECT_EQ((std::vector<std::string>{"--file-selection", "--title=Save", "--save", "--confirm-overwrite",
                                        "--filename=/start/"}),
              toolArguments());
    EXPECT_EQ(Answer::Given, tool.chooseFile("Open", "", false, true).kind);
    EXPECT_EQ((std::vector<std::string>{"--file-selection", "--title=Open"}), toolArguments());
}

// With neither DISPLAY nor WAYLAND_DISPLAY set, each message goes to standard error as "caption:
// text" and returns 0. Asking and choosing give NotShown, and no tool is started.
TEST_F(ZenityProgram, WithoutADisplayTheMessageGoesToStandardError) {
    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, tool.message("Error", "Creating of plugin instance failed: x", MB_TASKMODAL | MB_ICONWARNING));
    EXPECT_EQ(0, tool.message("Question", "Go?", MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ("Error: Creating of plugin instance failed: x\nQuestion: Go?\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(Answer::NotShown, tool.askText("c", "t").kind);
    EXPECT_EQ(Answer::NotShown, tool.chooseFolder("c", "/").kind);
    EXPECT_FALSE(recorder.hasRecord()); // no tool was started
}

TEST_F(ZenityProgram, AMissingToolFallsBackLikeNoDisplay) {
    // A tool path that does not exist falls back in the same way even though the fixture sets
    // DISPLAY.
    ZenityDialogs missing(folder.file("no-such-tool"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, missing.message("Error", "text", MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ("Error: text\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(Answer::NotShown, missing.chooseFile("c", "/", false, false).kind);
}

// ---- Shell open ------------------------------------------------------------------

TEST(LinuxShellOpen, RunsXdgOpenWithTheTargetAsOneArgument) {
    TemporaryFolder folder;
    // A link named xdg-open is put first on PATH, so the recording program runs and records
    // "xdg-open" as argv[0].
    boost::filesystem::create_symlink(recorderPath(), folder.path() / "xdg-open");
    Recorder recorder;
    const std::string path = folder.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ScopedEnvironment searchPath("PATH", path.c_str());

    // The blanks and shell characters must arrive as a single argument, untouched.
    const std::string target = "/some folder/a file; rm -rf x $(id).txt";
    EXPECT_TRUE(tovrin::com::openWithShell(target));
    const Record record = recorder.waitForRecord(10);
    ASSERT_TRUE(record.found);
    EXPECT_EQ((std::vector<std::string>{"xdg-open", target}), record.arguments);
}

TEST(LinuxShellOpen, WithoutXdgOpenTheShellFails) {
    TemporaryFolder empty;
    // A PATH holding only an empty folder means no xdg-open can be found, so the open reports
    // failure.
    ScopedEnvironment searchPath("PATH", empty.path().string().c_str());
    EXPECT_FALSE(tovrin::com::openWithShell("/tmp"));
}

} // namespace
