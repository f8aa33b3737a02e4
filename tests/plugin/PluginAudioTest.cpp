// The block path: publish, then pass the input on exactly one block late.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/Stream.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using qdr::processing::interprocess::Stream;

namespace {

// Tests the block path: each processReplacing publishes into the plug-in's stream and writes its
// input out exactly one block size late, with zeros before that. The delay test feeds blocks of
// varied lengths, with values that run on from block to block, joins the outputs and compares them
// with the joined inputs shifted by the block size. The other tests check when outputs are left
// untouched or silenced and what is published then. `untouched` fills output buffers so that a
// call that writes nothing can be told from one that writes zeros.
const float untouched = 7.5f;

// One run of the delay test; `name` becomes the instantiated test's name.
struct DelayCase {
    const char* name;
    std::int32_t blockSize;
    std::vector<std::int32_t> lengths; // the frame counts of the blocks, in turn
    bool inPlace;                      // the host passes the same buffers in and out
};

class PluginDelay : public PluginTest, public testing::WithParamInterface<DelayCase> {};

// A second view of the plug-in's stream, as a receiver would open it.
std::shared_ptr<Stream> openPluginStream(qdr::processing::ostrell::Plugin& plugin) {
    // Opens the stream only when the plug-in's session id has exactly one entry, and gives nullptr
    // otherwise.
    const std::vector<SessionRow> rows = sessionRowsOf(chunkWords(plugin).first);
    return rows.size() == 1 ? Stream::open(rows[0].streamName) : nullptr;
}

} // namespace

TEST_P(PluginDelay, OutputIsTheInputExactlyOneBlockLate) {
    const DelayCase c = GetParam();
    auto plugin = makePlugin(host);
    plugin->setBlockSize(c.blockSize);
    ASSERT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());

    std::vector<float> sentLeft, sentRight, heardLeft, heardRight;
    float next = 1.0f;
    // `next` moves on by each block's length, so every sample of a run starts where the last block
    // ended and no two blocks share a value.
    for (const std::int32_t length : c.lengths) {
        StereoBlock input(static_cast<std::size_t>(length), next);
        next += static_cast<float>(length);
        sentLeft.insert(sentLeft.end(), input.left.begin(), input.left.end());
        sentRight.insert(sentRight.end(), input.right.begin(), input.right.end());
        // In place, the output is read back from the input buffers after the call.
        if (c.inPlace) {
            plugin->processReplacing(input.data(), input.data(), length);
            heardLeft.insert(heardLeft.end(), input.left.begin(), input.left.end());
            heardRight.insert(heardRight.end(), input.right.begin(), input.right.end());
        } else {
            StereoBlock output(static_cast<std::size_t>(length));
            plugin->processReplacing(input.data(), output.data(), length);
            heardLeft.insert(heardLeft.end(), output.left.begin(), output.left.end());
            heardRight.insert(heardRight.end(), output.right.begin(), output.right.end());
        }
    }
    // Each block adds `length` samples to both lists, so their sizes match unless a call changed
    // the buffers' sizes.
    ASSERT_EQ(sentLeft.size(), heardLeft.size());
    for (std::size_t k = 0; k < heardLeft.size(); ++k) {
        // The delay is the block size whatever the block lengths: with block size 64 and lengths
        // 16, 48, …, output sample 64 must equal input sample 0, and samples 0 to 63 must be zero.
        const std::size_t delay = static_cast<std::size_t>(c.blockSize);
        EXPECT_EQ(k < delay ? 0.0f : sentLeft[k - delay], heardLeft[k]) << "sample " << k;
        EXPECT_EQ(k < delay ? 0.0f : sentRight[k - delay], heardRight[k]) << "sample " << k;
    }
    plugin->close();
}

