// The receiver tool's hold of a segment, the example of the lock rule for receiving
// programs: held from another process, a segment is neither started afresh nor
// removed, byte 1 stays free, and bytes that no sender holds are no segment.
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "processing/interprocess/ShmCom.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tools/receiver/HeldSegment.h"

using namespace qdr::processing::interprocess;
using ostrell::tools::HeldSegment;

namespace {

// The type of the lock that another open file description holds on `byte`, F_UNLCK
// for none (a test: it locks nothing).
short lockOnByte(const std::string& name, off_t byte) {
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    if (fd < 0)
        return -1;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = byte;
    probe.l_len = 1;
    const short found = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 ? probe.l_type : -1;
    ::close(fd);
    return found;
}

bool objectExists(const std::string& name) { return ::access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

} // namespace

// Holds segment args[0] as the receiver tool does, checks the first byte the parent
// wrote, and stays until told to leave.
OSTRELL_CHILD_SCENARIO(holdAsTheReceiverDoes) {
    ostrelltest::Rendezvous meeting(args[1]);
    HeldSegment segment(args[0]);
    CHILD_EXPECT(segment.size() == 8192);
    CHILD_EXPECT(segment.address()[0] == 0x4D);
    meeting.signal("held");
    CHILD_EXPECT(meeting.await("leave"));
    return 0;
}

TEST(ReceiverHold, AHeldSegmentIsNeitherStartedAfreshNorRemovedAndByteOneStaysFree) {
    const std::string name = ostrelltest::uniqueSegmentName();
    {
        RegionPtr sender = mapShm(createShm(name.c_str(), 8192));
        std::memset(sender->get_address(), 0x4D, 8192);
        ostrelltest::Rendezvous meeting;
        ostrelltest::ChildProcess receiver("holdAsTheReceiverDoes", {name, meeting.getDirectory()});
        ASSERT_TRUE(meeting.await("held"));
        EXPECT_EQ(F_RDLCK, lockOnByte(name, 0));
        EXPECT_EQ(F_UNLCK, lockOnByte(name, 1)) << "a receiver never locks byte 1";
        sender.reset(); // the receiver alone holds the segment now
        removeShm(name.c_str());
        ASSERT_TRUE(objectExists(name)) << "removed under the receiver";
        const CreatedShm next = createShmReportingFresh(name.c_str(), 8192);
        EXPECT_FALSE(next.fresh) << "started afresh under the receiver";
        EXPECT_EQ(0x4D, static_cast<unsigned char*>(mapShm(next.shm)->get_address())[100]);

        meeting.signal("leave");
        EXPECT_EQ(0, receiver.wait());
    }
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}

TEST(ReceiverHold, NoSegmentWithoutASender) {
    const std::string name = ostrelltest::uniqueSegmentName();
    EXPECT_THROW(HeldSegment missing(name), std::runtime_error);
    // Bytes that the last holder left behind, name and all.
    std::memset(mapShm(createShm(name.c_str(), 4096))->get_address(), 0x11, 4096);
    ASSERT_TRUE(objectExists(name));
    EXPECT_THROW(HeldSegment leftover(name), std::runtime_error);
    EXPECT_TRUE(createShmReportingFresh(name.c_str(), 4096).fresh) << "the refused look left no hold behind";
    removeShm(name.c_str());
    EXPECT_FALSE(objectExists(name));
}
