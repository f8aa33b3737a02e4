// A sender process killed in the middle of publishing (SIGKILL; TerminateProcess
// on Windows): what a receiver holding its segments still sees, what the next
// sender finds, and how the session segment comes back once nobody holds it.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/reliability/ReliabilitySupport.h"

using namespace ostrelltest;
namespace ipc = qdr::processing::interprocess;

namespace {

constexpr int blockSize = 256;

bool segmentHeld(const std::string& name) {
    try {
        ipc::openShm(name.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Polls for `duration`, unlocked or under the sharable lock.
void follow(StreamFollower& follower, std::chrono::milliseconds duration, bool locked) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        locked ? follower.poll() : follower.pollUnlocked();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST(SenderCrashTest, ReceiverViewStaysReadableAndTheNextSenderWorks) {
    const std::string session = uniqueSegmentName();
    std::string deadStream;
    {
        Rendezvous rendezvous;
        ChildProcess sender("publishForever", {session, rendezvous.getDirectory(), std::to_string(blockSize)});
        ASSERT_TRUE(rendezvous.await("connected"));
        const std::vector<SessionRecord> listed = listSessions(session);
        ASSERT_EQ(1u, listed.size());
        deadStream = listed[0].streamName;
        SessionSegmentView view(session); // the receiver holds the session segment

        StreamFollower follower(deadStream);
        follow(follower, std::chrono::milliseconds(300), true);
        EXPECT_GT(follower.halves, 0);
        sender.kill();
        EXPECT_EQ(-1, sender.wait());

        // Whether it died inside a write or between two, the complete half is whole.
        const long before = follower.halves;
        follower.pollUnlocked();
        EXPECT_EQ(0, follower.faults);
        EXPECT_GE(follower.halves, before);
        const std::uint32_t counter = follower.blockCounter();
        if (follower.heldExclusively()) {
            // Died holding the lock: a reader's sharable lock would wait for ever
            // (the contract's lock has no owner to find dead); trying does not wait.
            EXPECT_FALSE(follower.lock().try_lock_shared());
        } else {
            follower.poll();
            EXPECT_EQ(0, follower.faults);
        }
        // The segment is still laid out as published, and opens by name.
        StreamFollower again(deadStream);
        std::shared_ptr<ipc::Stream> opened = ipc::Stream::open(deadStream);
        ASSERT_TRUE(opened);
        EXPECT_EQ(static_cast<std::uint32_t>(blockSize), opened->getBlockSize());
        opened.reset();
        // Its entry stays (nobody released it), and so does its count.
        EXPECT_EQ(1u, view.count().load());
        EXPECT_EQ(1u, view.attachCount().load());

        // The next sender, while the heartbeat is still fresh, attaches and publishes.
        Rendezvous next;
        ChildProcess second("publishUntilStop", {session, next.getDirectory(), std::to_string(blockSize)});
        ASSERT_TRUE(next.await("connected"));
        std::vector<SessionRecord> now = listSessions(session);
        ASSERT_EQ(2u, now.size());
        const std::string liveStream = now[0].streamName == deadStream ? now[1].streamName : now[0].streamName;
        EXPECT_EQ(2u, view.attachCount().load());
        StreamFollower live(liveStream);
        follow(live, std::chrono::milliseconds(500), true);
        next.signal("stop");
        EXPECT_EQ(0, second.wait());
        EXPECT_GT(live.halves, 10);
        EXPECT_EQ(0, live.faults);
        EXPECT_EQ(counter, follower.blockCounter()) << "the dead sender's stream is left as it was";
        EXPECT_EQ(1u, view.attachCount().load()) << "the dead sender stays counted while the segment is held";
    }
    // Nobody holds anything now: the names are gone, and the session segment starts afresh.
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
    EXPECT_EQ(1u, listSessions(session).size());
    last.signal("stop");
    EXPECT_EQ(0, third.wait());
}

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
        deadStream = listSessions(session).at(0).streamName;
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
