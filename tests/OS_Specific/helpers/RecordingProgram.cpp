// A small program for the tests of the OS helpers. It writes what it was
// started with to the file named by OSTRELL_RECORD_FILE (when set):
//     line=<its command line>     (Windows: as it got it; Linux: argv joined by blanks)
//     argc=<number of arguments>
//     arg=<each argument>
//     dir=<getExecutableDirectory()>
// written whole under a temporary name first, so that a reader never sees a
// part of it. It sleeps OSTRELL_SLEEP_MS first, prints OSTRELL_REPLY_TEXT
// and ends with the code OSTRELL_REPLY_CODE (so it can stand in for the
// desktop's dialog tool too).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "OS_Specific/windows/com/win_one4All.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
    if (const char* sleep = std::getenv("OSTRELL_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));

    const char* record = std::getenv("OSTRELL_RECORD_FILE");
    if (record && *record) {
#ifdef _WIN32
        const std::string line = GetCommandLineA();
#else
        std::string line;
        for (int i = 0; i < argc; ++i)
            line += (i ? " " : "") + std::string(argv[i]);
#endif
        const std::string temporary = std::string(record) + ".part";
        {
            std::ofstream out(temporary, std::ios::binary);
            out << "line=" << line << "\nargc=" << argc << "\n";
            for (int i = 0; i < argc; ++i)
                out << "arg=" << argv[i] << "\n";
            out << "dir=" << tovrin::com::getExecutableDirectory() << "\n";
        }
        boost::filesystem::rename(temporary, record);
    }

    if (const char* reply = std::getenv("OSTRELL_REPLY_TEXT"))
        std::fputs(reply, stdout);
    const char* code = std::getenv("OSTRELL_REPLY_CODE");
    return code ? std::atoi(code) : 0;
}
