// 128 sender instances publishing at real-time pace, in one process and across
// four, with a receiver in another process following all of them: every block
// the senders say they published is accounted for by the receiver (seen whole or
// counted as missed), every session listed throughout. OSTRELL_LOAD_SECONDS sets
// how long they publish (the minute: 60); CI keeps it short.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// What the receiver saw of one stream.
struct StreamSeen {
    std::string name;
    long lastSeen = 0, halves = 0, missed = 0, before = 0, faults = 0;
};

struct Followed {
    long listingFaults = 0, looks = 0;
    std::vector<StreamSeen> streams;
    long total(long StreamSeen::*field) const {
        long sum = 0;
        for (const StreamSeen& s : streams)
            sum += s.*field;
        return sum;
    }
    std::string text() const {
        std::ostringstream out;
        out << streams.size() << " streams, " << total(&StreamSeen::halves) << " halves seen, "
            << total(&StreamSeen::missed) << " missed between looks, " << total(&StreamSeen::before)
            << " before the first look, " << total(&StreamSeen::faults) << " faults, " << listingFaults
            << " listing faults in " << looks << " listings";
        return out.str();
    }
};

// Follows every sender of `session` until `done()` says the senders have stopped
// publishing (or `limit` has passed), then looks once more at every stream: every
// stream at every millisecond, the listing every 250 ms. The time decides only how
// often it looks, never what passes.
template <typename Done> Followed followAll(const std::string& session, Done done, std::chrono::seconds limit) {
    Followed result;
    const std::vector<SessionRow> listed = readSessionTable(session);
    std::set<std::string> names;
    for (const SessionRow& record : listed)
        names.insert(record.streamName);
    std::vector<std::unique_ptr<StreamFollower>> followers;
    for (const std::string& name : names)
        followers.emplace_back(new StreamFollower(name));
    const auto end = std::chrono::steady_clock::now() + limit;
    auto nextListing = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() < end) {
        for (auto& follower : followers)
            follower->poll();
        if (std::chrono::steady_clock::now() >= nextListing) {
            std::set<std::string> now;
            for (const SessionRow& record : readSessionTable(session))
                now.insert(record.streamName);
            result.listingFaults += now != names;
            ++result.looks;
            nextListing = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto name = names.begin();
    for (auto& follower : followers) {
        follower->poll(); // the senders have stopped: this look sees the last half
        result.streams.push_back({*name++, static_cast<long>(follower->lastSeen()), follower->halves, follower->missed,
                                  follower->before, follower->faults});
    }
    return result;
}

void writeResult(const std::string& path, const Followed& result) {
    {
        std::ofstream out(path + ".tmp");
        out << result.listingFaults << " " << result.looks << " " << result.streams.size() << "\n";
        for (const StreamSeen& s : result.streams)
            out << s.name << " " << s.lastSeen << " " << s.halves << " " << s.missed << " " << s.before << " "
                << s.faults << "\n";
    }
    std::filesystem::rename(path + ".tmp", path);
}

Followed readResult(const std::string& path) {
    Followed result;
    std::ifstream in(path);
    std::size_t count = 0;
    in >> result.listingFaults >> result.looks >> count;
    for (std::size_t i = 0; i < count && in; ++i) {
        StreamSeen s;
        in >> s.name >> s.lastSeen >> s.halves >> s.missed >> s.before >> s.faults;
        result.streams.push_back(s);
    }
    return result;
}

// Every block a sender says it published is accounted for by the receiver: its
// stream's last half was seen after the sender stopped, and each block's half was
// either seen whole and in its place (faults count every other) or counted as
// missed. How many a receiver misses depends on how the machine schedules it (a
// stall longer than a block misses up to one half of every stream), so only
// OSTRELL_LOAD_STRICT=1, for a quiet machine, allows none.
void expectEveryBlockAccountedFor(const StreamSeen& seen, long published) {
    SCOPED_TRACE("stream " + seen.name);
    EXPECT_EQ(published, seen.lastSeen) << "the last half published was seen";
    EXPECT_EQ(0, seen.faults);
    EXPECT_EQ(published, seen.before + seen.halves + seen.missed) << "every block seen or counted as missed";
    EXPECT_GT(seen.halves, 0);
    const char* strict = std::getenv("OSTRELL_LOAD_STRICT");
    if (strict != nullptr && std::string(strict) == "1") {
        EXPECT_EQ(0, seen.missed);
    }
}

bool exists(const Rendezvous& rendezvous, const std::string& mark) {
    return std::filesystem::exists(std::filesystem::path(rendezvous.getDirectory()) / mark);
}

// How long a follow may take at most besides the publishing itself: the receiver
// stops at the senders' word; this only keeps a lost word from hanging the test.
constexpr std::chrono::seconds slack{180};

std::chrono::seconds withSlack(double seconds) {
    return std::chrono::seconds(static_cast<long long>(seconds) + 1) + slack;
}

} // namespace

