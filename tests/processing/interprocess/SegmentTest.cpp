// The named segments as both platforms must give them: made zeroed, joined while
// held, gone with their last holder (exit or crash), mapped whole, and names that
// stay inside the segment namespace.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/interprocess/exceptions.hpp>
#include <gtest/gtest.h>

#include "com/Exception.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/processing/interprocess/ChildScenario.h"

using namespace qdr::processing::interprocess;
using boost::interprocess::interprocess_exception;
using ostrelltest::ChildProcess;
using ostrelltest::Rendezvous;
using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// A fresh name, removed again (where the platform keeps names) when the test ends.
struct SegmentName {
    // Tests append to text before creating (longest, dotted), and the destructor removes whatever
    // text holds when the test ends, so the lengthened name is the one removed.
    std::string text = ostrelltest::uniqueSegmentName();
    ~SegmentName() { removeShm(text.c_str()); }
    const char* c_str() const { return text.c_str(); }
};

// Checks every byte of the whole mapped size, which can exceed the size asked for; a view of size
// zero would pass for any value.
bool allBytesAre(const RegionPtr& view, unsigned char value) {
    const unsigned char* bytes = static_cast<const unsigned char*>(view->get_address());
    return std::all_of(bytes, bytes + view->get_size(), [value](unsigned char b) { return b == value; });
}

// Writes across the whole mapped size, so the pages a platform rounds up to are filled too.
void fill(const RegionPtr& view, unsigned char value) { std::memset(view->get_address(), value, view->get_size()); }

} // namespace

TEST(NamedSegment, MadeZeroedThenJoinedAsItIs) {
    const SegmentName name;
    const CreatedShm first = createShmReportingFresh(name.c_str(), 8192);
    EXPECT_TRUE(first.fresh);
    const RegionPtr view = mapShm(first.shm);
    // The mapped size is only required to be at least the size asked for, because a platform may
    // round it up to whole pages.
    ASSERT_GE(view->get_size(), 8192u);
    EXPECT_TRUE(allBytesAre(view, 0));
    fill(view, 0x5A);

    // A second creator, asking for another size, joins the held segment.
    const CreatedShm second = createShmReportingFresh(name.c_str(), 100);
    // The 100 bytes asked for are ignored: the joiner gets the segment at its first size, as the
    // next check compares.
    EXPECT_FALSE(second.fresh);
    const RegionPtr again = mapShm(second.shm);
    EXPECT_EQ(view->get_size(), again->get_size());
    EXPECT_TRUE(allBytesAre(again, 0x5A));

    // A plain open sees the same bytes as both creators, so all three names reach one segment.
    const RegionPtr opened = mapShm(openShm(name.c_str()));
    EXPECT_TRUE(allBytesAre(opened, 0x5A));
}

TEST(NamedSegment, GoneWithItsLastHolder) {
    const SegmentName name;
    {
        // This view is the segment's only holder, and it goes at the end of the block, taking the
        // segment with it.
        const RegionPtr view = mapShm(createShm(name.c_str(), 4096));
        fill(view, 0x77);
    }
    EXPECT_THROW(openShm(name.c_str()), interprocess_exception);
    // The name is free again, and the new segment is zeroed rather than holding the 0x77 written
    // before.
    const CreatedShm next = createShmReportingFresh(name.c_str(), 4096);
    EXPECT_TRUE(next.fresh);
    EXPECT_TRUE(allBytesAre(mapShm(next.shm), 0));
}

TEST(NamedSegment, AViewHoldsTheSegmentOnItsOwn) {
    const SegmentName name;
    SharedMemoryPtr shm = createShm(name.c_str(), 4096);
    RegionPtr view = mapShm(shm);
    // With the handle dropped, only the mapped view keeps the segment; the open two lines on still
    // finds it.
    shm.reset();
    fill(view, 0x11);
    EXPECT_TRUE(allBytesAre(mapShm(openShm(name.c_str())), 0x11));
    view.reset();
    EXPECT_THROW(openShm(name.c_str()), interprocess_exception);
}

