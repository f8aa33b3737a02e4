#include "processing/interprocess/posix/NamedSegment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/exceptions.hpp>

#include "processing/interprocess/SegmentName.h"

namespace qdr {
namespace processing {
namespace interprocess {
namespace posix {

namespace {

using boost::interprocess::error_info;
using boost::interprocess::interprocess_exception;

constexpr off_t holderByte = 0;
constexpr off_t decisionByte = 1;

// A name that another process keeps replacing under us is given up after this many tries.
constexpr int maxAttempts = 100;

// How long opening a segment waits for the decision byte. Its holders keep it for a few system
// calls; held longer, it is another program's lock (over the whole file, say), which
// must not hang the caller (the host's main thread) for good.
constexpr std::chrono::milliseconds decisionWait(2000);

[[noreturn]] void raiseError(int error) { throw interprocess_exception(error_info(error)); }
[[noreturn]] void raiseNotFound() { throw interprocess_exception(error_info(boost::interprocess::not_found_error)); }

// Closes the descriptor, and with it drops its locks, unless released.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    int release() {
        const int result = fd;
        fd = -1;
        return result;
    }

private:
    int fd;
};

// Removes the name when it goes armed: for a creator that started the segment afresh
// (holding both bytes, so that the name leads to its object and nobody else holds
// it) and then failed.
class NameRemoval {
public:
    explicit NameRemoval(const char* segmentPath) : path(segmentPath), armed(false) {}
    ~NameRemoval() {
        if (armed)
            ::shm_unlink(path);
    }
    NameRemoval(const NameRemoval&) = delete;
    NameRemoval& operator=(const NameRemoval&) = delete;
    void arm() { armed = true; }
    void disarm() { armed = false; }

private:
    const char* path;
    bool armed;
};

// The object's name "/NAME" of a valid segment name, built on the stack: the paths
// that must not fail (a removal) allocate nothing.
class ObjectPath {
public:
    // Requires: isValidSegmentName(name).
    explicit ObjectPath(const char* name) {
        text[0] = '/';
        std::size_t length = 0;
        for (; name[length] != '\0'; ++length)
            text[length + 1] = name[length];
        text[length + 1] = '\0';
    }
    const char* c_str() const { return text; }

private:
    char text[maxSegmentNameLength + 2];
};

// Sets an open-file-description lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on one
// byte, without waiting. Returns 0 or the error; a conflicting lock of another open
// file description gives EAGAIN/EACCES.
int setLock(int fd, off_t byte, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    lock.l_pid = 0; // required by open-file-description locks
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool isBusy(int error) { return error == EAGAIN || error == EACCES; }

// Whether another open file description holds a lock on the holder byte now, seen
// without taking anything: a look, no decision. False also when it cannot be told.
bool holderSeen(int fd) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = holderByte;
    probe.l_len = 1;
    probe.l_pid = 0;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void setLockOrRaise(int fd, off_t byte, short type) {
    if (const int error = setLock(fd, byte, type))
        raiseError(error);
}

// Takes the decision byte exclusively, waiting at most decisionWait. Returns 0, the
// error, or ETIMEDOUT when another lock kept it the whole time.
int lockDecision(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + decisionWait;
    for (;;) {
        const int error = setLock(fd, decisionByte, F_WRLCK);
        if (!isBusy(error))
            return error;
        if (std::chrono::steady_clock::now() >= deadline)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void lockDecisionOrRaise(int fd, const std::string& name) {
    const int error = lockDecision(fd);
    if (error == ETIMEDOUT) {
        const std::string message = "shared memory segment " + name + " is locked by another process.";
        throw interprocess_exception(error_info(boost::interprocess::timeout_when_locking_error), message.c_str());
    }
    if (error != 0)
        raiseError(error);
}

// Zeroes the first `length` bytes of the object in place: its pages are punched out
// (a mapping then reads fresh zero pages), else overwritten with zeros. Returns 0 or
// the error.
int zeroInPlace(int fd, off_t length) {
    if (length <= 0)
        return 0;
#ifdef __linux__
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
#endif
    const std::vector<char> zeros(65536, 0);
    for (off_t done = 0; done < length;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(length - done, zeros.size()));
        const ssize_t written = ::pwrite(fd, zeros.data(), chunk, done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return 0;
}

// Makes the file system find room for the first `size` bytes of the object, all zero,
// now: ftruncate reserves nothing (on tmpfs, say), and a page that finds no room at
// its first write kills the writer with SIGBUS. Returns 0 or the error
// (ENOSPC for a full file system).
int reserve(int fd, off_t size) {
    if (size <= 0)
        return 0;
    int error;
    while ((error = ::posix_fallocate(fd, 0, size)) == EINTR) {
    }
    // EINVAL and EOPNOTSUPP: the file system cannot (the length is positive); a zero
    // written into every page, over the zeros there, makes it find room for each.
    if (error != EINVAL && error != EOPNOTSUPP)
        return error;
    const off_t page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    for (off_t at = 0; at < size;) {
        const ssize_t written = ::pwrite(fd, "", 1, at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        at += page;
    }
    return 0;
}

// Starts the object afresh as `size` zero bytes, all of them reserved. It is never
// cut to 0 bytes on the way: a process that maps it without holding it (against the
// rule) finds zeros, not a bus error, as long as the size stays. Returns 0 or the error.
int startAfresh(int fd, off_t size) {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return errno;
    if (const int error = zeroInPlace(fd, std::min(status.st_size, size)))
        return error;
    if (status.st_size != size && ::ftruncate(fd, size) != 0)
        return errno;
    return reserve(fd, size);
}

// Whether the name still leads to the object behind fd: a remover may have taken the
// name away (and a creator made a new object under it) while we waited.
bool nameLeadsTo(int fd, const char* path) {
    const Descriptor again(::shm_open(path, O_RDONLY, 0));
    struct stat ours, named;
    if (again.get() < 0 || ::fstat(fd, &ours) != 0 || ::fstat(again.get(), &named) != 0)
        return false;
    return ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
}

} // namespace

NamedSegment::NamedSegment(const std::string& name, std::uint64_t size) : fd(-1), fresh(false), segmentName(name) {
    checkSegmentName(name);
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        raiseError(EINVAL);
    const std::string path = "/" + name;
    for (int attempt = 0;; ++attempt) {
        Descriptor segment(::shm_open(path.c_str(), O_RDWR | O_CREAT, 0600));
        if (segment.get() < 0)
            raiseError(errno);
        lockDecisionOrRaise(segment.get(), name);
        if (!nameLeadsTo(segment.get(), path.c_str())) {
            if (attempt + 1 >= maxAttempts)
                raiseNotFound();
            continue;
        }
        const int alone = setLock(segment.get(), holderByte, F_WRLCK);
        // Declared after the descriptor: a start that fails removes the name before
        // the descriptor's close lets go of the locks.
        NameRemoval removal(path.c_str());
        if (alone == 0) {
            // Nobody holds it, and nobody can join before we let go of the decision
            // byte: a segment that is not made whole is ours to remove.
            removal.arm();
            // Whatever a former holder left is dropped.
            if (const int error = startAfresh(segment.get(), static_cast<off_t>(size)))
                raiseError(error);
            if (::fchmod(segment.get(), 0600) != 0)
                raiseError(errno);
            fresh = true;
        } else if (!isBusy(alone)) {
            raiseError(alone);
        }
        // Exclusive holds of the holder byte happen only under the decision byte,
        // which we hold: this cannot wait. From exclusive it is an atomic downgrade.
        setLockOrRaise(segment.get(), holderByte, F_RDLCK);
        setLockOrRaise(segment.get(), decisionByte, F_UNLCK);
        removal.disarm();
        fd = segment.release();
        return;
    }
}

NamedSegment::NamedSegment(const std::string& name) : fd(-1), fresh(false), segmentName(name) {
    checkSegmentName(name);
    const std::string path = "/" + name;
    Descriptor segment(::shm_open(path.c_str(), O_RDWR, 0));
    if (segment.get() < 0)
        raiseError(errno);
    lockDecisionOrRaise(segment.get(), name);
    if (!nameLeadsTo(segment.get(), path.c_str()))
        raiseNotFound();
    const int alone = setLock(segment.get(), holderByte, F_WRLCK);
    if (alone == 0)
        raiseNotFound(); // bytes left by holders that are all gone: no segment any more
    if (!isBusy(alone))
        raiseError(alone);
    setLockOrRaise(segment.get(), holderByte, F_RDLCK);
    setLockOrRaise(segment.get(), decisionByte, F_UNLCK);
    fd = segment.release();
}

NamedSegment::~NamedSegment() {
    if (fd >= 0)
        ::close(fd);
}

std::uint64_t NamedSegment::get_size() const {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        raiseError(errno);
    return static_cast<std::uint64_t>(status.st_size);
}

boost::interprocess::mapping_handle_t NamedSegment::get_mapping_handle() const {
    return boost::interprocess::ipcdetail::mapping_handle_from_file_handle(fd);
}

NamedSegment::Removal NamedSegment::removeNameUnlessHeld(const char* name) noexcept {
    if (!isValidSegmentName(name))
        return Removal::unknown;
    const ObjectPath objectPath(name);
    const char* const path = objectPath.c_str();
    const Descriptor segment(::shm_open(path, O_RDWR, 0));
    if (segment.get() < 0)
        return errno == ENOENT ? Removal::absent : Removal::unknown;
    // Held, as most segments looked at are: told without the decision byte, which
    // only a decision needs (and this one would be only a snapshot anyway).
    if (holderSeen(segment.get()))
        return Removal::held;
    // Not waited for: the caller is a host's thread, and a lock kept over the byte
    // would hold it up once per name. Whoever asked tries again later; meanwhile the
    // next creator starts the segment afresh.
    const int decision = setLock(segment.get(), decisionByte, F_WRLCK);
    if (isBusy(decision))
        return Removal::undecided;
    if (decision != 0)
        return Removal::unknown;
    // Replaced since we opened it: that object is somebody else's to decide on.
    if (!nameLeadsTo(segment.get(), path))
        return Removal::unknown;
    const int alone = setLock(segment.get(), holderByte, F_WRLCK);
    if (isBusy(alone))
        return Removal::held;
    if (alone != 0)
        return Removal::unknown;
    if (::shm_unlink(path) == 0 || errno == ENOENT)
        return Removal::removed;
    return Removal::unknown;
}

} // namespace posix
} // namespace interprocess
} // namespace processing
} // namespace qdr
