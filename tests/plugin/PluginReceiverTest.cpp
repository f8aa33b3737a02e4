// What the receiving program sees: another process reads the session table and
// the stream, and finds exactly what the plug-in published.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::Stream;

namespace {

const std::int32_t blockSize = 128;
const int blocks = 3;

// The sample that block b carries at frame k on channel c.
float sampleAt(int b, int k, int c) {
    const float value = static_cast<float>(1000 * b + k + 1);
    return c == 0 ? value : -value;
}

} // namespace

// args: session segment, session id, instance name, parameter value of index 7.
// Reads the table raw, as the receiving program does, then through the
// manager's receiving side, and checks the stream's header, parameters and
// the last block written.
OSTRELL_CHILD_SCENARIO(receivePluginStream) {
    const std::string& segment = args.at(0);
    const std::string& sessionId = args.at(1);
    std::string streamName;
    {
        SessionSegmentView view(segment);
        const int index = view.find(sessionId);
        CHILD_EXPECT(index >= 0);
        CHILD_EXPECT(view.entry(index).getInstanceName() == args.at(2));
        streamName = view.entry(index).getStreamName();
        CHILD_EXPECT(view.count().load() == 1u);
        CHILD_EXPECT(view.attachCount().load() == 1u);
    }
    OstrellManager::setInstanceSegmentName(segment);
    const SessionPair session = OstrellManager::instance()->getSession(sessionId);
    CHILD_EXPECT(session.first == streamName);
    std::shared_ptr<Stream> stream = OstrellManager::instance()->openStream(sessionId);
    CHILD_EXPECT(stream);
    CHILD_EXPECT(stream->getBlockSize() == static_cast<std::uint32_t>(blockSize));
    CHILD_EXPECT(stream->getNumParameters() == 512u);
    CHILD_EXPECT(stream->getParameters()[7] == std::strtof(args.at(3).c_str(), nullptr));
    CHILD_EXPECT(stream->getParameters()[8] == 0.0f);

    // After `blocks` whole blocks the half not being filled holds the last one.
    const std::uint32_t lastHalf = static_cast<std::uint32_t>((blocks - 1) & 1);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* channel = stream->getChannel(c);
        CHILD_EXPECT(channel);
        for (int k = 0; k < blockSize; ++k)
            CHILD_EXPECT(channel[lastHalf * blockSize + k] == sampleAt(blocks - 1, k, static_cast<int>(c)));
    }
    stream.reset();
    OstrellManager::detachInstance();
    return 0;
}

TEST_F(PluginTest, AnotherProcessReadsTheSessionAndTheStreamAsPublished) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(blockSize);
    plugin->setParameter(7, 0.625f);
    for (int b = 0; b < blocks; ++b) {
        StereoBlock input(blockSize), output(blockSize);
        for (int k = 0; k < blockSize; ++k) {
            input.left[k] = sampleAt(b, k, 0);
            input.right[k] = sampleAt(b, k, 1);
        }
        plugin->processReplacing(input.data(), output.data(), blockSize);
    }
    const auto words = chunkWords(*plugin);
    ChildProcess receiver("receivePluginStream", {sessionSegmentName(), words.first, words.second, "0.625"});
    EXPECT_EQ(0, receiver.wait());
    plugin->close();
}