TEST(NamedSegment, OpenOfAMissingNameFails) {
    const SegmentName name;
    EXPECT_THROW(openShm(name.c_str()), interprocess_exception);
}

TEST(NamedSegment, NamesStayInsideTheSegmentNamespace) {
    // Refused: empty, slash-led or slashed names, dot names, a backslash, a platform namespace
    // prefix, and 251 characters, one past the limit.
    const std::string refused[] = {
        "", "/", "/ostrell-test-abs", "a/b", ".", "..", "a\\b", "Global\\ostrell-test", std::string(251, 'a')};
    for (const std::string& bad : refused) {
        EXPECT_THROW(openShm(bad.c_str()), IllegalArgumentException) << bad;
        EXPECT_THROW(createShm(bad.c_str(), 4096), IllegalArgumentException) << bad;
        removeShm(bad.c_str()); // refused silently (it cannot throw); POSIX checks that it removes nothing
    }
    // The longest name allowed, and the session segment's own form of name.
    SegmentName longest;
    // Pads the unique name out to exactly 250 characters, the longest accepted; this relies on the
    // unique name being shorter than 250.
    longest.text += std::string(250 - longest.text.size(), 'x');
    EXPECT_NO_THROW(createShm(longest.c_str(), 4096));
    SegmentName dotted;
    dotted.text += ".Ostrell";
    EXPECT_NO_THROW(createShm(dotted.c_str(), 4096));
}

TEST(ShmBuffer, SizeWordWrittenAndReadBack) {
    const SegmentName name;
    const SharedMemoryPtr shm = createShm(name.c_str(), 8192);

    // A size of zero yields a null data pointer, size 0 and no region at all.
    const ShmBuffer none = createShmBuffer(shm, 0);
    EXPECT_EQ(nullptr, none.get<0>());
    EXPECT_EQ(0, none.get<1>());
    EXPECT_FALSE(none.get<2>());

    const ShmBuffer made = createShmBuffer(shm, 6000);
    ASSERT_TRUE(made.get<2>());
    // The data starts 4 bytes into the region, because the first 4 bytes hold the size as an
    // int32.
    EXPECT_EQ(static_cast<char*>(made.get<2>()->get_address()) + 4, made.get<0>());
    EXPECT_EQ(6000, made.get<1>());

    const ShmBuffer opened = openShmBuffer(openShm(name.c_str()));
    EXPECT_EQ(6000, opened.get<1>());
    std::int32_t word = 0;
    // Reads the size word straight from the region's first 4 bytes, so the stored format is
    // checked and not only the parsed value.
    std::memcpy(&word, opened.get<2>()->get_address(), 4);
    EXPECT_EQ(6000, word);
}

TEST(ShmBuffer, ASegmentSmallerThanItsSizeIsRefused) {
    const SegmentName name;
    const SharedMemoryPtr shm = createShm(name.c_str(), 8192);
    const RegionPtr view = mapShm(shm);
    const std::int32_t real = static_cast<std::int32_t>(view->get_size());

    // One byte over the mapped size is refused before anything is written, which the zero check on
    // the next line confirms.
    EXPECT_THROW(createShmBuffer(shm, real + 1), IllegalStateException);
    EXPECT_TRUE(allBytesAre(view, 0)) << "nothing written";
    EXPECT_THROW(createShmBuffer(shm, -4), IllegalArgumentException);

    // Size words that claim more than the segment, or less than the word itself.
    for (const std::int32_t word : {real + 1, 0x7FFFFFFF, 3, 0, -1}) {
        // Overwrites the size word with each bad value, e.g. 3, which is smaller than the 4-byte
        // word itself, or real + 1, which runs past the segment.
        std::memcpy(view->get_address(), &word, 4);
        EXPECT_THROW(openShmBuffer(shm), IllegalStateException) << word;
    }
    // Putting the true size back makes the same segment open again, so the refusals came from the
    // word alone.
    std::memcpy(view->get_address(), &real, 4);
    EXPECT_EQ(real, openShmBuffer(shm).get<1>());
}

