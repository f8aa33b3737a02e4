// Stream: the segment a sender makes, as a receiver finds it byte by byte, attach
// counting across Streams and processes, blocks published under the segment lock,
// and segments that would lead a reader outside themselves refused.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/interprocess/exceptions.hpp>
#include <gtest/gtest.h>

#include "com/Exception.h"
#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/Eventually.h"
#include "tests/support/StreamSegmentLayout.h"

using namespace qdr::processing::interprocess;
using boost::interprocess::interprocess_exception;
using ostrelltest::ChildProcess;
using ostrelltest::Rendezvous;
using ostrelltest::setWordAt;
using ostrelltest::wordAt;
using namespace ostrelltest::streamlayout;
using tovrin::com::Exception;

namespace {

// Gives each test a fresh segment name and removes the segment by that name on scope exit. A test
// that fails midway therefore leaves nothing for the next test to find.
struct SegmentName {
    std::string text = ostrelltest::uniqueSegmentName();
    ~SegmentName() { removeShm(text.c_str()); }
};

// The segment's first byte, seen through the creator's own view.
char* baseOf(const Stream& stream) { return reinterpret_cast<char*>(stream.getParameters()) - paramsAt; }

// The test signal: frame f of channel 0 is f + 0.25, of channel 1 -(f + 0.5).
float sampleOf(int channel, std::uint32_t frame) {
    // Example: frame 3 gives 3.25 on channel 0 and -3.5 on channel 1. Because the signs and
    // fractions differ, a sample landing in the wrong channel or frame never matches.
    return channel == 0 ? float(frame) + 0.25f : -(float(frame) + 0.5f);
}

// Builds count frames of the test signal from firstFrame on and writes them as one block. write
// takes one pointer per channel.
void writeFrames(Stream& stream, std::uint32_t firstFrame, std::uint32_t count) {
    std::vector<float> left(count), right(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        left[k] = sampleOf(0, firstFrame + k);
        right[k] = sampleOf(1, firstFrame + k);
    }
    const float* inputs[2] = {left.data(), right.data()};
    stream.write(inputs, count);
}

// Whether the ring of a buffer of block size B holds frames [end - 2B, end) in place
// (frame f at index f mod 2B), as it does after `end` frames written from frame 0.
bool ringHolds(const float* const channels[2], std::uint32_t blockSize, std::uint32_t end) {
    // end must be at least 2B, or the unsigned start wraps. Example: B = 512 and end = 2148 check
    // frames 1124 to 2147, and frame 2147 must sit at index 2147 mod 1024 = 99.
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t f = end - 2 * blockSize; f < end; ++f)
            if (channels[c][f % (2 * blockSize)] != sampleOf(c, f))
                return false;
    return true;
}

// Returns the message of a thrown Exception so tests can compare its exact text. Exceptions of any
// other type pass on to the test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.message;
    }
    return "(nothing raised)";
}

} // namespace

TEST(Stream, SegmentSizeFormula) {
    // Worked: 16 x 512 + 6452 + 4 x 512 = 8192 + 6452 + 2048 = 16692. With block size 1 and no
    // parameters the size is 16 + 6452 = 6468.
    EXPECT_EQ(16692u, Stream::getSegmentSize(512, 2, 512));
    EXPECT_EQ(6468u, Stream::getSegmentSize(1, 1, 0));
    EXPECT_EQ(16u * 64 + 6452, Stream::getSegmentSize(64, 7, 0)) << "the channel count does not enter it";
    // 16 x 2^30 = 2^34 wraps to 0 in 32 bits, leaving only the 6452.
    EXPECT_EQ(6452u, Stream::getSegmentSize(0x40000000, 2, 0)) << "32-bit arithmetic wraps";
}

