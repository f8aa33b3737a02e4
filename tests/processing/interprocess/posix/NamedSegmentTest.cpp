// What the POSIX layer adds to the common segment behaviour: the object's exact
// name and access, leftovers of gone holders dropped, and names removed once the
// last Stream let go and nobody holds the segment, so that no run leaves any.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/ChildScenario.h"

using namespace qdr::processing::interprocess;

namespace {

std::string objectPath(const std::string& name) { return "/dev/shm/" + name; }

bool objectExists(const std::string& name) { return ::access(objectPath(name).c_str(), F_OK) == 0; }

// After the whole run: no segment of this run's names is left in /dev/shm.
class NoLeftovers : public ::testing::Environment {
public:
    void TearDown() override {
        const std::string prefix = ostrelltest::segmentNamePrefix();
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
            const std::string file = entry.path().filename().string();
            EXPECT_NE(0u, file.rfind(prefix, 0)) << "left behind: " << file;
        }
    }
};
::testing::Environment* const noLeftovers = ::testing::AddGlobalTestEnvironment(new NoLeftovers);

constexpr std::size_t unheldMappingSize = 65536;

bool allBytesAre(const volatile unsigned char* bytes, std::size_t size, unsigned char value) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

} // namespace

// ---- scenarios run in other processes ---------------------------------------------

// Maps segment args[0] without the holder lock (against the rule) and reads every page
// back to back on a thread of its own, while the parent starts it afresh round after
// round (args[2] rounds): each time it must read zeros, and then what the parent wrote.
// A bus error ends the process (the parent sees it killed).
OSTRELL_CHILD_SCENARIO(mapWithoutTheHolderLock) {
    ostrelltest::Rendezvous meeting(args[1]);
    const int rounds = std::stoi(args[2]);
    const int fd = ::shm_open(("/" + args[0]).c_str(), O_RDONLY, 0);
    CHILD_EXPECT(fd >= 0);
    void* const address = ::mmap(nullptr, unheldMappingSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    CHILD_EXPECT(address != MAP_FAILED);
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(address);
    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        while (!stop.load())
            for (std::size_t i = 0; i < unheldMappingSize; i += 512)
                (void)bytes[i];
    });
    int result = 0;
    meeting.signal("mapped");
    for (int round = 0; round < rounds && result == 0; ++round) {
        const std::string n = std::to_string(round);
        if (!meeting.await("fresh-" + n) || !allBytesAre(bytes, unheldMappingSize, 0))
            result = 2;
        else if ((meeting.signal("zeros-" + n), !meeting.await("filled-" + n)) ||
                 !allBytesAre(bytes, unheldMappingSize, 0x5A))
            result = 3;
        else
            meeting.signal("seen-" + n);
    }
    stop.store(true);
    toucher.join();
    ::munmap(address, unheldMappingSize);
    return result;
}

// Takes a shared lock over the whole of segment args[0]'s object, as a program that
// does not know the rule might, and keeps it until told to leave.
OSTRELL_CHILD_SCENARIO(lockTheWholeFile) {
    ostrelltest::Rendezvous meeting(args[1]);
    const int fd = ::shm_open(("/" + args[0]).c_str(), O_RDWR, 0);
    CHILD_EXPECT(fd >= 0);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0; // to the end of the file, whatever its size
    CHILD_EXPECT(::fcntl(fd, F_OFD_SETLK, &whole) == 0);
    meeting.signal("locked");
    CHILD_EXPECT(meeting.await("leave"));
    ::close(fd);
    return 0;
}

TEST(PosixSegment, TheObjectIsTheNameItselfForTheOwnerOnly) {
    const std::string name = ostrelltest::uniqueSegmentName();
    {
        const SharedMemoryPtr shm = createShm(name.c_str(), 5000);
        struct stat status;
        ASSERT_EQ(0, ::stat(objectPath(name).c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 0777u);
        EXPECT_EQ(5000, status.st_size) << "the size asked for, not rounded";
        EXPECT_EQ(5000u, mapShm(shm)->get_size());
    }
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}

// The names the common layer refuses remove nothing, not even the name they would
// reach were the leading '/' taken as POSIX's own (shm_unlink skips it).
TEST(PosixSegment, RefusedNamesRemoveNothing) {
    const std::string name = ostrelltest::uniqueSegmentName();
    mapShm(createShm(name.c_str(), 4096)).reset(); // let go: only the name is left
    ASSERT_TRUE(objectExists(name));
    for (const std::string& refused : {"/" + name, "//" + name, "./" + name, "x/../" + name}) {
        removeShm(refused.c_str());
        EXPECT_TRUE(objectExists(name)) << refused;
    }
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}

TEST(PosixSegment, ALeftoverOfGoneHoldersIsDroppedNotOpened) {
    const std::string name = ostrelltest::uniqueSegmentName();
    {
        const RegionPtr view = mapShm(createShm(name.c_str(), 16384));
        std::memset(view->get_address(), 0x3C, view->get_size());
    }
    ASSERT_TRUE(objectExists(name)) << "the name stays until removeShm";
    ASSERT_EQ(0, ::chmod(objectPath(name).c_str(), 0644));
    EXPECT_THROW(openShm(name.c_str()), boost::interprocess::interprocess_exception);

    {
        const CreatedShm next = createShmReportingFresh(name.c_str(), 4096);
        EXPECT_TRUE(next.fresh);
        const RegionPtr view = mapShm(next.shm);
        ASSERT_EQ(4096u, view->get_size());
        const unsigned char* bytes = static_cast<const unsigned char*>(view->get_address());
        for (std::size_t i = 0; i < view->get_size(); ++i)
            ASSERT_EQ(0, bytes[i]) << "byte " << i;
        struct stat status;
        ASSERT_EQ(0, ::stat(objectPath(name).c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 0777u);
    }
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}

TEST(PosixSegment, RemovalWaitsForTheLastHolder) {
    const std::string name = ostrelltest::uniqueSegmentName();
    RegionPtr view = mapShm(createShm(name.c_str(), 4096));
    removeShm(name.c_str());
    EXPECT_TRUE(objectExists(name));
    view.reset();
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name)) << "removing a missing name makes none";
}

