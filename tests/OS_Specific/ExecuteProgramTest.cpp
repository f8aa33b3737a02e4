// executeProgram and createProcessAndWait with the recording program: the
// command line it is started with, and that the caller does not wait.

#include <chrono>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "OS_Specific/com/win_one4All.h"
#include "TestSupport.h"

using namespace ostrelltest;
using tovrin::com::createProcessAndWait;
using tovrin::com::executeProgram;

namespace {

// The command line a program got when it was started with the empty one.
// Wine hands such a program its own quoted path instead (Windows leaves the
// line empty): either way no argument of the caller's is in it.
void expectEmptyCommandLine(const Record& record) {
#ifdef _WIN32
    if (!record.line.empty()) {
        EXPECT_EQ("\"" + recorderPath() + "\"", record.line);
        return;
    }
#endif
    EXPECT_EQ("", record.line);
}

class ExecuteProgram : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    Recorder recorder;

    void execute(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        executeProgram(recorderPath().c_str(), static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(ExecuteProgram, ArgumentsAreJoinedByBlanksAndNotQuoted) {
    execute({"recorder", "two words", "plain"});
    const Record record = recorder.waitForRecord();
    ASSERT_TRUE(record.found);
    EXPECT_EQ("recorder two words plain", record.line);
    // A program that splits its command line at blanks sees two arguments.
    EXPECT_EQ(4, record.argc);
    EXPECT_EQ((std::vector<std::string>{"recorder", "two", "words", "plain"}), record.arguments);
}

TEST_F(ExecuteProgram, ArgcZeroGivesTheEmptyCommandLine) {
    executeProgram(recorderPath().c_str(), 0, nullptr);
    const Record record = recorder.waitForRecord();
    ASSERT_TRUE(record.found);
    expectEmptyCommandLine(record);
}

TEST_F(ExecuteProgram, ANegativeArgcGivesTheEmptyCommandLine) {
    char name[] = "ignored";
    char* argv[] = {name};
    executeProgram(recorderPath().c_str(), -3, argv);
    const Record record = recorder.waitForRecord();
    ASSERT_TRUE(record.found);
    expectEmptyCommandLine(record);
}

TEST_F(ExecuteProgram, ShellCharactersReachTheProgramAsText) {
    const std::string marker = folder.file("made-by-a-shell");
    execute({"recorder", "$(touch", marker + ")", ";", "touch", marker, "|", "&&", "`id`"});
    const Record record = recorder.waitForRecord();
    ASSERT_TRUE(record.found);
    EXPECT_EQ("recorder $(touch " + marker + ") ; touch " + marker + " | && `id`", record.line);
    EXPECT_FALSE(boost::filesystem::exists(marker));
}

TEST_F(ExecuteProgram, ReturnsWithoutWaitingForTheProgram) {
    recorder.set(1500, 0, "");
    const auto start = std::chrono::steady_clock::now();
    execute({"recorder"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(recorder.hasRecord()); // still asleep
    EXPECT_TRUE(recorder.waitForRecord().found);
}

// Neither call can throw (the started thread has nobody to tell): what there is
// to see is that nothing is shown and nothing is waited for.
TEST_F(ExecuteProgram, AProgramThatCannotBeStartedIsNotReported) {
    const std::string missing = folder.file("no-such-program");
    tovrin::com::MessageBoxCapture boxes;
    const auto start = std::chrono::steady_clock::now();
    executeProgram(missing.c_str(), 0, nullptr);
    createProcessAndWait(missing, "no-such-program");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "nothing to wait for";
    EXPECT_TRUE(boxes.requests().empty());
}

TEST_F(ExecuteProgram, CreateProcessAndWaitReturnsOnceTheProgramHasEnded) {
    recorder.set(300, 0, "");
    createProcessAndWait(recorderPath(), "recorder waited");
    EXPECT_TRUE(recorder.hasRecord());
    EXPECT_EQ("recorder waited", recorder.waitForRecord(1).line);
}

} // namespace
