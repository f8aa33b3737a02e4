// The session manager across real processes: attaching, the first initialisation,
// staleness, the table seen from another process, the release of gone senders,
// detaching and crashes.
//
// Stream names "table/..." are no segment's name: their entries stand for senders
// whose streams are never looked at, which the release of gone senders leaves alone.

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/SessionManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/Eventually.h"
#include "tests/support/SegmentHeld.h"
#include "tests/support/SessionTable.h"

using namespace ostrelltest;
using qdr::processing::interprocess::createUuidString;
using qdr::processing::interprocess::removeShm;
using qdr::processing::interprocess::SessionEntry;
using qdr::processing::interprocess::SessionManager;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::Stream;
using tovrin::com::exceptions::IllegalStateException;

namespace {

using Clock = std::chrono::steady_clock;

// The message of what `call` throws as IllegalStateException; "" when it throws nothing.
std::string illegalStateMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const IllegalStateException& e) {
        return e.what();
    }
    return "";
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

// ---- scenarios run in other processes ---------------------------------------------
// Each gets the segment name first and the rendezvous directory second.

// Attaches, checks what the parent set up, and stays until told to leave.
OSTRELL_CHILD_SCENARIO(attachSeeingOneSession) {
    Rendezvous meeting(args[1]);
    {
        SessionManager manager;
        manager.initManager(args[0], 0);
        CHILD_EXPECT(manager.getNumSessions() == 1);
        CHILD_EXPECT(manager.getSession("first") == SessionPair("table/stream-1", "Instance 1"));
        meeting.signal("attached");
        CHILD_EXPECT(meeting.await("leave"));
    }
    meeting.signal("detached");
    return 0;
}

// Attaches, adds two sessions and leaves.
OSTRELL_CHILD_SCENARIO(addTwoAndLeave) {
    SessionManager manager;
    manager.initManager(args[0], 0);
    manager.addSession("left-1", SessionPair("table/stream-left-1", "Left 1"));
    manager.addSession("left-2", SessionPair("table/stream-left-2", "Left 2"));
    return 0;
}

// Attaches (when the parent lets it) and stays until told to leave.
OSTRELL_CHILD_SCENARIO(attachAndStay) {
    Rendezvous meeting(args[1]);
    SessionManager manager;
    meeting.signal("attaching");
    manager.initManager(args[0], 0);
    meeting.signal("attached");
    CHILD_EXPECT(meeting.await("leave"));
    return 0;
}

// One of several that attach at the same moment: each adds its own session.
OSTRELL_CHILD_SCENARIO(attachAtOnceAndAdd) {
    Rendezvous meeting(args[1]);
    const std::string index = args[2];
    meeting.signal("ready-" + index);
    CHILD_EXPECT(meeting.await("go"));
    SessionManager manager;
    manager.initManager(args[0], 0);
    manager.addSession("racer-" + index, SessionPair("table/stream-" + index, "Racer " + index));
    meeting.signal("added-" + index);
    CHILD_EXPECT(meeting.await("leave"));
    return 0;
}

