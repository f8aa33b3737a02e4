// The audio path allocates nothing: processReplacing on a connected instance,
// the parameter calls and Stream::write, each counted from its very first
// call, on the thread that makes it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using qdr::processing::interprocess::Stream;

namespace {

// Kept out of the optimiser's reach, so an allocation made for the hook's own
// test cannot be elided.
void* volatile escaped;

class AudioPathAllocations : public PluginTest, public testing::WithParamInterface<std::int32_t> {};

} // namespace

TEST(AllocationHook, CountsEveryAllocationAndFreeOfItsThread) {
    AllocationCount count;
    escaped = ::operator new(64);
    ::operator delete(escaped);
    escaped = new int[3];
    delete[] static_cast<int*>(escaped);
    const HeapCalls counted = count.stop();
    EXPECT_EQ(2u, counted.allocations);
    EXPECT_EQ(2u, counted.frees);
}

TEST(AllocationHook, LeavesOtherThreadsUncounted) {
    std::atomic<int> phase{0};
    std::thread other([&] {
        while (phase.load() != 1)
            std::this_thread::yield();
        escaped = ::operator new(64);
        ::operator delete(escaped);
        phase.store(2);
    });
    AllocationCount count;
    phase.store(1);
    while (phase.load() != 2)
        std::this_thread::yield();
    const HeapCalls counted = count.stop();
    other.join();
    EXPECT_EQ(0u, counted.allocations);
    EXPECT_EQ(0u, counted.frees);
}

// The plug-in's own code allocates through the replaced operators too: a
// name too long for the string's inner buffer is counted.
TEST_F(PluginTest, AllocationHookSeesThePlugInsAllocations) {
    auto plugin = makePlugin(host);
    std::string name;
    AllocationCount count;
    plugin->getParameterName(999999, name);
    const HeapCalls counted = count.stop();
    EXPECT_EQ("sender.param1000000", name);
    EXPECT_GE(counted.allocations, 1u);
}

TEST_P(AudioPathAllocations, ProcessReplacingOnAConnectedInstanceAllocatesNothing) {
    const std::int32_t blockSize = GetParam();
    auto plugin = makePlugin(host);
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(blockSize);
    ASSERT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());

    const std::size_t frames = static_cast<std::size_t>(blockSize);
    StereoBlock first(frames, 1.0f), second(frames, 1.0f + blockSize), inPlace(frames, 1.0f + 2 * blockSize);
    StereoBlock firstOut(frames), secondOut(frames), partial(frames, 0.5f), partialOut(frames);
    StereoBlock tooLong(frames + 1, 9.0f), tooLongOut(frames + 1);

    AllocationCount count;
    plugin->processReplacing(first.data(), firstOut.data(), blockSize);
    plugin->processReplacing(second.data(), secondOut.data(), blockSize);
    for (int k = 0; k < 20; ++k)
        plugin->processReplacing(second.data(), partialOut.data(), blockSize);
    plugin->processReplacing(inPlace.data(), inPlace.data(), blockSize);
    // Shorter blocks, and one the plug-in drops for being longer than the block size.
    plugin->processReplacing(partial.data(), partialOut.data(), blockSize / 2);
    plugin->processReplacing(partial.data(), partialOut.data(), 1);
    plugin->processReplacing(partial.data(), partialOut.data(), 0);
    plugin->processReplacing(tooLong.data(), tooLongOut.data(), blockSize + 1);
    const HeapCalls counted = count.stop();

    EXPECT_EQ(0u, counted.allocations);
    EXPECT_EQ(0u, counted.frees);
    // The blocks did go the whole path: the second block's output is the first input.
    EXPECT_EQ(first.left, secondOut.left);
    EXPECT_EQ(first.right, secondOut.right);
    plugin->close();
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, AudioPathAllocations, testing::Values(32, 256, 4096));

TEST_F(PluginTest, ParameterCallsAllocateNothing) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(256);
    ASSERT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());

    std::vector<float> read(512, -1.0f);
    float outside = 3.0f;
    AllocationCount count;
    for (std::int32_t index = 0; index < 512; ++index)
        plugin->setParameter(index, 0.001f * static_cast<float>(index));
    for (std::int32_t index = 0; index < 512; ++index)
        plugin->getParameter(index, read[static_cast<std::size_t>(index)]);
    plugin->setParameter(-1, 1.0f);
    plugin->setParameter(512, 1.0f);
    plugin->getParameter(512, outside);
    const HeapCalls counted = count.stop();

    EXPECT_EQ(0u, counted.allocations);
    EXPECT_EQ(0u, counted.frees);
    for (std::int32_t index = 0; index < 512; ++index)
        ASSERT_EQ(0.001f * static_cast<float>(index), read[static_cast<std::size_t>(index)]) << index;
    EXPECT_EQ(3.0f, outside);
    plugin->close();
}

TEST(StreamAllocations, WriteAllocatesNothing) {
    const auto stream = Stream::create(uniqueSegmentName(), 256, 2, 512);
    StereoBlock block(256, 1.0f), part(100, 1000.0f);

    AllocationCount count;
    stream->write(block.data(), 256);
    // Short blocks, the last of them running over the ring's end into half 0.
    for (int k = 0; k < 3; ++k)
        stream->write(part.data(), 100);
    stream->write(block.data(), 0);
    const HeapCalls counted = count.stop();

    EXPECT_EQ(0u, counted.allocations);
    EXPECT_EQ(0u, counted.frees);
    // The writes went where they belong: the last part's tail at the start of
    // half 0, the first block's rest behind it.
    const float* channel = stream->getChannel(0);
    EXPECT_EQ(std::vector<float>(part.left.begin() + 56, part.left.end()), std::vector<float>(channel, channel + 44));
    EXPECT_EQ(std::vector<float>(block.left.begin() + 44, block.left.end()),
              std::vector<float>(channel + 44, channel + 256));
}
