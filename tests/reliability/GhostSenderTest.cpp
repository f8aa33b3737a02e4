// Senders that went without closing (killed, or a host that quit without effClose)
// while other processes keep the session segment: the clearing that follows a
// sender's next registration or release frees their entries and, on POSIX, removes
// their stream names, but never an entry or a name whose segment somebody still
// holds, and it never waits on a segment another program keeps locked.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/SegmentHeld.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace ostrelltest;
namespace ipc = qdr::processing::interprocess;
using ipc::OstrellManager;

namespace {

constexpr int blockSize = 64;

std::vector<std::string> streamNames(const std::vector<SessionRow>& rows) {
    std::vector<std::string> names;
    for (const SessionRow& row : rows)
        names.push_back(row.streamName);
    return names;
}

// A sender process connected to `session` that publishes until told to stop.
class LiveSender {
public:
    explicit LiveSender(const std::string& session)
        : child("publishUntilStop", {session, rendezvous.getDirectory(), std::to_string(blockSize)}) {
        connected = rendezvous.await("connected");
    }
    // Closes it (a release, and with it a sweep) and waits for its end.
    int stop() {
        rendezvous.signal("stop");
        return child.wait();
    }
    bool connected = false;

private:
    Rendezvous rendezvous;
    ChildProcess child;
};

// `instances` senders in one process, connected to `session`, killed as a crash
// would end them once they are listed (and `beforeKill` has seen the names). The
// stream names listed then.
std::vector<std::string> killedSenders(const std::string& session, int instances,
                                       const std::function<void(const std::vector<std::string>&)>& beforeKill = {}) {
    Rendezvous rendezvous;
    ChildProcess senders("connectAndWait", {session, rendezvous.getDirectory(), std::to_string(instances)});
    EXPECT_TRUE(rendezvous.await("connected"));
    const std::vector<std::string> names = streamNames(readSessionTable(session));
    if (beforeKill)
        beforeKill(names);
    senders.kill();
    EXPECT_EQ(-1, senders.wait());
    return names;
}

// What keeps the session segment attached while senders come and go.
enum class Keeper { receiver, liveSender };

// The session segment kept attached, from the start of a test to its end: by a
// receiver's mapping, or by a live sender in a process of its own.
struct SessionKeeper {
    SessionKeeper(Keeper kind, const std::string& session) {
        if (kind == Keeper::receiver)
            receiver = std::make_unique<SessionSegmentView>(session);
        else
            sender = std::make_unique<LiveSender>(session);
    }
    bool ready() const { return !sender || sender->connected; }
    // The entries the keeper holds itself.
    int entries() const { return sender ? 1 : 0; }
    // Closes a live sender; 0 for a receiver.
    int stop() { return sender ? sender->stop() : 0; }

    std::unique_ptr<SessionSegmentView> receiver;
    std::unique_ptr<LiveSender> sender;
};

class GhostSenderTest : public testing::TestWithParam<Keeper> {};

} // namespace

// args: segment, rendezvous, instances. Connects the instances (no box), signals
// "connected" and waits to be killed (ten minutes at most: exit 1).
OSTRELL_CHILD_SCENARIO(connectAndWait) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous rendezvous(args.at(1));
    SenderGroup senders(std::atoi(args.at(2).c_str()), blockSize);
    CHILD_EXPECT(senders.boxTexts().empty());
    senders.processAll();
    rendezvous.signal("connected");
    rendezvous.await("never", std::chrono::minutes(10));
    return 1;
}

