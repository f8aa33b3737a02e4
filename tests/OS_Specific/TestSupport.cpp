#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "tests/support/Eventually.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrelltest {

std::string recorderPath() {
#ifdef _WIN32
    // The build's folders as Wine's drive Z: (the whole Unix file system) shows them.
    std::string path = std::string("Z:") + OSTRELL_RECORDER;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
#else
    return OSTRELL_RECORDER;
#endif
}

TemporaryFolder::TemporaryFolder()
    : folder(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("ostrell-os-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(folder);
}

TemporaryFolder::~TemporaryFolder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
}

namespace {
void setVariable(const std::string& name, const char* value) {
#ifdef _WIN32
    // Both the C run time's copy and the process's, which started programs inherit.
    _putenv_s(name.c_str(), value ? value : "");
    SetEnvironmentVariableA(name.c_str(), value);
#else
    if (value)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
#endif
}
} // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& name, const char* value) : name(name) {
    const char* old = std::getenv(name.c_str());
    hadValue = old != nullptr;
    if (old)
        oldValue = old;
    setVariable(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { setVariable(name, hadValue ? oldValue.c_str() : nullptr); }

namespace {

// The folder the recording program reads its settings from and writes its
// record to, named in the environment before main.
class ControlFolder {
  public:
    ControlFolder() {
        folder = boost::filesystem::temp_directory_path() /
                 boost::filesystem::unique_path("ostrell-os-control-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(folder);
        setVariable("OSTRELL_TEST_CONTROL", folder.string().c_str());
    }
    ~ControlFolder() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder, ignored);
    }
    std::string file(const char* name) const { return (folder / name).string(); }

  private:
    boost::filesystem::path folder;
};

const ControlFolder control;

void writeFile(const std::string& file, const std::string& text) {
    const std::string temporary = file + ".part";
    std::ofstream(temporary, std::ios::binary) << text;
    boost::filesystem::rename(temporary, file);
}

} // namespace

Recorder::Recorder(int sleepMs, int exitCode, const std::string& reply) { set(sleepMs, exitCode, reply); }

Recorder::~Recorder() {
    boost::system::error_code ignored;
    boost::filesystem::remove(control.file("record"), ignored);
    set(0, 0, std::string());
}

void Recorder::set(int sleepMs, int exitCode, const std::string& reply) {
    boost::system::error_code ignored;
    boost::filesystem::remove(control.file("record"), ignored);
    writeFile(control.file("sleep"), std::to_string(sleepMs));
    writeFile(control.file("code"), std::to_string(exitCode));
    writeFile(control.file("reply"), reply);
}

bool Recorder::hasRecord() const { return boost::filesystem::exists(control.file("record")); }

Record Recorder::waitForRecord(int seconds) {
    Record record;
    const std::string file = control.file("record");
    // The record is whole once it can be opened. It can exist a moment before
    // that: on Windows, the writer's rename still holds it open for deletion,
    // and an open without delete sharing fails until the rename lets go.
    std::ifstream in;
    if (!ostrelltest::eventually(
            [&] {
                in.clear();
                in.open(file, std::ios::binary);
                return in.is_open();
            },
            std::chrono::seconds(seconds), std::chrono::milliseconds(20)))
        return record;
    record.found = true;
    std::string text;
    while (std::getline(in, text)) {
        if (text.compare(0, 5, "line=") == 0)
            record.line = text.substr(5);
        else if (text.compare(0, 5, "argc=") == 0)
            record.argc = std::atoi(text.c_str() + 5);
        else if (text.compare(0, 4, "arg=") == 0)
            record.arguments.push_back(text.substr(4));
        else if (text.compare(0, 4, "dir=") == 0)
            record.directory = text.substr(4);
    }
    in.close(); // before the removal, which Windows refuses for an open file
    boost::filesystem::remove(file);
    return record;
}

} // namespace ostrelltest
