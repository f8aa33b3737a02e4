/*
 * Runs the sender processes that the fault and load tests start as child scenarios. Each one names
 * the session segment first, builds a SenderGroup, and talks to its test through a Rendezvous
 * directory: it signals marks there and polls for marks the test writes. publishForever and
 * publishUntilStop stop at a time limit, so a child whose test never ends it still exits. sendFor
 * writes its counts under a temporary name and then renames the file, and readPublished parses
 * that file.
 */
#include "tests/reliability/SenderScenarios.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "processing/interprocess/OstrellManager.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/reliability/ReliabilitySupport.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;

namespace {

// A mark is a file of that name in the rendezvous directory; only its existence counts, and its
// contents are never read.
bool marked(const Rendezvous& rendezvous, const std::string& mark) {
    return std::filesystem::exists(std::filesystem::path(rendezvous.getDirectory()) / mark);
}

} // namespace

OSTRELL_CHILD_SCENARIO(publishForever) {
    // This must come before the SenderGroup is built, because its instances connect to the named
    // session segment when they are made.
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous rendezvous(args.at(1));
    SenderGroup sender(1, std::atoi(args.at(2).c_str()));
    CHILD_EXPECT(sender.boxTexts().empty());
    sender.processAll();
    rendezvous.signal("connected");
    // Killed long before, unless its test was: then it must not outlive it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // The clock is checked only once every 64 blocks, so nearly all of the time goes to
    // publishing.
    while (std::chrono::steady_clock::now() < limit)
        for (int i = 0; i < 64; ++i)
            sender.processAll();
    return 1;
}

OSTRELL_CHILD_SCENARIO(publishUntilStop) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous rendezvous(args.at(1));
    SenderGroup sender(1, std::atoi(args.at(2).c_str()));
    CHILD_EXPECT(sender.boxTexts().empty());
    sender.processAll();
    rendezvous.signal("connected");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each pass publishes about 20 ms of real-time blocks and then looks for "stop". If stop never
    // comes, the 120 s limit ends the loop and the expectation below fails.
    while (!marked(rendezvous, "stop") && std::chrono::steady_clock::now() < limit)
        sender.runRealTime(realTimeRate, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    CHILD_EXPECT(marked(rendezvous, "stop"));
    return 0;
}

OSTRELL_CHILD_SCENARIO(connectExpecting) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    const std::string& expected = args.at(1);
    const auto start = std::chrono::steady_clock::now();
    SenderGroup sender(1, 64);
    // Only construction is timed, since that is where connecting and any box happen; the result is
    // compared with maxSeconds below.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> boxes = sender.boxTexts();
    if (expected.empty()) {
        CHILD_EXPECT(boxes.empty());
    } else {
        // Prints what was actually shown before the expectation fails, so the child's stderr tells
        // which box came.
        if (boxes.size() != 1 || boxes[0] != expected)
            std::fprintf(stderr, "boxes: %zu, first: %s\n", boxes.size(), boxes.empty() ? "" : boxes[0].c_str());
        CHILD_EXPECT(boxes.size() == 1 && boxes[0] == expected);
    }
    CHILD_EXPECT(seconds <= std::atof(args.at(2).c_str()));
    for (int i = 0; i < 4; ++i)
        sender.processAll(); // without a session the block path goes on all the same
    return 0;
}

OSTRELL_CHILD_SCENARIO(sendFor) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    Rendezvous rendezvous(args.at(1));
    const std::string& index = args.at(2);
    SenderGroup senders(std::atoi(args.at(3).c_str()), std::atoi(args.at(4).c_str()));
    CHILD_EXPECT(senders.boxTexts().empty());
    rendezvous.signal("connected-" + index);
    // The seconds argument may be fractional: "2.5" becomes 2.5 s converted to steady_clock ticks.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::atof(args.at(5).c_str())));
    const long blocks = senders.runRealTime(realTimeRate, deadline);
    const std::filesystem::path dir(rendezvous.getDirectory());
    {
        std::ofstream out(dir / ("blocks-" + index + ".tmp"));
        out << blocks << "\n";
        for (int i = 0; i < senders.size(); ++i) {
            void* chunk = nullptr;
            // The chunk text begins with the instance's session id, ending at the first space. A
            // size of 0 or less gives an empty line.
            const std::int32_t size = senders.at(i).getChunk(&chunk, false);
            const std::string text(static_cast<const char*>(chunk), size > 0 ? static_cast<std::size_t>(size) : 0);
            out << text.substr(0, text.find(' ')) << "\n";
        }
    }
    // The closing brace above has closed the file, so the name the test reads appears only once
    // the file is complete.
    std::filesystem::rename(dir / ("blocks-" + index + ".tmp"), dir / ("blocks-" + index));
    // Listed until the receiver has had its last look.
    CHILD_EXPECT(rendezvous.await("release", std::chrono::minutes(10)));
    CHILD_EXPECT(senders.boxTexts().empty());
    return 0;
}

namespace ostrelltest {

Published readPublished(const std::string& path) {
    Published published;
    std::ifstream in(path);
    // A missing file, or no leading number, returns blocks -1 and no ids. Otherwise every word
    // after the number is taken as a session id.
    long blocks = -1;
    if (!(in >> blocks))
        return published;
    for (std::string id; in >> id;)
        published.sessionIds.push_back(id);
    published.blocks = blocks;
    return published;
}

} // namespace ostrelltest
