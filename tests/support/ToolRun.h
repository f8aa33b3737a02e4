#pragma once
// Test support: one run of a tool program in a process of its own, its
// standard output in a file (and its standard error in another, when asked).
// A run still going when the object goes is ended, so that no test leaves a
// process behind. One thread uses an object.

#include <chrono>
#include <string>
#include <vector>

namespace ostrelltest {

class ToolRun {
public:
    // Starts `program` with `args`; throws std::runtime_error when it cannot.
    // Without an `errorFile` its standard error goes nowhere.
    ToolRun(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
            const std::string& errorFile = std::string());
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // The exit code; -1 when it did not end within `limit` (it is ended then).
    int wait(std::chrono::seconds limit = std::chrono::seconds(120));
    bool running();
    // What it wrote so far to its standard output, and to its standard error.
    std::string text() const;
    std::string errorText() const;

private:
    std::string output, errors;
    bool ended = false;
    int exitCode = -1;
#ifdef _WIN32
    void* process = nullptr;
#else
    int pid = -1;
#endif
};

} // namespace ostrelltest
