#pragma once
// One process's view of one stream segment: the named segment through which a sender
// publishes its audio blocks and parameter values to a receiving process.
//
// The segment's layout, and the offsets it binds, are in StreamHeader.h.
//
// Threads: a Stream has no lock of its own. Its owner creates and drops it on one
// thread and may write through it on another, keeping the two apart itself; write
// and the accessors may run on the audio thread.

#include <cstdint>
#include <memory>
#include <string>

#include "com/PlacementAlloc.h"
#include "processing/AsyncBuffer.h"
#include "processing/interprocess/ShmCom.h"

namespace qdr {
namespace processing {
namespace interprocess {

struct SegmentLock;

class Stream {
public:
    // Makes segment `name` and initialises it: size word, attachCount 1 (this
    // Stream), blockSize, numChannels, numParams, the free lock, the double buffer
    // with all samples 0.0. lastWriteTime, params and the spare bytes are not written.
    // Throws IllegalArgumentException "interprocess::Stream multichannel not supported
    // yet." for more than 2 channels (tested first); "creating interprocess::Stream
    // with illegal arguments." for block size 0, 0 channels, or a block size and
    // parameter count whose size does not fit a signed 32-bit size word; the errors of
    // the segment helpers (interprocess_exception, IllegalStateException for a
    // segment found too small); nothing is left behind then.
    static std::shared_ptr<Stream> create(const std::string& name, std::uint32_t blockSize, std::uint32_t numChannels,
                                          std::uint32_t numParams);

    // Attaches to the existing segment `name` (attachCount + 1), writing nothing else.
    // An empty pointer when anything fails: no such segment, a bad name, a segment
    // too small for its size word or for the records and channels it describes, or
    // whose buffer header's block size is not the segment's.
    static std::shared_ptr<Stream> open(const std::string& name);

    // Detaches: attachCount - 1 when this Stream raised it, and lets go of the
    // segment. On POSIX the Stream that made the segment then removes its name unless
    // another process still holds it, whatever attachCount says (a process that
    // opened the stream and died leaves it raised); a removal refused so is tried
    // again later (removeShmRetryingLater). An opened Stream that was the last by
    // attachCount removes the name unless it is held.
    virtual ~Stream();

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Publishes one block: takes the segment lock exclusively (no time limit), copies
    // numFrames samples of inputs[0] and inputs[1] into the double buffer, stamps
    // lastWriteTime (seconds since 1970, low 32 bits) and unlocks. Allocates nothing.
    // Throws IllegalStateException "numsamples > blocksize" when numFrames is greater
    // than the block size, and "interprocess::Stream segment is corrupt." when the
    // buffer header (which any process mapping the segment can change) has a write
    // position, block size or channel offsets that do not fit the segment; then
    // nothing is changed and the lock is free again.
    void write(const float* const* inputs, std::uint32_t numFrames);

    // The segment's block size and parameter array; 0 and null when no segment is
    // attached. The parameters are read and written without lock.
    std::uint32_t getBlockSize() const;
    float* getParameters() const;
    // The parameters this Stream made the segment with, or found and accepted when it
    // opened it: how many floats getParameters reaches, whatever another process
    // writes into the segment's numParams word later. 0 when no segment is attached.
    std::uint32_t getNumParameters() const;

    // Channel 0 or 1's 2 * blockSize floats (half 0, then half 1), resolved from the
    // buffer header; null for another index or when no segment is attached.
    float* getChannel(std::uint32_t index) const;

    // S = 4 * (4 * blockSize + numParams) + 6452, modulo 2^32; numChannels is ignored.
    static std::uint32_t getSegmentSize(std::uint32_t blockSize, std::uint32_t numChannels, std::uint32_t numParams);

    // hashBytes over the S - 4 bytes behind the size word; 0 when no segment is attached.
    std::uint32_t hash() const;

private:
    Stream();

    void createSegment(std::uint32_t blockSize, std::uint32_t numChannels, std::uint32_t numParams);
    void openSegment();
    // Places the records from the cursor; numParams 0 keeps the stored count.
    void placeObjects(tovrin::com::PointerIterator& cursor, std::uint32_t numParams);
    // Refuses (IllegalStateException) a segment whose buffer header, as `words`
    // give it, leads outside it.
    void checkChannels(const AsyncBuffer::Words& words) const;

    char* data;
    std::uint32_t size;
    tovrin::com::PointerIterator cursor;
    SegmentLock* mutex;
    std::uint32_t* blockSize;
    std::uint32_t* numChannels;
    std::uint32_t* numParams;
    std::uint32_t* lastWriteTime;
    std::uint32_t* attachCount;
    float* params;
    AsyncBuffer* buffer;
    std::uint32_t paramCount; // floats placed at params
    std::string name;
    SharedMemoryPtr shm;
    RegionPtr region;
    bool raisedCount; // this Stream added 1 to attachCount and owes it back
    bool made;        // this Stream made the segment: its name is this Stream's to remove
};

} // namespace interprocess
} // namespace processing
} // namespace qdr
