// Our Linux Win32 layer: processes and their handles, the thread id and the
// executable's file name.

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "OS_Specific/linux/win32/CommandLine.h"
#include "OS_Specific/linux/win32/Spawn.h"
#include "OS_Specific/linux/win32/Win32.h"

namespace {

// A started process as its handles see it. Waiting does not reap it (so
// that any number of handles can wait); it is reaped once its last handle
// is closed, in the background when it is still running then.
class ProcessObject {
  public:
    explicit ProcessObject(pid_t pid) : pid(pid) {}
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    ~ProcessObject() {
        if (hasEnded(false)) {
            tovrin::com::desktop::waitForProgram(pid);
            return;
        }
        try {
            const pid_t running = pid;
            boost::thread([running] { tovrin::com::desktop::waitForProgram(running); }).detach();
        } catch (...) {
            // No thread for it: it stays a zombie until this process ends.
        }
    }

    // Whether the process has ended, waiting for it when `block`.
    bool hasEnded(bool block) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        } while (result < 0 && errno == EINTR);
        // Nothing to wait for counts as ended: it cannot end any later.
        return result < 0 || info.si_pid == pid;
    }

  private:
    pid_t pid;
};

// The handles handed out: multiples of 4 from 4 on, as Windows makes them.
class HandleTable {
  public:
    HANDLE add(const std::shared_ptr<ProcessObject>& process) {
        std::lock_guard<std::mutex> lock(mutex);
        next += 4;
        entries[next] = process;
        return reinterpret_cast<HANDLE>(next);
    }

    std::shared_ptr<ProcessObject> find(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = entries.find(reinterpret_cast<std::uintptr_t>(handle));
        return entry == entries.end() ? nullptr : entry->second;
    }

    bool remove(HANDLE handle) {
        std::shared_ptr<ProcessObject> last; // released outside the lock
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (entry == entries.end())
            return false;
        last = std::move(entry->second);
        entries.erase(entry);
        return true;
    }

  private:
    std::mutex mutex;
    std::uintptr_t next = 0;
    std::map<std::uintptr_t, std::shared_ptr<ProcessObject>> entries;
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

} // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    LPCSTR currentDirectory, STARTUPINFOA*, PROCESS_INFORMATION* processInformation) {
    if (!applicationName || !processInformation || processAttributes || threadAttributes || inheritHandles ||
        creationFlags || environment || currentDirectory)
        return FALSE;
    const std::vector<std::string> arguments = tovrin::com::desktop::splitCommandLine(commandLine ? commandLine : "");
    const pid_t pid = tovrin::com::desktop::spawnProgram(applicationName, arguments, false);
    if (pid < 0)
        return FALSE;

    const auto process = std::make_shared<ProcessObject>(pid);
    processInformation->hProcess = handles().add(process);
    processInformation->hThread = handles().add(process);
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid); // the main thread's id is the pid
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const std::shared_ptr<ProcessObject> process = handles().find(handle);
    if (!process)
        return WAIT_FAILED;
    if (milliseconds == INFINITE) {
        process->hasEnded(true);
        return WAIT_OBJECT_0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!process->hasEnded(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) { return handles().remove(handle) ? TRUE : FALSE; }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module || !fileName || size == 0)
        return 0;
    std::vector<char> link(4096);
    ssize_t length;
    for (;;) {
        length = ::readlink("/proc/self/exe", link.data(), link.size());
        if (length < 0)
            return 0;
        if (static_cast<std::size_t>(length) < link.size())
            break;
        link.resize(link.size() * 2);
    }
    const DWORD count = static_cast<DWORD>(length);
    if (count < size) {
        std::memcpy(fileName, link.data(), count);
        fileName[count] = '\0';
        return count;
    }
    std::memcpy(fileName, link.data(), size - 1);
    fileName[size - 1] = '\0';
    return size;
}