// Stamps the heartbeat `args[2]` seconds away from now, with one manager counted, and
// attaches. Exit code 10 when it attached, 20 when it failed with the staleness error.
// A stamp that ticked over during the attempt would test another distance: such an
// attempt is undone and made again.
OSTRELL_CHILD_SCENARIO(attachToStaleSegment) {
    const std::int32_t offset = std::stoi(args[2]);
    SessionSegmentView view(args[0]);
    for (int tries = 0; tries < 5; ++tries) {
        view.attachCount().store(1);
        const std::uint32_t before = stampNow();
        view.heartbeat().store(before + static_cast<std::uint32_t>(offset));
        SessionManager manager;
        std::string failure;
        const auto started = std::chrono::steady_clock::now();
        try {
            manager.initManager(args[0], 0);
        } catch (const IllegalStateException& e) {
            failure = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        if (stampNow() != before) {
            manager.detach();
            continue;
        }
        if (manager.isAttached()) {
            CHILD_EXPECT(view.attachCount().load() == 2);
            return 10;
        }
        CHILD_EXPECT(failure == "SessionManager::initManager failed.");
        CHILD_EXPECT(took < std::chrono::seconds(2)); // the four looks follow each other at once
        CHILD_EXPECT(view.attachCount().load() == 1);
        return 20;
    }
    return 1;
}

// Looks up, lists and releases what the parent added.
OSTRELL_CHILD_SCENARIO(lookUpListAndRelease) {
    const std::string createdId = args[2];
    SessionManager manager;
    manager.initManager(args[0], 0);
    CHILD_EXPECT(manager.getNumSessions() == 2);
    CHILD_EXPECT(manager.getSession("kept-id") == SessionPair("table/stream-a", "Instance A"));
    CHILD_EXPECT(manager.getSession(createdId) == SessionPair("table/stream-b", "Instance B"));
    CHILD_EXPECT(manager.getInstanceName(createdId) == "Instance B");
    CHILD_EXPECT(manager.getSession("missing") == SessionPair());

    std::vector<std::string> keys = {"before"};
    manager.getSessionKeys(keys);
    CHILD_EXPECT((keys == std::vector<std::string>{"before", "kept-id", createdId}));
    std::list<std::string> keyList = {"before"};
    manager.getSessionKeys(keyList);
    CHILD_EXPECT((keyList == std::list<std::string>{"before", "kept-id", createdId}));

    manager.releaseSession("kept-id");
    CHILD_EXPECT(manager.getNumSessions() == 1);
    return 0;
}

// Attaches, adds a session, takes the lock word and waits to be killed.
OSTRELL_CHILD_SCENARIO(attachAndAwaitTheEnd) {
    Rendezvous meeting(args[1]);
    SessionManager manager;
    manager.initManager(args[0], 0);
    manager.addSession("orphan", SessionPair("table/stream-orphan", "Orphan"));
    SessionSegmentView view(args[0]);
    view.lockWord().store(1); // dies holding the lock word, too
    meeting.signal("attached");
    meeting.await("never", std::chrono::minutes(5));
    return 1;
}

// Takes the session segment's lock word, as a receiver reading the table does, and
// waits to be killed holding it.
OSTRELL_CHILD_SCENARIO(takeTheLockWordAndAwaitTheEnd) {
    Rendezvous meeting(args[1]);
    SessionSegmentView view(args[0]);
    CHILD_EXPECT(view.lockWord().exchange(1) == 0);
    meeting.signal("holding");
    meeting.await("never", std::chrono::minutes(5));
    return 1;
}

// A sender: attaches, makes its stream, publishes a block in it and registers it;
// stays until told to leave. Its attach may wait about a second, never much longer.
OSTRELL_CHILD_SCENARIO(attachAndPublish) {
    Rendezvous meeting(args[1]);
    const std::string streamName = args[2];
    SessionManager manager;
    const auto started = std::chrono::steady_clock::now();
    manager.initManager(args[0], 0);
    CHILD_EXPECT(std::chrono::steady_clock::now() - started < std::chrono::seconds(20));
    auto stream = Stream::create(streamName, 16, 2, 0);
    std::vector<float> left(16, 0.25f), right(16, -0.5f);
    const float* inputs[2] = {left.data(), right.data()};
    stream->write(inputs, 16);
    manager.addSession("publisher", SessionPair(streamName, "Publisher"));
    meeting.signal("published");
    CHILD_EXPECT(meeting.await("leave"));
    return 0;
}

// Makes segment args[0] and ends without removing its name, as a killed sender
// leaves its stream (on Windows the system drops it with the process).
OSTRELL_CHILD_SCENARIO(makeSegmentAndLeave) {
    qdr::processing::interprocess::createShm(args[0].c_str(), 4096);
    return 0;
}

// ---- attaching ------------------------------------------------------------------------

TEST(SessionManagerAttach, FirstAttachInitialisesANewSegmentAndStartsTheHeartbeat) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    const auto started = Clock::now();
    const std::uint32_t before = stampNow();
    manager.initManager(name, 0);
    const std::uint32_t after = stampNow();
    SessionSegmentView view(name);
    view.heartbeat().store(1); // marks the stamp of the attach, to see the first refresh

    EXPECT_TRUE(view.entriesAllZero());
    EXPECT_EQ(0u, view.count().load());
    EXPECT_EQ(0u, view.lockWord().load());
    EXPECT_EQ(0u, view.lastModified().load());
    EXPECT_EQ(1u, view.attachCount().load());
    EXPECT_GE(view.size(), seg::createdSize);
    EXPECT_TRUE(manager.isAttached());

    ASSERT_TRUE(eventually([&] { return view.heartbeat().load() != 1; }, std::chrono::seconds(10)));
    const double firstRefresh = secondsSince(started);
    EXPECT_GE(firstRefresh, 2.5);
    EXPECT_LE(firstRefresh, 6.5);
    EXPECT_GE(view.heartbeat().load(), before);
    EXPECT_LE(view.heartbeat().load(), after + 6);
}

