// The connection to the transport: the stream, the session entry and their
// failures, as the receiving program sees them.

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/interprocess/CreateUuidString.h"
#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/Stream.h"
#include "tests/processing/interprocess/SessionSegmentView.h"
#include "tests/support/PluginFixture.h"

using namespace ostrelltest;
using qdr::processing::interprocess::OstrellManager;
using qdr::processing::interprocess::SessionPair;
using qdr::processing::interprocess::Stream;

namespace {

// The session table filled up to its 128 entries for as long as it lives.
// "table/stream" is no segment's name: the fillers' streams are never looked at,
// so no registration takes them for gone senders and frees them again.
class FullTable {
public:
    explicit FullTable(OstrellManager& manager) : manager(manager) {
        for (std::uint32_t count = manager.getNumSessions(); count < 128; ++count)
            manager.addSession("filler", SessionPair("table/stream", "name"));
        EXPECT_EQ(128u, manager.getNumSessions());
    }
    ~FullTable() { clear(); }
    FullTable(const FullTable&) = delete;
    FullTable& operator=(const FullTable&) = delete;

    // Frees one filler's entry.
    void makeRoom() { manager.releaseSession("filler"); }
    // Frees every filler's entry.
    void clear() {
        for (int i = 0; i < 128; ++i)
            manager.releaseSession("filler");
    }

private:
    OstrellManager& manager;
};

// Passes one block of `frames` through and gives what came out of channel 0.
std::vector<float> passBlock(qdr::processing::ostrell::Plugin& plugin, std::int32_t frames, float first) {
    StereoBlock input(static_cast<std::size_t>(frames), first), output(static_cast<std::size_t>(frames));
    plugin.processReplacing(input.data(), output.data(), frames);
    return output.left;
}

// `text` against a pattern in which h stands for a lower-case hexadecimal digit,
// v for one of 8, 9, a, b, # for a decimal digit, and any other character for itself.
bool matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        switch (pattern[i]) {
        case 'h':
            if (!digit && !(c >= 'a' && c <= 'f'))
                return false;
            break;
        case 'v':
            if (std::string("89ab").find(c) == std::string::npos)
                return false;
            break;
        case '#':
            if (!digit)
                return false;
            break;
        default:
            if (c != pattern[i])
                return false;
        }
    }
    return true;
}

std::vector<float> countingFrom(float first, std::size_t n) { return StereoBlock(n, first).left; }

} // namespace

TEST_F(PluginTest, FirstBlockSizeRegistersANewSessionUnderAStreamOfItsOwn) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(512);
    const auto words = chunkWords(*plugin);
    EXPECT_TRUE(matches(words.first, "hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh")) << words.first;
    EXPECT_TRUE(matches(words.second, "OstrellSender_##-##-##++##:##:##")) << words.second;
    const std::vector<SessionRow> rows = sessionRowsOf(words.first);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(words.second, rows[0].instanceName);
    EXPECT_EQ(36u, rows[0].streamName.size());
    EXPECT_NE(words.first, rows[0].streamName);

    std::shared_ptr<Stream> stream = Stream::open(rows[0].streamName);
    ASSERT_TRUE(stream);
    EXPECT_EQ(512u, stream->getBlockSize());
    EXPECT_EQ(512u, stream->getNumParameters());
    std::string product;
    plugin->getProductString(product);
    EXPECT_EQ(words.second, product);
    EXPECT_TRUE(boxes().empty());
    plugin->close();
}

TEST_F(PluginTest, SameBlockSizeKeepsTheStreamAndClearsTheRing) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    const std::string id = chunkWords(*plugin).first;
    const std::string streamName = sessionRowsOf(id).at(0).streamName;
    passBlock(*plugin, 32, 1.0f);

    plugin->setBlockSize(32);
    ASSERT_EQ(1u, sessionRowsOf(id).size());
    EXPECT_EQ(streamName, sessionRowsOf(id)[0].streamName);
    // The block held in the ring is gone: one block of silence, then the input.
    EXPECT_EQ(std::vector<float>(32, 0.0f), passBlock(*plugin, 32, 100.0f));
    EXPECT_EQ(countingFrom(100.0f, 32), passBlock(*plugin, 32, 200.0f));
    plugin->close();
}