// args: segment, rendezvous, seconds. The receiving process of the one-process
// test: follows until the senders have "stopped".
OSTRELL_CHILD_SCENARIO(followAllSenders) {
    Rendezvous rendezvous(args.at(1));
    const Followed result = followAll(
        args.at(0), [&] { return exists(rendezvous, "stopped"); }, withSlack(std::atof(args.at(2).c_str())));
    CHILD_EXPECT(exists(rendezvous, "stopped"));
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
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::seconds>(std::chrono::duration<double>(seconds));
        const long blocks = 1 + senders.runRealTime(realTimeRate, deadline);
        rendezvous.signal("stopped");
        EXPECT_EQ(0, receiver.wait(withSlack(seconds)));
        const Followed followed = readResult((std::filesystem::path(rendezvous.getDirectory()) / "result").string());
        std::printf("published: %ld blocks by each of %d instances; followed: %s\n", blocks, instances,
                    followed.text().c_str());
        SCOPED_TRACE(followed.text());
        ASSERT_EQ(static_cast<std::size_t>(instances), followed.streams.size());
        EXPECT_EQ(0, followed.listingFaults);
        EXPECT_GT(followed.looks, 0);
        for (const StreamSeen& seen : followed.streams)
            expectEveryBlockAccountedFor(seen, blocks);
        EXPECT_TRUE(senders.boxTexts().empty());
    }
    EXPECT_TRUE(readSessionTable(session).empty());
}

TEST(LoadTest, FourProcessesOf32SendersFollowedFromAnother) {
    const double seconds = loadSeconds(OSTRELL_LOAD_DEFAULT_SECONDS);
    const std::string session = uniqueSegmentName();
    Rendezvous rendezvous;
    std::vector<std::unique_ptr<ChildProcess>> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back(new ChildProcess("sendFor", {session, rendezvous.getDirectory(), std::to_string(i),
                                                          std::to_string(instances / 4), std::to_string(blockSize),
                                                          std::to_string(seconds)}));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rendezvous.await("connected-" + std::to_string(i), withSlack(0)));
    const std::vector<SessionRow> listed = readSessionTable(session);
    ASSERT_EQ(static_cast<std::size_t>(instances), listed.size());
    const auto allPublished = [&] {
        for (int i = 0; i < 4; ++i)
            if (!exists(rendezvous, "blocks-" + std::to_string(i)))
                return false;
        return true;
    };
    const Followed followed = followAll(session, allPublished, withSlack(seconds));
    rendezvous.signal("release");
    std::map<std::string, long> publishedBy; // session id -> blocks its instance published
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, senders[i]->wait(withSlack(0)));
        const Published p = readPublished(
            (std::filesystem::path(rendezvous.getDirectory()) / ("blocks-" + std::to_string(i))).string());
        EXPECT_GT(p.blocks, 0) << "process " << i;
        EXPECT_EQ(static_cast<std::size_t>(instances / 4), p.sessionIds.size()) << "process " << i;
        for (const std::string& id : p.sessionIds)
            publishedBy[id] = p.blocks;
    }
    std::printf("followed: %s\n", followed.text().c_str());
    SCOPED_TRACE(followed.text());
    ASSERT_EQ(static_cast<std::size_t>(instances), followed.streams.size());
    EXPECT_EQ(0, followed.listingFaults);
    EXPECT_GT(followed.looks, 0);
    for (const StreamSeen& seen : followed.streams) {
        long published = -1;
        for (const SessionRow& record : listed)
            if (record.streamName == seen.name && publishedBy.count(record.sessionId))
                published = publishedBy[record.sessionId];
        EXPECT_GT(published, 0) << "a sender says what stream " << seen.name << " published";
        expectEveryBlockAccountedFor(seen, published);
    }
    EXPECT_TRUE(readSessionTable(session).empty()) << "every sender released its entry";
}