TEST(SessionManagerAttach, TheHeartbeatIsStampedUnderTheLockWord) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView receiver(name);
    receiver.lockWord().store(1); // the receiver reads the table for a while
    receiver.heartbeat().store(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3800));
    EXPECT_EQ(1u, receiver.heartbeat().load()) << "a refresh came while the word was held";
    receiver.lockWord().store(0);
    EXPECT_TRUE(eventually([&] { return receiver.heartbeat().load() != 1; }, std::chrono::seconds(4)));
    EXPECT_EQ(0u, receiver.lockWord().load());
}

TEST(SessionManagerAttach, ASecondProcessCountsWithoutTouchingTheTableAndDetaches) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    manager.addSession("first", SessionPair("table/stream-1", "Instance 1"));
    SessionSegmentView view(name);
    view.lastModified().store(1234);
    std::vector<unsigned char> table(view.bytes() + seg::sessionsOffset, view.bytes() + seg::sessionsOffset + 38404);

    Rendezvous meeting;
    ChildProcess child("attachSeeingOneSession", {name, meeting.getDirectory()});
    ASSERT_TRUE(meeting.await("attached"));
    EXPECT_EQ(2u, view.attachCount().load());
    EXPECT_EQ(0, std::memcmp(table.data(), view.bytes() + seg::sessionsOffset, table.size()));
    EXPECT_EQ(1234u, view.lastModified().load());

    meeting.signal("leave");
    ASSERT_TRUE(meeting.await("detached"));
    EXPECT_EQ(1u, view.attachCount().load());
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(1u, manager.getNumSessions());
}

// The last manager leaves while a receiver keeps the segment open; the next manager
// initialises it again, keeping lastModified, and never overruns the receiver's hold
// of the lock word (a live hold: well short of the second after which a word held
// with no manager counted counts as left by a dead process).
TEST(SessionManagerAttach, ReinitialisesAfterTheLastDetachWaitingForAHeldLockWord) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    {
        ChildProcess first("addTwoAndLeave", {name});
        ASSERT_EQ(0, first.wait());
    }
    ASSERT_EQ(0u, receiver.attachCount().load());
    ASSERT_EQ(2u, receiver.count().load());
    receiver.lastModified().store(12345);
    receiver.heartbeat().store(7);
    receiver.lockWord().store(1); // the receiver is reading the table

    Rendezvous meeting;
    ChildProcess next("attachAndStay", {name, meeting.getDirectory()});
    ASSERT_TRUE(meeting.await("attaching"));
    EXPECT_FALSE(meeting.await("attached", std::chrono::milliseconds(300)));
    EXPECT_EQ(1u, receiver.lockWord().load());
    EXPECT_EQ(0u, receiver.attachCount().load());
    EXPECT_EQ(2u, receiver.count().load());

    const std::uint32_t released = stampNow();
    receiver.lockWord().store(0);
    ASSERT_TRUE(meeting.await("attached"));
    EXPECT_TRUE(receiver.entriesAllZero());
    EXPECT_EQ(0u, receiver.count().load());
    EXPECT_EQ(0u, receiver.lockWord().load());
    EXPECT_GE(receiver.heartbeat().load(), released);
    EXPECT_LE(receiver.heartbeat().load(), stampNow());
    EXPECT_EQ(1u, receiver.attachCount().load());
    EXPECT_EQ(12345u, receiver.lastModified().load());
    meeting.signal("leave");
    EXPECT_EQ(0, next.wait());
    EXPECT_EQ(0u, receiver.attachCount().load());
}

