// The child-process harness on Windows, which has no fork: CreateProcess, the
// child started suspended and put in a job that ends it with this program.
#include "tests/processing/interprocess/ChildScenarioPlatform.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace ostrelltest {
namespace platform {

namespace {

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

class CreatedChild : public RunningChild {
public:
    explicit CreatedChild(HANDLE started) : process(started) {}
    ~CreatedChild() override { CloseHandle(process); }
    CreatedChild(const CreatedChild&) = delete;
    CreatedChild& operator=(const CreatedChild&) = delete;

    std::optional<int> awaitEnd(std::chrono::milliseconds limit) override {
        if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code == killedCode ? -1 : static_cast<int>(code);
    }

    void kill() override { TerminateProcess(process, killedCode); }

    void awaitKilled() override { WaitForSingleObject(process, INFINITE); } // a terminated process ends

private:
    const HANDLE process;
};

} // namespace

std::unique_ptr<RunningChild> startChild(std::vector<std::string> argv, const std::string& scenario) {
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
    return std::make_unique<CreatedChild>(info.hProcess);
}

std::string selfPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        throw std::runtime_error("GetModuleFileNameA failed");
    return std::string(path, n);
}

std::string selfFileName() { return selfPath(); }

int currentPid() { return static_cast<int>(GetCurrentProcessId()); }

} // namespace platform
} // namespace ostrelltest
