/*
 * Gives the plug-in tests their shared helpers: it names one session segment per process before
 * any test runs, builds plug-ins bound to a fake host, and splits the saved chunk into session id
 * and instance name. It also lists the used rows of the session table. Finally, it pushes numbered
 * stereo blocks through processReplacing into outputs pre-filled with a mark, so a test can tell
 * which samples the plug-in wrote.
 */
#include "tests/plugin/PluginTestSupport.h"

#include <algorithm>
#include <exception>

#include "processing/interprocess/OstrellManager.h"
#include "tests/processing/interprocess/ChildScenario.h"
#include "tests/processing/interprocess/SessionSegmentView.h"

namespace ostrelltest {

namespace {

// Names the process's session segment before any test: every manager of this
// program attaches to it, never to "Quendra.OstrellManager".
class SessionSegmentEnvironment : public testing::Environment {
public:
    // Runs before the first test, so every manager this process later makes attaches to this name.
    void SetUp() override { qdr::processing::interprocess::OstrellManager::setInstanceSegmentName(sessionSegmentName()); }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new SessionSegmentEnvironment);

} // namespace

const std::string& sessionSegmentName() {
    // The static local calls uniqueSegmentName once per process, so every helper and test here
    // sees the same name; child processes get it as an argument.
    static const std::string name = uniqueSegmentName();
    return name;
}

std::unique_ptr<qdr::processing::ostrell::Plugin> makePlugin(FakeHost& host) {
    std::unique_ptr<qdr::processing::ostrell::Plugin> plugin(new qdr::processing::ostrell::Plugin());
    plugin->host = &host;
    return plugin;
}

// The text is copied at once, since the next getChunk replaces it. It splits at the first blank:
// "id name" gives {"id", "name"}, text without a blank gives {text, ""}, and a size of zero or
// less gives two empty strings.
std::pair<std::string, std::string> chunkWords(qdr::processing::ostrell::Plugin& plugin) {
    void* data = nullptr;
    const std::int32_t size = plugin.getChunk(&data, false);
    if (size <= 0)
        return {};
    const std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {text, ""};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

bool segmentExists(const std::string& name) {
    try {
        qdr::processing::interprocess::openShm(name.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<SessionRow> sessionRows() {
    std::vector<SessionRow> rows;
    // No segment yet means no rows, and no view is opened.
    if (!segmentExists(sessionSegmentName()))
        return rows;
    SessionSegmentView view(sessionSegmentName());
    for (int i = 0; i < 128; ++i) {
        const auto& entry = view.entry(i);
        // A slot counts as used when its first id byte is not zero; the id is read up to 100
        // bytes, so an unterminated one stops there.
        if (entry.sessionId[0] != 0)
            rows.push_back(SessionRow{std::string(entry.sessionId, strnlen(entry.sessionId, 100)),
                                      entry.getStreamName(), entry.getInstanceName()});
    }
    return rows;
}

std::vector<SessionRow> sessionRowsOf(const std::string& sessionId) {
    std::vector<SessionRow> rows;
    for (const SessionRow& row : sessionRows())
        if (row.sessionId == sessionId)
            rows.push_back(row);
    return rows;
}

StereoBlock::StereoBlock(std::size_t frames, float first) : left(frames), right(frames) {
    for (std::size_t k = 0; k < frames; ++k) {
        // With first 1.0: left is 1, 2, 3 and right is -10, -20, -30.
        left[k] = first + static_cast<float>(k);
        right[k] = -10.0f * left[k];
    }
}

StereoBlock processBlock(qdr::processing::ostrell::Plugin& plugin, std::size_t frames, float first) {
    StereoBlock input(frames, first), output(frames);
    std::fill(output.left.begin(), output.left.end(), notWritten);
    std::fill(output.right.begin(), output.right.end(), notWritten);
    plugin.processReplacing(input.data(), output.data(), static_cast<std::int32_t>(frames));
    return output;
}

// True only when every sample of both channels still equals the mark.
bool unwritten(const StereoBlock& output) {
    const auto isMark = [](float v) { return v == notWritten; };
    return std::all_of(output.left.begin(), output.left.end(), isMark) &&
           std::all_of(output.right.begin(), output.right.end(), isMark);
}

std::vector<std::string> PluginTest::boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : capture.requests())
        texts.push_back(box.text);
    return texts;
}

} // namespace ostrelltest