TEST(Stream, ArgumentsRefusedInOrder) {
    const std::string multichannel = "interprocess::Stream multichannel not supported yet.";
    const std::string illegal = "creating interprocess::Stream with illegal arguments.";
    struct Case {
        std::uint32_t blockSize, numChannels, numParams;
        const std::string& message;
    } cases[] = {
        {0, 3, 512, multichannel}, // the channel test comes first
        {512, 3, 512, multichannel},
        {0, 2, 512, illegal},
        {512, 0, 512, illegal},
        {0x40000000, 2, 0, illegal},   // 16 x blockSize wraps to 0
        {0x08000000, 2, 0, illegal},   // S is 2^31 + 6452: past the signed size word
        {512, 2, 0xFFFFFFFF, illegal}, // the parameters wrap the size
        {(0x7FFFFFFFu - 6452) / 16 + 1, 1, 0, illegal},
    };
    // The last case is the smallest block size whose size passes 0x7FFFFFFF with one channel. Each
    // case must raise its exact message and leave no segment behind, which the openShm throwing
    // afterwards proves.
    for (const Case& c : cases) {
        // Each case gets its own name, so a segment left by one case cannot satisfy another case's
        // check.
        const SegmentName name;
        EXPECT_EQ(c.message, messageOf([&] { Stream::create(name.text, c.blockSize, c.numChannels, c.numParams); }))
            << c.blockSize << " " << c.numChannels << " " << c.numParams;
        EXPECT_THROW(openShm(name.text.c_str()), interprocess_exception) << "no segment left behind";
    }
}

TEST(Stream, SenderSegmentAsTheReceiverFindsIt) {
    const SegmentName name;
    const auto stream = Stream::create(name.text, 512, 2, 512);
    ASSERT_TRUE(stream);
    EXPECT_EQ(512u, stream->getBlockSize());
    EXPECT_EQ(512u, stream->getNumParameters());

    const char* base = baseOf(*stream);
    // 512 x 16 + 6452 + 4 x 512 = 16692 bytes. The creator alone is attached, and no block has
    // been written yet, so the stamp is still 0.
    EXPECT_EQ(16692u, wordAt(base, sizeWordAt));
    EXPECT_EQ(1u, wordAt(base, attachCountAt));
    EXPECT_EQ(512u, wordAt(base, blockSizeAt));
    EXPECT_EQ(2u, wordAt(base, numChannelsAt));
    EXPECT_EQ(512u, wordAt(base, numParamsAt));
    EXPECT_EQ(0u, wordAt(base, lastWriteTimeAt));
    for (std::size_t at = lockAt; at < paramsAt; at += 4)
        EXPECT_EQ(0u, wordAt(base, at)) << "lock word at " << at;

    // The buffer header comes right after the 512 parameter floats.
    const std::size_t header = 2104;
    EXPECT_EQ(512u, wordAt(base, header + bufferBlockSizeAt));
    EXPECT_EQ(16u, wordAt(base, header + channel0At));
    EXPECT_EQ(4108u, wordAt(base, header + channel1At));
    EXPECT_EQ(0u, wordAt(base, header + blockCounterAt));
    EXPECT_EQ(0u, wordAt(base, header + writePosAt));
    // Each channel ring holds 2 x 512 floats, which is 4096 bytes, so channel 1 starts at 2124 +
    // 4096 = 6220.
    EXPECT_EQ(base + 2124, reinterpret_cast<char*>(stream->getChannel(0)));
    EXPECT_EQ(base + 6220, reinterpret_cast<char*>(stream->getChannel(1)));
    EXPECT_EQ(nullptr, stream->getChannel(2));

    // hash() equals hashBytes over the segment from byte 4 to its end.
    EXPECT_EQ(hashBytes(base + 4, 16692 - 4), stream->hash());
}

TEST(Stream, NoParametersGiveAnEmptyArray) {
    const SegmentName name;
    const auto stream = Stream::create(name.text, 1, 1, 0);
    EXPECT_EQ(0u, stream->getNumParameters());
    const char* base = baseOf(*stream);
    EXPECT_EQ(6468u, wordAt(base, sizeWordAt));
    EXPECT_EQ(1u, wordAt(base, bufferAt(0))) << "the buffer header follows the lock";
    // With block size 1 each ring is 2 floats, so channel 1 lies 8 bytes after channel 0, even on
    // a stream made with one channel.
    EXPECT_EQ(base + 76, reinterpret_cast<char*>(stream->getChannel(0)));
    EXPECT_EQ(base + 84, reinterpret_cast<char*>(stream->getChannel(1)));
}

