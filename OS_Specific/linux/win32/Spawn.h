#pragma once
// Starting programs with posix_spawn from an argument vector: no shell ever
// sees the arguments. Any thread.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tovrin {
namespace com {
namespace desktop {

// Starts `program` with `arguments` (the whole vector, argv[0] included; it
// may be empty) and the caller's environment. The program inherits only the
// standard input, output and error of the caller's files. `searchPath` looks the program
// up along PATH. The pid, or -1 with errno set when it could not be started.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath);

// Waits for `pid` to end; its exit code, or -1 when it was ended by a signal
// or could not be waited for.
int waitForProgram(pid_t pid);

struct ProgramOutput {
    bool started;       // false: the program could not be started
    int exitCode;       // as waitForProgram gives it
    std::string output; // everything it wrote to its standard output
};

// Runs `program` (looked up along PATH) with `program` as argv[0] and
// `arguments` after it, reads its standard output until it closes and waits
// for it to end. Its standard error goes to /dev/null.
ProgramOutput runForOutput(const std::string& program, const std::vector<std::string>& arguments);

} // namespace desktop
} // namespace com
} // namespace tovrin
