// No host call ends the host when one of its allocations fails. In a child process
// an instance is connected, a gone sender's entry is listed (its object left
// unheld), and a name of the instance's own waits on the list of refused removals
// (a receiver held it when the instance let it go). Then one host call is made
// while one allocation of the host's thread is refused: the first, the second and
// so on, until a run in which the call made no more allocations than that. Every
// child must end normally, and a clearing afterwards, with nothing refused, must
// free what is gone.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AllocationsInTurn.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using qdr::processing::interprocess::createShm;
using qdr::processing::interprocess::openShm;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::removeShm;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::SharedMemoryPtr;
using qdr::processing::ostrell::Plugin;

namespace {

// The stream names listed under `sessionId` in `segment`.
std::vector<std::string> streamsOf(const std::string& segment, const std::string& sessionId) {
    std::vector<std::string> names;
    for (const SessionRow& row : readSessionTable(segment))
        if (row.sessionId == sessionId)
            names.push_back(row.streamName);
    return names;
}

// The lines of a text file; none when it cannot be read.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// ---- the child ----------------------------------------------------------------------
// Arguments: the call, the session segment, the file the refusals are reported in,
// the index of the allocation refused, the gone sender's stream name, and the file
// the child writes the names of its own streams into (one a line).

OSTRELL_CHILD_SCENARIO(refuseOneAllocationOfAHostCall) {
    const std::string& call = args.at(0);
    const std::string& segment = args.at(1);
    const NthAllocation refused{std::stoul(args.at(3))};
    const std::string& gone = args.at(4);
    std::FILE* const report = std::fopen(args.at(2).c_str(), "wb");
    std::FILE* const names = std::fopen(args.at(5).c_str(), "w");
    CHILD_EXPECT(report != nullptr && names != nullptr);
    const auto tell = [names](const std::string& name) {
        std::fprintf(names, "%s\n", name.c_str());
        std::fflush(names);
    };
    AllocationRefusal::reportRefusalsTo(report);
    OstrellManager::setInstanceSegmentName(segment);
    tovrin::com::MessageBoxCapture capture; // no box is shown for real
    LatencyRecordingHost host;
    std::unique_ptr<Plugin> plugin = makePlugin(host);

    plugin->setBlockSize(16);
    const std::string id = chunkWords(*plugin).first;
    CHILD_EXPECT(streamsOf(segment, id).size() == 1);
    const std::string first = streamsOf(segment, id)[0];
    tell(first);
    // A receiver holds the first stream while the instance lets it go: its name
    // waits on the list, then nobody holds it any more.
    SharedMemoryPtr receiver = openShm(first.c_str());
    plugin->setBlockSize(32);
    CHILD_EXPECT(streamsOf(segment, id).size() == 1);
    tell(streamsOf(segment, id)[0]);
    if (call != "unload")
        receiver.reset();
    // A sender that went without closing: its entry stays, and on POSIX its name too.
    createShm(gone.c_str(), 4096);
    OstrellManager::instance()->addSession("gone", SessionPair(gone, "gone sender"));

    std::string text = "restored-id restored-name";
    if (call == "unload") {
        // The close leaves the name on the list while the receiver holds it; the
        // last try comes when the library's statics go, out of memory.
        plugin->close();
        receiver.reset();
        plugin.reset();
        const AllocationRefusal refusal(refused);
        std::exit(0);
    }
    {
        const AllocationRefusal refusal(refused);
        if (call == "setBlockSize")
            plugin->setBlockSize(64);
        else if (call == "setChunk")
            plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false);
        else
            plugin->close();
    }
    for (const std::string& name : streamsOf(segment, chunkWords(*plugin).first))
        tell(name);
    plugin->close();
    return 0;
}

// ---- the test -----------------------------------------------------------------------

namespace {

struct RefusedCall {
    const char* call;
    const char* what;
};

void PrintTo(const RefusedCall& c, std::ostream* out) { *out << c.call; }

class PluginAllocationFailure : public testing::TestWithParam<RefusedCall> {};

} // namespace

TEST_P(PluginAllocationFailure, EndsNoHostAndLeavesNothingALaterClearingCannotFree) {
    const RefusedCall& c = GetParam();
    OstrellManager* manager = OstrellManager::instance();
    const Rendezvous files;
    refuseEachAllocationInTurn(files.getDirectory(), [&](std::size_t index, const std::string& report) {
        SCOPED_TRACE(c.what);
        const std::string streams = report + "-streams";
        const std::string gone = qdr::processing::interprocess::createUuidString();
        ChildProcess child("refuseOneAllocationOfAHostCall",
                           {c.call, sessionSegmentName(), report, std::to_string(index), gone, streams});
        const int code = child.wait();

        manager->clearGoneSenders();
        const std::vector<SessionRow> left = sessionRows();
        std::vector<std::string> made = linesOf(streams);
        made.push_back(gone);
        std::vector<std::string> leftNames;
        for (const std::string& name : made)
            if (segmentNameLeft(name))
                leftNames.push_back(name);
        for (const std::string& name : made)
            removeShm(name.c_str()); // nothing left behind, whatever the checks say
        manager->clearSessions();

        EXPECT_EQ(0, code) << "the child did not end normally (-1: a signal, as std::terminate's abort)";
        EXPECT_TRUE(left.empty()) << left.size() << " entries left after the next clearing";
        EXPECT_TRUE(leftNames.empty()) << leftNames.size() << " names left, the first "
                                       << (leftNames.empty() ? std::string() : leftNames.front());
    });
}

const RefusedCall refusedCalls[] = {
    {"setBlockSize", "a new stream's round trip"},
    {"setChunk", "another session restored"},
    {"close", "the close"},
#ifndef _WIN32
    // Windows keeps no list (the system drops a mapping with its last handle), so
    // nothing of ours runs at exit there; the test framework's own statics, which
    // allocate as they go on Windows, would meet the refusal instead.
    {"unload", "the retry when the library's statics go"},
#endif
};

INSTANTIATE_TEST_SUITE_P(HostCalls, PluginAllocationFailure, testing::ValuesIn(refusedCalls),
                         [](const testing::TestParamInfo<RefusedCall>& info) { return std::string(info.param.call); });
