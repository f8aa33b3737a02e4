// What the POSIX layer adds to the common segment behaviour: the object's exact
// name and access, leftovers of gone holders dropped, and names removed once the
// last Stream let go and nobody holds the segment, so that no run leaves any.
#include <cstring>
#include <filesystem>
#include <string>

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

} // namespace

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
        const CreatedShm next = createShmEx(name.c_str(), 4096);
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
