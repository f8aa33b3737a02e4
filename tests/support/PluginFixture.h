#pragma once
// Test support for the sender: a fixture with a recording host and the "Error"
// box captured, plug-ins made as the wrapper makes them, and the session segment
// seen as the receiving program sees it. Every test program works on a
// session segment of its own (never the real one), named before any test runs.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "plugin/Plugin.h"
#include "tests/support/BoxTexts.h"
#include "tests/support/LatencyRecordingHost.h"
#include "tests/support/SegmentHeld.h"
#include "tests/support/SessionTable.h"

namespace ostrelltest {

// The session segment of this test program.
const std::string& sessionSegmentName();

// A plug-in as the wrapper makes it: constructed, then given its host.
std::unique_ptr<qdr::processing::ostrell::Plugin> makePlugin(LatencyRecordingHost& host);

// The session id and instance name that the plug-in's chunk carries; two empty
// strings when it has none.
std::pair<std::string, std::string> chunkWords(qdr::processing::ostrell::Plugin& plugin);

// The occupied entries of the session segment (all, or those that hold
// `sessionId`); empty when the segment does not exist.
std::vector<SessionRow> sessionRows();
std::vector<SessionRow> sessionRowsOf(const std::string& sessionId);

// Two channels of `frames` samples, channel 0 counting up from `first`,
// channel 1 its negation times ten.
struct StereoBlock {
    std::vector<float> left, right;
    StereoBlock(std::size_t frames, float first);
    explicit StereoBlock(std::size_t frames) : left(frames), right(frames) {}
    float* channels[2];
    float** data() {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
};

// A value that no test signal carries: outputs preset to it and still holding
// it everywhere after a block were not written.
const float notWritten = -12345.5f;

// Runs one block of StereoBlock(frames, first) through the plug-in, with the
// outputs preset to notWritten, and gives the outputs.
StereoBlock processBlock(qdr::processing::ostrell::Plugin& plugin, std::size_t frames, float first);
// True when both channels hold notWritten everywhere.
bool unwritten(const StereoBlock& output);

class PluginTest : public testing::Test {
protected:
    std::vector<tovrin::com::MessageBoxRequest> boxes() const { return capture.requests(); }
    // The texts of the boxes shown so far.
    std::vector<std::string> boxTexts() const { return ostrelltest::boxTexts(capture); }

    LatencyRecordingHost host;
    tovrin::com::MessageBoxCapture capture;
};

} // namespace ostrelltest
