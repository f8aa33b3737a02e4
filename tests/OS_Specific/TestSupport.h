#pragma once
// What the tests of the OS helpers share: the recording program and what it
// wrote, a temporary folder, environment changes undone at the end of a test.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ostrelltest {

// The recording program (helpers/RecordingProgram.cpp), as a path the
// platform can start.
std::string recorderPath();

// A fresh folder of its own, removed with everything in it at the end.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const boost::filesystem::path& path() const { return folder; }
    std::string file(const std::string& name) const { return (folder / name).string(); }

  private:
    boost::filesystem::path folder;
};

// Sets an environment variable (null: removes it) for the life of the object.
// Only for tests that start programs on their own thread: a program started
// on another thread reads the environment while it may change.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const std::string& name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name;
    bool hadValue;
    std::string oldValue;
};

// What the recording program wrote.
struct Record {
    bool found = false;
    std::string line;
    int argc = -1;
    std::vector<std::string> arguments;
    std::string directory;
};

// The recording program's settings and record for one test. The program
// finds them in a folder that this test program names in its environment
// once, before any thread runs (OSTRELL_TEST_CONTROL), so that programs
// started on other threads never see the environment change.
class Recorder {
  public:
    // What the recording program does when it next runs: sleeps `sleepMs`
    // first, prints `reply` and ends with `exitCode`.
    explicit Recorder(int sleepMs = 0, int exitCode = 0, const std::string& reply = std::string());
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void set(int sleepMs, int exitCode, const std::string& reply);
    bool hasRecord() const;
    // Waits up to `seconds` for the record of the next run, and takes it.
    Record waitForRecord(int seconds = 30);
};

} // namespace ostrelltest
