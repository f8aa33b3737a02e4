#pragma once
// Receivers in processes of their own: each maps a stream segment as the
// receiving program does and polls it back to back under the segment's
// sharable lock, copying out the last whole block each time, and times how
// long every lock_shared waited. They run this program again with
// "--reader <segment>".

#include <string>
#include <vector>

#include "bench/LatencyHistogram.h"

namespace ostrellbench {

// The reader's main, for "--reader <segment>": prints "ready" once it polls,
// and its wait histogram when SIGTERM asks it to stop. Answers the exit code.
int readerMain(int argc, char** argv);

// `count` readers of segment `segment`, polling from the constructor's return
// until stop(). The destructor kills and reaps any that still run, so none
// outlives the group. Throws std::runtime_error when a reader cannot start.
class ReaderGroup {
public:
    ReaderGroup(const std::string& segment, int count);
    ~ReaderGroup();
    ReaderGroup(const ReaderGroup&) = delete;
    ReaderGroup& operator=(const ReaderGroup&) = delete;

    // Stops every reader and answers their lock waits together. Throws
    // std::runtime_error when a reader did not report.
    LatencyHistogram stop();

private:
    struct Child {
        int pid;
        int output; // the read end of the reader's stdout
    };
    void reap();
    std::vector<Child> children;
};

} // namespace ostrellbench