// Holds segment args[0] of args[1] bytes filled with 0xA5 until it is killed.
OSTRELL_CHILD_SCENARIO(holdSegmentFilled) {
    const RegionPtr view = mapShm(createShm(args[0].c_str(), std::stoul(args[1])));
    fill(view, 0xA5);
    Rendezvous rendezvous(args[2]);
    rendezvous.signal("held");
    // "never" is never signalled, so the child holds the segment until it is killed, with 120 s as
    // the outer bound.
    rendezvous.await("never", std::chrono::seconds(120));
    return 0;
}

TEST(NamedSegment, AKilledHolderLeavesNothingBehind) {
    const SegmentName name;
    Rendezvous rendezvous;
    ChildProcess holder("holdSegmentFilled", {name.text, "8192", rendezvous.getDirectory()});
    ASSERT_TRUE(rendezvous.await("held"));
    EXPECT_TRUE(allBytesAre(mapShm(openShm(name.c_str())), 0xA5)) << "held by the child";
    holder.kill();
    // A child ended by kill reports -1 from wait.
    EXPECT_EQ(-1, holder.wait());

    // Only the killed child held the segment, so its death removed the name.
    EXPECT_THROW(openShm(name.c_str()), interprocess_exception);
    const CreatedShm next = createShmReportingFresh(name.c_str(), 8192);
    EXPECT_TRUE(next.fresh);
    EXPECT_TRUE(allBytesAre(mapShm(next.shm), 0));
}

// On "go", creates segment args[0] and reports whether it made it afresh; holds it
// until "release".
OSTRELL_CHILD_SCENARIO(createOnSignal) {
    Rendezvous rendezvous(args[1]);
    rendezvous.signal("ready-" + args[2]);
    CHILD_EXPECT(rendezvous.await("go"));
    const CreatedShm created = createShmReportingFresh(args[0].c_str(), 4096);
    // The answer is tagged with the child's index so the parent can tell the reports apart.
    rendezvous.signal((created.fresh ? "fresh-" : "joined-") + args[2]);
    CHILD_EXPECT(rendezvous.await("release"));
    return 0;
}

TEST(NamedSegment, CreatorsMeetingMakeItOnce) {
    const SegmentName name;
    Rendezvous rendezvous;
    const int count = 4;
    std::vector<std::unique_ptr<ChildProcess>> creators;
    for (int i = 0; i < count; ++i)
        creators.push_back(std::make_unique<ChildProcess>(
            "createOnSignal", std::vector<std::string>{name.text, rendezvous.getDirectory(), std::to_string(i)}));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(rendezvous.await("ready-" + std::to_string(i)));
    // A single "go" lets all four children call create at nearly the same moment.
    rendezvous.signal("go");

    int fresh = 0;
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(i);
        bool reported = false;
        // For each creator: up to 6000 rounds, each an instant look for "fresh" and then a 10 ms
        // wait for "joined", about 60 s at most.
        for (int round = 0; round < 6000 && !reported; ++round) {
            if (rendezvous.await("fresh-" + id, std::chrono::milliseconds(0))) {
                ++fresh;
                reported = true;
            } else if (rendezvous.await("joined-" + id, std::chrono::milliseconds(10))) {
                reported = true;
            }
        }
        EXPECT_TRUE(reported) << "creator " << i;
    }
    // Exactly one creator made the segment; the other three joined it.
    EXPECT_EQ(1, fresh);
    // The children keep the segment until now, so none can find it gone and make it anew, which
    // would give a second fresh report.
    rendezvous.signal("release");
    for (auto& creator : creators)
        EXPECT_EQ(0, creator->wait());
}