TEST_F(PluginTest, ChangedBlockSizeRegistersTheSameSessionUnderANewStream) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(32);
    const auto words = chunkWords(*plugin);
    const std::string oldStream = sessionRowsOf(words.first).at(0).streamName;

    plugin->setBlockSize(48);
    EXPECT_EQ(words, chunkWords(*plugin));
    const std::vector<SessionRow> rows = sessionRowsOf(words.first);
    ASSERT_EQ(1u, rows.size());
    EXPECT_NE(oldStream, rows[0].streamName);
    EXPECT_EQ(words.second, rows[0].instanceName);
    EXPECT_FALSE(segmentHeld(oldStream));
    std::shared_ptr<Stream> stream = Stream::open(rows[0].streamName);
    ASSERT_TRUE(stream);
    EXPECT_EQ(48u, stream->getBlockSize());
    EXPECT_EQ(std::vector<float>(48, 0.0f), passBlock(*plugin, 48, 1.0f));
    EXPECT_EQ(countingFrom(1.0f, 48), passBlock(*plugin, 48, 100.0f));
    plugin->close();
}

// Block sizes that no stream can take: the stream's refusal in the box, and the
// plug-in goes on with its old stream, entry and delay.
class PluginRefusedBlockSize : public PluginTest, public testing::WithParamInterface<std::int32_t> {};

TEST_P(PluginRefusedBlockSize, ShowsTheRefusalAndKeepsTheOldState) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const auto words = chunkWords(*plugin);
    const std::string streamName = sessionRowsOf(words.first).at(0).streamName;
    passBlock(*plugin, 16, 1.0f);

    plugin->setBlockSize(GetParam());
    EXPECT_EQ(std::vector<std::string>{"creating interprocess::Stream with illegal arguments."}, boxTexts());
    EXPECT_EQ(16, plugin->getBlockSize());
    EXPECT_EQ(words, chunkWords(*plugin));
    ASSERT_EQ(1u, sessionRowsOf(words.first).size());
    EXPECT_EQ(streamName, sessionRowsOf(words.first)[0].streamName);
    // The ring was not cleared: the block before the refusal comes out now.
    EXPECT_EQ(countingFrom(1.0f, 16), passBlock(*plugin, 16, 100.0f));
    plugin->close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PluginRefusedBlockSize, testing::Values(-1, -512, INT_MIN, INT_MAX, 0x20000000));

TEST_F(PluginTest, RefusedFirstBlockSizeLeavesThePluginUnconnected) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(-64);
    EXPECT_EQ(1u, boxes().size());
    EXPECT_EQ(0, plugin->getBlockSize());
    EXPECT_EQ(0, plugin->getChunk(nullptr, false));
    plugin->setBlockSize(64); // a later good size connects
    EXPECT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());
    plugin->close();
}

TEST_F(PluginTest, ManagerFailureIsShownAndALaterCallConnects) {
    auto plugin = makePlugin(host);
    {
        // Another process is counted but its heartbeat stopped a minute ago.
        SessionSegmentView view(sessionSegmentName());
        view.attachCount().store(1);
        view.heartbeat().store(stampNow() - 60);
        plugin->setBlockSize(32);
        EXPECT_EQ(std::vector<std::string>{"SessionManager::initManager failed."}, boxTexts());
        EXPECT_EQ(32, plugin->getBlockSize()); // taken; the connection is tried again later
        EXPECT_EQ(0, plugin->getChunk(nullptr, false));
        EXPECT_EQ(1u, view.attachCount().load());

        view.attachCount().store(0); // that process has gone
        plugin->setSampleRate(48000.0f);
        EXPECT_EQ(1u, boxes().size());
        EXPECT_EQ(1u, view.attachCount().load());
    }
    EXPECT_EQ(1u, sessionRowsOf(chunkWords(*plugin).first).size());
    plugin->close();
}

TEST_F(PluginTest, FullTableShowsNoSessionsLeftAndKeepsTheStreamUnregistered) {
    auto first = makePlugin(host);
    first->setBlockSize(16); // attaches the manager
    FullTable table(*OstrellManager::instance());

    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    EXPECT_EQ(std::vector<std::string>{"SessionManager: no sessions left"}, boxTexts());
    EXPECT_EQ(0, plugin->getChunk(nullptr, false)); // no session id was made
    // The new stream is held all the same: blocks pass one block late.
    passBlock(*plugin, 16, 1.0f);
    EXPECT_EQ(countingFrom(1.0f, 16), passBlock(*plugin, 16, 100.0f));

    plugin->close();
    first->close();
}

