// The process's manager: the singleton, its detach when the timers stop for good, and
// the receiving side's stream lookup.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "com/Exception.h"
#include "com/WorkerThread.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/Eventually.h"
#include "tests/support/SegmentHeld.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::SessionManager;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::Stream;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// For the scenario that looks at the manager after exit.
std::string deadReferenceMeeting;

void useTheManagerAfterExit() {
    Rendezvous meeting(deadReferenceMeeting);
    try {
        OstrellManager::instance();
    } catch (const std::logic_error& e) {
        if (std::string(e.what()) == "Dead Reference Detected")
            meeting.signal("dead-reference");
    }
    try {
        if (OstrellManager::instance()->isAttached())
            meeting.signal("made-again");
    } catch (...) {
    }
}

} // namespace

// ---- scenarios run in other processes ---------------------------------------------

// What the plug-in does: the first instance takes the worker and connects; the last one
// stops the timers, detaches the manager and drops the worker; a later first instance
// takes a new worker and connects again.
OSTRELL_CHILD_SCENARIO(detachLikeTheLastPlugin) {
    Rendezvous meeting(args[1]);
    OstrellManager::setInstanceSegmentName(args[0]);
    tovrin::com::WorkerThreadRef worker = tovrin::com::takeWorkerThread();
    OstrellManager::instance()->createSession(SessionPair("stream", "Plugin"));
    meeting.signal("attached");
    CHILD_EXPECT(meeting.await("last-plugin-goes"));

    tovrin::com::stopAllTimers();
    OstrellManager::detachInstance();
    worker.reset();
    meeting.signal("detached");

    CHILD_EXPECT(meeting.await("again"));
    worker = tovrin::com::takeWorkerThread();
    OstrellManager* manager = OstrellManager::instance();
    CHILD_EXPECT(manager->isAttached());
    meeting.signal("attached-again");

    CHILD_EXPECT(meeting.await("leave"));
    tovrin::com::stopAllTimers();
    OstrellManager::detachInstance();
    worker.reset();
    return 0;
}

// detachInstance before any instance(): makes no manager and no segment.
OSTRELL_CHILD_SCENARIO(detachWithoutAManager) {
    OstrellManager::setInstanceSegmentName(args[0]);
    OstrellManager::detachInstance();
    return segmentHeld(args[0]) ? 1 : 0;
}

// A failing first instance() holds no manager; the next call tries again.
OSTRELL_CHILD_SCENARIO(instanceAfterAFailure) {
    SessionSegmentView view(args[0]);
    view.attachCount().store(1);
    view.heartbeat().store(stampNow() - 60);
    OstrellManager::setInstanceSegmentName(args[0]);
    try {
        OstrellManager::instance();
        return 2;
    } catch (const IllegalStateException& e) {
        CHILD_EXPECT(std::string(e.what()) == "SessionManager::initManager failed.");
    }
    CHILD_EXPECT(view.attachCount().load() == 1);
    view.heartbeat().store(stampNow());
    OstrellManager* manager = OstrellManager::instance();
    CHILD_EXPECT(manager == OstrellManager::instance());
    CHILD_EXPECT(view.attachCount().load() == 2);
    return 0;
}

// Uses the manager once more after the exit destroyed it (from a handler that runs
// after the manager's own, having been registered before it).
OSTRELL_CHILD_SCENARIO(useAfterExit) {
    deadReferenceMeeting = args[1];
    OstrellManager::setInstanceSegmentName(args[0]);
    std::atexit(&useTheManagerAfterExit);
    OstrellManager::instance();
    return 0;
}

// ---- tests ------------------------------------------------------------------------------

// This process's own manager, on a segment of the test's own.
class OstrellManagerInstance : public testing::Test {
protected:
    static void SetUpTestSuite() {
        name = uniqueSegmentName();
        OstrellManager::setInstanceSegmentName(name);
    }
    static std::string name;
};
std::string OstrellManagerInstance::name;

