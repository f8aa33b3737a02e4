#pragma once
// Test support: code that must run in another process. A scenario is a named
// function registered at start-up; the test program runs it in a child by starting
// itself again with "--child <scenario> <args...>" (fork and exec on POSIX,
// CreateProcess on Windows, which has no fork), so both targets take one road and a
// child starts clean, without the parent's threads or locks.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ostrelltest {

namespace platform {
class RunningChild;
}

// A scenario's body: its arguments in, its exit code out (0 for success).
using ScenarioBody = int (*)(const std::vector<std::string>& args);

struct ScenarioRegistration {
    ScenarioRegistration(const char* name, ScenarioBody body);
};

// Defines and registers scenario `name`, a function of `args` returning the exit code.
#define OSTRELL_CHILD_SCENARIO(name)                                                                                   \
    static int name(const std::vector<std::string>& args);                                                             \
    static const ::ostrelltest::ScenarioRegistration name##Registration(#name, &name);                                 \
    static int name(const std::vector<std::string>& args)

// Inside a scenario: when `cond` is false, says where on stderr and ends the
// scenario with exit code 1.
#define CHILD_EXPECT(cond)                                                                                             \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed in child: %s\n", __FILE__, __LINE__, #cond);                     \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

// One child process running a scenario. Started by the constructor; the destructor
// kills a child that still runs and reaps it, so no test leaves one behind, and a
// child also ends when the test program does (killed by a timeout, or crashed;
// on Linux when the thread that started it ends: start children from the test's
// own thread).
// Where starting a process can fail for a moment (a busy Wine server), the start
// is tried a few times; then the constructor throws std::runtime_error saying why.
class ChildProcess {
public:
    // The exit code wait gives for a child that did not end within its limit.
    static constexpr int timedOut = -2;

    ChildProcess(const std::string& scenario, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end, at most `limit`: the exit code, -1 when the child was
    // killed, or timedOut when the limit passed first (the child is then killed,
    // and stderr says which scenario hung).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(240));

    // Ends the child at once (SIGKILL; TerminateProcess), as a crash would.
    void kill();

private:
    std::string scenario;
    bool running;
    int exitCode;
    std::unique_ptr<platform::RunningChild> child; // the process as the system knows it
};

// Handshakes between processes through marker files in a directory of its own,
// which the creating side removes again.
class Rendezvous {
public:
    // A new empty directory under the system's temporary folder.
    Rendezvous();
    // The directory of a Rendezvous that another process made (for children).
    explicit Rendezvous(const std::string& directory);
    ~Rendezvous();
    Rendezvous(const Rendezvous&) = delete;
    Rendezvous& operator=(const Rendezvous&) = delete;

    const std::string& getDirectory() const { return directory; }

    void signal(const std::string& mark);
    // True once `mark` was signalled; false when the timeout passed first.
    bool await(const std::string& mark, std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    std::string directory;
    bool owner;
};

// A segment name of this test run of its own: "ostrell-test-<program>-<pid>-<n>",
// so that a segment left behind names the test program that made it.
std::string uniqueSegmentName();
// What every name uniqueSegmentName gives in this process starts with.
std::string segmentNamePrefix();

// The test program's main: runs the scenario that argv asks for, else the tests.
int runTestsOrScenario(int argc, char** argv);

} // namespace ostrelltest
