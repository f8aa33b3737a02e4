// The calls that promise never to throw keep that promise when an allocation in them
// fails. In a child process one allocation of the calling thread is refused, the
// first, then the second and so on, until a run in which the call made no more
// allocations than that: every child must end normally, and a clearing afterwards,
// with nothing refused, must still free what the child left.
//
// Each child sets up what a sender meets: it is attached to the test's session
// segment, a gone sender's entry names an object that nobody holds, and a stream it
// made and let go while another holder kept it waits on its list of refused removals
// (POSIX; on Windows the system drops a mapping with its last handle).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/SessionManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AllocationsInTurn.h"
#include "tests/support/SegmentHeld.h"

using namespace ostrelltest;
using qdr::processing::interprocess::createShm;
using qdr::processing::interprocess::createUuidString;
using qdr::processing::interprocess::openShm;
using qdr::processing::interprocess::removeShm;
using qdr::processing::interprocess::removeShmUnlessHeld;
using qdr::processing::interprocess::SessionManager;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::SharedMemoryPtr;
using qdr::processing::interprocess::Stream;

// ---- the child ----------------------------------------------------------------------
// Arguments: the call, the session segment, the file the refusals are reported in,
// the index of the allocation refused, the gone sender's stream name and the name
// of the stream the child makes.

OSTRELL_CHILD_SCENARIO(refuseOneAllocationOfACall) {
    const std::string& call = args[0];
    const NthAllocation refused{std::stoul(args[3])};
    const std::string& gone = args[4];
    const std::string& kept = args[5];
    std::FILE* const report = std::fopen(args[2].c_str(), "wb");
    CHILD_EXPECT(report != nullptr);
    AllocationRefusal::reportRefusalsTo(report);

    auto manager = std::make_unique<SessionManager>();
    manager->initManager(args[1], 0);
    // A sender that went without closing: its entry stays, and on POSIX its name too.
    createShm(gone.c_str(), 4096);
    manager->addSession("gone", SessionPair(gone, "gone sender"));
    auto stream = Stream::create(kept, 16, 2, 0);
    manager->addSession("kept", SessionPair(kept, "this sender"));
    // Another holder: a descriptor of its own, as a receiver's or a forked child's.
    SharedMemoryPtr holder = openShm(kept.c_str());

    if (call == "release") {
        const AllocationRefusal refusal(refused);
        stream.reset(); // the maker lets go while the name is held: onto the list
        return 0;
    }
    stream.reset();
    holder.reset(); // now only the list remembers the name
    if (call == "clearing") {
        const AllocationRefusal refusal(refused);
        manager->clearGoneSenders();
        return 0;
    }
    if (call == "managerEnd") {
        const AllocationRefusal refusal(refused);
        manager.reset();
        return 0;
    }
    // "exit": the refusal is never stopped, so the static destructors meet it.
    manager.reset();
    const AllocationRefusal refusal(refused);
    std::exit(0);
}

// ---- the tests ------------------------------------------------------------------------

namespace {

struct RefusedCall {
    const char* call;
    const char* what;
};

std::string caseName(const testing::TestParamInfo<RefusedCall>& info) { return info.param.call; }

void PrintTo(const RefusedCall& c, std::ostream* out) { *out << c.call; }

class AllocationFailure : public testing::TestWithParam<RefusedCall> {};

} // namespace

TEST_P(AllocationFailure, EndsNoProcessAndLeavesNothingALaterClearingCannotFree) {
    const RefusedCall& c = GetParam();
    const std::string session = uniqueSegmentName();
    SessionManager manager;
    manager.initManager(session, 0);
    const Rendezvous files;
    refuseEachAllocationInTurn(files.getDirectory(), [&](std::size_t index, const std::string& report) {
        SCOPED_TRACE(c.what);
        const std::string gone = createUuidString();
        const std::string kept = createUuidString();
        ChildProcess child("refuseOneAllocationOfACall", {c.call, session, report, std::to_string(index), gone, kept});
        const int code = child.wait();

        manager.clearGoneSenders();
        const std::uint32_t left = manager.getNumSessions();
        const bool goneLeft = segmentNameLeft(gone);
        const bool keptLeft = segmentNameLeft(kept);
        removeShm(gone.c_str()); // nothing left behind, whatever the checks say
        removeShm(kept.c_str());
        manager.clearSessions();

        EXPECT_EQ(0, code) << "the child did not end normally (-1: a signal, as std::terminate's abort)";
        EXPECT_EQ(0u, left) << "the entries are freed by the next clearing";
        EXPECT_FALSE(goneLeft) << "the gone sender's name is removed by the next clearing";
        EXPECT_FALSE(keptLeft) << "the name the child let go is removed";
    });
}

const RefusedCall refusedCalls[] = {
    {"release", "a stream's release whose name another holder keeps"},
    {"clearing", "a clearing with a gone sender and a name on the list"},
#ifndef _WIN32
    // Windows keeps no list (the system drops a mapping with its last handle), so
    // nothing of ours runs at exit there; the test framework's own statics, which
    // allocate as they go on Windows, would meet the refusal instead.
    {"exit", "the retry at exit with a name on the list"},
#endif
    {"managerEnd", "a manager's end"},
};

INSTANTIATE_TEST_SUITE_P(NeverThrowingCalls, AllocationFailure, testing::ValuesIn(refusedCalls), caseName);

// The look and removal build the object's path without the heap, up to the longest
// name allowed; one character more is refused before anything is opened.
TEST(AllocationFreeRemoval, ReachesTheLongestNameAndRefusesALongerOne) {
    std::string longest = uniqueSegmentName() + "-";
    longest += std::string(250 - longest.size(), 'x');
    createShm(longest.c_str(), 4096); // dropped at once: the name is left unheld on POSIX
    const std::string tooLong = longest + "x";

    AllocationCount count;
    const bool removed = removeShmUnlessHeld(longest.c_str());
    const bool refusedTooLong = !removeShmUnlessHeld(tooLong.c_str());
    const HeapCalls made = count.stop();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(refusedTooLong);
    EXPECT_EQ(0u, made.allocations);
    EXPECT_FALSE(segmentNameLeft(longest));
}
