// A stream segment made by somebody else, with any size and any bytes (a lying
// size word, a header leading anywhere, block sizes and parameter counts of any
// value), opened by Stream::open as a receiver opens it, then read and written
// through the Stream. The lock is left free: a lock word held by a process that
// never lets go is a wait the contract leaves unbounded, not a fault.
// Checked: whatever the Stream hands out lies inside the segment, and a block
// written changes nothing but the samples, the buffer's counters and the time stamp.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "com/Exception.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlugin.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/support/StreamSegmentLayout.h"

namespace ipc = qdr::processing::interprocess;
using ostrellfuzz::FuzzInput;
using ostrelltest::setWordAt;
using ostrelltest::wordAt;
using namespace ostrelltest::streamlayout;

namespace {

constexpr std::size_t maxSegment = 64 * 1024;

bool inside(const void* begin, std::uint64_t bytes, const std::uint8_t* base, std::size_t size) {
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin), s = reinterpret_cast<std::uintptr_t>(base);
    return b >= s && b - s <= size && bytes <= size - (b - s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string name = ostrellfuzz::segmentName("fuzz-stream");
    FuzzInput in(data, size);
    const std::size_t segmentSize = 1 + in.u16() % maxSegment;
    const std::uint8_t mode = in.byte();
    const std::uint16_t frames = in.u16();
    const std::vector<std::uint8_t> contents = in.rest();

    ipc::CreatedShm created = ipc::createShmReportingFresh(name.c_str(), segmentSize);
    FUZZ_CHECK(created.fresh); // nobody else holds it between runs
    ipc::RegionPtr view = ipc::mapShm(created.shm);
    std::uint8_t* base = static_cast<std::uint8_t*>(view->get_address());
    const std::size_t mapped = view->get_size();
    FUZZ_CHECK(mapped == segmentSize);
    if (!contents.empty())
        std::memcpy(base, contents.data(), std::min(contents.size(), mapped));

    if ((mode & 1) && mapped >= 4) // a size word that tells the truth
        setWordAt(base, sizeWordAt, static_cast<std::uint32_t>(mapped));
    if ((mode & 2) && mapped >= paramsAt) { // a buffer header as a creator lays it out
        const std::uint32_t params = wordAt(base, numParamsAt) % 1024, blockSize = wordAt(base, blockSizeAt) % 2048;
        setWordAt(base, numParamsAt, params);
        setWordAt(base, blockSizeAt, blockSize);
        const std::size_t header = bufferAt(params);
        if (header + bufferBytes <= mapped) {
            setWordAt(base, header + bufferBlockSizeAt, blockSize);
            setWordAt(base, header + channel0At, 16);
            setWordAt(base, header + channel1At, 8 * blockSize + 12);
            if (mode & 4)
                setWordAt(base, header + writePosAt, wordAt(base, header + writePosAt) % (blockSize + 1));
        }
    }
    if (mapped >= lockAt + lockBytes)
        std::memset(base + lockAt, 0, lockBytes);

    {
        std::shared_ptr<ipc::Stream> stream = ipc::Stream::open(name);
        if (stream) {
            const std::uint32_t blockSize = stream->getBlockSize();
            const std::uint32_t numParams = stream->getNumParameters();
            float* params = stream->getParameters();
            FUZZ_CHECK(params != nullptr);
            // The Stream's own view lies elsewhere: find its base through the parameters.
            const std::uint8_t* theirs = reinterpret_cast<const std::uint8_t*>(params) - paramsAt;
            FUZZ_CHECK(inside(params, 4ull * numParams, theirs, mapped));
            float sum = 0;
            for (std::uint32_t i = 0; i < numParams; ++i)
                sum += params[i];
            for (std::uint32_t c = 0; c < 2; ++c) {
                const float* channel = stream->getChannel(c);
                FUZZ_CHECK(channel != nullptr);
                FUZZ_CHECK(inside(channel, 8ull * blockSize, theirs, mapped));
                for (std::uint64_t i = 0; i < 2ull * blockSize; ++i)
                    sum += channel[i];
            }
            (void)sum;
            (void)stream->hash();

            // One block written: only the samples, the counters and the stamp may change.
            std::vector<std::uint8_t> before(base, base + mapped);
            // Where the channels lie before the block: a hostile header may even put
            // them over itself, and the block then rewrites it, inside the segment.
            const std::size_t channel0 = reinterpret_cast<const std::uint8_t*>(stream->getChannel(0)) - theirs;
            const std::size_t channel1 = reinterpret_cast<const std::uint8_t*>(stream->getChannel(1)) - theirs;
            const std::uint32_t count = blockSize == 0 ? 0 : frames % (blockSize + 2);
            std::vector<float> left(count, 0.25f), right(count, -0.25f);
            const float* inputs[2] = {left.data(), right.data()};
            bool written = false;
            try {
                stream->write(inputs, count);
                written = true;
            } catch (const tovrin::com::exceptions::IllegalStateException&) {
            }
            const std::size_t header = bufferAt(numParams);
            for (std::size_t i = 0; i < mapped; ++i) {
                const bool mayChange = (i >= lastWriteTimeAt && i < lastWriteTimeAt + 4) ||
                                       (i >= header + blockCounterAt && i < header + bufferBytes) ||
                                       (i >= lockAt && i < lockAt + lockBytes) ||
                                       (i >= channel0 && i < channel0 + 8ull * blockSize) ||
                                       (i >= channel1 && i < channel1 + 8ull * blockSize);
                if (!mayChange && base[i] != before[i]) {
                    std::fprintf(stderr, "byte %zu changed (header %zu, channels %zu and %zu, block size %u)\n", i,
                                 header, channel0, channel1, blockSize);
                    ostrellfuzz::fail("Stream::write changed a byte outside the samples and counters");
                }
            }
            const bool overHeader = channel0 < header + bufferBytes + 8ull * blockSize ||
                                    channel1 < header + bufferBytes + 8ull * blockSize;
            if (written && blockSize != 0 && !overHeader)
                FUZZ_CHECK(wordAt(base, header + writePosAt) < blockSize);
            FUZZ_CHECK(wordAt(base, lockAt) == 0); // the lock is free again
        }
    }

    view.reset();
    created.shm.reset();
    ipc::removeShm(name.c_str());
    return 0;
}