TEST(PosixSegment, TheLastStreamRemovesTheName) {
    const std::string name = ostrelltest::uniqueSegmentName();
    auto creator = Stream::create(name, 64, 2, 4);
    auto opener = Stream::open(name);
    ASSERT_TRUE(opener);
    creator.reset();
    EXPECT_TRUE(objectExists(name));
    opener.reset();
    EXPECT_FALSE(objectExists(name));
}

// A process that maps a segment without holding it is not cut off: starting the
// segment afresh at the same size zeroes its bytes in place.
TEST(PosixSegment, StartingAfreshZeroesInPlaceUnderAnUnheldMapping) {
    const std::string name = ostrelltest::uniqueSegmentName();
    std::memset(mapShm(createShm(name.c_str(), unheldMappingSize))->get_address(), 0x5A, unheldMappingSize);
    const int rounds = 40;
    ostrelltest::Rendezvous meeting;
    ostrelltest::ChildProcess child("mapWithoutTheHolderLock", {name, meeting.getDirectory(), std::to_string(rounds)});
    ASSERT_TRUE(meeting.await("mapped"));
    for (int round = 0; round < rounds; ++round) {
        const std::string n = std::to_string(round);
        const CreatedShm next = createShmReportingFresh(name.c_str(), unheldMappingSize);
        ASSERT_TRUE(next.fresh) << "round " << round;
        const RegionPtr view = mapShm(next.shm);
        ASSERT_EQ(unheldMappingSize, view->get_size());
        ASSERT_TRUE(allBytesAre(static_cast<unsigned char*>(view->get_address()), unheldMappingSize, 0));
        meeting.signal("fresh-" + n);
        ASSERT_TRUE(meeting.await("zeros-" + n)) << "round " << round << ": the unheld mapping did not read zeros";
        std::memset(view->get_address(), 0x5A, unheldMappingSize);
        meeting.signal("filled-" + n);
        ASSERT_TRUE(meeting.await("seen-" + n)) << "round " << round;
    }
    EXPECT_EQ(0, child.wait()) << "-1: the unheld mapping got a bus error";
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}

// Another program's lock over the whole file keeps the decision byte: creating and
// opening give up after a bounded wait with a clear error; the maker's removal does
// not wait, and is done at the first retry once the lock has gone.
TEST(PosixSegment, ALockOverTheWholeFileFailsCreateAndOpenClearlyInsteadOfHanging) {
    const std::string name = ostrelltest::uniqueSegmentName();
    RegionPtr held = mapShm(createShm(name.c_str(), 4096));
    ostrelltest::Rendezvous meeting;
    ostrelltest::ChildProcess child("lockTheWholeFile", {name, meeting.getDirectory()});
    ASSERT_TRUE(meeting.await("locked"));

    const std::string expected = "shared memory segment " + name + " is locked by another process.";
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"create", [&] { createShm(name.c_str(), 4096); }},
        {"open", [&] { openShm(name.c_str()); }},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        try {
            c.call();
            ADD_FAILURE() << c.what << " did not fail";
        } catch (const boost::interprocess::interprocess_exception& e) {
            EXPECT_EQ(expected, e.what()) << c.what;
            EXPECT_EQ(boost::interprocess::timeout_when_locking_error, e.get_error_code()) << c.what;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    }
    held.reset();
    removeShmRetryingLater(name.c_str()); // as the maker lets go
    EXPECT_TRUE(objectExists(name)) << "the lock holds byte 0 too: the name stays";
    retryRefusedRemovals();
    EXPECT_TRUE(objectExists(name)) << "still locked";

    meeting.signal("leave");
    EXPECT_EQ(0, child.wait());
    retryRefusedRemovals();
    EXPECT_FALSE(objectExists(name)) << "removed once the lock has gone";
    EXPECT_TRUE(createShmReportingFresh(name.c_str(), 4096).fresh) << "usable again";
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}