TEST(Stream, OpenOfAMissingNameGivesNothing) {
    const SegmentName name;
    // A name never created, the empty name and a name with a path part all give an empty pointer
    // rather than an exception.
    EXPECT_FALSE(Stream::open(name.text));
    EXPECT_FALSE(Stream::open(""));
    EXPECT_FALSE(Stream::open("../" + name.text));
}

// The shared attach word counts the live Streams on the segment. It rises on open and falls when a
// Stream is destroyed, and once it reaches 0 the segment can no longer be opened.
TEST(Stream, AttachCountFollowsTheStreams) {
    const SegmentName name;
    auto creator = Stream::create(name.text, 64, 2, 8);
    const char* base = baseOf(*creator);
    auto opener = Stream::open(name.text);
    ASSERT_TRUE(opener);
    EXPECT_EQ(2u, wordAt(base, attachCountAt));
    EXPECT_EQ(64u, opener->getBlockSize());
    EXPECT_EQ(8u, opener->getNumParameters());
    opener.reset();
    EXPECT_EQ(1u, wordAt(base, attachCountAt));
    writeFrames(*creator, 0, 64); // the creator's view survives the opener

    opener = Stream::open(name.text);
    const char* openerBase = baseOf(*opener);
    creator.reset();
    EXPECT_EQ(1u, wordAt(openerBase, attachCountAt)) << "the opener keeps the segment";
    EXPECT_EQ(sampleOf(1, 63), opener->getChannel(1)[63]);
    opener.reset();
    EXPECT_FALSE(Stream::open(name.text)) << "the last Stream closed it";
}

TEST(Stream, ARefusedBlockLeavesTheLockFreeAndTheStampAlone) {
    const SegmentName name;
    const auto stream = Stream::create(name.text, 32, 2, 0);
    const char* base = baseOf(*stream);
    // A 33-frame block on block size 32 is refused with this exact message.
    EXPECT_EQ("numsamples > blocksize", messageOf([&] { writeFrames(*stream, 0, 33); }));
    EXPECT_EQ(0u, wordAt(base, lastWriteTimeAt));
    for (std::size_t at = lockAt; at < paramsAt; at += 4)
        EXPECT_EQ(0u, wordAt(base, at)) << "lock word at " << at;

    // The stamp is std::time truncated to 32 bits. The 60-second slack allows for a slow run.
    const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    writeFrames(*stream, 0, 32);
    const std::uint32_t stamp = wordAt(base, lastWriteTimeAt);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60);
    EXPECT_EQ(1u, wordAt(base, bufferAt(0) + blockCounterAt)) << "one half complete";
}

TEST(Stream, CreateOverAHeldSmallerSegmentRaises) {
    const SegmentName name;
    const RegionPtr held = mapShm(createShm(name.text.c_str(), 8192));
    std::memset(held->get_address(), 0x5A, held->get_size());
    // The segment already exists at 8192 bytes, below the 16692 this Stream needs. create must
    // throw, and the 0x5A fill shows it wrote nothing.
    EXPECT_THROW(Stream::create(name.text, 512, 2, 512), Exception);
    const unsigned char* bytes = static_cast<const unsigned char*>(held->get_address());
    for (std::size_t i = 0; i < held->get_size(); ++i)
        ASSERT_EQ(0x5A, bytes[i]) << "byte " << i << " written";
}

