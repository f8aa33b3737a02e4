// What the fuzz targets found, kept as tests: a stream header that another
// process changed must not make the writer write outside the segment, nor an
// opener read outside it; a host's event of any byteSize must be read without
// overflow.

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "dsp/vst/VstEvents.h"
#include "dsp/vst/VstMidiEventAdapter.h"
#include "dsp/vst/VstMidiEventBytes.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/StreamSegmentLayout.h"

using namespace qdr::processing::interprocess;
using tovrin::com::exceptions::IllegalStateException;
using ostrelltest::setWordAt;

namespace {

constexpr std::uint32_t blockSize = 8, numParams = 4;
namespace layout = ostrelltest::streamlayout;
constexpr std::size_t headerAt = layout::bufferAt(numParams); // the AsyncBuffer header

struct SegmentName {
    std::string text = ostrelltest::uniqueSegmentName();
    ~SegmentName() { removeShm(text.c_str()); }
};

// The creator's segment as another process maps it.
struct ForeignView {
    RegionPtr region;
    explicit ForeignView(const std::string& name) : region(mapShm(openShm(name.c_str()))) {}
    char* bytes() const { return static_cast<char*>(region->get_address()); }
};

std::string writeError(Stream& stream, std::uint32_t frames) {
    std::vector<float> left(frames, 1.0f), right(frames, -1.0f);
    const float* inputs[2] = {left.data(), right.data()};
    try {
        stream.write(inputs, frames);
    } catch (const IllegalStateException& e) {
        return e.what();
    }
    return "";
}

struct HeaderDamage {
    const char* what;
    std::size_t offset; // from the segment's start
    std::uint32_t value;
};

class ForeignHeaderTest : public testing::TestWithParam<HeaderDamage> {};

} // namespace

// A write position at or past the block size used to send the block's frames
// past the ring (and the segment) into the writer's own memory; so did channels
// laid over the header, whose offsets the block itself then overwrote.
TEST_P(ForeignHeaderTest, WriterRefusesTheBlockAndWritesNothing) {
    SegmentName name;
    std::shared_ptr<Stream> stream = Stream::create(name.text, blockSize, 2, numParams);
    ForeignView view(name.text);
    const std::size_t segmentSize = Stream::getSegmentSize(blockSize, 2, numParams);
    setWordAt(view.bytes(), GetParam().offset, GetParam().value);
    const std::vector<char> before(view.bytes(), view.bytes() + segmentSize);

    EXPECT_EQ("interprocess::Stream segment is corrupt.", writeError(*stream, blockSize));
    EXPECT_EQ(0, std::memcmp(before.data(), view.bytes(), segmentSize)) << "nothing written, no time stamp";

    // Repaired by its owner, the stream takes blocks again: the lock was released.
    setWordAt(view.bytes(), headerAt + layout::writePosAt, 0);
    setWordAt(view.bytes(), headerAt, blockSize);
    setWordAt(view.bytes(), layout::blockSizeAt, blockSize);
    setWordAt(view.bytes(), headerAt + layout::channel0At, 16);
    setWordAt(view.bytes(), headerAt + layout::channel1At, 8 * blockSize + 12);
    EXPECT_EQ("", writeError(*stream, blockSize));
}

INSTANTIATE_TEST_SUITE_P(Damage, ForeignHeaderTest,
                         testing::Values(HeaderDamage{"writePosAtBlockSize", headerAt + layout::writePosAt, blockSize},
                                         HeaderDamage{"writePosFarOut", headerAt + layout::writePosAt, 0x7FFFFFF0u},
                                         HeaderDamage{"bufferBlockSizeLarger", headerAt, 1u << 20},
                                         HeaderDamage{"bufferBlockSizeZero", headerAt, 0},
                                         HeaderDamage{"segmentBlockSizeOther", layout::blockSizeAt, blockSize * 2},
                                         HeaderDamage{"channel0Backwards", headerAt + layout::channel0At, 0xFFFFFF00u},
                                         HeaderDamage{"channel0OverTheHeader", headerAt + layout::channel0At, 0},
                                         HeaderDamage{"channel1OverTheHeader", headerAt + layout::channel1At, 4},
                                         HeaderDamage{"channel1PastEnd", headerAt + layout::channel1At, 1u << 24}),
                         [](const testing::TestParamInfo<HeaderDamage>& info) { return std::string(info.param.what); });

// An opener was told a block size (getBlockSize) larger than its channels hold,
// when the segment's word and the buffer header's disagreed.
TEST(ForeignSegmentTest, OpenRefusesBlockSizeWordsThatDisagreeAndChannelsOverTheHeader) {
    SegmentName name;
    std::shared_ptr<Stream> stream = Stream::create(name.text, blockSize, 2, numParams);
    ForeignView view(name.text);
    setWordAt(view.bytes(), layout::blockSizeAt, 1u << 20);
    EXPECT_FALSE(Stream::open(name.text));
    setWordAt(view.bytes(), layout::blockSizeAt, blockSize);
    setWordAt(view.bytes(), headerAt + layout::channel0At, 0);
    EXPECT_FALSE(Stream::open(name.text));
    setWordAt(view.bytes(), headerAt + layout::channel0At, 16);
    setWordAt(view.bytes(), layout::blockSizeAt, blockSize);
    std::shared_ptr<Stream> opened = Stream::open(name.text);
    ASSERT_TRUE(opened);
    EXPECT_EQ(blockSize, opened->getBlockSize());
}

// byteSize is the host's to fill: a value near INT_MIN used to overflow when the
// header's 16 bytes were taken off it.
TEST(HostEventTest, AnyByteSizeGivesBytesWithinTheRecord) {
    struct Case {
        std::int32_t byteSize, length;
    };
    const Case cases[] = {{INT_MIN, 0}, {INT_MIN + 1, 0}, {-1, 0}, {0, 0},  {15, 0},
                          {16, 0},      {17, 0},          {31, 0}, {32, 3}, {INT_MAX, 3}};
    for (const Case& c : cases) {
        tovrin::dsp::vst::VstEvent event = {};
        event.type = tovrin::dsp::vst::kVstMidiType;
        event.byteSize = c.byteSize;
        const tovrin::dsp::MidiEvent bytes = tovrin::dsp::midiBytesOf(&event, tovrin::dsp::VstEventOrigin::host);
        EXPECT_EQ(c.length, bytes.length) << "byteSize " << c.byteSize;
    }
    // And through the adapter's reduction, as processEvents hands a block on.
    tovrin::dsp::vst::VstEvent event = {};
    event.type = tovrin::dsp::vst::kVstMidiType;
    event.byteSize = INT_MIN + 3;
    tovrin::dsp::vst::VstEvents block = {};
    block.numEvents = 1;
    block.events[0] = &event;
    tovrin::dsp::IMidiEvents::Ptr adapter =
        tovrin::dsp::VstMidiEventAdapter::create(&block, tovrin::dsp::VstEventOrigin::host);
    EXPECT_EQ(0, adapter->trim()->getNumEvents());
}
