// Twin instances: two instances restored from one chunk (a duplicated track, one
// project open in two hosts) each hold an entry under the same session id, and
// whatever one of them does to its registration leaves the other's entry.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/Eventually.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/StreamSegmentLayout.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::Stream;
using qdr::processing::ostrell::Plugin;

namespace {

std::string chunkOf(Plugin& plugin) {
    void* data = nullptr;
    const std::int32_t size = plugin.getChunk(&data, false);
    return size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

std::int32_t restore(Plugin& plugin, std::string text) {
    return plugin.setChunk(&text[0], static_cast<std::int32_t>(text.size()), false);
}

// The stream names of the entries under `sessionId`, in table order.
std::vector<std::string> streamsOf(const std::string& sessionId) {
    std::vector<std::string> names;
    for (const SessionRow& row : sessionRowsOf(sessionId))
        names.push_back(row.streamName);
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// True when `name` is a live stream of `blockSize` that the plug-in publishes
// into: a block passed through the plug-in shows up in it.
bool publishes(Plugin& plugin, const std::string& name, std::uint32_t blockSize) {
    std::shared_ptr<Stream> view = Stream::open(name);
    if (!view || view->getBlockSize() != blockSize)
        return false;
    processBlock(plugin, blockSize, 5000.0f);
    processBlock(plugin, blockSize, 6000.0f); // the other half now holds the first
    const float* channel = view->getChannel(0);
    for (std::uint32_t half = 0; half < 2; ++half)
        if (channel[half * blockSize] == 5000.0f &&
            channel[half * blockSize + blockSize - 1] == 5000.0f + static_cast<float>(blockSize - 1))
            return true;
    return false;
}

// True when another process goes on publishing into stream `name`: its block
// counter moves within a generous bound.
bool publishedByAnother(const std::string& name) {
    std::shared_ptr<Stream> view = Stream::open(name);
    if (!view)
        return false;
    const volatile std::uint32_t* counter = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const char*>(view->getParameters() + view->getNumParameters()) +
        ostrelltest::streamlayout::blockCounterAt);
    const std::uint32_t start = *counter;
    return eventually([&] { return *counter != start; }, std::chrono::seconds(30), std::chrono::milliseconds(5));
}

// What one twin does to its registration.
enum class Action { BlockSize, Chunk, Close };

struct TwinCase {
    const char* name;
    bool firstActs; // the instance whose chunk both carry acts, else its twin
    Action action;
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class PluginTwins : public PluginTest, public testing::WithParamInterface<TwinCase> {};

} // namespace

TEST_P(PluginTwins, EachKeepsItsOwnEntryWhateverTheOtherDoes) {
    const TwinCase c = GetParam();
    LatencyRecordingHost hostA, hostB;
    std::unique_ptr<Plugin> a = makePlugin(hostA), b = makePlugin(hostB);
    a->setBlockSize(32);
    const std::string chunk = chunkOf(*a);
    const std::string id = chunkWords(*a).first;
    const std::string streamA = streamsOf(id).at(0);

    // The twin restored from the same chunk, before its block size, as a host
    // that duplicates a track does; its first connection adds a second entry.
    ASSERT_EQ(static_cast<std::int32_t>(chunk.size()), restore(*b, chunk));
    EXPECT_EQ(std::vector<std::string>{streamA}, streamsOf(id));
    b->setBlockSize(32);
    std::vector<std::string> both = streamsOf(id);
    ASSERT_EQ(2u, both.size());
    EXPECT_TRUE(contains(both, streamA));
    const std::string streamB = both[0] == streamA ? both[1] : both[0];
    EXPECT_TRUE(publishes(*a, streamA, 32));
    EXPECT_TRUE(publishes(*b, streamB, 32));

    Plugin& actor = c.firstActs ? *a : *b;
    Plugin& other = c.firstActs ? *b : *a;
    const std::string otherStream = c.firstActs ? streamB : streamA;
    const std::string actorStream = c.firstActs ? streamA : streamB;
    switch (c.action) {
    case Action::BlockSize:
        actor.setBlockSize(64);
        break;
    case Action::Chunk:
        EXPECT_EQ(static_cast<std::int32_t>(chunk.size()), restore(actor, chunk));
        break;
    case Action::Close:
        actor.close();
        break;
    }

    // The other's entry stays, naming the stream it still publishes into.
    const std::vector<std::string> after = streamsOf(id);
    EXPECT_TRUE(contains(after, otherStream));
    EXPECT_TRUE(publishes(other, otherStream, 32));
    EXPECT_FALSE(contains(after, actorStream));
    EXPECT_EQ(c.action == Action::Close ? 1u : 2u, after.size());
    if (c.action != Action::Close) {
        const std::string actorNow = after[0] == otherStream ? after[1] : after[0];
        EXPECT_TRUE(publishes(actor, actorNow, c.action == Action::BlockSize ? 64 : 32));
    }
    EXPECT_TRUE(boxes().empty());
    a->close();
    b->close();
    EXPECT_TRUE(streamsOf(id).empty());
}

INSTANTIATE_TEST_SUITE_P(Actions, PluginTwins,
                         testing::Values(TwinCase{"FirstChangesItsBlockSize", true, Action::BlockSize},
                                         TwinCase{"TwinChangesItsBlockSize", false, Action::BlockSize},
                                         TwinCase{"FirstRestoresTheChunk", true, Action::Chunk},
                                         TwinCase{"TwinRestoresTheChunk", false, Action::Chunk},
                                         TwinCase{"FirstCloses", true, Action::Close},
                                         TwinCase{"TwinCloses", false, Action::Close}),
                         [](const testing::TestParamInfo<TwinCase>& info) { return std::string(info.param.name); });

// A twin restored twice before its first block size holds no entry of its own,
// so it releases none: the first instance's entry stays.
TEST_F(PluginTest, TwinRestoredTwiceBeforeItsBlockSizeReleasesNothing) {
    LatencyRecordingHost hostB;
    auto a = makePlugin(host);
    auto b = makePlugin(hostB);
    a->setBlockSize(32);
    const std::string chunk = chunkOf(*a);
    const std::string id = chunkWords(*a).first;
    const std::vector<std::string> before = streamsOf(id);
    ASSERT_EQ(1u, before.size());
    restore(*b, chunk);
    restore(*b, chunk);
    b->close();
    EXPECT_EQ(before, streamsOf(id));
    a->close();
}

// ---- across two processes ------------------------------------------------------

// args: session segment, chunk, rendezvous directory, the action after "act"
// ("blocksize", "close" or "none"). A twin in a process of its own: restores
// the chunk, connects with 32, and acts when told; closes when told to end.
OSTRELL_CHILD_SCENARIO(twinSender) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous meeting(args.at(2));
    tovrin::com::MessageBoxCapture boxes;
    LatencyRecordingHost host;
    std::unique_ptr<Plugin> plugin = makePlugin(host);
    std::string chunk = args.at(1);
    CHILD_EXPECT(plugin->setChunk(&chunk[0], static_cast<std::int32_t>(chunk.size()), false) > 0);
    plugin->setBlockSize(32);
    meeting.signal("registered");
    CHILD_EXPECT(meeting.await("act"));
    if (args.at(3) == "blocksize")
        plugin->setBlockSize(64);
    else if (args.at(3) == "close")
        plugin->close();
    meeting.signal("acted");
    // Publishing meanwhile, as a live sender does.
    for (int i = 0; !meeting.await("end", std::chrono::milliseconds(10)) && i < 6000; ++i)
        processBlock(*plugin, static_cast<std::size_t>(plugin->getBlockSize()), 1.0f);
    plugin->close();
    CHILD_EXPECT(boxes.requests().empty());
    return 0;
}

namespace {

struct ProcessTwinCase {
    const char* name;
    bool childActs;
    const char* action; // "blocksize" or "close"
};

void PrintTo(const ProcessTwinCase& c, std::ostream* os) { *os << c.name; }

class PluginTwinProcesses : public PluginTest, public testing::WithParamInterface<ProcessTwinCase> {};

} // namespace

TEST_P(PluginTwinProcesses, BothListedWhileBothRunAndEachKeepsItsOwnEntry) {
    const ProcessTwinCase c = GetParam();
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    const std::string id = chunkWords(*plugin).first;
    const std::string mine = streamsOf(id).at(0);

    Rendezvous meeting;
    const std::string childAction = c.childActs ? c.action : "none";
    ChildProcess twin("twinSender", {sessionSegmentName(), chunkOf(*plugin), meeting.getDirectory(), childAction});
    // On every way out, a failed check too, the twin is told to end and let go of
    // its stream itself: a killed one would leave its segment behind.
    struct EndTheTwin {
        Rendezvous& meeting;
        ChildProcess& twin;
        ~EndTheTwin() {
            meeting.signal("act");
            meeting.signal("end");
            twin.wait();
        }
    } endTheTwin{meeting, twin};
    ASSERT_TRUE(meeting.await("registered"));
    std::vector<std::string> both = streamsOf(id);
    ASSERT_EQ(2u, both.size());
    ASSERT_TRUE(contains(both, mine));
    const std::string theirs = both[0] == mine ? both[1] : both[0];
    EXPECT_TRUE(segmentHeld(theirs));

    if (!c.childActs) {
        if (std::string(c.action) == "blocksize")
            plugin->setBlockSize(64);
        else
            plugin->close();
    }
    meeting.signal("act");
    ASSERT_TRUE(meeting.await("acted"));

    const std::vector<std::string> after = streamsOf(id);
    const std::string& keeper = c.childActs ? mine : theirs;
    const std::string& actor = c.childActs ? theirs : mine;
    EXPECT_TRUE(contains(after, keeper));
    EXPECT_TRUE(segmentHeld(keeper));
    EXPECT_FALSE(contains(after, actor));
    EXPECT_EQ(std::string(c.action) == "close" ? 1u : 2u, after.size());
    if (c.childActs)
        EXPECT_TRUE(publishes(*plugin, mine, 32));
    else
        EXPECT_TRUE(publishedByAnother(theirs));

    meeting.signal("end");
    EXPECT_EQ(0, twin.wait());
    plugin->close();
    EXPECT_TRUE(streamsOf(id).empty());
    EXPECT_TRUE(boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Actions, PluginTwinProcesses,
                         testing::Values(ProcessTwinCase{"ChildChangesItsBlockSize", true, "blocksize"},
                                         ProcessTwinCase{"ChildCloses", true, "close"},
                                         ProcessTwinCase{"ParentChangesItsBlockSize", false, "blocksize"},
                                         ProcessTwinCase{"ParentCloses", false, "close"}),
                         [](const testing::TestParamInfo<ProcessTwinCase>& info) {
                             return std::string(info.param.name);
                         });