// Segments of 8192 bytes (a page multiple on both systems) made by hand: one well
// formed for block size 16 and no parameters, then spoilt one way each.
TEST(Stream, SegmentsThatLeadOutsideThemselvesAreRefused) {
    // header is where the buffer record starts when there are no parameters. channel0 and channel1
    // are the positions of the two channel offset words inside it.
    const long bytes = 8192, header = long(bufferAt(0));
    const long channel0 = header + long(channel0At), channel1 = header + long(channel1At);
    struct Case {
        const char* what;
        long offset; // of the word spoilt; -1: none
        std::uint32_t word;
        bool refused;
    } cases[] = {
        {"well formed", -1, 0, false},
        {"size word past the segment's end", 0, 16692, true},
        {"size word of 0", 0, 0, true},
        {"size word too small for the records", 0, 60, true},
        {"parameter count past the end", long(numParamsAt), 0xFFFFFFFF, true},
        {"parameters push the buffer past the end", long(numParamsAt), 2030, true},
        {"buffer block size past the end", header, 4096, true},
        {"buffer block size 0", header, 0, true},
        {"channel offset 4 GB ahead", channel0, 0xFFFFFF00, true},
        {"channel offset null", channel1, 1, true},
        {"channel offset misaligned", channel1, 16 * 8 + 14, true},
        {"channel offset past the end", channel1, 8192, true},
    };
    for (const Case& c : cases) {
        const SegmentName name;
        const RegionPtr view = mapShm(createShm(name.text.c_str(), bytes));
        void* base = view->get_address();
        // Only the words a reader needs are set. The attach word stays 0, so its value after open
        // shows whether open took the segment.
        setWordAt(base, sizeWordAt, 8192);
        setWordAt(base, blockSizeAt, 16);
        setWordAt(base, numChannelsAt, 2);
        setWordAt(base, header, 16);
        setWordAt(base, channel0, 16);          // channel 0 right behind the header
        // Channel 0 holds 2 x 16 floats, 128 bytes. Channel 1's offset is 12 bytes more than that
        // because it counts from a word lying further into the header.
        setWordAt(base, channel1, 12 + 16 * 8); // channel 1 behind channel 0
        if (c.offset >= 0)
            setWordAt(base, static_cast<std::size_t>(c.offset), c.word);
        const auto stream = Stream::open(name.text);
        EXPECT_EQ(c.refused, !stream) << c.what;
        // A refused segment keeps an attach count of 0, while an accepted one counts its Stream.
        EXPECT_EQ(c.refused ? 0u : 1u, wordAt(base, attachCountAt)) << c.what;
        if (stream) {
            writeFrames(*stream, 0, 16);
            // Dividing the byte position of channel 1's data by 4 gives a float index, and frame
            // 15 lies 15 floats past it.
            EXPECT_EQ(sampleOf(1, 15), static_cast<float*>(base)[(header + long(bufferBytes) + 16 * 8) / 4 + 15]);
        }
    }
}

// ---- across processes -------------------------------------------------------

namespace {
// 3 x 512 + 100 = 1636 frames, so the receiver must find block counter 3 and write position 100.
constexpr std::uint32_t senderBlock = 512, senderParams = 512, framesBeforeReader = 3 * 512 + 100;
// Every index gets a distinct value, for example 10 gives 2.0, so a parameter out of place is
// caught.
float paramValue(std::uint32_t index) { return float(index) * 0.5f - 3.0f; }
} // namespace

