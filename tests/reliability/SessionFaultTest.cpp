// The session segment at its limits and outside its layout: a full table, a
// segment smaller than the records, and the errors the sender shows for them.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/reliability/ReliabilitySupport.h"

using namespace ostrelltest;
namespace ipc = qdr::processing::interprocess;
using ipc::OstrellManager;

// args: segment. 128 instances fill the table; the 129th is told so, keeps
// passing audio without an entry, and is listed once a place is free.
OSTRELL_CHILD_SCENARIO(fillSessionTable) {
    OstrellManager::setInstanceSegmentName(args.at(0));
    SenderGroup full(128, 64);
    CHILD_EXPECT(full.boxTexts().empty());
    CHILD_EXPECT(readSessionTable(args.at(0)).size() == 128);
    SenderGroup extra(1, 64);
    CHILD_EXPECT(extra.boxTexts() == std::vector<std::string>{"SessionManager: no sessions left"});
    CHILD_EXPECT(readSessionTable(args.at(0)).size() == 128);
    for (int i = 0; i < 3; ++i)
        extra.processAll();
    full.at(5).close();
    CHILD_EXPECT(readSessionTable(args.at(0)).size() == 127);
    extra.at(0).setBlockSize(128); // a new stream, and this time an entry
    CHILD_EXPECT(extra.boxTexts().size() == 1);
    const std::vector<SessionRow> listed = readSessionTable(args.at(0));
    CHILD_EXPECT(listed.size() == 128);
    void* chunk = nullptr;
    const std::int32_t size = extra.at(0).getChunk(&chunk, false);
    CHILD_EXPECT(size > 0);
    const std::string text(static_cast<const char*>(chunk), static_cast<std::size_t>(size));
    const std::string sessionId = text.substr(0, text.find(' '));
    int found = 0;
    for (const SessionRow& record : listed)
        found += record.sessionId == sessionId;
    CHILD_EXPECT(found == 1);
    return 0;
}

TEST(SessionFaultTest, FullTableIsReportedAndAFreedPlaceIsTaken) {
    const std::string session = uniqueSegmentName();
    ChildProcess child("fillSessionTable", {session});
    EXPECT_EQ(0, child.wait());
}

// A segment of the session segment's name that another program made too small:
// refused with a clear error before anything is read or written, at once.
TEST(SessionFaultTest, SegmentSmallerThanTheLayoutIsRefusedUntouched) {
    const std::string session = uniqueSegmentName();
    std::vector<std::uint64_t> sizes = {8, 1000};
#ifndef _WIN32
    sizes.push_back(38419); // Windows maps whole pages: there this one would fit
#endif
    for (const std::uint64_t size : sizes) {
        SessionSegmentView small(session, size);
        const std::size_t checked = static_cast<std::size_t>(size);
        std::memset(small.bytes(), 0x5A, checked);
        const std::vector<unsigned char> before(small.bytes(), small.bytes() + checked);
        ChildProcess child("connectExpecting", {session, "SessionManager: session segment too small.", "5"});
        EXPECT_EQ(0, child.wait()) << "segment of " << size << " bytes";
        EXPECT_EQ(0, std::memcmp(before.data(), small.bytes(), checked)) << "segment of " << size << " bytes";
    }
    // Once let go, the name makes a proper segment again.
    ChildProcess accepted("connectExpecting", {session, "", "5"});
    EXPECT_EQ(0, accepted.wait());
}