// A process died holding the lock word after the last manager had left, and a
// receiver keeps the segment open: the next sender frees the word at its first
// initialisation after a bounded wait, attaches and publishes.
TEST(SessionManagerAttach, AWordLeftHeldByADeadProcessIsFreedAtTheFirstInitialisation) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    {
        ChildProcess first("addTwoAndLeave", {name});
        ASSERT_EQ(0, first.wait());
    }
    {
        Rendezvous meeting;
        ChildProcess reader("takeTheLockWordAndAwaitTheEnd", {name, meeting.getDirectory()});
        ASSERT_TRUE(meeting.await("holding"));
        reader.kill();
        EXPECT_EQ(-1, reader.wait());
    }
    ASSERT_EQ(1u, receiver.lockWord().load());
    ASSERT_EQ(0u, receiver.attachCount().load());

    Rendezvous meeting;
    const std::string streamName = uniqueSegmentName();
    ChildProcess sender("attachAndPublish", {name, meeting.getDirectory(), streamName});
    ASSERT_TRUE(meeting.await("published", std::chrono::seconds(30))) << "the sender waits for the dead one's word";
    EXPECT_EQ(0u, receiver.lockWord().load());
    EXPECT_EQ(1u, receiver.attachCount().load());
    EXPECT_EQ(1u, receiver.count().load()) << "the table was initialised before the sender's entry";
    const int index = receiver.find("publisher");
    ASSERT_LE(0, index);
    EXPECT_EQ(streamName, receiver.entry(index).getStreamName());
    {
        auto published = Stream::open(streamName);
        ASSERT_TRUE(published);
        EXPECT_EQ(16u, published->getBlockSize());
    }
    meeting.signal("leave");
    EXPECT_EQ(0, sender.wait());
    EXPECT_EQ(0u, receiver.attachCount().load());
    EXPECT_EQ(0u, receiver.lockWord().load());
}

// Several senders meet the word left held at the same moment: one takes it over, the
// others wait for it, and every one is counted and listed.
TEST(SessionManagerAttach, SendersMeetingAWordLeftHeldAllAttach) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    receiver.lockWord().store(1); // as a reader that died holding it left it
    Rendezvous meeting;
    const int racers = 3;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < racers; ++i)
        children.push_back(std::make_unique<ChildProcess>(
            "attachAtOnceAndAdd", std::vector<std::string>{name, meeting.getDirectory(), std::to_string(i)}));
    for (int i = 0; i < racers; ++i)
        ASSERT_TRUE(meeting.await("ready-" + std::to_string(i)));
    meeting.signal("go");
    for (int i = 0; i < racers; ++i)
        ASSERT_TRUE(meeting.await("added-" + std::to_string(i), std::chrono::seconds(30)));
    EXPECT_EQ(static_cast<std::uint32_t>(racers), receiver.attachCount().load());
    EXPECT_EQ(static_cast<std::uint32_t>(racers), receiver.count().load());
    for (int i = 0; i < racers; ++i)
        EXPECT_LE(0, receiver.find("racer-" + std::to_string(i))) << i;
    EXPECT_EQ(0u, receiver.lockWord().load());
    meeting.signal("leave");
    for (auto& child : children)
        EXPECT_EQ(0, child->wait());
    EXPECT_EQ(0u, receiver.attachCount().load());
}

TEST(SessionManagerAttach, ManagersAttachingAtOnceInitialiseOnlyOnce) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    Rendezvous meeting;
    const int racers = 4;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < racers; ++i)
        children.push_back(std::make_unique<ChildProcess>(
            "attachAtOnceAndAdd", std::vector<std::string>{name, meeting.getDirectory(), std::to_string(i)}));
    for (int i = 0; i < racers; ++i)
        ASSERT_TRUE(meeting.await("ready-" + std::to_string(i)));
    meeting.signal("go");
    for (int i = 0; i < racers; ++i)
        ASSERT_TRUE(meeting.await("added-" + std::to_string(i)));

    EXPECT_EQ(static_cast<std::uint32_t>(racers), receiver.attachCount().load());
    EXPECT_EQ(static_cast<std::uint32_t>(racers), receiver.count().load());
    for (int i = 0; i < racers; ++i)
        EXPECT_LE(0, receiver.find("racer-" + std::to_string(i))) << i;
    meeting.signal("leave");
    for (auto& child : children)
        EXPECT_EQ(0, child->wait());
    EXPECT_EQ(0u, receiver.attachCount().load());
}

// ---- staleness ------------------------------------------------------------------------

struct StaleCase {
    int heartbeatOffset; // seconds from now
    bool attaches;
};

class SessionManagerStaleness : public testing::TestWithParam<StaleCase> {};

