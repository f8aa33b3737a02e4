// What follows a registration or a release: the clearing away of senders that
// are gone. It comes after the call's own work, and a failure of it changes
// nothing of that work's outcome.

#include <cstddef>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;

namespace {

// The clearing lists the table's 128 entries into room taken at once: far more
// than anything else that a connect or a close allocates on the host's thread.
constexpr std::size_t listingBytes = 128 * sizeof(std::pair<std::string, std::string>);

} // namespace

TEST_F(PluginTest, AClearingThatRunsOutOfMemoryChangesNothingOfTheCallItFollows) {
    auto plugin = makePlugin(host);

    AllocationRefusal atRegistration(listingBytes);
    plugin->setBlockSize(64);
    const std::size_t refusedAtRegistration = atRegistration.stop();
    EXPECT_GT(refusedAtRegistration, 0u) << "the clearing ran out of memory";
    EXPECT_TRUE(boxTexts().empty());
    const std::string id = chunkWords(*plugin).first;
    ASSERT_EQ(1u, sessionRowsOf(id).size()) << "registered";
    const std::string first = sessionRowsOf(id)[0].streamName;

    AllocationRefusal atRoundTrip(listingBytes);
    plugin->setBlockSize(128);
    const std::size_t refusedAtRoundTrip = atRoundTrip.stop();
    EXPECT_GT(refusedAtRoundTrip, 0u);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(128, plugin->getBlockSize()) << "the new block size is taken";
    const std::vector<SessionRow> rows = sessionRowsOf(id);
    ASSERT_EQ(1u, rows.size()) << "the old entry released, the new one listed";
    EXPECT_NE(first, rows[0].streamName);
    EXPECT_TRUE(segmentHeld(rows[0].streamName));

    AllocationRefusal atClose(listingBytes);
    plugin->close();
    const std::size_t refusedAtClose = atClose.stop();
    EXPECT_GT(refusedAtClose, 0u);
    EXPECT_TRUE(sessionRowsOf(id).empty()) << "released";
    EXPECT_TRUE(boxTexts().empty());
}
