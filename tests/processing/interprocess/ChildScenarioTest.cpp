// The child-process harness itself, on both of its platforms: exit codes come back
// as the scenario gave them, arguments arrive as they were given, and a child that
// is killed or outlives its limit is told apart from one that ended.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/interprocess/ChildScenario.h"

using ostrelltest::ChildProcess;
using ostrelltest::Rendezvous;

namespace {

// Blanks, quotes and backslashes (trailing ones too), which a command line must
// carry through its quoting.
const std::vector<std::string> awkwardArguments = {"plain",       "",           "two words", "a \"quoted\" word",
                                                   "back\\slash", "trailing\\", "\\\\\"",    "C:\\a folder\\"};

} // namespace

OSTRELL_CHILD_SCENARIO(exitWith) { return std::stoi(args.at(0)); }

OSTRELL_CHILD_SCENARIO(raise) { throw std::runtime_error(args.at(0)); }

OSTRELL_CHILD_SCENARIO(argumentsArrive) { return args == awkwardArguments ? 0 : 1; }

// Stays until told to leave, far longer than any test waits for it.
OSTRELL_CHILD_SCENARIO(stayUntilTold) {
    Rendezvous meeting(args.at(0));
    return meeting.await("leave", std::chrono::minutes(10)) ? 0 : 1;
}

TEST(ChildProcess, GivesBackWhatTheScenarioEndedWith) {
    struct Case {
        const char* scenario;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"exitWith", {"0"}, 0},
        {"exitWith", {"3"}, 3},
        {"raise", {"on purpose"}, 125},
        {"noSuchScenario", {}, 126},
        {"argumentsArrive", awkwardArguments, 0},
    };
    for (const Case& c : cases) {
        ChildProcess child(c.scenario, c.args);
        EXPECT_EQ(c.exitCode, child.wait()) << c.scenario;
    }
}

TEST(ChildProcess, AKilledChildEndsWithMinusOne) {
    Rendezvous meeting;
    ChildProcess child("stayUntilTold", {meeting.getDirectory()});
    child.kill();
    EXPECT_EQ(-1, child.wait());
    EXPECT_EQ(-1, child.wait()) << "asked again";
}

TEST(ChildProcess, AChildThatOutlivesTheLimitIsKilledAndSaysSo) {
    Rendezvous meeting;
    ChildProcess child("stayUntilTold", {meeting.getDirectory()});
    EXPECT_EQ(ChildProcess::timedOut, child.wait(std::chrono::milliseconds(200)));
    EXPECT_EQ(ChildProcess::timedOut, child.wait()) << "asked again";
}

TEST(ChildProcess, ATestThatLeavesItsChildRunningEndsIt) {
    Rendezvous meeting;
    { ChildProcess child("stayUntilTold", {meeting.getDirectory()}); }
    // The destructor killed and reaped it; one that is told to leave ends with 0.
    ChildProcess next("stayUntilTold", {meeting.getDirectory()});
    meeting.signal("leave");
    EXPECT_EQ(0, next.wait());
}