TEST_P(SessionManagerStaleness, RefusesAHeartbeatMoreThanFourSecondsAway) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    ChildProcess child("attachToStaleSegment", {name, "-", std::to_string(GetParam().heartbeatOffset)});
    EXPECT_EQ(GetParam().attaches ? 10 : 20, child.wait());
    EXPECT_EQ(1u, receiver.attachCount().load()); // the stale manager that was counted
}

INSTANTIATE_TEST_SUITE_P(Distances, SessionManagerStaleness,
                         testing::Values(StaleCase{-5, false}, StaleCase{5, false}, StaleCase{-4, true},
                                         StaleCase{4, true}, StaleCase{-3600, false}));

TEST(SessionManagerStalenessTest, IsHeartbeatStaleReadsTheCurrentValues) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView view(name);
    EXPECT_FALSE(manager.isHeartbeatStale());
    view.heartbeat().store(stampNow() - 10);
    EXPECT_TRUE(manager.isHeartbeatStale());
    view.attachCount().store(0);
    EXPECT_FALSE(manager.isHeartbeatStale()); // nobody counted: nothing to be stale
    view.attachCount().store(1);
}

TEST(SessionManagerSegmentSize, RefusesASegmentSmallerThanItsRecords) {
    struct Case {
        std::uint64_t size;
        bool accepted;
    };
    std::vector<Case> cases = {{4096, false}, {seg::layoutSize, true}};
#ifndef _WIN32
    cases.push_back({seg::layoutSize - 1, false}); // Windows rounds sizes up to whole pages
#endif
    for (const Case& c : cases) {
        const std::string name = uniqueSegmentName();
        SessionSegmentView holder(name, c.size);
        if (!c.accepted)
            std::memset(holder.bytes(), 0xAB, holder.size()); // to see that nothing is written
        SessionManager manager;
        const std::string message = illegalStateMessage([&] { manager.initManager(name, 0); });
        if (c.accepted) {
            EXPECT_EQ("", message) << c.size;
            EXPECT_EQ(1u, holder.attachCount().load()) << c.size;
        } else {
            EXPECT_EQ("SessionManager: session segment too small.", message) << c.size;
            EXPECT_FALSE(manager.isAttached());
            bool untouched = true;
            for (std::uint64_t i = 0; i < holder.size(); ++i)
                untouched = untouched && holder.bytes()[i] == 0xAB;
            EXPECT_TRUE(untouched) << c.size;
        }
    }
}

// ---- the table through the manager ----------------------------------------------------

TEST(SessionManagerSessions, WhatOneProcessAddsAnotherLooksUpListsAndReleases) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView view(name);

    const std::uint32_t before = stampNow();
    manager.addSession("kept-id", SessionPair("table/stream-a", "Instance A"));
    const std::string createdId = manager.createSession(SessionPair("table/stream-b", "Instance B"));
    EXPECT_GE(view.lastModified().load(), before);
    EXPECT_LE(view.lastModified().load(), stampNow());
    EXPECT_EQ(36u, createdId.size());
    EXPECT_STREQ(createdId.c_str(), view.entry(1).sessionId);
    EXPECT_STREQ("table/stream-b", view.entry(1).streamName);

    view.lastModified().store(1);
    {
        ChildProcess child("lookUpListAndRelease", {name, "-", createdId});
        ASSERT_EQ(0, child.wait());
    }
    EXPECT_GE(view.lastModified().load(), before); // stamped by the release over there
    EXPECT_EQ(1u, manager.getNumSessions());
    EXPECT_EQ(SessionPair(), manager.getSession("kept-id"));
    EXPECT_EQ(0, view.entry(0).sessionId[0]);
    EXPECT_STREQ("table/stream-a", view.entry(0).streamName); // a release clears only the first byte
    EXPECT_EQ("Instance B", manager.getInstanceName(createdId));
}

TEST(SessionManagerSessions, CreatedIdsAreNewVersionFourUuids) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    const std::string first = manager.createSession(SessionPair("table/s", "i"));
    const std::string second = manager.createSession(SessionPair("table/s", "i"));
    for (const std::string& id : {first, second}) {
        ASSERT_EQ(36u, id.size());
        EXPECT_EQ('4', id[14]) << id;
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(SessionPair("table/s", "i"), manager.getSession(first));
}

