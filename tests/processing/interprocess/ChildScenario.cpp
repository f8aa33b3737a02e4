#include "tests/processing/interprocess/ChildScenario.h"

#include <atomic>
#include <cerrno>
#include <cstring>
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
#include <sys/prctl.h>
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

// The test program's file name without folder and extension.
std::string programName() {
    std::string path;
#ifdef _WIN32
    path = selfPath();
#else
    std::error_code ignored;
    path = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
#endif
    std::string name = std::filesystem::path(path).stem().string();
    return name.empty() ? "unknown" : name;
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

// A job that ends every child when this program ends (its last handle closes),
// however it ends; null where the system makes none.
HANDLE childJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectA(nullptr, nullptr);
        if (made == nullptr)
            return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

// Starts the child suspended. Under Wine a start has failed now and then, at
// once and with nothing wrong in the call (the same start works for every other
// test): it is tried again a few times, a little later each time, and each
// failure says its error code, before the test is told why.
PROCESS_INFORMATION startProcess(const std::string& program, std::string commandLine, const std::string& scenario) {
    constexpr int attempts = 5;
    DWORD error = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::string line = commandLine; // CreateProcessA may write into it
        if (CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                           &startup, &info))
            return info;
        error = GetLastError();
        std::fprintf(stderr, "CreateProcessA failed for scenario %s (attempt %d of %d): error %lu\n", scenario.c_str(),
                     attempt, attempts, static_cast<unsigned long>(error));
        Sleep(static_cast<DWORD>(200 * attempt));
    }
    throw std::runtime_error("CreateProcessA failed for scenario " + scenario + " " + std::to_string(attempts) +
                             " times, last error " + std::to_string(error) + ": " + program);
}
#endif

} // namespace

ScenarioRegistration::ScenarioRegistration(const char* name, ScenarioBody body) { scenarios()[name] = body; }

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args)
    : scenario(name), running(false), exitCode(-1) {
    std::vector<std::string> argv = {selfPath(), "--child", scenario};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
    std::string commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? "" : " ") + quote(a);
    // Started suspended so that it is in the job (which ends it with this program)
    // before it runs.
    const PROCESS_INFORMATION info = startProcess(argv[0], commandLine, scenario);
    if (HANDLE job = childJob())
        AssignProcessToJobObject(job, info.hProcess); // where the system has no jobs, the destructor must do
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process = info.hProcess;
#else
    // Everything exec needs is made before the fork: the child of a threaded
    // parent may only make async-signal-safe calls.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const pid_t parent = getpid();
    pid = fork();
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

int ChildProcess::wait(std::chrono::milliseconds limit) {
    if (!running)
        return exitCode;
#ifdef _WIN32
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "child scenario %s did not end within %lld ms: killed\n", scenario.c_str(),
                     static_cast<long long>(limit.count()));
        TerminateProcess(process, killedCode);
        WaitForSingleObject(process, INFINITE); // a terminated process ends
        running = false;
        exitCode = timedOut;
        return exitCode;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode = code == killedCode ? -1 : static_cast<int>(code);
#else
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed for scenario " + scenario + ": " + std::strerror(errno));
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "child scenario %s did not end within %lld ms: killed\n", scenario.c_str(),
                         static_cast<long long>(limit.count()));
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            running = false;
            exitCode = timedOut;
            return exitCode;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    return segmentNamePrefix() + std::to_string(counter++);
}

std::string segmentNamePrefix() {
    static const std::string program = programName();
    return "ostrell-test-" + program + "-" + std::to_string(currentPid()) + "-";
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