// A killed sender's entry goes at the next registration, and with it (POSIX) its
// stream's name, while a receiver or another live sender keeps the session segment
// attached the whole time.
TEST_P(GhostSenderTest, AKilledSenderIsReleasedAtTheNextRegistration) {
    const std::string session = uniqueSegmentName();
    SessionKeeper keeper(GetParam(), session);
    ASSERT_TRUE(keeper.ready());
    const std::vector<std::string> before = streamNames(readSessionTable(session));

    const std::vector<std::string> dead = killedSenders(session, 1);
    ASSERT_EQ(before.size() + 1, dead.size());
    std::string deadStream;
    for (const std::string& name : dead)
        if (std::find(before.begin(), before.end(), name) == before.end())
            deadStream = name;
    EXPECT_FALSE(segmentHeld(deadStream));
    EXPECT_EQ(dead.size(), readSessionTable(session).size()) << "nothing is released before a registration";

    LiveSender next(session);
    ASSERT_TRUE(next.connected);
    const std::vector<std::string> now = streamNames(readSessionTable(session));
    EXPECT_EQ(before.size() + 1, now.size());
    for (const std::string& name : now)
        EXPECT_NE(deadStream, name) << "the dead sender's entry is released";
    for (const std::string& name : before)
        EXPECT_EQ(1, std::count(now.begin(), now.end(), name)) << "the live sender's entry stays";
    EXPECT_FALSE(segmentNameLeft(deadStream)) << "the dead sender's stream name is removed";
    EXPECT_EQ(0, next.stop());
    EXPECT_EQ(0, keeper.stop());
    EXPECT_TRUE(readSessionTable(session).empty());
}

// 128 killed senders fill the table: the next sender registers all the same.
TEST_P(GhostSenderTest, ATableFullOfKilledSendersTakesANewSender) {
    const std::string session = uniqueSegmentName();
    SessionKeeper keeper(GetParam(), session);
    ASSERT_TRUE(keeper.ready());
    const int live = keeper.entries();

    const std::vector<std::string> dead = killedSenders(session, 128 - live);
    ASSERT_EQ(128u, dead.size());
    ChildProcess next("connectExpecting", {session, "", "60"});
    EXPECT_EQ(0, next.wait()) << "registered without \"no sessions left\"";
    // It closed in its turn; only the live keeper's entry is left.
    EXPECT_EQ(static_cast<std::size_t>(live), readSessionTable(session).size());
    int left = 0;
    for (const std::string& name : dead)
        left += segmentNameLeft(name);
    EXPECT_EQ(live, left) << "only the live sender's stream name stays";
    EXPECT_EQ(0, keeper.stop());
}

INSTANTIATE_TEST_SUITE_P(Keepers, GhostSenderTest, testing::Values(Keeper::receiver, Keeper::liveSender),
                         [](const testing::TestParamInfo<Keeper>& info) {
                             return info.param == Keeper::receiver ? std::string("ReceiverHoldsTheSession")
                                                                   : std::string("LiveSenderHoldsTheSession");
                         });

// A receiver that still reads a dead sender's stream keeps its entry: registrations
// and releases leave it until the receiver lets go.
TEST(GhostSenderHeld, ADeadSendersStreamThatAReceiverHoldsKeepsItsEntryUntilLetGo) {
    const std::string session = uniqueSegmentName();
    SessionSegmentView receiver(session);
    std::unique_ptr<StreamFollower> follower;
    const std::vector<std::string> dead = killedSenders(session, 1, [&](const std::vector<std::string>& names) {
        ASSERT_EQ(1u, names.size());
        follower = std::make_unique<StreamFollower>(names[0]);
    });
    ASSERT_EQ(1u, dead.size());
    ASSERT_TRUE(follower);
    ASSERT_TRUE(segmentHeld(dead[0]));
    {
        LiveSender next(session);
        ASSERT_TRUE(next.connected);
        EXPECT_EQ(2u, readSessionTable(session).size()) << "the held stream's entry stays";
        follower->pollUnlocked();
        EXPECT_EQ(0, follower->faults);
        follower.reset(); // the receiver lets go (and, last, removes the name)
        EXPECT_EQ(0, next.stop());
    }
    EXPECT_TRUE(readSessionTable(session).empty()) << "the next release frees the entry let go";
    EXPECT_FALSE(segmentNameLeft(dead[0]));
}