// The receiver: opens stream args[0], checks it as the sender left it under the
// sharable lock, then stays attached until "leave".
OSTRELL_CHILD_SCENARIO(receiveSenderStream) {
    // args[1] is the rendezvous directory the parent handed over.
    Rendezvous rendezvous(args[1]);
    auto stream = Stream::open(args[0]);
    CHILD_EXPECT(stream);
    // A second, raw view of the same segment lets the child read the words apart from the Stream's
    // own mapping.
    const RegionPtr view = mapShm(openShm(args[0].c_str()));
    char* base = static_cast<char*>(view->get_address());
    CHILD_EXPECT(wordAt(base, sizeWordAt) == 16692);
    CHILD_EXPECT(wordAt(base, attachCountAt) == 2);
    CHILD_EXPECT(wordAt(base, blockSizeAt) == senderBlock);
    CHILD_EXPECT(wordAt(base, numChannelsAt) == 2);
    CHILD_EXPECT(wordAt(base, numParamsAt) == senderParams);

    SegmentLock& lock = *reinterpret_cast<SegmentLock*>(base + lockAt);
    // While the sharable lock is held the writer is kept out, so counter, position, stamp and
    // samples are read as one state. Those values are checked only after the lock is released.
    lock.lock_shared();
    const AsyncBuffer& buffer = *reinterpret_cast<const AsyncBuffer*>(base + bufferAt(senderParams));
    const std::uint32_t blockCounter = buffer.blockCounter, writePos = buffer.writePos;
    const std::uint32_t stamp = wordAt(base, lastWriteTimeAt);
    const float* const channels[2] = {buffer.getChannel(0), buffer.getChannel(1)};
    const bool samples = ringHolds(channels, senderBlock, framesBeforeReader);
    lock.unlock_shared();

    CHILD_EXPECT(blockCounter == 3 && writePos == 100);
    CHILD_EXPECT(stamp != 0);
    // Through this process's own mapping the channels resolve to the same segment offsets the
    // creator found, 2124 and 6220.
    CHILD_EXPECT(reinterpret_cast<const char*>(channels[0]) == base + 2124);
    CHILD_EXPECT(reinterpret_cast<const char*>(channels[1]) == base + 6220);
    CHILD_EXPECT(samples);
    const float* params = reinterpret_cast<const float*>(base + paramsAt);
    for (std::uint32_t i = 0; i < senderParams; ++i)
        CHILD_EXPECT(params[i] == paramValue(i));
    CHILD_EXPECT(stream->getParameters()[senderParams - 1] == paramValue(senderParams - 1));

    rendezvous.signal("checked");
    // The child stays attached until the parent has read the count of 2.
    CHILD_EXPECT(rendezvous.await("leave"));
    stream.reset();
    return 0;
}

TEST(StreamProcesses, AReceiverFindsExactlyWhatWasWritten) {
    const SegmentName name;
    const auto stream = Stream::create(name.text, senderBlock, 2, senderParams);
    const char* base = baseOf(*stream);
    for (std::uint32_t first = 0; first < framesBeforeReader; first += 512)
        writeFrames(*stream, first, std::min<std::uint32_t>(512, framesBeforeReader - first));
    for (std::uint32_t i = 0; i < senderParams; ++i)
        stream->getParameters()[i] = paramValue(i);
    EXPECT_EQ(1u, wordAt(base, attachCountAt));

    Rendezvous rendezvous;
    ChildProcess receiver("receiveSenderStream", {name.text, rendezvous.getDirectory()});
    const bool checked = rendezvous.await("checked");
    EXPECT_TRUE(checked) << "the receiver's checks (its exit code tells)";
    // The count can be 2 only while the child is still attached, which it is only if it reached
    // "checked".
    if (checked) {
        EXPECT_EQ(2u, wordAt(base, attachCountAt));
    }
    rendezvous.signal("leave");
    EXPECT_EQ(0, receiver.wait());
    EXPECT_EQ(1u, wordAt(base, attachCountAt));

    // The creator's view survives the receiver.
    writeFrames(*stream, framesBeforeReader, senderBlock);
    // These are two more full blocks after 1636 frames, so ringHolds checks frames 1636 to 2659 at
    // f mod 1024.
    writeFrames(*stream, framesBeforeReader + senderBlock, senderBlock);
    const float* const channels[2] = {stream->getChannel(0), stream->getChannel(1)};
    EXPECT_TRUE(ringHolds(channels, senderBlock, framesBeforeReader + 2 * senderBlock));
}

// Holds the sharable lock of stream args[0] from "locked" until "release".
OSTRELL_CHILD_SCENARIO(holdStreamReadLock) {
    Rendezvous rendezvous(args[1]);
    // The lock is taken through a raw mapping without a Stream, which leaves the attach count
    // untouched.
    const RegionPtr view = mapShm(openShm(args[0].c_str()));
    SegmentLock& lock = *reinterpret_cast<SegmentLock*>(static_cast<char*>(view->get_address()) + lockAt);
    lock.lock_shared();
    rendezvous.signal("locked");
    const bool released = rendezvous.await("release");
    lock.unlock_shared();
    CHILD_EXPECT(released);
    return 0;
}