namespace {

// What connects an instance that holds a stream without an entry (the table was
// full at its first block size).
struct RetryCase {
    const char* name;
    void (*connect)(qdr::processing::ostrell::Plugin& plugin);
    const char* sessionId; // the id it is listed under; null for a new one
    std::uint32_t blockSize;
};

void restoreOtherSession(qdr::processing::ostrell::Plugin& plugin) {
    std::string text = "restored-id restored-name";
    EXPECT_EQ(static_cast<std::int32_t>(text.size()),
              plugin.setChunk(&text[0], static_cast<std::int32_t>(text.size()), false));
}

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class PluginWithoutEntry : public PluginTest, public testing::WithParamInterface<RetryCase> {};

} // namespace

// Each connect registers the held stream (or a new one): with the table still
// full the box says so again; once there is room the instance is listed.
TEST_P(PluginWithoutEntry, IsRegisteredAtTheNextConnect) {
    const RetryCase c = GetParam();
    auto first = makePlugin(host);
    first->setBlockSize(16); // attaches the manager
    OstrellManager* manager = OstrellManager::instance();
    FullTable table(*manager);
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const std::string noneLeft = "SessionManager: no sessions left";
    ASSERT_EQ(std::vector<std::string>{noneLeft}, boxTexts());

    c.connect(*plugin);
    EXPECT_EQ((std::vector<std::string>{noneLeft, noneLeft}), boxTexts());
    EXPECT_EQ(128u, manager->getNumSessions());

    table.makeRoom();
    c.connect(*plugin);
    EXPECT_EQ(2u, boxes().size());
    const std::string id = c.sessionId ? std::string(c.sessionId) : chunkWords(*plugin).first;
    EXPECT_EQ(id, chunkWords(*plugin).first);
    const std::vector<SessionRow> rows = sessionRowsOf(id);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(chunkWords(*plugin).second, rows[0].instanceName);
    // The entry names the stream that the instance publishes into.
    std::shared_ptr<Stream> view = Stream::open(rows[0].streamName);
    ASSERT_TRUE(view);
    EXPECT_EQ(c.blockSize, view->getBlockSize());
    passBlock(*plugin, static_cast<std::int32_t>(c.blockSize), 300.0f);
    const float* channel = view->getChannel(0);
    EXPECT_TRUE(channel[0] == 300.0f || channel[c.blockSize] == 300.0f);
    view.reset();

    table.clear();
    plugin->close();
    first->close();
    EXPECT_TRUE(sessionRows().empty());
}

namespace {

// The session table filled up to its 128 entries by senders of this process,
// each holding a stream segment of its own under a name of the form stream names
// are made in, until they go all at once, as a killed host's instances go.
class SendersThatGo {
public:
    explicit SendersThatGo(OstrellManager& manager) : manager(manager) {
        for (std::uint32_t count = manager.getNumSessions(); count < 128; ++count) {
            names.push_back(qdr::processing::interprocess::createUuidString());
            segments.push_back(qdr::processing::interprocess::createShm(names.back().c_str(), 4096));
            manager.addSession("sender", SessionPair(names.back(), "sender"));
        }
        EXPECT_EQ(128u, manager.getNumSessions());
    }
    ~SendersThatGo() {
        goAway();
        for (const std::string& name : names) {
            manager.releaseSession("sender");
            qdr::processing::interprocess::removeShm(name.c_str()); // a clearing may not have come
        }
    }
    SendersThatGo(const SendersThatGo&) = delete;
    SendersThatGo& operator=(const SendersThatGo&) = delete;

    // Nobody holds their streams any more; their entries stay.
    void goAway() { segments.clear(); }

private:
    OstrellManager& manager;
    std::vector<std::string> names;
    std::vector<qdr::processing::interprocess::SharedMemoryPtr> segments;
};

} // namespace