// The maker of a stream removes its name when it lets go and nobody else holds it,
// whatever the attach count word says: here a process that opened it and was killed
// left the word raised.
OSTRELL_CHILD_SCENARIO(openStreamAndWait) {
    Rendezvous rendezvous(args.at(1));
    std::shared_ptr<ipc::Stream> opened = ipc::Stream::open(args.at(0));
    CHILD_EXPECT(opened);
    rendezvous.signal("opened");
    rendezvous.await("never", std::chrono::minutes(10));
    return 1;
}

TEST(GhostSenderOwnClose, RemovesTheNameEvenWithARaisedAttachCount) {
    const std::string name = uniqueSegmentName();
    std::shared_ptr<ipc::Stream> stream = ipc::Stream::create(name, blockSize, 2, 4);
    {
        Rendezvous rendezvous;
        ChildProcess opener("openStreamAndWait", {name, rendezvous.getDirectory()});
        ASSERT_TRUE(rendezvous.await("opened"));
        opener.kill();
        EXPECT_EQ(-1, opener.wait());
    }
    {
        StreamFollower view(name);
        EXPECT_EQ(2u, view.attachCount()) << "the killed opener is still counted";
    }
    EXPECT_TRUE(segmentNameLeft(name));
    stream.reset();
    EXPECT_FALSE(segmentNameLeft(name)) << "nobody holds it: the maker's close removes the name";
}