TEST(StreamProcesses, AReaderHoldingTheLockKeepsTheWriterWaiting) {
    const SegmentName name;
    const auto stream = Stream::create(name.text, 64, 2, 0);
    Rendezvous rendezvous;
    ChildProcess reader("holdStreamReadLock", {name.text, rendezvous.getDirectory()});
    // The writer starts only once the child holds the sharable lock.
    ASSERT_TRUE(rendezvous.await("locked"));

    std::atomic<bool> written(false);
    std::thread writer([&] {
        writeFrames(*stream, 0, 64);
        written = true;
    });
    // 300 ms is ample for a 64-frame write that is not blocked, so written still being false shows
    // write waiting on the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written) << "the writer went past a reader's lock";
    rendezvous.signal("release");
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(0, reader.wait());
    EXPECT_EQ(1u, wordAt(baseOf(*stream), bufferAt(0) + blockCounterAt)) << "the block went in once the reader left";
}

// ---- header words another process changes ------------------------------------

namespace {
// The segment of these tests: block size 16, no parameters, its size S. Its last two
// spare words (addressed by nothing) carry the flipping process's handshake.
constexpr std::uint32_t flipBlock = 16;
// 16 x 16 + 6452 = 6708 bytes, so the handshake words lie at 6700 and 6704.
const std::uint32_t flipSize = Stream::getSegmentSize(flipBlock, 2, 0);
const std::size_t flipperStartedAt = flipSize - 8, flipperStopAt = flipSize - 4;

std::atomic<std::uint32_t>& sharedWord(void* base, std::size_t offset) {
    // Two processes use these words at once, so they are accessed as std::atomic laid over the
    // mapped bytes.
    return *reinterpret_cast<std::atomic<std::uint32_t>*>(static_cast<char*>(base) + offset);
}
} // namespace

// args: stream name, a byte offset, a word: writes it there, as any process can.
OSTRELL_CHILD_SCENARIO(setStreamWord) {
    const RegionPtr view = mapShm(openShm(args.at(0).c_str()));
    // args.at throws on a missing argument, and std::stoul parses the decimal offset and word.
    setWordAt(view->get_address(), std::stoul(args.at(1)), static_cast<std::uint32_t>(std::stoul(args.at(2))));
    return 0;
}

// args: stream name, a byte offset, a sound and an unsound word: stores them there
// in turn, back to back, until told to stop; leaves the sound one.
OSTRELL_CHILD_SCENARIO(flipStreamWord) {
    const RegionPtr view = mapShm(openShm(args.at(0).c_str()));
    std::atomic<std::uint32_t>& word = sharedWord(view->get_address(), std::stoul(args.at(1)));
    const std::uint32_t sound = static_cast<std::uint32_t>(std::stoul(args.at(2)));
    const std::uint32_t unsound = static_cast<std::uint32_t>(std::stoul(args.at(3)));
    std::atomic<std::uint32_t>& stop = sharedWord(view->get_address(), flipperStopAt);
    // Announcing the start keeps the parent from writing blocks before any flipping is under way.
    sharedWord(view->get_address(), flipperStartedAt).store(1);
    // Relaxed order is enough, since only the values stored matter. The loop alternates sound,
    // unsound, sound and so on until the parent sets the stop word.
    for (std::uint64_t i = 0; stop.load(std::memory_order_relaxed) == 0; ++i)
        word.store((i & 1) ? unsound : sound, std::memory_order_relaxed);
    // The sound value goes back last, so the stream can be checked once the flipper is gone.
    word.store(sound);
    return 0;
}

