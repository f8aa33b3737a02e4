// The path helpers: isPluginFile, isDirectory, toPath, getExecutableDirectory.

#include <string>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <gtest/gtest.h>

#include "OS_Specific/com/win_one4All.h"
#include "TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace ostrelltest;
using namespace tovrin::com;

namespace {

// One expectation per path for isPluginFile; the cases below decide by the final extension alone,
// matched exactly and with its case, so "effect.DLL" and "effect.vst33" must both be refused.
struct PluginFileCase {
    const char* path;
    bool isPlugin;
};

class IsPluginFile : public ::testing::TestWithParam<PluginFileCase> {};

// The path is streamed into the failure message so that a failing case names itself among the many
// parameterised runs.
TEST_P(IsPluginFile, OnlyTheLastExtensionCountsExactly) {
    EXPECT_EQ(GetParam().isPlugin, isPluginFile(GetParam().path)) << GetParam().path;
}

// Worked cases: "two.ext.lua" passes because only ".lua" after the last dot counts,
// "effect.dll.bak" fails for the same reason, "effect." has an empty extension and "dll" has none.
INSTANTIATE_TEST_SUITE_P(Cases, IsPluginFile,
                         ::testing::Values(PluginFileCase{"effect.dll", true}, PluginFileCase{"effect.vst3", true},
                                           PluginFileCase{"script.lua", true},
                                           PluginFileCase{"folder/sub/effect.dll", true},
                                           PluginFileCase{"two.ext.lua", true}, PluginFileCase{"effect.DLL", false},
                                           PluginFileCase{"effect.VST3", false}, PluginFileCase{"script.Lua", false},
                                           PluginFileCase{"effect.dl", false}, PluginFileCase{"effect.dlls", false},
                                           PluginFileCase{"effect.vst", false}, PluginFileCase{"effect.vst33", false},
                                           PluginFileCase{"script.lu", false}, PluginFileCase{"effect.dll.bak", false},
                                           PluginFileCase{"effect", false}, PluginFileCase{"", false},
                                           PluginFileCase{"effect.", false}, PluginFileCase{"dll", false}));

// The file is written so that it really exists; a missing path and a path under a missing folder
// must both give false.
TEST(IsDirectory, FolderFileAndMissingPath) {
    TemporaryFolder folder;
    const std::string file = folder.file("file.txt");
    std::ofstream(file) << "x";
    EXPECT_TRUE(isDirectory(folder.path().string()));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_FALSE(isDirectory(folder.file("missing")));
    EXPECT_FALSE(isDirectory(folder.file("missing/deeper")));
}

#ifndef _WIN32
// Built only off Windows: a link to a folder counts as a folder, while a link to "gone", which is
// never created, does not.
TEST(IsDirectory, FollowsLinks) {
    TemporaryFolder folder;
    boost::filesystem::create_directory(folder.path() / "real");
    boost::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    boost::filesystem::create_symlink(folder.path() / "gone", folder.path() / "dangling");
    EXPECT_TRUE(isDirectory(folder.file("link")));
    EXPECT_FALSE(isDirectory(folder.file("dangling")));
}
#endif

// toPath keeps the text as given, so its generic form and its extension read back unchanged.
TEST(ToPath, KeepsTheText) {
    EXPECT_EQ("some/folder/file.dll", toPath("some/folder/file.dll").generic_string());
    EXPECT_EQ(".dll", toPath("some/folder/file.dll").extension().string());
}

// Paths compared as the platform compares them: on Windows without regard
// to case or to the kind of separator.
std::string comparable(std::string path) {
#ifdef _WIN32
    // Example: "C:/Build/Bin" becomes "c:\build\bin"; off Windows the text comes back untouched.
    for (char& c : path) {
        if (c == '/')
            c = '\\';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
#endif
    return path;
}

// The recording program is built beside this test program, so its parent folder is the expected
// answer, and a trailing separator would make the strings differ.
TEST(GetExecutableDirectory, IsTheExecutablesFolderWithoutTrailingSeparator) {
    const std::string directory = getExecutableDirectory();
    const std::string recorder = recorderPath(); // built beside this test program
    const std::string expected = boost::filesystem::path(recorder).parent_path().string();
    EXPECT_EQ(comparable(expected), comparable(directory));
    EXPECT_TRUE(isDirectory(directory));
}

// The directory the started program records must be the folder it was started from; the
// five-second wait bounds the test if no record appears.
TEST(GetExecutableDirectory, OfAStartedProgramIsItsFolder) {
    Recorder recorder;
    createProcessAndWait(recorderPath(), "recorder");
    const Record record = recorder.waitForRecord(5);
    ASSERT_TRUE(record.found);
    EXPECT_EQ(comparable(boost::filesystem::path(recorderPath()).parent_path().string()), comparable(record.directory));
}

#ifdef _WIN32
// At a drive's root the separator stays, giving "C:\" and not "C:". The copy is deleted right
// after the run, before the record is read.
TEST(GetExecutableDirectory, AtADrivesRootKeepsItsSeparator) {
    const std::string rootCopy = "C:\\ostrell-root-recorder.exe";
    // FALSE lets the copy overwrite one left at the root by an earlier run.
    ASSERT_TRUE(CopyFileA(recorderPath().c_str(), rootCopy.c_str(), FALSE));
    Recorder recorder;
    createProcessAndWait(rootCopy, "recorder");
    DeleteFileA(rootCopy.c_str());
    const Record record = recorder.waitForRecord(5);
    ASSERT_TRUE(record.found);
    EXPECT_EQ("c:\\", comparable(record.directory));
}
#endif

} // namespace