TEST(SessionManagerSessions, LastModifiedIsStampedAsTheWriteDisciplineSays) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView view(name);
    manager.addSession("present", SessionPair("table/s", "i"));
    const std::string tooLong(100, 'x');

    struct Case {
        const char* what;
        std::function<void()> call;
        bool stamps;
    } cases[] = {
        {"addition", [&] { manager.addSession("added", SessionPair("table/s", "i")); }, true},
        {"addition of an id already there", [&] { manager.addSession("present", SessionPair("table/s2", "i2")); },
         true},
        {"creation", [&] { manager.createSession(SessionPair("table/s", "i")); }, true},
        {"release", [&] { manager.releaseSession("added"); }, true},
        {"release of an id that no entry holds", [&] { manager.releaseSession("missing"); }, true},
        {"release of an id and its stream", [&] { manager.releaseSession("present", "table/s2"); }, true},
        {"release of an id under another stream", [&] { manager.releaseSession("present", "table/elsewhere"); }, true},
        {"failed addition", [&] { EXPECT_ANY_THROW(manager.addSession(tooLong, SessionPair("table/s", "i"))); }, false},
        {"lookup", [&] { manager.getSession("present"); }, false},
        {"key listing",
         [&] {
             std::vector<std::string> keys;
             manager.getSessionKeys(keys);
         },
         false},
        {"count", [&] { manager.getNumSessions(); }, false},
        {"clearing", [&] { manager.clearSessions(); }, false},
    };
    for (const Case& c : cases) {
        view.lastModified().store(1);
        c.call();
        EXPECT_EQ(c.stamps, view.lastModified().load() != 1) << c.what;
        EXPECT_EQ(0u, view.lockWord().load()) << c.what;
    }
    EXPECT_EQ(0u, manager.getNumSessions()); // cleared last
}

TEST(SessionManagerSessions, The129thAdditionFailsAndChangesNothing) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView view(name);
    for (int i = 0; i < 128; ++i)
        manager.createSession(SessionPair("table/stream", "instance"));
    ASSERT_EQ(128u, manager.getNumSessions());
    view.lastModified().store(1);
    std::vector<unsigned char> table(view.bytes() + seg::sessionsOffset, view.bytes() + seg::sessionsOffset + 38404);

    EXPECT_EQ("SessionManager: no sessions left",
              illegalStateMessage([&] { manager.addSession("one-more", SessionPair("table/s", "i")); }));
    EXPECT_EQ("SessionManager: no sessions left",
              illegalStateMessage([&] { manager.createSession(SessionPair("table/s", "i")); }));
    EXPECT_EQ(0, std::memcmp(table.data(), view.bytes() + seg::sessionsOffset, table.size()));
    EXPECT_EQ(1u, view.lastModified().load());
    EXPECT_EQ(0u, view.lockWord().load()); // released on the way out
    manager.clearSessions();
    EXPECT_EQ(0u, manager.getNumSessions());
}

// ---- releasing gone senders -----------------------------------------------------------

TEST(SessionManagerGoneSenders, OnlyEntriesWhoseStreamNobodyHoldsAreReleased) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    SessionSegmentView view(name);
    // Stream names are made as senders make them; `foreign` names another program's
    // object, which nobody holds either.
    const std::string held = createUuidString();
    const std::string left = createUuidString();
    const std::string never = createUuidString();
    const std::string foreign = uniqueSegmentName();
    auto stream = Stream::create(held, 16, 2, 0);
    for (const std::string& made : {left, foreign}) {
        ChildProcess maker("makeSegmentAndLeave", {made});
        ASSERT_EQ(0, maker.wait());
    }

    // Written as another process would, all at once.
    const std::vector<std::pair<std::string, SessionPair>> rows = {
        {"twin", SessionPair(held, "held here")},
        {"twin", SessionPair(never, "never made")},
        {"left", SessionPair(left, "left by a process")},
        {"foreign", SessionPair("table/x", "no segment name")},
        {"foreign", SessionPair(foreign, "another program's")},
        {"held-again", SessionPair(held, "held here too")},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        SessionManager::setSession(*reinterpret_cast<SessionEntry*>(view.bytes() + seg::sessionsOffset + 300 * i),
                                   rows[i].first, rows[i].second);
    view.count().store(static_cast<std::uint32_t>(rows.size()));
    view.lastModified().store(1);

    manager.releaseGoneSenders();
    std::vector<std::string> kept;
    for (const SessionRow& row : readSessionTable(name))
        kept.push_back(row.sessionId + " " + row.instanceName);
    EXPECT_EQ((std::vector<std::string>{"twin held here", "foreign no segment name", "foreign another program's",
                                        "held-again held here too"}),
              kept);
    EXPECT_EQ(4u, view.count().load());
    EXPECT_NE(1u, view.lastModified().load()) << "a release stamps lastModified";
    EXPECT_EQ(0u, view.lockWord().load());
    EXPECT_FALSE(segmentNameLeft(left)) << "the name left behind is removed";
    EXPECT_TRUE(segmentHeld(held));
#ifndef _WIN32
    EXPECT_TRUE(segmentNameLeft(foreign)) << "another program's object is never removed";
#endif

    view.lastModified().store(1);
    manager.releaseGoneSenders();
    EXPECT_EQ(4u, view.count().load());
    EXPECT_EQ(1u, view.lastModified().load()) << "nothing released, nothing stamped";

    stream.reset(); // its maker lets go: the name goes, the entries at the next look
    EXPECT_FALSE(segmentNameLeft(held));
    manager.releaseGoneSenders();
    EXPECT_EQ(2u, view.count().load());
#ifndef _WIN32
    EXPECT_TRUE(segmentNameLeft(foreign));
#endif
    removeShm(foreign.c_str());
}