TEST(StreamProcesses, AParameterCountRaisedByAnotherProcessLeavesTheStreamsOwn) {
    const SegmentName name;
    const auto creator = Stream::create(name.text, 16, 2, 8);
    const auto opener = Stream::open(name.text);
    ASSERT_TRUE(opener);
    // 4294967295 is 0xFFFFFFFF, written over the parameter count from a separate process.
    ChildProcess raiser("setStreamWord", {name.text, std::to_string(numParamsAt), "4294967295"});
    ASSERT_EQ(0, raiser.wait());
    EXPECT_EQ(0xFFFFFFFFu, wordAt(baseOf(*creator), numParamsAt));
    EXPECT_EQ(8u, creator->getNumParameters()) << "the count it made the segment with";
    EXPECT_EQ(8u, opener->getNumParameters()) << "the count it opened the segment with";
    EXPECT_FALSE(Stream::open(name.text)) << "a new opener meets the raised count and refuses it";
}

// Another process flips one word of the buffer header between a sound and an
// unsound value while blocks are written: every block is written whole through
// one sound reading of the header, or refused, and none lands outside the segment
// (the old reading of the header a second time wrote there). A bounded number of
// blocks; afterwards the stream works as before.
TEST(StreamProcesses, AHeaderWordFlippedWhileBlocksAreWrittenNeverLeadsOutside) {
    const std::size_t header = bufferAt(0);
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t unsound;
    } cases[] = {
        {"channel 1 offset 2 GB ahead", header + channel1At, 0x80000000u},
        {"buffer block size of 2^28", header + bufferBlockSizeAt, 0x10000000u},
        {"write position of 2^30", header + writePosAt, 0x40000000u},
    };
    // 100000 blocks of 16 frames each, and every one is either written whole or refused with the
    // corrupt-segment message.
    constexpr int blocks = 100000;
    for (const Case& c : cases) {
        const SegmentName name;
        const auto stream = Stream::create(name.text, flipBlock, 2, 0);
        char* base = baseOf(*stream);
        // The value the stream made, which the flipper stores back when it stops.
        const std::uint32_t sound = wordAt(base, c.offset);
        ChildProcess flipper("flipStreamWord",
                             {name.text, std::to_string(c.offset), std::to_string(sound), std::to_string(c.unsound)});
        // The parent waits up to 60 s for the child to set its start word.
        const bool started = ostrelltest::eventually([&] { return sharedWord(base, flipperStartedAt).load() == 1; },
                                                     std::chrono::seconds(60));
        ASSERT_TRUE(started) << c.what;

        int refused = 0;
        for (int block = 0; block < blocks; ++block) {
            try {
                writeFrames(*stream, 0, flipBlock);
            } catch (const Exception& e) {
                // Any other message fails the test, and each refusal is counted.
                ASSERT_EQ("interprocess::Stream segment is corrupt.", e.message) << c.what;
                ++refused;
            }
        }
        // The flipper is stopped through the shared word first, and its exit code is read after.
        sharedWord(base, flipperStopAt).store(1);
        EXPECT_EQ(0, flipper.wait()) << c.what;
        EXPECT_EQ(sound, wordAt(base, c.offset)) << c.what;

        const std::uint32_t counter = wordAt(base, header + blockCounterAt);
        EXPECT_EQ(std::uint32_t(blocks - refused), counter) << c.what << ": one half per block written";
        // Each accepted block fills a half exactly, so the write position ends at 0.
        EXPECT_EQ(0u, wordAt(base, header + writePosAt)) << c.what;
        // Frame f lands at f mod 2B when the first one fills the half being filled.
        const std::uint32_t first = (counter & 1) * flipBlock;
        // Example: an odd counter of 99999 gives first = 16, so frames 16 to 31 fill indices 16 to
        // 31 and 32 to 47 fill 0 to 15. ringHolds then checks frames 16 to 47.
        writeFrames(*stream, first, flipBlock);
        writeFrames(*stream, first + flipBlock, flipBlock);
        const float* const channels[2] = {stream->getChannel(0), stream->getChannel(1)};
        EXPECT_TRUE(ringHolds(channels, flipBlock, first + 2 * flipBlock)) << c.what;
        // The two blocks add two halves to the counter.
        EXPECT_EQ(counter + 2, wordAt(base, header + blockCounterAt)) << c.what;
    }
}
