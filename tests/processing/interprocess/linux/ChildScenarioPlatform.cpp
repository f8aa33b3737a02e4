// The child-process harness on Linux: fork and exec, the child bound to its
// parent's life by prctl, the program's own file through /proc.
#include "tests/processing/interprocess/ChildScenarioPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrelltest {
namespace platform {

namespace {

class ForkedChild : public RunningChild {
public:
    ForkedChild(pid_t started, const std::string& name) : pid(started), scenario(name) {}

    std::optional<int> awaitEnd(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (done < 0 && errno != EINTR)
                throw std::runtime_error("waitpid failed for scenario " + scenario + ": " + std::strerror(errno));
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void kill() override { ::kill(pid, SIGKILL); }

    void awaitKilled() override {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    const pid_t pid;
    const std::string scenario;
};

} // namespace

std::unique_ptr<RunningChild> startChild(std::vector<std::string> argv, const std::string& scenario) {
    // Everything exec needs is made before the fork: the child of a threaded
    // parent may only make async-signal-safe calls.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed for scenario " + scenario + ": " + std::strerror(errno));
    if (pid == 0) {
        // Ends with the test program, also when a timeout kills it: a scenario that
        // publishes until it is killed must not outlive it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return std::make_unique<ForkedChild>(pid, scenario);
}

std::string selfPath() { return "/proc/self/exe"; }

std::string selfFileName() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

int currentPid() { return static_cast<int>(getpid()); }

} // namespace platform
} // namespace ostrelltest
