/*
 * Runs receivers as child processes of this same program. ReaderGroup forks and execs each with
 * "--reader <segment>", waits for its "ready" line on a pipe, and at stop sends SIGTERM and reads
 * back one serialized histogram per child. readerMain is the child's side: it maps the segment,
 * polls under the shared lock until the signal handler sets the stop flag, and prints its
 * histogram to the pipe that stands as its stdout.
 */
#include "bench/ReaderProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "processing/AsyncBuffer.h"
#include "processing/interprocess/SegmentLock.h"
#include "processing/interprocess/ShmCom.h"
#include "tests/support/StreamSegmentLayout.h"

namespace ostrellbench {

namespace {

using qdr::processing::interprocess::AsyncBuffer;
using qdr::processing::interprocess::SegmentLock;

// Written only by the handler and read by the polling loop; a volatile sig_atomic_t is what the
// language lets a handler write for the loop to see.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

std::uint64_t nowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One line from `fd`, without its newline; false at the end of the stream.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        // One byte at a time, so nothing past the newline is taken from the pipe: the same
        // descriptor is read again for the histogram line at stop.
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of the stream a partial line still counts; an empty one means the child
        // closed its end.
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

} // namespace

int readerMain(int argc, char** argv) {
    // argv[2] is the segment name; without it the reader exits with code 2.
    if (argc < 3)
        return 2;
    struct sigaction action = {};
    action.sa_handler = requestStop;
    // SIGTERM only sets the flag, so the loop ends after its current poll and the histogram is
    // still printed.
    sigaction(SIGTERM, &action, nullptr);

    // Mapped as the receiver maps it: the records at their offsets in the segment.
    const auto shm = qdr::processing::interprocess::openShm(argv[2]);
    const auto region = qdr::processing::interprocess::mapShm(shm);
    char* const base = static_cast<char*>(region->get_address());
    namespace layout = ostrelltest::streamlayout;
    const std::uint32_t numParams = ostrelltest::wordAt(base, layout::numParamsAt);
    auto* const lock = reinterpret_cast<SegmentLock*>(base + layout::lockAt);
    auto* const buffer = reinterpret_cast<AsyncBuffer*>(base + layout::bufferAt(numParams));
    const std::uint32_t blockSize = buffer->blockSize;
    std::vector<float> copy(2 * std::size_t(blockSize));

    LatencyHistogram waits;
    // Printed only after the segment is mapped, so the parent's wait for "ready" also covers the
    // mapping.
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopRequested) {
        const std::uint64_t before = nowNs();
        lock->lock_shared();
        // Only the time to acquire the lock is recorded; the copies lie outside the measured span.
        const std::uint64_t held = nowNs();
        // The half opposite to the one that blockCounter's low bit selects.
        const std::uint32_t last = buffer->getHalfOffset((buffer->blockCounter & 1) ^ 1);
        std::memcpy(copy.data(), buffer->getChannel(0) + last, blockSize * sizeof(float));
        std::memcpy(copy.data() + blockSize, buffer->getChannel(1) + last, blockSize * sizeof(float));
        lock->unlock_shared();
        waits.record(held - before);
    }
    std::printf("%s\n", waits.serialize().c_str());
    std::fflush(stdout);
    return 0;
}

ReaderGroup::ReaderGroup(const std::string& segment, int count) {
    // Everything exec needs is made before the fork: this process has threads.
    std::string self = "/proc/self/exe", flag = "--reader", name = segment;
    // execv takes non-const char*, hence the writable strings; /proc/self/exe runs this very
    // binary again.
    char* const argv[] = {&self[0], &flag[0], &name[0], nullptr};
    for (int i = 0; i < count; ++i) {
        int pipeEnds[2];
        // O_CLOEXEC keeps every pipe out of the readers' exec'd images; dup2 does not carry the
        // flag over, so the copy at stdout survives exec.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const int pid = fork();
        if (pid < 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            // A reader never outlives the run, not even one that was interrupted.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(pipeEnds[1], STDOUT_FILENO);
            execv(argv[0], argv);
            // Reached only when execv failed; _exit skips the forked copy's atexit handlers and
            // stdio flushes.
            _exit(127);
        }
        // The parent keeps only the read end, so a read sees end of stream once the child exits.
        close(pipeEnds[1]);
        children.push_back(Child{pid, pipeEnds[0]});
    }
    for (const Child& child : children) {
        std::string line;
        // A single reader that fails to start reaps them all, those already polling included.
        if (!readLine(child.output, line) || line != "ready") {
            reap();
            throw std::runtime_error("a reader did not start");
        }
    }
}

ReaderGroup::~ReaderGroup() { reap(); }

LatencyHistogram ReaderGroup::stop() {
    for (const Child& child : children)
        kill(child.pid, SIGTERM);
    LatencyHistogram all;
    bool complete = true;
    for (const Child& child : children) {
        std::string line;
        // complete comes last in the chain, so every child's line is still read after one has
        // failed.
        complete = readLine(child.output, line) && all.mergeSerialized(line) && complete;
    }
    reap();
    if (!complete)
        throw std::runtime_error("a reader did not report");
    return all;
}

void ReaderGroup::reap() {
    for (const Child& child : children) {
        // SIGKILL also ends a child that ignored SIGTERM; waitpid then collects it, retried when a
        // signal interrupts it.
        kill(child.pid, SIGKILL); // one that already exited stays a zombie until here
        int status;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(child.output);
    }
    children.clear();
}

} // namespace ostrellbench
