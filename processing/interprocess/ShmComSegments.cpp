// The named-segment helpers common to both platforms: mapping and the size word.
#include "processing/interprocess/ShmCom.h"

#include <cstring>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace bi = boost::interprocess;
using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::com::exceptions::IllegalStateException;

namespace {

constexpr std::int32_t sizeWordBytes = 4;

[[noreturn]] void raiseTooSmall() {
    TOVRIN_THROW(IllegalStateException, "shared memory segment is smaller than its size.");
}

} // namespace

SharedMemoryPtr createShm(const char* name, std::uint64_t size) { return createShmReportingFresh(name, size).shm; }

RegionPtr mapShm(const SharedMemoryPtr& shm) {
    // The view owns the segment object too, so that the segment stays held (on POSIX:
    // stays alive) for as long as anything points into the view.
    struct View {
        SharedMemoryPtr shm;
        bi::mapped_region region; // declared last: unmapped before the segment is let go
        explicit View(const SharedMemoryPtr& segment) : shm(segment), region(*segment, bi::read_write) {}
    };
    auto view = std::make_shared<View>(shm);
    return RegionPtr(view, &view->region);
}

ShmBuffer createShmBuffer(const SharedMemoryPtr& shm, std::int32_t size) {
    if (size == 0)
        return ShmBuffer(nullptr, 0, RegionPtr());
    if (size < sizeWordBytes)
        TOVRIN_THROW(IllegalArgumentException, "illegal shared memory segment size.");
    const SharedMemoryPtr segment(shm);
    RegionPtr view = mapShm(segment);
    if (view->get_size() < static_cast<std::size_t>(size))
        raiseTooSmall();
    char* start = static_cast<char*>(view->get_address());
    std::memcpy(start, &size, sizeof size);
    return ShmBuffer(start + sizeWordBytes, size, view);
}

ShmBuffer openShmBuffer(const SharedMemoryPtr& shm) {
    const SharedMemoryPtr segment(shm);
    RegionPtr view = mapShm(segment);
    if (view->get_size() < static_cast<std::size_t>(sizeWordBytes))
        raiseTooSmall();
    char* start = static_cast<char*>(view->get_address());
    std::int32_t size = 0;
    std::memcpy(&size, start, sizeof size);
    if (size < sizeWordBytes || static_cast<std::size_t>(size) > view->get_size())
        raiseTooSmall();
    return ShmBuffer(start + sizeWordBytes, size, view);
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
