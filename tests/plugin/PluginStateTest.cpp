// Parameters in the stream segment, the state chunk and the host strings.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/StreamSegmentLayout.h"

using namespace ostrelltest;
using qdr::processing::interprocess::Stream;

namespace {

float parameterValue(int index) { return 0.25f + 0.5f * static_cast<float>(index); }

// A chunk the host hands back in a buffer of exactly its size, so that a
// read past it is a read out of bounds.
std::int32_t restore(qdr::processing::ostrell::Plugin& plugin, const std::string& bytes) {
    std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return plugin.setChunk(exact.get(), static_cast<std::int32_t>(bytes.size()), false);
}

} // namespace

// ---- in another process -------------------------------------------------------

// args: stream name. Finds parameter i at 0.25 + 0.5 i for i below 512.
OSTRELL_CHILD_SCENARIO(readPluginParameters) {
    std::shared_ptr<Stream> stream = Stream::open(args.at(0));
    CHILD_EXPECT(stream);
    CHILD_EXPECT(stream->getNumParameters() == 512u);
    const float* parameters = stream->getParameters();
    for (int i = 0; i < 512; ++i)
        CHILD_EXPECT(parameters[i] == parameterValue(i));
    return 0;
}

// args: stream name, then a byte offset and a word: writes the word into the
// segment at that offset, as any process that maps it can.
OSTRELL_CHILD_SCENARIO(setWordOfPluginStream) {
    const qdr::processing::interprocess::RegionPtr view =
        qdr::processing::interprocess::mapShm(qdr::processing::interprocess::openShm(args.at(0).c_str()));
    setWordAt(view->get_address(), std::stoul(args.at(1)), static_cast<std::uint32_t>(std::stoul(args.at(2))));
    return 0;
}

// ---- parameters ---------------------------------------------------------------

TEST_F(PluginTest, ParametersLiveInTheStreamSegmentSeenByAnotherProcess) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(64);
    for (int i = 0; i < 512; ++i)
        plugin->setParameter(i, parameterValue(i));
    plugin->setParameter(512, 99.0f);
    plugin->setParameter(-1, 99.0f);
    for (int i : {0, 255, 511}) {
        float value = 0.0f;
        plugin->getParameter(i, value);
        EXPECT_EQ(parameterValue(i), value) << i;
    }
    for (int i : {512, -1, INT32_MIN, INT32_MAX}) {
        float value = -3.0f;
        plugin->getParameter(i, value);
        EXPECT_EQ(-3.0f, value) << i; // left as the caller set it
    }
    const std::string streamName = sessionRowsOf(chunkWords(*plugin).first).at(0).streamName;
    ChildProcess reader("readPluginParameters", {streamName});
    EXPECT_EQ(0, reader.wait());
    plugin->close();
}

// Another process raises the stream's parameter count: indexes past the 512 the
// stream was made with still reach nothing, neither the buffer header and the
// channels behind the parameters nor anything past the segment.
TEST_F(PluginTest, ParameterCountRaisedByAnotherProcessLeavesTheBytesBehindTheParameters) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const std::string streamName = sessionRowsOf(chunkWords(*plugin).first).at(0).streamName;
    const std::shared_ptr<Stream> view = Stream::open(streamName);
    ASSERT_TRUE(view);
    processBlock(*plugin, 16, 1.0f);
    const char* behind = reinterpret_cast<const char*>(view->getParameters() + 512);
    const std::vector<char> before(behind, behind + streamlayout::bufferBytes + 2 * 2 * 16 * sizeof(float));

    ChildProcess raiser("setWordOfPluginStream", {streamName, std::to_string(streamlayout::numParamsAt), "4294967295"});
    ASSERT_EQ(0, raiser.wait());
    const char* base = reinterpret_cast<const char*>(view->getParameters()) - streamlayout::paramsAt;
    ASSERT_EQ(0xFFFFFFFFu, wordAt(base, streamlayout::numParamsAt));
    for (int i : {512, 513, 516, 600, 1 << 20, INT32_MAX}) {
        plugin->setParameter(i, 99.0f);
        float value = -3.0f;
        plugin->getParameter(i, value);
        EXPECT_EQ(-3.0f, value) << i;
    }
    EXPECT_EQ(before, std::vector<char>(behind, behind + before.size()));
    plugin->setParameter(511, 7.0f);
    EXPECT_EQ(7.0f, view->getParameters()[511]);
    plugin->close();
}

