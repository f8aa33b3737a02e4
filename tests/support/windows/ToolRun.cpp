// Windows: CreateProcess, the output file handed to the child as its
// standard output.

#include "tests/support/ToolRun.h"

#include <windows.h>

#include <stdexcept>

namespace ostrelltest {

ToolRun::ToolRun(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
                 const std::string& errorFile)
    : output(outputFile), errors(errorFile) {
    // The tests' words hold no quotes; quoting each keeps blanks in paths.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& arg : args)
        commandLine += " \"" + arg + "\"";

    // bInheritHandle set to TRUE lets CreateProcessA, called with inheritance on, pass these
    // handles to the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // CREATE_ALWAYS empties an older file, and the share flags let the test open it while the
    // child still writes.
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // The NUL device is standard input, and also standard error when no error file is named.
    HANDLE none = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = errors.empty() ? INVALID_HANDLE_VALUE
                                : CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = out;
    // The error stream takes the error file only when one was named; err is INVALID_HANDLE_VALUE
    // otherwise.
    startup.hStdError = errors.empty() ? none : err;
    PROCESS_INFORMATION info{};
    // CreateProcessA runs only when the output file, and the error file if one was named, were
    // opened.
    const BOOL started =
        out != INVALID_HANDLE_VALUE && (errors.empty() || err != INVALID_HANDLE_VALUE) &&
        CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    // The child holds its own inherited copies, so this process closes its handles whether or not
    // the start worked.
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (none != INVALID_HANDLE_VALUE)
        CloseHandle(none);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(GetLastError()));
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    process = info.hProcess;
}

ToolRun::~ToolRun() {
    // A child still running at destruction is terminated with code 1 and waited for before its
    // handle is closed.
    if (running()) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
}

bool ToolRun::running() {
    if (ended)
        return false;
    // A zero time-out only checks whether the process has ended.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
        return true;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    ended = true;
    // The DWORD exit code is cast to int, so codes above INT_MAX come out negative.
    exitCode = static_cast<int>(code);
    return false;
}

int ToolRun::wait(std::chrono::seconds limit) {
    // The limit becomes milliseconds for the wait: 60 seconds gives 60000.
    if (WaitForSingleObject(process, static_cast<DWORD>(limit.count() * 1000)) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        ended = true;
        // On time-out the child is terminated and waited for, and -1 stands as its code.
        return exitCode = -1;
    }
    running(); // takes the exit code
    return exitCode;
}

} // namespace ostrelltest
