#include "tests/processing/interprocess/ChildScenario.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ostrelltest {

namespace {

std::map<std::string, ScenarioBody>& scenarios() {
    static std::map<std::string, ScenarioBody> table;
    return table;
}

std::string selfPath() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        throw std::runtime_error("GetModuleFileNameA failed");
    return std::string(path, n);
#else
    return "/proc/self/exe";
#endif
}

int currentPid() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

#ifdef _WIN32
// The exit code that kill gives a child, told apart from the codes scenarios return.
constexpr DWORD killedCode = 0x4b494c4c;

// Quotes one argument for the command line that the child's C run time splits.
std::string quote(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}
#endif

} // namespace

ScenarioRegistration::ScenarioRegistration(const char* name, ScenarioBody body) { scenarios()[name] = body; }

ChildProcess::ChildProcess(const std::string& scenario, const std::vector<std::string>& args)
    : running(false), exitCode(-1) {
    std::vector<std::string> argv = {selfPath(), "--child", scenario};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
    std::string commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? "" : " ") + quote(a);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(argv[0].c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        throw std::runtime_error("CreateProcessA failed");
    CloseHandle(info.hThread);
    process = info.hProcess;
#else
    // Everything exec needs is made before the fork: the child of a threaded
    // parent may only make async-signal-safe calls.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        execv(raw[0], raw.data());
        _exit(127);
    }
#endif
    running = true;
}

ChildProcess::~ChildProcess() {
    if (running) {
        kill();
        wait();
    }
#ifdef _WIN32
    CloseHandle(process);
#endif
}

int ChildProcess::wait() {
    if (!running)
        return exitCode;
#ifdef _WIN32
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode = code == killedCode ? -1 : static_cast<int>(code);
#else
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    running = false;
    return exitCode;
}

void ChildProcess::kill() {
    if (!running)
        return;
#ifdef _WIN32
    TerminateProcess(process, killedCode);
#else
    ::kill(pid, SIGKILL);
#endif
}

Rendezvous::Rendezvous() : owner(true) {
    static std::atomic<int> counter{0};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("ostrell-rendezvous-" + std::to_string(currentPid()) + "-" + std::to_string(counter++));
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
    const std::filesystem::path temporary = dir / (mark + ".tmp" + std::to_string(currentPid()));
    std::ofstream(temporary).put('1');
    std::filesystem::rename(temporary, dir / mark);
}

bool Rendezvous::await(const std::string& mark, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::filesystem::path path = std::filesystem::path(directory) / mark;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string uniqueSegmentName() {
    static std::atomic<int> counter{0};
    return "ostrell-test-" + std::to_string(currentPid()) + "-" + std::to_string(counter++);
}

int runTestsOrScenario(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const auto found = scenarios().find(argv[2]);
        if (found == scenarios().end()) {
            std::fprintf(stderr, "no scenario %s\n", argv[2]);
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
