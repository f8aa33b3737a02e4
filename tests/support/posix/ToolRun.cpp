// POSIX: posix_spawn, the output file opened for the child alone.

#include "tests/support/ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "tests/support/Eventually.h"

extern char** environ;

namespace ostrelltest {

ToolRun::ToolRun(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
                 const std::string& errorFile)
    : output(outputFile), errors(errorFile) {
    // The program's own path comes first, as argv[0], followed by the given arguments in order.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must stay alive and unchanged until
    // posix_spawn returns; the null entry ends the list.
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The spawn opens descriptor 1 in the child only, so this process never holds the file;
    // O_TRUNC empties an older file of that name.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With no error file named, the child's standard error goes to /dev/null.
    if (errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn takes the program path as given, with no PATH search, and passes this process's
    // environment to the child.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + program);
}

ToolRun::~ToolRun() {
    // running() reaps a child that has just ended, so an ended child is neither killed nor waited
    // for again.
    if (!running())
        return;
    ::kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

bool ToolRun::running() {
    if (ended)
        return false;
    int status;
    // WNOHANG gives 0 while the child lives and -1 on an error, and both count as still running.
    if (waitpid(pid, &status, WNOHANG) != pid)
        return true;
    ended = true;
    // A child ended by a signal, not by exit, is given -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int ToolRun::wait(std::chrono::seconds limit) {
    // Polls every 20 ms; on time-out the child is killed and reaped so that it leaves no zombie,
    // and -1 becomes its code.
    if (!eventually([&] { return !running(); }, limit, std::chrono::milliseconds(20))) {
        ::kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        ended = true;
        return exitCode = -1;
    }
    return exitCode;
}

} // namespace ostrelltest
