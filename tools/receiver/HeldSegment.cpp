// The receiver's hold of a segment; on Linux written out in system calls, as an
// example for receiving programs of the lock rule of the contract.
#include "tools/receiver/HeldSegment.h"

#include <stdexcept>

#ifdef _WIN32
#include "processing/interprocess/ShmCom.h"
#else
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrell {
namespace tools {

#ifdef _WIN32

HeldSegment::HeldSegment(const std::string& name) {
    namespace ipc = qdr::processing::interprocess;
    const ipc::RegionPtr region = ipc::mapShm(ipc::openShm(name.c_str()));
    base = static_cast<char*>(region->get_address());
    length = region->get_size();
    view = region;
}

HeldSegment::~HeldSegment() = default;

#else

namespace {

// A shared lock on byte 0 of the object, or its test. Never byte 1, never the whole file.
struct flock holderByte(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 0; // required by open-file-description locks
    return lock;
}

[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw std::runtime_error("segment " + name + ": " + what);
}

} // namespace

HeldSegment::HeldSegment(const std::string& name) {
    const std::string path = "/" + name;
    fd = ::shm_open(path.c_str(), O_RDWR, 0);
    if (fd < 0)
        fail(name, errno == ENOENT ? "no such segment" : std::strerror(errno));
    try {
        // A sender holds byte 0 exclusively only for a moment, while it decides to
        // start the segment afresh or to remove its name: wait for that, boundedly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            struct flock lock = holderByte(F_RDLCK);
            if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
                break;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() > deadline)
                fail(name, std::string("cannot hold it: ") + std::strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Held now, so it can be neither started afresh nor removed. Bytes that no
        // sender holds any more, or an object whose name went before the lock was
        // taken, are no segment (F_OFD_GETLK only tests; it locks nothing).
        struct flock others = holderByte(F_WRLCK);
        if (::fcntl(fd, F_OFD_GETLK, &others) != 0)
            fail(name, std::strerror(errno));
        struct stat held, named;
        if (others.l_type == F_UNLCK || ::fstat(fd, &held) != 0 || ::stat(("/dev/shm" + path).c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            fail(name, "no such segment");
        length = static_cast<std::size_t>(held.st_size);
        if (length == 0)
            fail(name, "empty");
        void* const mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            fail(name, std::strerror(errno));
        base = static_cast<char*>(mapped);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

HeldSegment::~HeldSegment() {
    ::munmap(base, length);
    ::close(fd); // drops the lock: from here on the senders may start it afresh
}

#endif

} // namespace tools
} // namespace ostrell
