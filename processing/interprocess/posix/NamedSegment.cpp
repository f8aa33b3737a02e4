#include "processing/interprocess/posix/NamedSegment.h"

#include <cerrno>
#include <limits>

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

// Sets an open-file-description lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on one
// byte. Returns 0 or the error; a lock held by another holder gives EAGAIN/EACCES.
int setLock(int fd, off_t byte, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    lock.l_pid = 0; // required by open-file-description locks
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool isBusy(int error) { return error == EAGAIN || error == EACCES; }

void setLockOrRaise(int fd, off_t byte, short type, bool wait) {
    if (const int error = setLock(fd, byte, type, wait))
        raiseError(error);
}

// Whether the name still leads to the object behind fd: a remover may have taken the
// name away (and a creator made a new object under it) while we waited.
bool nameLeadsTo(int fd, const std::string& path) {
    const Descriptor again(::shm_open(path.c_str(), O_RDONLY, 0));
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
        setLockOrRaise(segment.get(), decisionByte, F_WRLCK, true);
        if (!nameLeadsTo(segment.get(), path)) {
            if (attempt + 1 >= maxAttempts)
                raiseNotFound();
            continue;
        }
        const int alone = setLock(segment.get(), holderByte, F_WRLCK, false);
        if (alone == 0) {
            // Nobody holds it: whatever a former holder left is dropped.
            if (::ftruncate(segment.get(), 0) != 0 || ::ftruncate(segment.get(), static_cast<off_t>(size)) != 0 ||
                ::fchmod(segment.get(), 0600) != 0)
                raiseError(errno);
            fresh = true;
        } else if (!isBusy(alone)) {
            raiseError(alone);
        }
        // Exclusive holds of the holder byte happen only under the decision byte,
        // which we hold: this cannot wait. From exclusive it is an atomic downgrade.
        setLockOrRaise(segment.get(), holderByte, F_RDLCK, false);
        setLockOrRaise(segment.get(), decisionByte, F_UNLCK, false);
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
    setLockOrRaise(segment.get(), decisionByte, F_WRLCK, true);
    if (!nameLeadsTo(segment.get(), path))
        raiseNotFound();
    const int alone = setLock(segment.get(), holderByte, F_WRLCK, false);
    if (alone == 0)
        raiseNotFound(); // bytes left by holders that are all gone: no segment any more
    if (!isBusy(alone))
        raiseError(alone);
    setLockOrRaise(segment.get(), holderByte, F_RDLCK, false);
    setLockOrRaise(segment.get(), decisionByte, F_UNLCK, false);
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

void NamedSegment::removeName(const std::string& name) noexcept {
    if (!isValidSegmentName(name))
        return;
    const std::string path = "/" + name;
    const Descriptor segment(::shm_open(path.c_str(), O_RDWR, 0));
    if (segment.get() < 0 || setLock(segment.get(), decisionByte, F_WRLCK, true) != 0)
        return;
    if (nameLeadsTo(segment.get(), path) && setLock(segment.get(), holderByte, F_WRLCK, false) == 0)
        ::shm_unlink(path.c_str());
}

} // namespace posix
} // namespace interprocess
} // namespace processing
} // namespace qdr