// Registration and release answer for their own work alone: they free no entry of
// another sender, gone or not, while the table has room.
TEST(SessionManagerGoneSenders, RegistrationAndReleaseLeaveThemWhileTheTableHasRoom) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    const std::string never = createUuidString();
    SessionSegmentView view(name);
    SessionManager::setSession(*reinterpret_cast<SessionEntry*>(view.bytes() + seg::sessionsOffset), "gone",
                               SessionPair(never, "never made"));
    view.count().store(1);

    manager.addSession("own", SessionPair("table/own", "own"));
    manager.releaseSession("own");
    manager.releaseSession("own", "table/own");
    EXPECT_EQ(1u, view.count().load()) << "the gone sender's entry waits for a clearing";
    manager.clearGoneSenders();
    EXPECT_EQ(0u, view.count().load());
}

// A full table refuses an addition whatever fills it: the addition never waits for
// a clearing, which its caller makes once it holds no lock of its own. The addition
// that tells instead of throwing changes nothing either, and after the clearing the
// addition takes the place a gone sender left.
TEST(SessionManagerGoneSenders, AFullTableRefusesTheAdditionUntilAClearingFreesAPlace) {
    const std::string name = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(name, 0);
    for (int i = 0; i < 127; ++i)
        manager.addSession("live-" + std::to_string(i), SessionPair("table/live", "live"));
    manager.addSession("gone", SessionPair(createUuidString(), "never made"));
    ASSERT_EQ(128u, manager.getNumSessions());

    EXPECT_EQ("SessionManager: no sessions left",
              illegalStateMessage([&] { manager.addSession("new", SessionPair("table/new", "new")); }));
    EXPECT_FALSE(manager.addSessionIfRoom("new", SessionPair("table/new", "new")));
    EXPECT_EQ("", manager.getSession("new").first);
    EXPECT_NE("", manager.getSession("gone").first) << "no addition clears";

    manager.clearGoneSenders();
    EXPECT_TRUE(manager.addSessionIfRoom("new", SessionPair("table/new", "new")));
    EXPECT_EQ(128u, manager.getNumSessions());
    EXPECT_EQ("table/new", manager.getSession("new").first);
    EXPECT_EQ("", manager.getSession("gone").first);
    EXPECT_FALSE(manager.addSessionIfRoom("one-more", SessionPair("table/s", "i")));
    manager.clearSessions();
}

// ---- detaching --------------------------------------------------------------------------

TEST(SessionManagerDetach, TakesTheProcessOutAndTheNextUseAttachesAgain) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView view(name);
    SessionManager manager;
    manager.initManager(name, 0);
    manager.addSession("kept", SessionPair("table/s", "i"));
    ASSERT_EQ(1u, view.attachCount().load());

    manager.detach();
    EXPECT_FALSE(manager.isAttached());
    EXPECT_EQ(0u, view.attachCount().load());
    manager.detach(); // twice: nothing more
    EXPECT_EQ(0u, view.attachCount().load());
    manager.onHeartbeat(); // a late expiry finds nothing to stamp
    view.heartbeat().store(5);
    EXPECT_EQ(5u, view.heartbeat().load());

    // The next use attaches again; with no manager counted, the segment starts anew.
    EXPECT_EQ(0u, manager.getNumSessions());
    EXPECT_TRUE(manager.isAttached());
    EXPECT_EQ(1u, view.attachCount().load());
    view.heartbeat().store(5);
    EXPECT_TRUE(eventually([&] { return view.heartbeat().load() != 5; }, std::chrono::seconds(10)))
        << "the new heartbeat runs";
}