TEST_F(OstrellManagerInstance, IsOneManagerPerProcessThatAttachesAgainAfterDetaching) {
    OstrellManager* manager = OstrellManager::instance();
    EXPECT_EQ(manager, OstrellManager::instance());
    SessionSegmentView view(name);
    EXPECT_EQ(1u, view.attachCount().load());
    manager->createSession(SessionPair("stream", "instance"));

    OstrellManager::detachInstance();
    EXPECT_FALSE(manager->isAttached());
    EXPECT_EQ(0u, view.attachCount().load());
    OstrellManager::detachInstance();
    EXPECT_EQ(0u, view.attachCount().load());

    EXPECT_EQ(manager, OstrellManager::instance());
    EXPECT_TRUE(manager->isAttached());
    EXPECT_EQ(1u, view.attachCount().load());
    EXPECT_EQ(0u, manager->getNumSessions()) << "nobody was counted: a first initialisation";
}

TEST_F(OstrellManagerInstance, OpensTheStreamOfASession) {
    OstrellManager* manager = OstrellManager::instance();
    const std::string streamName = uniqueSegmentName();
    std::shared_ptr<Stream> created = Stream::create(streamName, 512, 2, 512);
    const std::string id = manager->createSession(SessionPair(streamName, "Sender"));

    std::shared_ptr<Stream> opened = manager->openStream(id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(512u, opened->getBlockSize());
    EXPECT_EQ(512u, opened->getNumParameters());
    EXPECT_FALSE(manager->openStream("no-such-session"));
    EXPECT_EQ(streamName, OstrellManager::getStreamName(manager->getSession(id)));

    manager->releaseSession(id);
    EXPECT_FALSE(manager->openStream(id));
}

TEST(OstrellManagerStream, OpenStreamOfAGoneStreamGivesAnEmptyPointer) {
    const std::string name = uniqueSegmentName();
    OstrellManager manager(name);
    manager.addSession("id", SessionPair(uniqueSegmentName(), "Sender"));
    EXPECT_FALSE(manager.openStream("id"));
}

TEST(OstrellManagerLifetime, DetachWithoutAManagerMakesNone) {
    ChildProcess child("detachWithoutAManager", {uniqueSegmentName()});
    EXPECT_EQ(0, child.wait());
}

TEST(OstrellManagerLifetime, AFailedCreationIsTriedAgainByTheNextCall) {
    ChildProcess child("instanceAfterAFailure", {uniqueSegmentName()});
    EXPECT_EQ(0, child.wait());
}

TEST(OstrellManagerLifetime, TheFirstUseAfterExitIsADeadReferenceAndTheNextMakesANewOne) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView view(name);
    Rendezvous meeting;
    ChildProcess child("useAfterExit", {name, meeting.getDirectory()});
    EXPECT_EQ(0, child.wait());
    EXPECT_TRUE(meeting.await("dead-reference", std::chrono::seconds(1)));
    EXPECT_TRUE(meeting.await("made-again", std::chrono::seconds(1)));
#ifndef _WIN32
    // glibc also runs what is registered while the exit runs; the Windows run time
    // does not, so there the manager made after exit stays counted.
    EXPECT_EQ(0u, view.attachCount().load()) << "both managers detached at exit";
#endif
}

// The mended fault: a process whose last plug-in went no longer counts, so another
// process attaches long after its heartbeat stopped; and it attaches again on next use.
TEST(OstrellManagerLifetime, AProcessWhoseTimersStoppedLetsOthersAttachAndAttachesAgain) {
    const std::string name = uniqueSegmentName();
    SessionSegmentView receiver(name);
    Rendezvous meeting;
    ChildProcess child("detachLikeTheLastPlugin", {name, meeting.getDirectory()});
    ASSERT_TRUE(meeting.await("attached"));
    EXPECT_EQ(1u, receiver.attachCount().load());
    meeting.signal("last-plugin-goes");
    ASSERT_TRUE(meeting.await("detached"));
    EXPECT_EQ(0u, receiver.attachCount().load());

    std::this_thread::sleep_for(std::chrono::seconds(6));
    {
        SessionManager other;
        ASSERT_NO_THROW(other.initManager(name, 0));
        EXPECT_EQ(1u, receiver.attachCount().load());

        meeting.signal("again");
        ASSERT_TRUE(meeting.await("attached-again"));
        EXPECT_EQ(2u, receiver.attachCount().load());
    }
    // The other manager has gone: the heartbeat that still runs is the child's new one.
    receiver.heartbeat().store(1);
    EXPECT_TRUE(eventually([&] { return receiver.heartbeat().load() != 1; }, std::chrono::seconds(8)));
    meeting.signal("leave");
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(0u, receiver.attachCount().load());
}
