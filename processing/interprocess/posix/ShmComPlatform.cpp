// The named-segment helpers on POSIX systems, over our NamedSegment layer.
#include "processing/interprocess/ShmCom.h"

namespace qdr {
namespace processing {
namespace interprocess {

CreatedShm createShmReportingFresh(const char* name, std::uint64_t size) {
    auto shm = std::make_shared<SharedMemory>(name, size);
    const bool fresh = shm->createdFresh();
    return CreatedShm{std::move(shm), fresh};
}

SharedMemoryPtr openShm(const char* name) { return std::make_shared<SharedMemory>(name); }

void removeShm(const char* name) noexcept {
    if (name != nullptr)
        posix::NamedSegment::removeName(name);
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
