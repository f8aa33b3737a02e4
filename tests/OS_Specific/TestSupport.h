#pragma once
// What the tests of the OS helpers share: the recording program, a temporary
// folder, environment changes undone at the end of a test, and reading what
// the recording program wrote.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ostrell_test {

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

// Waits up to `seconds` for the recording program's file to appear.
Record waitForRecord(const std::string& file, int seconds = 30);

} // namespace ostrell_test
