// A small program for the tests of the OS helpers. It takes its settings
// from, and writes what it was started with to, the folder named by
// OSTRELL_TEST_CONTROL (when set):
//     sleep    milliseconds to sleep first
//     code     the exit code to end with
//     reply    a text to print (so that it can stand in for the dialog tool)
//     record   what it writes, whole under a temporary name first:
//                  line=<its command line>  (Windows: as it got it; Linux: argv joined by blanks)
//                  argc=<number of arguments>
//                  arg=<each argument>
//                  dir=<getExecutableDirectory()>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "OS_Specific/com/win_one4All.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::string readFile(const boost::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

int main(int argc, char** argv) {
    const char* controlFolder = std::getenv("OSTRELL_TEST_CONTROL");
    if (!controlFolder || !*controlFolder)
        return 0;
    const boost::filesystem::path control(controlFolder);

    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(readFile(control / "sleep").c_str())));

#ifdef _WIN32
    const std::string line = GetCommandLineA();
#else
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
#endif
    const boost::filesystem::path record = control / "record";
    const boost::filesystem::path temporary = control / "record.part";
    {
        std::ofstream out(temporary.string(), std::ios::binary);
        out << "line=" << line << "\nargc=" << argc << "\n";
        for (int i = 0; i < argc; ++i)
            out << "arg=" << argv[i] << "\n";
        out << "dir=" << tovrin::com::getExecutableDirectory() << "\n";
    }
    boost::filesystem::rename(temporary, record);

    std::fputs(readFile(control / "reply").c_str(), stdout);
    return std::atoi(readFile(control / "code").c_str());
}
