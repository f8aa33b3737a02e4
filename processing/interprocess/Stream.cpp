#include "processing/interprocess/Stream.h"

#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include <boost/atomic/atomic_ref.hpp>

#include "com/Exception.h"
#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/StreamHeader.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// The records are carved from the data area behind the size word.
constexpr std::uint32_t sizeWordBytes = streamsegment::headerOffset;
// Size word, five header words, lock and buffer header (76) plus 6376 spare bytes.
constexpr std::uint32_t constantBytes = 6452;
static_assert(streamsegment::channelsOffset(0) + 6376 == constantBytes, "the constant part of the size");

// The segment's size in exact arithmetic, to see whether the 32-bit one wrapped.
std::uint64_t exactSegmentSize(std::uint32_t blockSize, std::uint32_t numParams) {
    return 4 * (4 * std::uint64_t(blockSize) + numParams) + constantBytes;
}

template <typename T> T* place(PointerIterator& cursor, std::uint64_t n) {
    return PlacementAlloc<T>(cursor).allocate(n);
}

// attachCount is changed by processes without the segment lock: atomically, so
// that two coming or going at once both count.
boost::atomic_ref<std::uint32_t> counter(std::uint32_t* word) { return boost::atomic_ref<std::uint32_t>(*word); }

// One read of a header word that another process may change at any time.
std::uint32_t readOnce(std::uint32_t* word) { return counter(word).load(boost::memory_order_relaxed); }

} // namespace

Stream::Stream()
    : data(nullptr), size(0), cursor(), mutex(nullptr), blockSize(nullptr), numChannels(nullptr), numParams(nullptr),
      lastWriteTime(nullptr), attachCount(nullptr), params(nullptr), buffer(nullptr), paramCount(0), raisedCount(false),
      made(false) {}

std::shared_ptr<Stream> Stream::create(const std::string& name, std::uint32_t blockSize, std::uint32_t numChannels,
                                       std::uint32_t numParams) {
    std::shared_ptr<Stream> stream(new Stream());
    stream->name = name;
    stream->createSegment(blockSize, numChannels, numParams);
    stream->made = true;
    return stream;
}

std::shared_ptr<Stream> Stream::open(const std::string& name) {
    std::shared_ptr<Stream> stream(new Stream());
    stream->name = name;
    try {
        stream->openSegment();
    } catch (...) {
        return std::shared_ptr<Stream>();
    }
    return stream;
}

Stream::~Stream() {
    const bool last = raisedCount && counter(attachCount).fetch_sub(1) == 1;
    region.reset();
    shm.reset();
    if (made)
        removeShmRetryingLater(name.c_str());
    else if (last)
        removeShm(name.c_str());
}

