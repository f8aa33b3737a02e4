/*
 * Helpers for sender tests. A global environment points every manager at a per-program session
 * segment before any test starts. Other helpers build plug-ins with the recording host, split a
 * plug-in's chunk into its two words, and read session rows from that segment. Stereo blocks run
 * through processReplacing with their outputs pre-marked, so unwritten samples show.
 */
#include "tests/support/PluginFixture.h"

#include <algorithm>

#include "processing/interprocess/OstrellManager.h"
#include "tests/processing/interprocess/ChildScenario.h"

namespace ostrelltest {

namespace {

// Names the process's session segment before any test: every manager of this
// program attaches to it, never to "Quendra.OstrellManager".
class SessionSegmentEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qdr::processing::interprocess::OstrellManager::setInstanceSegmentName(sessionSegmentName());
    }
};

// Registering during static initialization makes gtest run SetUp before any test; gtest owns the
// environment from then on.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new SessionSegmentEnvironment);

} // namespace

const std::string& sessionSegmentName() {
    // The name is made once on first use and then kept, so the environment and every reader see
    // the same name.
    static const std::string name = uniqueSegmentName();
    return name;
}

std::unique_ptr<qdr::processing::ostrell::Plugin> makePlugin(LatencyRecordingHost& host) {
    std::unique_ptr<qdr::processing::ostrell::Plugin> plugin(new qdr::processing::ostrell::Plugin());
    plugin->host = &host;
    return plugin;
}

std::pair<std::string, std::string> chunkWords(qdr::processing::ostrell::Plugin& plugin) {
    void* data = nullptr;
    const std::int32_t size = plugin.getChunk(&data, false);
    // A size of zero or less counts as no chunk and gives two empty strings.
    if (size <= 0)
        return {};
    const std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    // The split is at the first blank: "abc def ghi" gives "abc" and "def ghi". With no blank, the
    // whole text is the first word and the second is empty.
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {text, ""};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

std::vector<SessionRow> sessionRows() { return readSessionTable(sessionSegmentName()); }

std::vector<SessionRow> sessionRowsOf(const std::string& sessionId) { return rowsHolding(sessionRows(), sessionId); }

StereoBlock::StereoBlock(std::size_t frames, float first) : left(frames), right(frames) {
    for (std::size_t k = 0; k < frames; ++k) {
        // With first 1.5 and three frames, left is 1.5, 2.5, 3.5 and right is -15, -25, -35.
        left[k] = first + static_cast<float>(k);
        right[k] = -10.0f * left[k];
    }
}

StereoBlock processBlock(qdr::processing::ostrell::Plugin& plugin, std::size_t frames, float first) {
    StereoBlock input(frames, first), output(frames);
    // Presetting every output sample to notWritten lets unwritten() tell a block the plug-in
    // skipped from one it wrote.
    std::fill(output.left.begin(), output.left.end(), notWritten);
    std::fill(output.right.begin(), output.right.end(), notWritten);
    plugin.processReplacing(input.data(), output.data(), static_cast<std::int32_t>(frames));
    return output;
}

bool unwritten(const StereoBlock& output) {
    const auto isMark = [](float v) { return v == notWritten; };
    return std::all_of(output.left.begin(), output.left.end(), isMark) &&
           std::all_of(output.right.begin(), output.right.end(), isMark);
}

} // namespace ostrelltest
