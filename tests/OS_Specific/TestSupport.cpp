#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/filesystem/operations.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrell_test {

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

Record waitForRecord(const std::string& file, int seconds) {
    Record record;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!boost::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return record;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    record.found = true;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.compare(0, 5, "line=") == 0)
            record.line = text.substr(5);
        else if (text.compare(0, 5, "argc=") == 0)
            record.argc = std::atoi(text.c_str() + 5);
        else if (text.compare(0, 4, "arg=") == 0)
            record.arguments.push_back(text.substr(4));
        else if (text.compare(0, 4, "dir=") == 0)
            record.directory = text.substr(4);
    }
    return record;
}

} // namespace ostrell_test
