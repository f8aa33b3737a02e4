// A stream segment taken from under its reader: its sender gone, its name
// removed, or the segment cut short by another program.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/SegmentHeld.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace ostrelltest;
namespace ipc = qdr::processing::interprocess;

namespace {

void follow(StreamFollower& follower, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        follower.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// The sender closes (and on POSIX the name is removed by another program) while
// a reader follows: the reader's view stays whole; new opens are refused once the
// name is gone; nothing is left once the reader lets go.
TEST(StreamFaultTest, RemovedUnderAReader) {
    const std::string session = uniqueSegmentName();
    Rendezvous rendezvous;
    ChildProcess sender("publishUntilStop", {session, rendezvous.getDirectory(), "128"});
    ASSERT_TRUE(rendezvous.await("connected"));
    const std::string stream = readSessionTable(session).at(0).streamName;
    {
        StreamFollower follower(stream);
        EXPECT_TRUE(followHalves(follower, 5));
#ifndef _WIN32
        // Another program removes the name: the mappings live on, the writer goes on.
        ASSERT_EQ(0, ::shm_unlink(("/" + stream).c_str()));
        EXPECT_FALSE(ipc::Stream::open(stream));
        EXPECT_FALSE(segmentHeld(stream));
        EXPECT_TRUE(followHalves(follower, 6)) << "the writer goes on";
#endif
        rendezvous.signal("stop");
        EXPECT_EQ(0, sender.wait());
        // The sender has gone: the reader's view is what it left.
        EXPECT_EQ(0u, follower.attachCount());
        const std::uint32_t counter = follower.blockCounter();
        follow(follower, std::chrono::milliseconds(50));
        EXPECT_EQ(counter, follower.blockCounter());
        EXPECT_EQ(0, follower.faults);
#ifdef _WIN32
        EXPECT_TRUE(ipc::Stream::open(stream)) << "a held mapping keeps its name on Windows";
#endif
    }
    EXPECT_FALSE(segmentHeld(stream));
}

#ifndef _WIN32
// Only POSIX lets a segment shrink under its users. Mapped pages past the new end
// fault in every process that touches them (the platform's SIGBUS; nothing a
// mapping can check without a system call per access), so the sender is ended
// first; what our code must do is refuse the cut segment when it opens it.
TEST(StreamFaultTest, TruncatedSegmentIsRefusedByNewReaders) {
    const std::string session = uniqueSegmentName();
    Rendezvous rendezvous;
    ChildProcess sender("publishForever", {session, rendezvous.getDirectory(), "256"});
    ASSERT_TRUE(rendezvous.await("connected"));
    const std::string stream = readSessionTable(session).at(0).streamName;
    const std::string sessionId = readSessionTable(session).at(0).sessionId;
    {
        StreamFollower holder(stream); // keeps the segment held once the sender is gone
        sender.kill();
        sender.wait();
        for (const off_t size : {off_t(12000), off_t(100), off_t(3)}) { // all short of its 12596 bytes
            const int fd = ::shm_open(("/" + stream).c_str(), O_RDWR, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, ::ftruncate(fd, size));
            ::close(fd);
            EXPECT_FALSE(ipc::Stream::open(stream)) << size << " bytes";
            EXPECT_THROW(StreamFollower{stream}, std::runtime_error) << size << " bytes";
        }
    }
    ipc::removeShm(stream.c_str());
    EXPECT_FALSE(segmentHeld(stream));
    // The session segment still lists the dead sender; nobody holds it any more.
    ipc::removeShm(session.c_str());
}
#endif

// args: stream, rendezvous. Takes the stream's sharable lock and keeps it until killed.
OSTRELL_CHILD_SCENARIO(holdSharableLock) {
    StreamFollower reader(args.at(0));
    reader.lock().lock_shared();
    Rendezvous(args.at(1)).signal("holding");
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 1;
}

// The wait that the lock's contract leaves unbounded: a reader that dies holding
// the sharable lock leaves its count in the lock, and the writer's exclusive lock
// would wait for it for ever (shown here by try_lock, which does not wait).
TEST(StreamFaultTest, ReaderKilledHoldingTheSharableLockKeepsTheWriterOut) {
    const std::string name = uniqueSegmentName();
    std::shared_ptr<ipc::Stream> stream = ipc::Stream::create(name, 64, 2, 0);
    StreamFollower view(name);
    Rendezvous rendezvous;
    ChildProcess reader("holdSharableLock", {name, rendezvous.getDirectory()});
    ASSERT_TRUE(rendezvous.await("holding"));
    reader.kill();
    EXPECT_EQ(-1, reader.wait());
    EXPECT_FALSE(view.lock().try_lock());
    EXPECT_EQ(ipc::SegmentLock::sharableUnit, view.lock().control) << "the dead reader is still counted";
    stream.reset();
}