// Values the host sets before the first block size (as it restores a project),
// and values held across a new stream, are the instance's: the getter answers
// them without a stream and every new stream starts with them.
TEST_F(PluginTest, ParametersAreKeptWithoutAStreamAndEveryNewStreamStartsWithThem) {
    auto plugin = makePlugin(host);
    plugin->setParameter(3, 0.5f);
    plugin->setParameter(511, -2.0f);
    float value = -1.0f;
    plugin->getParameter(3, value);
    EXPECT_EQ(0.5f, value);
    value = -1.0f;
    plugin->getParameter(4, value);
    EXPECT_EQ(0.0f, value); // never set
    for (int i : {512, -1}) {
        value = -1.0f;
        plugin->setParameter(i, 9.0f);
        plugin->getParameter(i, value);
        EXPECT_EQ(-1.0f, value) << i;
    }

    plugin->setBlockSize(16);
    const std::string id = chunkWords(*plugin).first;
    {
        std::shared_ptr<Stream> first = Stream::open(sessionRowsOf(id).at(0).streamName);
        ASSERT_TRUE(first);
        EXPECT_EQ(0.5f, first->getParameters()[3]);
        EXPECT_EQ(-2.0f, first->getParameters()[511]);
    }
    plugin->setParameter(3, 0.75f);
    plugin->setBlockSize(32); // a new stream segment
    value = -1.0f;
    plugin->getParameter(3, value);
    EXPECT_EQ(0.75f, value);
    {
        std::shared_ptr<Stream> second = Stream::open(sessionRowsOf(id).at(0).streamName);
        ASSERT_TRUE(second);
        EXPECT_EQ(32u, second->getBlockSize());
        EXPECT_EQ(0.75f, second->getParameters()[3]);
        EXPECT_EQ(-2.0f, second->getParameters()[511]);
        EXPECT_EQ(0.0f, second->getParameters()[4]);
    }
    plugin->close(); // no stream now: the kept values answer
    value = -1.0f;
    plugin->getParameter(511, value);
    EXPECT_EQ(-2.0f, value);
    // Parameter values are not part of the saved state.
    EXPECT_EQ(id, chunkWords(*plugin).first);
    EXPECT_EQ(std::string::npos, chunkWords(*plugin).second.find(' '));
}

TEST(PluginNames, ParameterNamesCountFromOne) {
    qdr::processing::ostrell::Plugin plugin;
    std::string name = "old";
    plugin.getParameterName(0, name);
    EXPECT_EQ("sender.param1", name);
    plugin.getParameterName(511, name);
    EXPECT_EQ("sender.param512", name);
    plugin.getParameterName(INT32_MAX, name);
    EXPECT_EQ("sender.param2147483648", name);
    std::string text;
    plugin.getProductString(text);
    EXPECT_EQ("OstrellSender", text);
    plugin.getVendorString(text);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 64u);
    EXPECT_EQ(1072, plugin.getVendorVersion());
}

// ---- the chunk ----------------------------------------------------------------

TEST_F(PluginTest, ChunkRoundTripRestoresTheSessionBeforeTheFirstBlockSize) {
    auto plugin = makePlugin(host);
    EXPECT_EQ(0, plugin->getChunk(nullptr, false));
    plugin->setBlockSize(64);
    void* data = nullptr;
    const std::int32_t size = plugin->getChunk(&data, false);
    // Copied before the next getChunk, which replaces the text.
    const std::string saved(static_cast<const char*>(data), static_cast<std::size_t>(size));
    const auto words = chunkWords(*plugin);
    ASSERT_EQ(static_cast<std::int32_t>(36 + 1 + words.second.size()), size);
    EXPECT_EQ(std::string::npos, saved.find('\0'));
    EXPECT_EQ(words.first + " " + words.second, saved);
    plugin->close();
    plugin.reset();

    auto restored = makePlugin(host);
    EXPECT_EQ(size, restore(*restored, saved));
    EXPECT_EQ(words, chunkWords(*restored));
    std::string product;
    restored->getProductString(product);
    EXPECT_EQ(words.second, product);
    EXPECT_FALSE(segmentHeld(sessionSegmentName())); // nothing made yet
    restored->setBlockSize(64);
    const std::vector<SessionRow> rows = sessionRowsOf(words.first);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(words.second, rows[0].instanceName);
    EXPECT_TRUE(boxes().empty());
    restored->close();
}

