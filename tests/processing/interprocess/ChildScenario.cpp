/*
 * Holds the portable half of the child-process harness. Scenario bodies go into one name-keyed
 * table through static ScenarioRegistration objects, and main either runs the scenario that argv
 * names after "--child" or runs googletest. ChildProcess starts the program again with those
 * arguments through platform::startChild and keeps running and exitCode, so repeated waits give
 * the same result. Rendezvous passes marks as files in a temporary directory named after the
 * process id and a process-wide counter, and waiters poll for them. Segment names join the
 * program's stem, the process id and another counter.
 */
#include "tests/processing/interprocess/ChildScenario.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/processing/interprocess/ChildScenarioPlatform.h"

namespace ostrelltest {

namespace {

// A function-local static is built on first use, so registrations made by static initialisers in
// other files find the table ready whatever their order.
std::map<std::string, ScenarioBody>& scenarios() {
    static std::map<std::string, ScenarioBody> table;
    return table;
}

// The test program's file name without folder and extension.
std::string programName() {
    const std::string name = std::filesystem::path(platform::selfFileName()).stem().string();
    return name.empty() ? "unknown" : name;
}

} // namespace

// A second registration under the same name replaces the first body.
ScenarioRegistration::ScenarioRegistration(const char* name, ScenarioBody body) { scenarios()[name] = body; }

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args)
    : scenario(name), running(false), exitCode(-1) {
    // The scenario name sits at index 2 and its arguments from index 3, which is the layout
    // runTestsOrScenario checks for.
    std::vector<std::string> argv = {platform::selfPath(), "--child", scenario};
    argv.insert(argv.end(), args.begin(), args.end());
    child = platform::startChild(std::move(argv), scenario);
    // Set only after startChild returns; if it throws, the constructor fails and no destructor
    // runs.
    running = true;
}

ChildProcess::~ChildProcess() {
    if (running) {
        kill();
        wait();
    }
}

// After the first end, each later call returns the stored code without touching the child.
int ChildProcess::wait(std::chrono::milliseconds limit) {
    if (!running)
        return exitCode;
    const std::optional<int> code = child->awaitEnd(limit);
    if (!code) {
        std::fprintf(stderr, "child scenario %s did not end within %lld ms: killed\n", scenario.c_str(),
                     static_cast<long long>(limit.count()));
        child->kill();
        // The killed child is reaped before timedOut is stored, so the destructor later finds
        // running false and does nothing.
        child->awaitKilled();
        running = false;
        exitCode = timedOut;
        return exitCode;
    }
    exitCode = *code;
    running = false;
    return exitCode;
}

void ChildProcess::kill() {
    if (!running)
        return;
    // running stays true, so a later wait still collects the -1 of the killed child.
    child->kill();
}

Rendezvous::Rendezvous() : owner(true) {
    static std::atomic<int> counter{0};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("ostrell-rendezvous-" + std::to_string(platform::currentPid()) + "-" + std::to_string(counter++));
    // Clears a directory of the same name left behind, for example by an earlier process that had
    // the same id.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    directory = dir.string();
}

Rendezvous::Rendezvous(const std::string& dir) : directory(dir), owner(false) {}

Rendezvous::~Rendezvous() {
    if (owner) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

void Rendezvous::signal(const std::string& mark) {
    // Written under another name and renamed, so a waiter never sees half a mark.
    const std::filesystem::path dir(directory);
    // The writer's process id in the temporary name keeps two processes signalling one mark off
    // the same temporary file.
    const std::filesystem::path temporary = dir / (mark + ".tmp" + std::to_string(platform::currentPid()));
    std::ofstream(temporary).put('1');
    std::filesystem::rename(temporary, dir / mark);
}

bool Rendezvous::await(const std::string& mark, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::filesystem::path path = std::filesystem::path(directory) / mark;
    // The existence check comes before the deadline check, so a mark already present counts even
    // with a zero timeout.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string uniqueSegmentName() {
    static std::atomic<int> counter{0};
    return segmentNamePrefix() + std::to_string(counter++);
}

std::string segmentNamePrefix() {
    // Computed once per process; every later prefix reuses it.
    static const std::string program = programName();
    return "ostrell-test-" + program + "-" + std::to_string(platform::currentPid()) + "-";
}

int runTestsOrScenario(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const auto found = scenarios().find(argv[2]);
        if (found == scenarios().end()) {
            std::fprintf(stderr, "no scenario %s\n", argv[2]);
            // Codes 126 (unknown scenario) and 125 (exception) are the ones the harness tests
            // expect back.
            return 126;
        }
        try {
            return found->second(std::vector<std::string>(argv + 3, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "scenario %s raised: %s\n", argv[2], e.what());
            return 125;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace ostrelltest

int main(int argc, char** argv) { return ostrelltest::runTestsOrScenario(argc, argv); }
