// The named-segment helpers on Windows: named mappings of the paging file through
// Boost.Interprocess, default security.
#include "processing/interprocess/ShmCom.h"

#include <boost/interprocess/exceptions.hpp>

#include "processing/interprocess/SegmentName.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace bi = boost::interprocess;

CreatedShm createShmReportingFresh(const char* name, std::uint64_t size) {
    checkSegmentName(name);
    // Open first, create only when there is none, so that we know which it was; a
    // rival that creates it between the two is joined on the next round.
    for (int attempt = 0;; ++attempt) {
        try {
            return CreatedShm{std::make_shared<SharedMemory>(bi::open_only, name, bi::read_write), false};
        } catch (const bi::interprocess_exception& e) {
            if (e.get_error_code() != bi::not_found_error || attempt >= 100)
                throw;
        }
        try {
            return CreatedShm{
                std::make_shared<SharedMemory>(bi::create_only, name, bi::read_write, static_cast<std::size_t>(size)),
                true};
        } catch (const bi::interprocess_exception& e) {
            if (e.get_error_code() != bi::already_exists_error)
                throw;
        }
    }
}

SharedMemoryPtr openShm(const char* name) {
    checkSegmentName(name);
    return std::make_shared<SharedMemory>(bi::open_only, name, bi::read_write);
}

// The system drops the segment with its last handle.
void removeShm(const char*) noexcept {}

void removeShmRetryingLater(const char*) noexcept {}

void retryRefusedRemovals() noexcept {}

// A mapping that nobody holds is gone: it cannot be opened any more.
bool removeShmUnlessHeld(const char* name) noexcept {
    try {
        if (name == nullptr || !isValidSegmentName(name))
            return false;
        const SharedMemory probe(bi::open_only, name, bi::read_only);
        return false;
    } catch (const bi::interprocess_exception& e) {
        return e.get_error_code() == bi::not_found_error;
    } catch (...) {
        return false;
    }
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
