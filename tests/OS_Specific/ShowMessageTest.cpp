// showMessage through its hook: the flags each kind passes to the window
// system, the answers it gives for each answer of the box, and no box at all
// for unknown kinds. The same on both platforms.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "OS_Specific/com/win_one4All.h"

using tovrin::com::MessageBoxCapture;
using tovrin::com::MessageBoxRequest;
using tovrin::com::showMessage;

namespace {

struct BoxCase {
    int kind;
    unsigned int flags; // what MessageBoxA must get
    int boxAnswer;      // what the box answers
    int result;         // what showMessage must give
};

class ShowMessageAnswers : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ShowMessageAnswers, PassesTheKindsFlagsAndMapsTheAnswer) {
    const BoxCase c = GetParam();
    MessageBoxCapture boxes(c.boxAnswer);
    EXPECT_EQ(c.result, showMessage("The caption", "The text", c.kind));
    const std::vector<MessageBoxRequest> shown = boxes.requests();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("The caption", shown[0].caption);
    EXPECT_EQ("The text", shown[0].text);
    EXPECT_EQ(c.kind, shown[0].kind);
    EXPECT_EQ(c.flags, shown[0].flags);
}

// IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7; 0 for a box that could not be shown.
INSTANTIATE_TEST_SUITE_P(EveryKindAndAnswer, ShowMessageAnswers,
                         ::testing::Values(BoxCase{0, 0x2000, 1, 0}, BoxCase{0, 0x2000, 2, 0}, BoxCase{0, 0x2000, 0, 0},
                                           BoxCase{1, 0x2024, 6, 1}, BoxCase{1, 0x2024, 7, 2}, BoxCase{1, 0x2024, 0, 0},
                                           BoxCase{1, 0x2024, 1, 0}, BoxCase{1, 0x2024, 2, 0}, BoxCase{2, 0x2030, 1, 0},
                                           BoxCase{2, 0x2030, 6, 0}, BoxCase{2, 0x2030, 0, 0}));

TEST(ShowMessage, UnknownKindsShowNoBox) {
    MessageBoxCapture boxes(6);
    for (int kind : {3, -1, 4, 100}) {
        EXPECT_EQ(0, showMessage("caption", "text", kind)) << kind;
    }
    EXPECT_TRUE(boxes.requests().empty());
}

TEST(ShowMessage, TextsReachTheBoxAsTheyStand) {
    MessageBoxCapture boxes;
    const std::string text = "Creating of plugin instance failed: <b>50%</b> \"quoted\"\nsecond line";
    showMessage("", text, 2);
    ASSERT_EQ(1u, boxes.requests().size());
    EXPECT_EQ("", boxes.requests()[0].caption);
    EXPECT_EQ(text, boxes.requests()[0].text);
}

TEST(ShowMessage, BoxesFromOtherThreadsAreCapturedToo) {
    MessageBoxCapture boxes(7);
    int answer = -1;
    std::thread other([&answer] { answer = showMessage("Error", "from a worker", 1); });
    other.join();
    EXPECT_EQ(2, answer);
    ASSERT_EQ(1u, boxes.requests().size());
    EXPECT_EQ("from a worker", boxes.requests()[0].text);
}

TEST(MessageBoxCapture, NestedCapturesRestoreTheOuterOne) {
    MessageBoxCapture outer(6);
    {
        MessageBoxCapture inner(7);
        EXPECT_EQ(2, showMessage("c", "inner", 1));
        EXPECT_EQ(1u, inner.requests().size());
    }
    EXPECT_EQ(1, showMessage("c", "outer", 1));
    ASSERT_EQ(1u, outer.requests().size());
    EXPECT_EQ("outer", outer.requests()[0].text);
    outer.setAnswer(7);
    EXPECT_EQ(2, showMessage("c", "again", 1));
}

} // namespace
