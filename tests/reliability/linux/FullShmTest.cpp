// A /dev/shm without room for a segment: the segment layer's error, which names the
// cause, nothing left behind and never a bus error; through the stream, the session
// manager, the plug-in and the host tool. The program runs in a mount namespace of
// its own, each test on a small tmpfs of its own mounted on /dev/shm.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/interprocess/exceptions.hpp>

#include <gtest/gtest.h>

#include "processing/interprocess/SessionManager.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/reliability/linux/PrivateShm.h"
#include "tests/support/ModulePaths.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/SegmentHeld.h"
#include "tests/support/ToolRun.h"

using namespace ostrelltest;
using boost::interprocess::interprocess_exception;
using qdr::processing::interprocess::SessionManager;
using qdr::processing::interprocess::Stream;

namespace {

// The program's exit code when it cannot run here (the test's SKIP_RETURN_CODE).
constexpr int notRunHere = 77;

// Before any test, while the program has one thread: the whole program, and every
// process it starts, in a mount namespace of its own. Where that cannot be made the
// program says why and ends as not run; on CI, which must run it, as failed.
class PrivateMountsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const std::string reason = enterPrivateMounts();
        if (reason.empty())
            return;
        const char* ci = std::getenv("CI");
        const bool mustRun = ci != nullptr && std::string(ci) == "true";
        std::printf("%s: no /dev/shm of this test's own can be made here: %s\n", mustRun ? "FAILED" : "SKIPPED",
                    reason.c_str());
        std::fflush(stdout);
        std::_Exit(mustRun ? 1 : notRunHere);
    }
};
testing::Environment* const privateMounts = testing::AddGlobalTestEnvironment(new PrivateMountsEnvironment);

bool namesNoRoom(const std::string& text) { return text.find("No space left on device") != std::string::npos; }

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The stream's segment size for a block size, 2 channels and 512 parameters.
std::uint64_t streamBytes(std::uint32_t blockSize) { return Stream::getSegmentSize(blockSize, 2, 512); }

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string streamOf(qdr::processing::ostrell::Plugin& plugin) {
    const std::vector<SessionRow> rows = sessionRowsOf(chunkWords(plugin).first);
    return rows.size() == 1 ? rows[0].streamName : std::string();
}

} // namespace

// ---- scenarios run in other processes ---------------------------------------------