#ifndef _WIN32
namespace {

// A child forked while the stream is held: it inherits the descriptor, and with it
// the hold, until it ends.
class ForkedHolder {
public:
    ForkedHolder() {
        if (::pipe(fds) != 0)
            ADD_FAILURE() << "pipe";
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char byte;
            (void)::read(fds[0], &byte, 1); // until the parent closes its end (or ends)
            ::_exit(0);
        }
        ::close(fds[0]);
    }
    ~ForkedHolder() { end(); }
    // Lets the child end and reaps it.
    void end() {
        if (pid <= 0)
            return;
        ::close(fds[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

private:
    int fds[2] = {-1, -1};
    pid_t pid = -1;
};

} // namespace

// args: stream name. Makes the stream, forks a holder, drops the stream while the
// holder lives (the removal is refused), ends the holder and exits: the name goes
// at exit.
OSTRELL_CHILD_SCENARIO(dropStreamWhileForked) {
    {
        std::shared_ptr<ipc::Stream> stream = ipc::Stream::create(args.at(0), blockSize, 2, 4);
        ForkedHolder inherits;
        stream.reset();
        CHILD_EXPECT(segmentNameLeft(args.at(0)));
        inherits.end();
    }
    CHILD_EXPECT(segmentNameLeft(args.at(0)));
    return 0;
}

// args: rendezvous, stream names. Keeps a POSIX record lock on byte 1 (only) of
// each named object, as a program that ignores the lock rule might, signals
// "locked" and keeps them until "unlock" (ten minutes at most).
OSTRELL_CHILD_SCENARIO(lockDecisionBytes) {
    Rendezvous rendezvous(args.at(0));
    std::vector<int> fds;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const int fd = ::shm_open(("/" + args[i]).c_str(), O_RDWR, 0);
        CHILD_EXPECT(fd >= 0);
        CHILD_EXPECT(::lseek(fd, 1, SEEK_SET) == 1);
        CHILD_EXPECT(::lockf(fd, F_TLOCK, 1) == 0);
        fds.push_back(fd);
    }
    rendezvous.signal("locked");
    CHILD_EXPECT(rendezvous.await("unlock", std::chrono::minutes(10)));
    for (const int fd : fds)
        ::close(fd);
    return 0;
}

namespace {

// Far longer than a registration, a round trip or a close takes on a busy machine,
// and far shorter than a wait of any length for each locked byte would make them.
constexpr double lockedByteBoundSeconds = 8.0;

double secondsOf(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// args: segment. One sender's registration, a round trip to another block size and
// its close, each within lockedByteBoundSeconds; no box.
OSTRELL_CHILD_SCENARIO(connectRoundTripAndClose) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    std::unique_ptr<SenderGroup> sender;
    const double registration = secondsOf([&] { sender = std::make_unique<SenderGroup>(1, blockSize); });
    const double roundTrip = secondsOf([&] { sender->at(0).setBlockSize(2 * blockSize); });
    const double close = secondsOf([&] { sender->at(0).close(); });
    std::fprintf(stderr, "registration %.3f s, round trip %.3f s, close %.3f s\n", registration, roundTrip, close);
    CHILD_EXPECT(sender->boxTexts().empty());
    CHILD_EXPECT(registration < lockedByteBoundSeconds);
    CHILD_EXPECT(roundTrip < lockedByteBoundSeconds);
    CHILD_EXPECT(close < lockedByteBoundSeconds);
    return 0;
}

// Killed senders whose streams another program keeps byte 1 of cannot be told now:
// no registration, release or close waits for them, their entries and names stay,
// and the first clearing after the lock is let go frees them.
TEST(GhostSenderLockedByte, NoRegistrationReleaseOrCloseWaitsAndTheFirstClearingAfterFreesThem) {
    const std::string session = uniqueSegmentName();
    SessionKeeper keeper(Keeper::liveSender, session);
    ASSERT_TRUE(keeper.ready());
    const std::vector<std::string> before = streamNames(readSessionTable(session));
    // Enough that a wait of a second or more for each would run far past the bound.
    const std::vector<std::string> listed = killedSenders(session, 16);
    std::vector<std::string> dead;
    for (const std::string& name : listed)
        if (std::find(before.begin(), before.end(), name) == before.end())
            dead.push_back(name);
    ASSERT_EQ(16u, dead.size());

    Rendezvous rendezvous;
    std::vector<std::string> lockArgs = {rendezvous.getDirectory()};
    lockArgs.insert(lockArgs.end(), dead.begin(), dead.end());
    ChildProcess locker("lockDecisionBytes", lockArgs);
    ASSERT_TRUE(rendezvous.await("locked"));

    ChildProcess sender("connectRoundTripAndClose", {session});
    EXPECT_EQ(0, sender.wait());
    EXPECT_EQ(listed.size(), readSessionTable(session).size()) << "entries that cannot be told stay";
    for (const std::string& name : dead)
        EXPECT_TRUE(segmentNameLeft(name));

    rendezvous.signal("unlock");
    EXPECT_EQ(0, locker.wait());
    ChildProcess next("connectExpecting", {session, "", "60"});
    EXPECT_EQ(0, next.wait());
    EXPECT_EQ(before.size(), readSessionTable(session).size()) << "freed at the first clearing after";
    for (const std::string& name : dead)
        EXPECT_FALSE(segmentNameLeft(name));
    EXPECT_EQ(0, keeper.stop());
}

// A removal refused because a forked child held the descriptor is done at the next
// clearing (which a sender makes after each registration or release), once the child
// has ended, or at exit.
TEST(GhostSenderForked, ARefusedRemovalIsDoneAtTheNextClearingOrExit) {
    const std::string session = uniqueSegmentName();
    ipc::SessionManager manager;
    manager.initManager(session, 0);
    const std::string name = uniqueSegmentName();
    {
        std::shared_ptr<ipc::Stream> stream = ipc::Stream::create(name, blockSize, 2, 4);
        ForkedHolder inherits;
        stream.reset();
        EXPECT_TRUE(segmentNameLeft(name)) << "refused while the child holds it";
        manager.clearGoneSenders();
        EXPECT_TRUE(segmentNameLeft(name)) << "the child still holds it";
    }
    EXPECT_TRUE(segmentNameLeft(name)) << "nothing happens when the child ends";
    manager.clearGoneSenders();
    EXPECT_FALSE(segmentNameLeft(name));

    const std::string atExit = uniqueSegmentName();
    ChildProcess exiting("dropStreamWhileForked", {atExit});
    EXPECT_EQ(0, exiting.wait());
    EXPECT_FALSE(segmentNameLeft(atExit)) << "tried again at exit";
    manager.detach();
}
#endif
