// The plug-in across processes, as a user meets it: the small test host runs
// the built module in one process, the small receiver follows its stream in
// another, and a second host process restores the chunk the first one saved.

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "tests/support/Eventually.h"
#include "tests/support/ModulePaths.h"
#include "tests/support/SegmentHeld.h"
#include "tests/support/ToolRun.h"
#include "tests/wrapper/SessionEntries.h"

namespace fs = boost::filesystem;
using namespace std::chrono;
using ostrelltest::ToolRun;

namespace {

// Reads every byte in binary, so chunks compare exactly; a file that cannot be opened gives an
// empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of the "key: value" line of a tool's output; empty without one.
std::string valueOf(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // a Windows tool's text-mode output
        // Compares the first key.size() + 2 characters with "key: ", so key "result" finds
        // "result: ok" and gives "ok"; a shorter line cannot match, and the first matching line
        // wins.
        if (line.compare(0, key.size() + 2, key + ": ") == 0)
            return line.substr(key.size() + 2);
    }
    return std::string();
}

// Each test gets a fresh, uniquely named temporary folder for the tools' chunks and outputs,
// removed afterwards.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / fs::unique_path("ostrell-e2e-%%%%-%%%%");
        fs::create_directories(folder);
    }
    void TearDown() override {
        boost::system::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // A path inside the test's folder, as the tools take it.
    std::string file(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

} // namespace

TEST_F(EndToEnd, AReceiverFollowsTheSenderOfARestoredChunkWithEverySampleRight) {
    // The first host: connects, saves its chunk, closes and unloads.
    ToolRun first(ostrelltest::hostToolPath(),
                  {ostrelltest::modulePath(), "--blocks", "8", "--chunk-out", file("first.chunk")}, file("first.out"));
    // The first host must exit with 0 before its chunk is read.
    ASSERT_EQ(0, first.wait()) << first.text();
    const std::string saved = readFile(folder / "first.chunk");
    std::istringstream words(saved);
    std::string sessionId, instanceName;
    // The chunk starts with two whitespace-separated words: the 36-character session id and the
    // instance name.
    words >> sessionId >> instanceName;
    ASSERT_EQ(36u, sessionId.size()) << saved;
    ASSERT_FALSE(instanceName.empty()) << saved;
    // Once the first host has closed, no session entry remains under its id.
    EXPECT_TRUE(wrappertest::entriesOf(sessionId).empty()) << "closing released the entry";

    // The second host restores it and plays about ten seconds at real-time pace.
    ToolRun second(ostrelltest::hostToolPath(),
                   {ostrelltest::modulePath(), "--chunk-in", file("first.chunk"), "--chunk-out", file("second.chunk"),
                    "--block-size", "512", "--realtime", "--blocks", "940", "--param", "511=0.5"},
                   file("second.out"));
    std::vector<ostrelltest::SessionRow> entries;
    // Polls every 20 ms, for up to 60 seconds, until the second host's restored effect has
    // registered; `entries` keeps the last read.
    ASSERT_TRUE(ostrelltest::eventually([&] { return !(entries = wrappertest::entriesOf(sessionId)).empty(); },
                                        seconds(60), milliseconds(20)))
        << second.text();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(instanceName, entries[0].instanceName) << "registered under the restored identity";

    // The receiver follows the named instance for 3 seconds while the second host still plays its
    // roughly ten.
    ToolRun receiver(ostrelltest::receiverToolPath(),
                     {"--seconds", "3", "--instance", instanceName, "--min-halves", "100"}, file("receiver.out"));
    const int receiverStatus = receiver.wait();
    const std::string seen = receiver.text();
    EXPECT_EQ(0, receiverStatus) << seen;
    // The receiver's output must tie the session id and quoted instance name to the stream the
    // entry names.
    EXPECT_TRUE(contains(seen, "sender " + sessionId + " \"" + instanceName + "\" stream " + entries[0].streamName))
        << seen;
    EXPECT_TRUE(contains(seen, "stream " + entries[0].streamName + ": blockSize 512, channels 2, parameters 512"))
        << seen;
    EXPECT_TRUE(contains(seen, ", faults 0,")) << seen;
    // A second host still running shows the receiver followed a live sender, not a finished one.
    EXPECT_TRUE(second.running()) << "the receiver followed a live sender to its end";

    // Waits for the rest of the second host's run, which must exit with 0.
    ASSERT_EQ(0, second.wait()) << second.text();
    const std::string played = second.text();
    EXPECT_EQ("ok", valueOf(played, "result")) << played;
    // 940 blocks of 512 frames make 481280, so every frame played was checked.
    EXPECT_EQ("481280", valueOf(played, "frames checked")) << "every output sample was the input one block late";
    EXPECT_EQ("512", valueOf(played, "initialDelay after block size"));
    EXPECT_EQ("1 (off the main thread: 1)", valueOf(played, "ioChanged"));
    EXPECT_EQ("1", valueOf(played, "wantMidi at creation"));
    EXPECT_EQ("2", valueOf(played, "wantMidi after resume"));
    // The second chunk is byte for byte the first, so the restored effect kept the session id and
    // name.
    EXPECT_EQ(saved, readFile(folder / "second.chunk")) << "the same session id and name";
    const std::string threads = valueOf(played, "threads before load");
    // The value reads like "5, after unload: 5"; the separator is 16 characters long, so both
    // counts are cut out around it and compared.
    const auto comma = threads.find(", after unload: ");
    ASSERT_NE(std::string::npos, comma) << played;
    EXPECT_EQ(threads.substr(0, comma), threads.substr(comma + 16)) << "unloading left no thread behind";

    EXPECT_TRUE(wrappertest::entriesOf(sessionId).empty()) << "closing released the entry";
    // The stream's segment name must be gone once the second host closed.
    EXPECT_FALSE(ostrelltest::segmentNameLeft(entries[0].streamName)) << "no stream left behind";
}
