#pragma once
// How the receiver maps a segment of the senders (the session segment, a stream).
//
// On Linux this is the rule that every receiving program follows: open the segment's
// object /dev/shm/NAME, take a shared open-file-description lock (F_OFD_SETLK,
// F_RDLCK) on its byte 0 and hold it for as long as the segment is mapped; never
// lock byte 1 or the whole file. The senders start a segment afresh, or remove its
// name, only when nobody holds byte 0: a program that maps a segment without the lock
// may find it started afresh (all zeros) or its name removed under it.
// On Windows the named mapping is opened as it is (it lives while any handle does).

#include <cstddef>
#include <memory>
#include <string>

namespace ostrell {
namespace tools {

class HeldSegment {
public:
    // Opens segment `name`, holds it and maps it whole, read-write. Throws
    // std::runtime_error when no sender holds a segment of that name or it cannot be
    // held or mapped.
    explicit HeldSegment(const std::string& name);
    // Unmaps, then lets go of the hold.
    ~HeldSegment();
    HeldSegment(const HeldSegment&) = delete;
    HeldSegment& operator=(const HeldSegment&) = delete;

    char* address() const { return base; }
    std::size_t size() const { return length; }

private:
    char* base = nullptr;
    std::size_t length = 0;
#ifdef _WIN32
    std::shared_ptr<void> view; // the project's own mapping of the named segment
#else
    int fd = -1; // carries the lock on byte 0
#endif
};

} // namespace tools
} // namespace ostrell