void Stream::createSegment(std::uint32_t blockSize, std::uint32_t numChannels, std::uint32_t numParams) {
    if (numChannels > 2)
        TOVRIN_THROW(IllegalArgumentException, "interprocess::Stream multichannel not supported yet.");
    // A size past the signed size word would wrap and carve records past the segment's end.
    if (blockSize == 0 || numChannels == 0 ||
        exactSegmentSize(blockSize, numParams) > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        TOVRIN_THROW(IllegalArgumentException, "creating interprocess::Stream with illegal arguments.");
    const std::uint32_t segmentSize = getSegmentSize(blockSize, numChannels, numParams);

    CreatedShm created = createShmReportingFresh(name.c_str(), segmentSize);
    shm = std::move(created.shm);
    try {
        const ShmBuffer mapped = createShmBuffer(shm, static_cast<std::int32_t>(segmentSize));
        data = mapped.get<0>();
        size = static_cast<std::uint32_t>(mapped.get<1>());
        region = mapped.get<2>();
        cursor.reset(data, size - sizeWordBytes);

        placeObjects(cursor, numParams);
        counter(attachCount).fetch_add(1);
        raisedCount = true;
        *this->blockSize = blockSize;
        *this->numChannels = numChannels;
        std::memset(static_cast<void*>(mutex), 0, sizeof(SegmentLock)); // all zero: free
        new (buffer) AsyncBuffer();
        buffer->init(blockSize, cursor);
        buffer->clear();
    } catch (...) {
        // A stream that could not be made whole leaves nothing: not its count, and
        // not the name it made (a segment that it joined is another's to remove).
        if (raisedCount)
            counter(attachCount).fetch_sub(1);
        raisedCount = false;
        region.reset();
        shm.reset();
        if (created.fresh)
            removeShm(name.c_str());
        throw;
    }
}

void Stream::openSegment() {
    shm = openShm(name.c_str());
    const ShmBuffer mapped = openShmBuffer(shm);
    data = mapped.get<0>();
    size = static_cast<std::uint32_t>(mapped.get<1>());
    region = mapped.get<2>();
    cursor.reset(data, size - sizeWordBytes);

    placeObjects(cursor, 0);
    checkChannels(buffer->readWords());
    counter(attachCount).fetch_add(1);
    raisedCount = true;
}

void Stream::placeObjects(PointerIterator& cursor, std::uint32_t numParams) {
    // In layout order (StreamHeader.h), which puts each record at its contract offset.
    StreamHeader* const header = place<StreamHeader>(cursor, 1);
    attachCount = &header->attachCount;
    blockSize = &header->blockSize;
    numChannels = &header->numChannels;
    this->numParams = &header->numParams;
    lastWriteTime = &header->lastWriteTime;
    mutex = place<SegmentLock>(cursor, 1);
    // Read once: the count that places the parameters is the one this Stream keeps,
    // whatever another process writes into the word later.
    std::uint32_t count = numParams;
    if (numParams != 0)
        *this->numParams = numParams;
    else
        count = readOnce(this->numParams);
    params = place<float>(cursor, count);
    buffer = place<AsyncBuffer>(cursor, 1);
    paramCount = count;
}

void Stream::checkChannels(const AsyncBuffer::Words& words) const {
    // An opened segment is somebody else's: its header must not lead us outside it,
    // nor give a block size that write would divide by.
    const std::uint64_t channelBytes = 2 * std::uint64_t(words.blockSize) * sizeof(float);
    // Channels lie behind the header: ones over it (or over the lock) would be
    // changed by the very block that is being written into them.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(buffer) + sizeof(AsyncBuffer);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + (size - sizeWordBytes);
    // Its two block size words must agree: getBlockSize tells callers how far the
    // channels reach.
    bool sound = words.blockSize != 0 && words.blockSize == readOnce(blockSize);
    for (std::uint32_t index = 0; sound && index < 2; ++index) {
        const std::uintptr_t channel = reinterpret_cast<std::uintptr_t>(words.channels[index]);
        sound = channel != 0 && channel % alignof(float) == 0 && channel >= begin && channel <= end &&
                channelBytes <= end - channel;
    }
    if (!sound)
        TOVRIN_THROW(IllegalStateException, "interprocess::Stream segment is corrupt.");
}

void Stream::write(const float* const* inputs, std::uint32_t numFrames) {
    std::lock_guard<SegmentLock> hold(*mutex); // released also when the block is refused
    // Every process that maps the segment can write its header: one that put a
    // write position or channel offsets there that lead outside the segment must
    // not make us write outside it. One copy of the words is checked and written
    // with, so a header changed between the check and the copy cannot lead us there.
    const AsyncBuffer::Words words = buffer->readWords();
    checkChannels(words);
    if (words.writePos >= words.blockSize)
        TOVRIN_THROW(IllegalStateException, "interprocess::Stream segment is corrupt.");
    buffer->write(words, inputs, numFrames);
    *lastWriteTime = static_cast<std::uint32_t>(std::time(nullptr));
}

std::uint32_t Stream::getBlockSize() const { return blockSize != nullptr ? *blockSize : 0; }

std::uint32_t Stream::getNumParameters() const { return paramCount; }

float* Stream::getParameters() const { return params; }

float* Stream::getChannel(std::uint32_t index) const {
    if (buffer == nullptr || index > 1)
        return nullptr;
    return buffer->getChannel(index);
}

std::uint32_t Stream::getSegmentSize(std::uint32_t blockSize, std::uint32_t, std::uint32_t numParams) {
    return 4u * (4u * blockSize + numParams) + constantBytes;
}

std::uint32_t Stream::hash() const {
    if (data == nullptr)
        return 0;
    return hashBytes(data, static_cast<std::int32_t>(size - sizeWordBytes));
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
