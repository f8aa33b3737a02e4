#pragma once
// The child-process harness's platform steps: starting, awaiting and killing a
// child, and what the running program knows of itself. ChildScenario.cpp is the
// portable rest; linux/ (fork and exec) and windows/ (CreateProcess and a job)
// each implement this header, and CMake picks one.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrelltest {
namespace platform {

// A started child process as the system knows it. Bringing about its end is the
// owner's work (await it, or kill it and await that); the destructor only lets go
// of what the system keeps for it.
class RunningChild {
public:
    virtual ~RunningChild() = default;

    // The exit code once the child has ended, at most `limit` from now (-1 when it
    // was killed); nothing when the limit passed first, the child still running.
    // Throws std::runtime_error, naming the scenario, when the system cannot tell.
    virtual std::optional<int> awaitEnd(std::chrono::milliseconds limit) = 0;
    // Ends the child at once, as a crash would; its end is still to be awaited.
    virtual void kill() = 0;
    // Awaits the end of a child that kill ended: it comes, so without a limit.
    virtual void awaitKilled() = 0;
};

// Starts `argv` (argv[0] the program file) as a child that also ends when this
// program does. Throws std::runtime_error naming `scenario` and why when it cannot
// (where a start can fail for a moment, after a few tries).
std::unique_ptr<RunningChild> startChild(std::vector<std::string> argv, const std::string& scenario);

// The running program's own file, as a path to start it again by.
std::string selfPath();
// The running program's file by its full name, to name things after; empty when
// the system does not tell.
std::string selfFileName();
// The running program's process id.
int currentPid();

} // namespace platform
} // namespace ostrelltest