// Once the senders that filled the table have gone, the next connect lists the
// instance in the same call: the registration that finds the table full is made
// again after the clearing, and no box says "no sessions left".
TEST_P(PluginWithoutEntry, IsListedAtTheNextConnectOnceTheSendersThatFilledTheTableHaveGone) {
    const RetryCase c = GetParam();
    auto first = makePlugin(host);
    first->setBlockSize(16); // attaches the manager
    OstrellManager* manager = OstrellManager::instance();
    {
        SendersThatGo senders(*manager);
        auto plugin = makePlugin(host);
        plugin->setBlockSize(16);
        ASSERT_EQ(std::vector<std::string>{"SessionManager: no sessions left"}, boxTexts());

        senders.goAway();
        c.connect(*plugin);
        EXPECT_EQ(1u, boxes().size()) << "no box for a table that the clearing freed";
        const std::string id = c.sessionId ? std::string(c.sessionId) : chunkWords(*plugin).first;
        ASSERT_FALSE(id.empty());
        const std::vector<SessionRow> rows = sessionRowsOf(id);
        ASSERT_EQ(1u, rows.size());
        EXPECT_TRUE(segmentHeld(rows[0].streamName));
        EXPECT_EQ(1u + 1u, manager->getNumSessions()) << "the gone senders' entries freed, the two instances listed";
        plugin->close();
    }
    first->close();
    EXPECT_TRUE(sessionRows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Connects, PluginWithoutEntry,
    testing::Values(
        RetryCase{"Chunk", restoreOtherSession, "restored-id", 16},
        RetryCase{"SampleRate", [](qdr::processing::ostrell::Plugin& p) { p.setSampleRate(48000.0f); }, nullptr, 16},
        RetryCase{"SameBlockSize", [](qdr::processing::ostrell::Plugin& p) { p.setBlockSize(16); }, nullptr, 16},
        RetryCase{"OtherBlockSize", [](qdr::processing::ostrell::Plugin& p) { p.setBlockSize(32); }, nullptr, 32}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// Restoring a chunk into an instance that holds no stream touches no entry: it
// is taken with the manager out of reach (a process counted in the session
// segment whose heartbeat stopped), and registered once the manager can be had.
TEST_F(PluginTest, ChunkRestoredAgainBeforeTheBlockSizeNeedsNoManager) {
    auto plugin = makePlugin(host);
    std::string first = "first-id first-name", second = "second-id second-name";
    ASSERT_EQ(19, plugin->setChunk(&first[0], 19, false));
    {
        SessionSegmentView view(sessionSegmentName());
        OstrellManager::detachInstance();
        view.attachCount().store(1);
        view.heartbeat().store(stampNow() - 60);
        EXPECT_EQ(21, plugin->setChunk(&second[0], 21, false));
        EXPECT_EQ((std::pair<std::string, std::string>("second-id", "second-name")), chunkWords(*plugin));
        EXPECT_TRUE(boxes().empty());
        view.attachCount().store(0); // that process has gone
        plugin->setBlockSize(16);
    }
    ASSERT_EQ(1u, sessionRowsOf("second-id").size());
    EXPECT_EQ("second-name", sessionRowsOf("second-id")[0].instanceName);
    EXPECT_TRUE(sessionRowsOf("first-id").empty());
    EXPECT_TRUE(boxes().empty());
    plugin->close();
}

TEST_F(PluginTest, NameOfAHundredCharactersShowsOutOfBounds) {
    auto plugin = makePlugin(host);
    std::string text = "restored-session " + std::string(100, 'n');
    EXPECT_EQ(static_cast<std::int32_t>(text.size()),
              plugin->setChunk(&text[0], static_cast<std::int32_t>(text.size()), false));
    EXPECT_TRUE(boxes().empty()); // nothing happens before the block size
    plugin->setBlockSize(16);
    EXPECT_EQ(std::vector<std::string>{"SessionManager: setSession out of bounds"}, boxTexts());
    EXPECT_TRUE(sessionRowsOf("restored-session").empty());
    plugin->close();
}

TEST_F(PluginTest, CloseReleasesTheEntryAndTheStream) {
    auto plugin = makePlugin(host);
    plugin->setBlockSize(16);
    const std::string id = chunkWords(*plugin).first;
    const std::string streamName = sessionRowsOf(id).at(0).streamName;
    plugin->close();
    EXPECT_TRUE(sessionRowsOf(id).empty());
    EXPECT_FALSE(segmentHeld(streamName));
    // The session id stays with the instance.
    EXPECT_EQ(id, chunkWords(*plugin).first);
    StereoBlock input(16, 1.0f), output(16);
    output.left.assign(16, 7.5f);
    output.right.assign(16, 7.5f);
    plugin->processReplacing(input.data(), output.data(), 16);
    EXPECT_EQ(std::vector<float>(16, 7.5f), output.left) << "not written";
    EXPECT_EQ(std::vector<float>(16, 7.5f), output.right) << "not written";
}

TEST_F(PluginTest, SampleRateKeepsTheStream) {
    auto plugin = makePlugin(host);
    plugin->setSampleRate(44100.0f);
    EXPECT_FALSE(segmentHeld(sessionSegmentName()));
    plugin->setBlockSize(16);
    const std::string id = chunkWords(*plugin).first;
    const std::string streamName = sessionRowsOf(id).at(0).streamName;
    plugin->setSampleRate(96000.0f);
    ASSERT_EQ(1u, sessionRowsOf(id).size());
    EXPECT_EQ(streamName, sessionRowsOf(id)[0].streamName);
    plugin->close();
}