TEST(SessionManagerDetach, ReleasingTheSegmentLeavesTheCountAndTheNextUseAttachesAgain) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView view(name);
    SessionManager manager;
    manager.initManager(name, 0);
    manager.addSession("kept", SessionPair("table/s", "i"));
    ASSERT_EQ(1u, view.attachCount().load());

    manager.releaseSegment();
    EXPECT_FALSE(manager.isAttached());
    EXPECT_EQ(0u, view.attachCount().load());
    EXPECT_EQ(0u, view.lockWord().load());
    manager.releaseSegment(); // twice: nothing more
    manager.onHeartbeat();    // a late expiry finds nothing to stamp
    EXPECT_EQ(0u, view.attachCount().load());

    // Every table call attaches again first; with no manager counted, the segment starts anew.
    const std::vector<std::pair<const char*, std::function<void()>>> uses = {
        {"addition", [&] { manager.addSession("again", SessionPair("table/s", "i")); }},
        {"release", [&] { manager.releaseSession("again"); }},
        {"lookup", [&] { manager.getSession("again"); }},
        {"key listing",
         [&] {
             std::vector<std::string> keys;
             manager.getSessionKeys(keys);
         }},
        {"count", [&] { manager.getNumSessions(); }},
        {"clearing", [&] { manager.clearSessions(); }},
        {"staleness", [&] { manager.isHeartbeatStale(); }},
    };
    for (const auto& use : uses) {
        use.second();
        EXPECT_TRUE(manager.isAttached()) << use.first;
        EXPECT_EQ(1u, view.attachCount().load()) << use.first;
        EXPECT_EQ(-1, view.find("kept")) << use.first;
        manager.releaseSegment();
        EXPECT_EQ(0u, view.attachCount().load()) << use.first;
    }

    manager.addSession("last", SessionPair("table/s", "i"));
    view.heartbeat().store(5);
    EXPECT_TRUE(eventually([&] { return view.heartbeat().load() != 5; }, std::chrono::seconds(10)))
        << "the heartbeat goes on after attaching again";
    manager.releaseSegment();
}

TEST(SessionManagerDetach, DestroyingAManagerAfterReleasingItsSegmentIsSafe) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView view(name);
    {
        SessionManager manager;
        manager.initManager(name, 0);
        manager.releaseSegment();
    }
    EXPECT_EQ(0u, view.attachCount().load());
    EXPECT_EQ(0u, view.lockWord().load());
}

TEST(SessionManagerDetach, AManagerNeverAttachedRefusesToWork) {
    SessionManager manager;
    EXPECT_EQ("SessionManager: not attached.", illegalStateMessage([&] { manager.getNumSessions(); }));
    EXPECT_EQ("SessionManager: not attached.",
              illegalStateMessage([&] { manager.addSession("id", SessionPair("table/s", "i")); }));
    manager.detach();
    manager.onHeartbeat();
}

// ---- crashes ----------------------------------------------------------------------------

TEST(SessionManagerCrash, AProcessKilledWhileAttachedLeavesNothingOnceNobodyHoldsTheSegment) {
    const std::string name = uniqueSegmentName();
    {
        Rendezvous meeting;
        ChildProcess child("attachAndAwaitTheEnd", {name, meeting.getDirectory()});
        ASSERT_TRUE(meeting.await("attached"));
        child.kill();
        EXPECT_EQ(-1, child.wait());
    }
    SessionManager manager;
    manager.initManager(name, 0); // the dead one's heartbeat is still fresh: only a new segment tells
    SessionSegmentView view(name);
    EXPECT_EQ(1u, view.attachCount().load());
    EXPECT_EQ(0u, manager.getNumSessions());
    EXPECT_EQ(SessionPair(), manager.getSession("orphan"));
    EXPECT_EQ(0u, view.lockWord().load());
}
