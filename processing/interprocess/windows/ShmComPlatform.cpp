// The named-segment helpers on Windows: named mappings of the paging file through
// Boost.Interprocess, default security.
#include "processing/interprocess/ShmCom.h"

#include <windows.h>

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

// A mapping that nobody holds is gone: it cannot be opened any more. Asked of the
// system directly, as Boost's own open does, without the copy of the name that a
// SharedMemory object keeps: the look allocates nothing.
bool removeShmUnlessHeld(const char* name) noexcept {
    if (!isValidSegmentName(name))
        return false;
    const HANDLE mapping = ::OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (mapping != nullptr) {
        ::CloseHandle(mapping);
        return false;
    }
    // The errors that Boost.Interprocess reports as not_found_error.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DEV_NOT_EXIST;
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
