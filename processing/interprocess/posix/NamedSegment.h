#pragma once
// Named shared-memory segments for POSIX systems, with the lifetime of the paging-file
// mappings of Windows: a segment lives as long as some process holds it, and once
// the last holder has gone (closed, exited or crashed) the next creator starts
// afresh with zero bytes of the size it asks for.
//
// Segment N is the shared-memory object "/N" (/dev/shm/N on Linux), access 0600.
// Holding is tracked by open-file-description locks on the object, which the kernel
// drops with a dead process's descriptors:
//   byte 0, the holder byte: every holder keeps a shared lock on it; whoever can
//           lock it exclusively knows that nobody else holds the segment;
//   byte 1, the decision byte: locked exclusively, briefly, around every decision
//           to start afresh, to join or to remove the name, so that two creators
//           meeting cannot both start afresh.
//
// Every process that maps a segment, the receiving program too, must hold the
// shared lock of the holder byte on its own descriptor for as long as it does
// (openShm does), and must never lock byte 1 or the whole file; otherwise a creator
// may find the segment unheld and start it afresh under that process's mapping, or
// the name may be removed under it. Starting afresh with the same size zeroes the
// bytes in place, so such a mapping reads zeros, never a bus error.
//
// Opening a segment waits for the decision byte at most 2 s: longer, another program
// holds a lock over it, and the call fails with an interprocess_exception
// (timeout_when_locking_error) "shared memory segment NAME is locked by another
// process." instead of hanging. Removing a name never waits for it.
//
// The object is usable as the mappable of boost::interprocess::mapped_region
// (mapped whole when the region's size is 0). Any thread may use it; one object is
// not to be used by two threads at once.

#include <cstdint>
#include <string>

#include <boost/interprocess/detail/os_file_functions.hpp>

namespace qdr {
namespace processing {
namespace interprocess {
namespace posix {

class NamedSegment {
public:
    // Opens segment `name`, creating it when no process holds it. Effects: when no
    // other process holds it, any bytes left behind are dropped and the segment is
    // `size` zero bytes, all of them reserved in the file system, so that no write
    // into a mapping can find it full (createdFresh() is true); otherwise it is
    // joined as it is, with its own size. Throws IllegalArgumentException for a name
    // that isValidSegmentName refuses; interprocess_exception when the system fails
    // (a file system without room for `size` bytes: the system's text, "No space
    // left on device") or the decision byte stays locked. A segment that this call
    // started afresh and could not make whole is not left behind: its name is
    // removed before the locks are let go. A joined one is left as it is.
    NamedSegment(const std::string& name, std::uint64_t size);

    // Opens segment `name`, which some process must hold. Throws
    // IllegalArgumentException for a bad name; interprocess_exception with
    // not_found_error when no process holds a segment of that name, with
    // timeout_when_locking_error when the decision byte stays locked.
    explicit NamedSegment(const std::string& name);

    // Gives up holding; the segment's bytes stay for the other holders.
    ~NamedSegment();

    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;

    // True when this object started the segment afresh: nobody else held it at that
    // moment, and its bytes were all zero.
    bool createdFresh() const { return fresh; }

    const char* get_name() const { return segmentName.c_str(); }

    // The size the system reports for the segment now. Throws interprocess_exception.
    std::uint64_t get_size() const;

    // For boost::interprocess::mapped_region.
    boost::interprocess::mapping_handle_t get_mapping_handle() const;
    boost::interprocess::mode_t get_mode() const { return boost::interprocess::read_write; }

    // What removeNameUnlessHeld found.
    enum class Removal {
        removed,   // nobody held the segment: its name is gone
        absent,    // there was no name to remove
        held,      // some process holds the segment: the name stays
        undecided, // the decision byte was locked at that moment: the name stays, ask again later
        unknown    // a bad name or an error: the name stays
    };

    // Removes the name `name` when no process holds the segment any more (decided
    // under the decision byte); a later creator then makes a new one. Never waits: a
    // decision byte that another process holds at that moment (briefly, as a creator or
    // remover does, or for good, as a foreign lock over it does) is `undecided`. A null
    // name, or one that isValidSegmentName refuses, is `unknown`. Allocates nothing, so
    // that it can keep its word while memory runs out. Never throws.
    static Removal removeNameUnlessHeld(const char* name) noexcept;

private:
    int fd;
    bool fresh;
    std::string segmentName;
};

} // namespace posix
} // namespace interprocess
} // namespace processing
} // namespace qdr
