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

    // The one step that allocates: a name that finds no memory for its place on the
    // list is left behind, as before there was a list (a clearing that finds its
    // entry in the session table still removes it).
    void add(const char* name) noexcept {
        try {
            std::lock_guard<std::mutex> guard(mutex);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.emplace_back(name);
        } catch (...) {
            // Out of memory: the name stays behind.
        }
    }

    // Allocates nothing: the removal builds no text, and dropping names from the
    // list only moves the ones that stay.
    void retry() noexcept {
        std::lock_guard<std::mutex> guard(mutex);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) {
                                       return unheld(posix::NamedSegment::removeNameUnlessHeld(name.c_str()));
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

// The removals below build no text of the name (removeNameUnlessHeld takes it as it
// is): only putting a name on the list allocates, and that failing leaves the name.

void removeShm(const char* name) noexcept {
    // Undecided (another process was deciding on it at that moment): asked again
    // later, so that a name whose last holder has gone is not left behind.
    if (posix::NamedSegment::removeNameUnlessHeld(name) == Removal::undecided)
        refusedRemovals.add(name);
}

void removeShmRetryingLater(const char* name) noexcept {
    if (!unheld(posix::NamedSegment::removeNameUnlessHeld(name)) && isValidSegmentName(name))
        refusedRemovals.add(name);
}

void retryRefusedRemovals() noexcept { refusedRemovals.retry(); }

bool removeShmUnlessHeld(const char* name) noexcept { return unheld(posix::NamedSegment::removeNameUnlessHeld(name)); }

} // namespace interprocess
} // namespace processing
} // namespace qdr