// The zero-length blocks check that an empty call shifts nothing; a block size of 1 delays by a
// single sample.
INSTANTIATE_TEST_SUITE_P(Blocks, PluginDelay,
                         testing::Values(DelayCase{"WholeBlocks", 64, {64, 64, 64, 64}, false},
                                         DelayCase{"WholeBlocksInPlace", 64, {64, 64, 64, 64}, true},
                                         DelayCase{"ShortBlocks", 64, {16, 48, 1, 63, 30, 34, 64, 5, 59}, false},
                                         DelayCase{"ShortBlocksInPlace", 64, {16, 48, 1, 63, 30, 34, 64, 5, 59}, true},
                                         DelayCase{"EmptyBlocksBetween", 32, {32, 0, 7, 0, 25, 32}, false},
                                         DelayCase{"OneSampleBlockSize", 1, {1, 1, 1, 1, 1}, true}),
                         [](const testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

// No setBlockSize has come, so the plug-in has no stream: the output keeps `untouched` and there
// is no chunk.
TEST_F(PluginTest, BeforeTheFirstBlockSizeNothingIsPublishedOrWritten) {
    auto plugin = makePlugin(host);
    plugin->setSampleRate(48000.0f);
    StereoBlock input(64, 1.0f);
    StereoBlock output(64);
    output.left.assign(64, untouched);
    output.right.assign(64, untouched);
    plugin->processReplacing(input.data(), output.data(), 64);
    EXPECT_EQ(std::vector<float>(64, untouched), output.left);
    EXPECT_EQ(std::vector<float>(64, untouched), output.right);
    // Nothing was created, not even the session manager's segment.
    EXPECT_FALSE(segmentHeld(sessionSegmentName()));
    EXPECT_EQ(0, plugin->getChunk(nullptr, false));
    EXPECT_TRUE(boxes().empty());
}

// Frame counts that the stream or the ring cannot take.
class PluginFrameCount : public PluginTest, public testing::WithParamInterface<std::int32_t> {};

// Each parameter is a frame count the plug-in refuses with a block size of 32: too long (33, 64)
// or negative (-1, INT32_MIN).
TEST_P(PluginFrameCount, OutsideTheBlockSizeIsNeitherPublishedNorWritten) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    // The stream's hash tells whether a block was published.
    std::shared_ptr<Stream> reader = openPluginStream(*plugin);
    ASSERT_TRUE(reader);
    const std::uint32_t before = reader->hash();

    // Enough samples behind each pointer that nothing is read out of bounds
    // even by a block of the claimed size.
    const std::int32_t frames = GetParam();
    // 64 samples behind each pointer cover the largest positive claimed count.
    StereoBlock input(64, 1.0f);
    StereoBlock output(64);
    output.left.assign(64, untouched);
    output.right.assign(64, untouched);
    plugin->processReplacing(input.data(), output.data(), frames);
    EXPECT_EQ(before, reader->hash());
    EXPECT_EQ(std::vector<float>(64, untouched), output.left);
    EXPECT_EQ(std::vector<float>(64, untouched), output.right);

    // The plug-in goes on as before: the next block is published.
    plugin->processReplacing(input.data(), output.data(), 32);
    // The refused block never entered the ring, so this first accepted block comes out as silence.
    EXPECT_NE(before, reader->hash());
    EXPECT_EQ(0.0f, output.left[0]);
    plugin->close();
}

// INT32_MIN checks that a negative count is not made positive on the way to the stream or the
// ring.
INSTANTIATE_TEST_SUITE_P(Counts, PluginFrameCount, testing::Values(33, 64, -1, INT32_MIN));

TEST_F(PluginTest, BlockSizeZeroWithAStreamPublishesAndGivesSilence) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    std::shared_ptr<Stream> reader = openPluginStream(*plugin);
    ASSERT_TRUE(reader);
    StereoBlock input(32, 1.0f);
    StereoBlock output(32);
    plugin->processReplacing(input.data(), output.data(), 32);

    // A block size of 0 keeps the stream and its entry, so blocks are still published, but the
    // output is zeros.
    plugin->setBlockSize(0); // the stream and its entry stay
    ASSERT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());
    const std::uint32_t before = reader->hash();
    output.left.assign(32, untouched);
    output.right.assign(32, untouched);
    plugin->processReplacing(input.data(), output.data(), 32);
    EXPECT_NE(before, reader->hash());
    EXPECT_EQ(std::vector<float>(32, 0.0f), output.left);
    EXPECT_EQ(std::vector<float>(32, 0.0f), output.right);
    plugin->close();
}

TEST_F(PluginTest, ProcessEventsChangesNothing) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    // processEvents is given an empty pointer around the blocks.
    plugin->processEvents(tovrin::dsp::IMidiEvents::Ptr());
    StereoBlock first(16, 1.0f), second(16, 100.0f), output(16);
    plugin->processReplacing(first.data(), output.data(), 16);
    plugin->processEvents(tovrin::dsp::IMidiEvents::Ptr());
    plugin->processReplacing(second.data(), output.data(), 16);
    // The second call writes out the first block, as without events, so the events changed neither
    // the ring nor the delay.
    EXPECT_EQ(first.left, output.left);
    plugin->close();
}
