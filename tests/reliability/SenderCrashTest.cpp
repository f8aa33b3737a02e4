// A sender process killed in the middle of publishing (SIGKILL; TerminateProcess
// on Windows): what a receiver holding its segments still sees, whatever lock
// word the kill left held, what the next sender finds, and how the session
// segment comes back once nobody holds it.

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/SegmentHeld.h"

using namespace ostrelltest;
namespace ipc = qdr::processing::interprocess;
using ipc::OstrellManager;

namespace {

constexpr int blockSize = 256;

// What a receiver must find in the stream of a sender that died in `state`: the
// complete half whole without the lock, and the sharable lock had only when
// nothing was held, without ever waiting on a word that the dead process holds.
void expectReadableAfterDeath(StreamFollower& follower, DeadWriterLock state) {
    SCOPED_TRACE(std::string("the dead writer left its lock ") + describe(state));
    const long seen = follower.halves;
    follower.pollUnlocked();
    EXPECT_EQ(0, follower.faults);
    EXPECT_GE(follower.halves, seen);
    EXPECT_GT(follower.lastSeen(), 0u);
    const auto tried = std::chrono::steady_clock::now();
    const bool locked = follower.tryPoll(std::chrono::milliseconds(100));
    EXPECT_LT(std::chrono::steady_clock::now() - tried, std::chrono::seconds(30)) << "trying never waits on it";
    EXPECT_EQ(state == DeadWriterLock::idle, locked);
    EXPECT_EQ(0, follower.faults);
    EXPECT_EQ(state, follower.deadWriterLock()) << "a reader's try leaves the words as they were";
}

// Nobody holds anything any more: the names are gone, the session segment starts
// afresh, and a new sender is listed in it.
void expectAFreshStartOnceLetGo(const std::string& session, const std::string& deadStream) {
    EXPECT_FALSE(segmentHeld(deadStream));
    ipc::CreatedShm created = ipc::createShmReportingFresh(session.c_str(), ipc::sessionsegment::createdSize);
    EXPECT_TRUE(created.fresh);
    {
        ipc::RegionPtr region = ipc::mapShm(created.shm);
        const std::vector<char> zeros(ipc::sessionsegment::createdSize, 0);
        EXPECT_EQ(0, std::memcmp(region->get_address(), zeros.data(), zeros.size()));
    }
    created.shm.reset();
    ipc::removeShm(session.c_str());
    Rendezvous last;
    ChildProcess third("publishUntilStop", {session, last.getDirectory(), std::to_string(blockSize)});
    ASSERT_TRUE(last.await("connected"));
    EXPECT_EQ(1u, readSessionTable(session).size());
    last.signal("stop");
    EXPECT_EQ(0, third.wait());
}

// The next sender, while the heartbeat is fresh, attaches beside the dead one and
// publishes; the dead one's stream is left as it was.
void expectTheNextSenderWorks(const std::string& session, const std::string& deadStream, const SessionSegmentView& view,
                              const StreamFollower& dead) {
    const std::uint32_t counter = dead.blockCounter();
    Rendezvous next;
    ChildProcess second("publishUntilStop", {session, next.getDirectory(), std::to_string(blockSize)});
    ASSERT_TRUE(next.await("connected"));
    std::vector<SessionRow> now = readSessionTable(session);
    ASSERT_EQ(2u, now.size());
    const std::string liveStream = now[0].streamName == deadStream ? now[1].streamName : now[0].streamName;
    EXPECT_EQ(2u, view.attachCount().load());
    StreamFollower live(liveStream);
    EXPECT_TRUE(followHalves(live, 10)) << "the next sender publishes";
    next.signal("stop");
    EXPECT_EQ(0, second.wait());
    EXPECT_EQ(0, live.faults);
    EXPECT_EQ(counter, dead.blockCounter()) << "the dead sender's stream is left as it was";
    EXPECT_EQ(1u, view.attachCount().load()) << "the dead sender stays counted while the segment is held";
}

} // namespace

// Killed at whatever moment the kill falls on: whichever lock word the sender was
// in, the receiver reads on without waiting on it, and the next sender works
// unless the dead one holds the session segment's lock word.
TEST(SenderCrashTest, ReceiverViewStaysReadableAndTheNextSenderWorks) {
    const std::string session = uniqueSegmentName();
    std::string deadStream;
    {
        Rendezvous rendezvous;
        ChildProcess sender("publishForever", {session, rendezvous.getDirectory(), std::to_string(blockSize)});
        ASSERT_TRUE(rendezvous.await("connected"));
        const std::vector<SessionRow> listed = readSessionTable(session);
        ASSERT_EQ(1u, listed.size());
        deadStream = listed[0].streamName;
        SessionSegmentView view(session); // the receiver holds the session segment

        StreamFollower follower(deadStream);
        EXPECT_TRUE(followHalves(follower, 20));
        sender.kill();
        EXPECT_EQ(-1, sender.wait());

        expectReadableAfterDeath(follower, follower.deadWriterLock());
        // The segment is still laid out as published, and opens by name.
        StreamFollower again(deadStream);
        std::shared_ptr<ipc::Stream> opened = ipc::Stream::open(deadStream);
        ASSERT_TRUE(opened);
        EXPECT_EQ(static_cast<std::uint32_t>(blockSize), opened->getBlockSize());
        opened.reset();
        // Its entry stays (nobody released it), and so does its count.
        EXPECT_EQ(1u, view.count().load());
        EXPECT_EQ(1u, view.attachCount().load());

        // Killed inside a heartbeat, it holds the session lock word: every manager
        // stops at its next locked call until the segment is let go (the contract's
        // word has no owner to find dead), so no next sender is started then.
        if (sessionLockWordStaysHeld(session, std::chrono::milliseconds(500)))
            EXPECT_THROW(readSessionTable(session, std::chrono::milliseconds(100)), std::runtime_error);
        else
            expectTheNextSenderWorks(session, deadStream, view, follower);
    }
    expectAFreshStartOnceLetGo(session, deadStream);
}