TEST_F(PluginTest, ChunkRestoredAfterTheFirstBlockSizeReplacesTheSession) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    const std::string oldId = chunkWords(*plugin).first;
    const std::string oldStream = sessionRowsOf(oldId).at(0).streamName;
    EXPECT_EQ(29, restore(*plugin, std::string("saved-session saved-name\0junk", 29)));
    EXPECT_TRUE(sessionRowsOf(oldId).empty());
    EXPECT_FALSE(segmentHeld(oldStream));
    const std::vector<SessionRow> rows = sessionRowsOf("saved-session");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("saved-name", rows[0].instanceName);
    EXPECT_NE(oldStream, rows[0].streamName);

    // White space only: the same words, registered again with a new stream.
    EXPECT_EQ(3, restore(*plugin, " \t\n"));
    const std::vector<SessionRow> again = sessionRowsOf("saved-session");
    ASSERT_EQ(1u, again.size());
    EXPECT_NE(rows[0].streamName, again[0].streamName);
    plugin->close();
}

const std::string& longId() {
    static const std::string id(150, 'i');
    return id;
}
const std::string& longName() {
    static const std::string name(120, 'n');
    return name;
}
std::string longWords() { return longId() + " " + longName(); }

struct ChunkCase {
    const char* name;
    std::string bytes;
    std::int32_t answer;
    const char* sessionId;    // as getChunk then shows it
    const char* instanceName; // "" for a plug-in without a chunk
};

class PluginChunkText : public PluginTest, public testing::WithParamInterface<ChunkCase> {};

// Each case restores its bytes into an instance that already holds
// "old-id old-name", before any block size.
TEST_P(PluginChunkText, ReadsAtMostTwoWordsWithinTheSize) {
    const ChunkCase c = GetParam();
    auto plugin = makePlugin(host);
    ASSERT_EQ(15, restore(*plugin, "old-id old-name"));
    EXPECT_EQ(c.answer, restore(*plugin, c.bytes));
    const auto words = chunkWords(*plugin);
    EXPECT_EQ(c.sessionId, words.first);
    EXPECT_EQ(c.instanceName, words.second);
    EXPECT_TRUE(boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, PluginChunkText,
                         testing::Values(ChunkCase{"Empty", "", 0, "old-id", "old-name"},
                                         ChunkCase{"TwoWords", "id name", 7, "id", "name"},
                                         ChunkCase{"OneWord", "id", 2, "id", "old-name"},
                                         ChunkCase{"BlanksOnly", "   ", 3, "old-id", "old-name"},
                                         ChunkCase{"AllWhiteSpace", " \t\n\v\f\r", 6, "old-id", "old-name"},
                                         ChunkCase{"ThirdWordIgnored", "a b c", 5, "a", "b"},
                                         ChunkCase{"OtherWhiteSpace", "\r\nid\t\vname\f", 11, "id", "name"},
                                         ChunkCase{"StopsAtTheNul", std::string("id\0name", 7), 7, "id", "old-name"},
                                         ChunkCase{"NulFirst", std::string("\0id name", 8), 8, "old-id", "old-name"},
                                         ChunkCase{"LongWords", longWords(), 271, longId().c_str(), longName().c_str()},
                                         ChunkCase{"HighBytes", "\xff\xfe \x80", 4, "\xff\xfe", "\x80"}),
                         [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST_F(PluginTest, ChunkOfNegativeSizeOrNoDataIsRefused) {
    auto plugin = makePlugin(host);
    char byte = 'x';
    EXPECT_EQ(0, plugin->setChunk(&byte, -1, false));
    EXPECT_EQ(0, plugin->setChunk(&byte, INT32_MIN, false));
    EXPECT_EQ(0, plugin->setChunk(nullptr, 10, false));
    EXPECT_EQ(0, plugin->getChunk(nullptr, false));
}
