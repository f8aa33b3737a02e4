/*
 * Starts programs with posix_spawn and waits for them, in three entry points built on one internal
 * `spawn` helper. `FileActions` and `Descriptor` release the spawn file actions and pipe ends on
 * every return path. `spawnProgram` keeps only the three standard descriptors open in the child.
 * `runForOutput` opens a pipe, points the child's standard output at its write end and standard
 * error at /dev/null, and spawns the program. It then closes its own write end, reads until
 * end-of-file and reaps the child with `waitForProgram`.
 */
#include "OS_Specific/linux/win32/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tovrin {
namespace com {
namespace desktop {

namespace {

// posix_spawn's file actions, released on every way out.
class FileActions {
  public:
    // `valid` records whether init succeeded; the destructor destroys the actions only then, and
    // callers must check it before using `actions`.
    FileActions() { valid = posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions() {
        if (valid)
            posix_spawn_file_actions_destroy(&actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool valid;
    posix_spawn_file_actions_t actions;
};

// A file descriptor, closed on every way out.
class Descriptor {
  public:
    // -1 means no descriptor is held; `reset` sets it back to -1, so a descriptor is closed at
    // most once even if reset runs before the destructor.
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd;
};

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, bool searchPath,
            const posix_spawn_file_actions_t* actions) {
    // `argv` points into these copies, which outlive the posix_spawn call; an empty `arguments`
    // gives an argv holding only the terminating null.
    std::vector<std::string> copies(arguments); // posix_spawn takes non-const texts
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = searchPath ? posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ)
                                 : posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
    // posix_spawn returns its error number instead of setting errno, so it is copied into errno
    // for the caller.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

} // namespace

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath) {
    FileActions files;
    // Closing from descriptor 3 upward leaves the child only standard input, output and error; any
    // failure here is reported as ENOMEM.
    if (!files.valid || posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1) != 0) {
        errno = ENOMEM;
        return -1;
    }
    return spawn(program, arguments, searchPath, &files.actions);
}

int waitForProgram(pid_t pid) {
    int status = 0;
    pid_t result;
    // A signal interrupting waitpid is retried, so the child is still reaped.
    do {
        result = ::waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    // The short-circuit reads `status` only after a successful wait; a child ended by a signal
    // gives -1.
    if (result < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

ProgramOutput runForOutput(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramOutput result{false, -1, std::string()};
    int ends[2];
    // Close-on-exec, so that no other program started meanwhile keeps the
    // pipe open and our read waits for it.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return result;
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);

    FileActions files;
    // Order matters: the pipe's write end is duplicated onto standard output before closefrom(3)
    // closes the original pipe descriptors in the child.
    if (!files.valid || posix_spawn_file_actions_adddup2(&files.actions, writeEnd.fd, STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1) != 0)
        return result;

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(program, argv, true, &files.actions);
    // The parent's copy of the write end must close before reading; otherwise read never sees
    // end-of-file.
    writeEnd.reset();
    if (pid < 0)
        return result;
    result.started = true;

    char buffer[4096];
    for (;;) {
        // 0 is end-of-file; -1 with EINTR retries; any other error stops the loop and keeps the
        // output read so far.
        const ssize_t count = ::read(readEnd.fd, buffer, sizeof buffer);
        if (count > 0)
            result.output.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    readEnd.reset();
    result.exitCode = waitForProgram(pid);
    return result;
}

} // namespace desktop
} // namespace com
} // namespace tovrin