// args: segment, rendezvous, state. A sender that publishes a few blocks, puts
// the words of its stream's lock (or of the session segment's lock) in `state`,
// as a kill at that moment would leave them, signals "held" and waits to be killed.
OSTRELL_CHILD_SCENARIO(holdLockWords) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous rendezvous(args.at(1));
    const std::string& state = args.at(2);
    SenderGroup sender(1, blockSize);
    CHILD_EXPECT(sender.boxTexts().empty());
    for (int i = 0; i < 5; ++i)
        sender.processAll();
    const std::vector<SessionRow> listed = readSessionTable(args.at(0));
    CHILD_EXPECT(listed.size() == 1);
    StreamFollower own(listed[0].streamName);
    ipc::SegmentLock& lock = own.lock();
    std::unique_ptr<SessionSegmentView> session;
    if (state == "exclusive") { // inside a write
        lock.lock();
    } else if (state == "internal") { // inside lock() before setting the bit, or unlock() after clearing it
        lock.internalLock.lock();
    } else if (state == "internal+exclusive") { // inside lock() with the bit set, before letting the word go
        lock.internalLock.lock();
        lock.control |= ipc::SegmentLock::exclusiveBit;
    } else if (state == "internal+gate1") { // inside unlock(), in the notify of gate 1
        lock.internalLock.lock();
        lock.gate1.enterLock.lock();
    } else if (state == "session") { // inside a heartbeat, or any locked call of the manager
        session.reset(new SessionSegmentView(args.at(0)));
        reinterpret_cast<ipc::SpinLockWord&>(session->lockWord()).lock();
    } else {
        CHILD_EXPECT(state == "between");
    }
    rendezvous.signal("held");
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 1;
}

struct KillCase {
    const char* state;
    DeadWriterLock lock;
    bool sessionWordHeld;
};

class KilledIn : public ::testing::TestWithParam<KillCase> {};

// Each state that a kill can leave, made on purpose: the receiver sees what it
// must and never waits on a word that the dead process holds.
TEST_P(KilledIn, ReceiverReadsOnWithoutWaiting) {
    const KillCase c = GetParam();
    const std::string session = uniqueSegmentName();
    std::string deadStream;
    {
        SessionSegmentView view(session);
        Rendezvous rendezvous;
        ChildProcess sender("holdLockWords", {session, rendezvous.getDirectory(), c.state});
        ASSERT_TRUE(rendezvous.await("held"));
        // Read as bytes: the listing takes the lock word, which this case may hold.
        deadStream.assign(reinterpret_cast<const char*>(view.bytes()) + seg::sessionsOffset + 100);
        ASSERT_FALSE(deadStream.empty());
        StreamFollower follower(deadStream);
        sender.kill();
        EXPECT_EQ(-1, sender.wait());

        EXPECT_EQ(c.lock, follower.deadWriterLock());
        expectReadableAfterDeath(follower, c.lock);
        EXPECT_EQ(5u, follower.lastSeen());
        EXPECT_EQ(c.sessionWordHeld, sessionLockWordStaysHeld(session, std::chrono::milliseconds(500)));
        if (c.sessionWordHeld)
            EXPECT_THROW(readSessionTable(session, std::chrono::milliseconds(100)), std::runtime_error);
        else
            expectTheNextSenderWorks(session, deadStream, view, follower);
    }
    expectAFreshStartOnceLetGo(session, deadStream);
}

INSTANTIATE_TEST_SUITE_P(States, KilledIn,
                         ::testing::Values(KillCase{"between", DeadWriterLock::idle, false},
                                           KillCase{"exclusive", DeadWriterLock::heldExclusively, false},
                                           KillCase{"internal", DeadWriterLock::internalWordHeld, false},
                                           KillCase{"internal+exclusive", DeadWriterLock::internalWordHeld, false},
                                           KillCase{"internal+gate1", DeadWriterLock::internalWordHeld, false},
                                           KillCase{"session", DeadWriterLock::idle, true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             std::string name;
                             for (const char* p = info.param.state; *p; ++p)
                                 if (*p != '+')
                                     name += *p;
                                 else
                                     name += "And";
                             return name;
                         });

// The killed sender stays counted and no longer refreshes the heartbeat: once it
// is stale, a new sender is refused at once with a clear error, until nobody
// holds the segment any more.
TEST(SenderCrashTest, StaleHeartbeatRefusesTheNextSenderUntilTheSegmentIsLetGo) {
    const std::string session = uniqueSegmentName();
    std::string deadStream;
    {
        SessionSegmentView view(session);
        Rendezvous rendezvous;
        ChildProcess sender("publishForever", {session, rendezvous.getDirectory(), "64"});
        ASSERT_TRUE(rendezvous.await("connected"));
        deadStream = readSessionTable(session).at(0).streamName;
        sender.kill();
        sender.wait();
        // Ten seconds old, as if we had waited for it.
        view.heartbeat().store(stampNow() - 10);
        ChildProcess refused("connectExpecting", {session, "SessionManager::initManager failed.", "5"});
        EXPECT_EQ(0, refused.wait());
        EXPECT_EQ(1u, view.attachCount().load());
        EXPECT_EQ(1u, view.count().load());
    }
    // The dead sender's stream is held by nobody: only its name was left behind.
    ipc::removeShm(deadStream.c_str());
    EXPECT_FALSE(segmentHeld(deadStream));
    ChildProcess accepted("connectExpecting", {session, "", "5"});
    EXPECT_EQ(0, accepted.wait());
}
