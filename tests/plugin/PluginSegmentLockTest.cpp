// On Linux: another program's lock over the whole session segment file keeps the
// segment layer's decision byte; the plug-in's connect then fails after a bounded
// wait and shows the error in its "Error" box, instead of hanging the host.

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;

// Takes a shared lock over the whole of segment args[0]'s object and keeps it until
// told to leave.
OSTRELL_CHILD_SCENARIO(lockTheWholeSessionFile) {
    Rendezvous meeting(args[1]);
    const int fd = ::shm_open(("/" + args[0]).c_str(), O_RDWR, 0);
    CHILD_EXPECT(fd >= 0);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = 0; // to the end of the file
    CHILD_EXPECT(::fcntl(fd, F_OFD_SETLK, &whole) == 0);
    meeting.signal("locked");
    CHILD_EXPECT(meeting.await("leave"));
    ::close(fd);
    return 0;
}

TEST_F(PluginTest, ASessionSegmentLockedByAnotherProgramIsShownAndALaterCallConnects) {
    auto plugin = makePlugin(host);
    {
        SessionSegmentView receiver(sessionSegmentName());
        Rendezvous meeting;
        ChildProcess locker("lockTheWholeSessionFile", {sessionSegmentName(), meeting.getDirectory()});
        ASSERT_TRUE(meeting.await("locked"));
        plugin->setBlockSize(32);
        EXPECT_EQ(std::vector<std::string>{"shared memory segment " + sessionSegmentName() +
                                           " is locked by another process."},
                  boxTexts());
        EXPECT_EQ(0, plugin->getChunk(nullptr, false)) << "no session while the segment is locked";

        meeting.signal("leave");
        EXPECT_EQ(0, locker.wait());
        plugin->setSampleRate(48000.0f); // the next call connects
        EXPECT_EQ(1u, boxes().size());
    }
    EXPECT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());
    plugin->close();
}
