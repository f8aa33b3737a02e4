// The named-segment helpers on POSIX systems, over our NamedSegment layer.
#include "processing/interprocess/ShmCom.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "processing/interprocess/SegmentName.h"

namespace qdr {
namespace processing {
namespace interprocess {

namespace {

using Removal = posix::NamedSegment::Removal;

bool unheld(Removal removal) { return removal == Removal::removed || removal == Removal::absent; }

// The names of segments this process made and let go while another process still
// held them. A name leaves the list once nobody holds its segment, so the list never
// holds more than what this process dropped. The last try is made when the library's
// statics go (exit, or the module unloaded): a child that inherited a descriptor and
// has ended by then no longer keeps the name.
class RefusedRemovals {
public:
    ~RefusedRemovals() { retry(); }

    void add(const char* name) noexcept {
        try {
            std::lock_guard<std::mutex> guard(mutex);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.emplace_back(name);
        } catch (...) {
            // Out of memory: the name stays behind, as it did before there was a list.
        }
    }

    void retry() noexcept {
        std::lock_guard<std::mutex> guard(mutex);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) {
                                       return unheld(posix::NamedSegment::removeNameUnlessHeld(name));
                                   }),
                    names.end());
    }

private:
    std::mutex mutex;
    std::vector<std::string> names;
};

// At namespace scope: made when the library loads, before any segment, and so
// destroyed after every static that might still drop one.
RefusedRemovals refusedRemovals;

} // namespace

CreatedShm createShmReportingFresh(const char* name, std::uint64_t size) {
    auto shm = std::make_shared<SharedMemory>(name, size);
    const bool fresh = shm->createdFresh();
    return CreatedShm{std::move(shm), fresh};
}

SharedMemoryPtr openShm(const char* name) { return std::make_shared<SharedMemory>(name); }

void removeShm(const char* name) noexcept {
    // Undecided (another process was deciding on it at that moment): asked again
    // later, so that a name whose last holder has gone is not left behind.
    if (name != nullptr && posix::NamedSegment::removeNameUnlessHeld(name) == Removal::undecided)
        refusedRemovals.add(name);
}

void removeShmRetryingLater(const char* name) noexcept {
    if (name != nullptr && !unheld(posix::NamedSegment::removeNameUnlessHeld(name)) && isValidSegmentName(name))
        refusedRemovals.add(name);
}

void retryRefusedRemovals() noexcept { refusedRemovals.retry(); }

bool removeShmUnlessHeld(const char* name) noexcept {
    return name != nullptr && unheld(posix::NamedSegment::removeNameUnlessHeld(name));
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
