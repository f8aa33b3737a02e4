// 128 sender instances publishing at real-time pace, in one process and across
// four, with a receiver in another process following all of them: every block
// whole, every session listed throughout, nothing lost. OSTRELL_LOAD_SECONDS sets
// how long (the minute: 60); CI keeps it short.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/reliability/SenderScenarios.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;

namespace {

constexpr int instances = 128;
constexpr int blockSize = 512;

#ifndef OSTRELL_LOAD_DEFAULT_SECONDS
#define OSTRELL_LOAD_DEFAULT_SECONDS 20
#endif

struct Followed {
    long halves = 0, faults = 0, missed = 0, listingFaults = 0, streams = 0;
    std::vector<std::uint32_t> counters; // by stream name order
    std::string text() const {
        std::ostringstream out;
        out << streams << " streams, " << halves << " halves, " << faults << " faults, " << missed << " missed, "
            << listingFaults << " listing faults";
        return out.str();
    }
};

// Follows every sender of `session` for `seconds`: every stream at every
// millisecond, the listing every 250 ms.
Followed followAll(const std::string& session, double seconds) {
    Followed result;
    const std::vector<SessionRecord> listed = listSessions(session);
    std::set<std::string> names;
    for (const SessionRecord& record : listed)
        names.insert(record.streamName);
    std::vector<std::unique_ptr<StreamFollower>> followers;
    for (const std::string& name : names)
        followers.emplace_back(new StreamFollower(name));
    result.streams = static_cast<long>(followers.size());
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    auto nextListing = start;
    while (std::chrono::steady_clock::now() < end) {
        for (auto& follower : followers)
            follower->poll();
        if (std::chrono::steady_clock::now() >= nextListing) {
            std::set<std::string> now;
            for (const SessionRecord& record : listSessions(session))
                now.insert(record.streamName);
            result.listingFaults += now != names;
            nextListing += std::chrono::milliseconds(250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& follower : followers) {
        result.halves += follower->halves;
        result.faults += follower->faults;
        result.missed += follower->missed;
        result.counters.push_back(follower->blockCounter());
    }
    return result;
}

void writeResult(const std::string& path, const Followed& result) {
    {
        std::ofstream out(path + ".tmp");
        out << result.halves << " " << result.faults << " " << result.missed << " " << result.listingFaults << " "
            << result.streams << "\n";
    }
    std::filesystem::rename(path + ".tmp", path);
}

Followed readResult(const std::string& path) {
    Followed result;
    std::ifstream in(path);
    in >> result.halves >> result.faults >> result.missed >> result.listingFaults >> result.streams;
    return result;
}

long readNumber(const std::string& path) {
    long value = -1;
    std::ifstream(path) >> value;
    return value;
}

// Nothing lost by the transport: the faults count every pair of looks whose
// frames do not follow each other exactly, and the block counters are checked
// against the blocks given. A half that a late look finds overwritten already
// (the double buffer leaves a reader one block period) is the receiver's
// scheduling, not a loss: each stall of the receiving process longer than a
// block misses up to one half of every stream, so on a loaded machine some
// happen; they must stay rare (one in a hundred: a receiver that the lock kept
// from its streams would miss far more). OSTRELL_LOAD_STRICT=1 allows none.
void expectNothingLost(const Followed& followed) {
    const char* strict = std::getenv("OSTRELL_LOAD_STRICT");
    if (strict != nullptr && std::string(strict) == "1")
        EXPECT_EQ(0, followed.missed);
    else
        EXPECT_LE(followed.missed, followed.halves / 100);
}

} // namespace

// args: segment, rendezvous, seconds. The receiving process of the one-process test.
OSTRELL_CHILD_SCENARIO(followAllSenders) {
    Rendezvous rendezvous(args.at(1));
    const Followed result = followAll(args.at(0), std::atof(args.at(2).c_str()));
    writeResult((std::filesystem::path(rendezvous.getDirectory()) / "result").string(), result);
    return 0;
}

TEST(LoadTest, OneProcessOf128SendersFollowedFromAnother) {
    const double seconds = loadSeconds(OSTRELL_LOAD_DEFAULT_SECONDS);
    const std::string session = uniqueSegmentName();
    OstrellManager::setInstanceSegmentName(session);
    {
        SenderGroup senders(instances, blockSize);
        ASSERT_TRUE(senders.boxTexts().empty());
        senders.processAll();
        Rendezvous rendezvous;
        ChildProcess receiver("followAllSenders", {session, rendezvous.getDirectory(), std::to_string(seconds)});
        // Publishing until the receiver is done, and a little longer.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::seconds>(
                                                                  std::chrono::duration<double>(seconds + 60));
        const std::string result = (std::filesystem::path(rendezvous.getDirectory()) / "result").string();
        long blocks = 1;
        while (!std::filesystem::exists(result) && std::chrono::steady_clock::now() < limit)
            blocks += senders.runRealTime(realTimeRate, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        EXPECT_EQ(0, receiver.wait());
        const Followed followed = readResult(result);
        std::printf("followed: %s\n", followed.text().c_str());
        SCOPED_TRACE(followed.text());
        EXPECT_EQ(instances, followed.streams);
        EXPECT_EQ(0, followed.faults);
        EXPECT_EQ(0, followed.listingFaults);
        expectNothingLost(followed);
        // Real-time pace: every instance published every block, one half each.
        EXPECT_GT(followed.halves, instances * static_cast<long>(seconds * realTimeRate / blockSize * 0.8));
        for (const SessionRecord& record : listSessions(session)) {
            StreamFollower follower(record.streamName);
            EXPECT_EQ(static_cast<std::uint32_t>(blocks), follower.blockCounter());
        }
        EXPECT_TRUE(senders.boxTexts().empty());
    }
    EXPECT_TRUE(listSessions(session).empty());
}

TEST(LoadTest, FourProcessesOf32SendersFollowedFromAnother) {
    const double seconds = loadSeconds(OSTRELL_LOAD_DEFAULT_SECONDS);
    const std::string session = uniqueSegmentName();
    Rendezvous rendezvous;
    std::vector<std::unique_ptr<ChildProcess>> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back(new ChildProcess("sendFor", {session, rendezvous.getDirectory(), std::to_string(i),
                                                          std::to_string(instances / 4), std::to_string(blockSize),
                                                          std::to_string(seconds + 4)}));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rendezvous.await("connected-" + std::to_string(i)));
    ASSERT_EQ(static_cast<std::size_t>(instances), listSessions(session).size());
    std::vector<std::unique_ptr<StreamFollower>> held; // keeps the streams readable after the senders end
    for (const SessionRecord& record : listSessions(session))
        held.emplace_back(new StreamFollower(record.streamName));
    const Followed followed = followAll(session, seconds);
    std::printf("followed: %s\n", followed.text().c_str());
    SCOPED_TRACE(followed.text());
    std::set<std::uint32_t> blocks; // what each process gave every one of its instances
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, senders[i]->wait());
        const std::string mark = "blocks-" + std::to_string(i);
        ASSERT_TRUE(rendezvous.await(mark, std::chrono::seconds(1)));
        const long b = readNumber((std::filesystem::path(rendezvous.getDirectory()) / mark).string());
        EXPECT_GT(b, 0);
        blocks.insert(static_cast<std::uint32_t>(b));
    }
    EXPECT_EQ(instances, followed.streams);
    EXPECT_EQ(0, followed.faults);
    EXPECT_EQ(0, followed.listingFaults);
    expectNothingLost(followed);
    EXPECT_GT(followed.halves, instances * static_cast<long>(seconds * realTimeRate / blockSize * 0.8));
    // Every block each sender gave was published: one half per block.
    int complete = 0;
    for (auto& follower : held)
        complete += blocks.count(follower->blockCounter()) ? 1 : 0;
    EXPECT_EQ(instances, complete);
    EXPECT_TRUE(listSessions(session).empty()) << "every sender released its entry";
}