// Makes args[0] ("stream" or "session") named args[1] with an address space too small
// to map it, though the file system has the room: the name is made, the mapping fails.
// Exit 0 when that failed and left the name behind it removed.
OSTRELL_CHILD_SCENARIO(mapWithoutAddressSpace) {
    CHILD_EXPECT(args.size() == 2);
    const std::string& kind = args[0];
    const std::string& name = args[1];
    // The address space the process has now, and a little more: room for what a
    // failing call allocates (the sanitizers' runtime maps pages of its own), not for
    // the segment's mapping (32 MiB and 44800 bytes).
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long usedKiB = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            usedKiB = std::strtoull(line.c_str() + 7, nullptr, 10);
    CHILD_EXPECT(usedKiB > 0);
    rlimit saved{};
    CHILD_EXPECT(getrlimit(RLIMIT_AS, &saved) == 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(usedKiB * 1024 + (kind == "stream" ? 4u << 20 : 32u << 10));
    std::string error;
    CHILD_EXPECT(setrlimit(RLIMIT_AS, &tight) == 0);
    try {
        if (kind == "stream") {
            Stream::create(name, 1u << 21, 2, 512);
        } else {
            SessionManager manager;
            manager.initManager(name, 0);
        }
    } catch (const interprocess_exception& e) {
        error = e.what();
    }
    CHILD_EXPECT(setrlimit(RLIMIT_AS, &saved) == 0);
    std::fprintf(stderr, "%s %s: %s\n", kind.c_str(), name.c_str(), error.c_str());
    CHILD_EXPECT(!error.empty());
    CHILD_EXPECT(!segmentNameLeft(name));
    return 0;
}

// ---- tests ------------------------------------------------------------------------

// A stream whose segment finds no room fails with the system's cause and leaves no
// name; a stream that had the room before it goes on. On a tmpfs of 1 MiB.
TEST(FullShm, AStreamWithoutRoomIsTheSegmentLayersErrorAndLeavesNoName) {
    struct Case {
        const char* what;
        std::uint32_t blockSizeBefore; // 0: none
        std::uint32_t blockSize;
    };
    const Case cases[] = {
        {"larger than the file system", 0, 131072},
        {"larger than what another stream left", 36864, 36864},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallShm shm("1m");
        const std::uint64_t taken = c.blockSizeBefore != 0 ? streamBytes(c.blockSizeBefore) : 0;
        ASSERT_GT(streamBytes(c.blockSize), (1u << 20) - taken) << "the case needs a stream that does not fit";
        std::shared_ptr<Stream> before;
        std::vector<std::string> expected;
        if (c.blockSizeBefore != 0) {
            expected.push_back(uniqueSegmentName());
            before = Stream::create(expected.back(), c.blockSizeBefore, 2, 512);
        }
        const std::string name = uniqueSegmentName();
        try {
            Stream::create(name, c.blockSize, 2, 512);
            ADD_FAILURE() << "made a stream of " << streamBytes(c.blockSize) << " bytes in 1 MiB";
        } catch (const interprocess_exception& e) {
            EXPECT_PRED1(namesNoRoom, e.what());
            EXPECT_EQ(ENOSPC, e.get_native_error());
        }
        EXPECT_FALSE(segmentNameLeft(name));
        EXPECT_EQ(expected, shm.names());
        if (before) {
            std::vector<float> left(c.blockSizeBefore, 0.5f), right(c.blockSizeBefore, -0.5f);
            const float* block[2] = {left.data(), right.data()};
            before->write(block, c.blockSizeBefore);
            const std::shared_ptr<Stream> reader = Stream::open(expected.back());
            ASSERT_TRUE(reader);
            EXPECT_EQ(c.blockSizeBefore, reader->getBlockSize());
        }
        before.reset();
        EXPECT_TRUE(shm.names().empty());
    }
}

// The session segment without room: the manager's attach fails with the cause, no
// name is left, and it attaches once there is room. On a tmpfs of 32 KiB.
TEST(FullShm, ASessionSegmentWithoutRoomFailsTheAttachAndLeavesNoName) {
    SmallShm shm("32k");
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    try {
        manager.initManager(name, 0);
        ADD_FAILURE() << "attached to a session segment in 32 KiB";
    } catch (const interprocess_exception& e) {
        EXPECT_PRED1(namesNoRoom, e.what());
    }
    EXPECT_FALSE(manager.isAttached());
    EXPECT_TRUE(shm.names().empty());

    SmallShm roomy("1m");
    manager.initManager(name, 0);
    EXPECT_TRUE(manager.isAttached());
    EXPECT_EQ(std::vector<std::string>{name}, roomy.names());
    manager.detach();
    EXPECT_TRUE(roomy.names().empty());
}

// The other failure between making a name and mapping it: no address space for the
// mapping. The name made is removed.
TEST(FullShm, ASegmentMadeButNotMappedLeavesNoName) {
    for (const char* kind : {"stream", "session"}) {
        SCOPED_TRACE(kind);
        SmallShm shm("48m");
        ChildProcess child("mapWithoutAddressSpace", {kind, uniqueSegmentName()});
        EXPECT_EQ(0, child.wait());
        EXPECT_TRUE(shm.names().empty());
    }
}

// The plug-in: a block size whose stream finds no room is an "Error" box that names
// the cause, the instance stays unconnected, and a smaller block size connects. Once
// it is gone nothing is left. On a tmpfs of 1 MiB.
TEST_F(PluginTest, ABlockSizeWhoseStreamFindsNoRoomIsAnErrorAndASmallerOneConnects) {
    SmallShm shm("1m");
    {
        auto plugin = makePlugin(host);
        plugin->setSampleRate(48000.0f);
        plugin->setBlockSize(131072);
        ASSERT_EQ(1u, boxes().size());
        EXPECT_EQ("Error", boxes()[0].caption);
        EXPECT_PRED1(namesNoRoom, boxes()[0].text);
        EXPECT_TRUE(streamOf(*plugin).empty());
        // Only the session segment, which the process's manager holds.
        EXPECT_EQ(std::vector<std::string>{sessionSegmentName()}, shm.names());

        plugin->setBlockSize(512);
        EXPECT_EQ(1u, boxes().size());
        const std::string stream = streamOf(*plugin);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(sorted({sessionSegmentName(), stream}), sorted(shm.names()));
        processBlock(*plugin, 512, 1.0f);
        processBlock(*plugin, 512, 513.0f);
    }
    EXPECT_TRUE(shm.names().empty());
}

// The host tool with the real module, as a user runs it: the block size that finds
// no room is the "Error" box (on standard error without a display), the host runs to
// its end, and nothing is left; then a smaller block size plays. On a tmpfs of 1 MiB.
TEST(FullShm, TheHostToolShowsTheErrorGoesOnAndLeavesNothing) {
#if defined(__SANITIZE_THREAD__)
    // As for the module's own tests: ThreadSanitizer runs an unloaded module's atexit
    // callbacks at process exit, so the host crashes there whatever the segments do.
    GTEST_SKIP() << "a ThreadSanitizer build cannot unload the module as hosts do";
#endif
    SmallShm shm("1m");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ostrell-full-shm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        ToolRun run(hostToolPath(), {modulePath(), "--block-size", "131072", "--blocks", "4"},
                    (folder / "large.out").string(), (folder / "large.err").string());
        const int status = run.wait();
        const std::string errors = readFile(folder / "large.err");
        EXPECT_TRUE(status == 0 || status == 1) << "exit " << status << "\n" << run.text() << errors;
        EXPECT_NE(std::string::npos, run.text().find("\nresult: ")) << run.text();
        EXPECT_NE(std::string::npos, errors.find("Error: No space left on device")) << errors;
        EXPECT_TRUE(shm.names().empty());
    }
    {
        ToolRun run(hostToolPath(), {modulePath(), "--block-size", "512", "--blocks", "4"},
                    (folder / "small.out").string(), (folder / "small.err").string());
        EXPECT_EQ(0, run.wait()) << run.text() << readFile(folder / "small.err");
        EXPECT_NE(std::string::npos, run.text().find("\nresult: ok")) << run.text();
        EXPECT_TRUE(shm.names().empty());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
