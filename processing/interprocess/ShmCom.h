#pragma once
// Helpers for text and bytes that go into shared memory, and for the segments
// themselves.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/tuple/tuple.hpp>

// The one place that picks the named segments of the platform. Windows has them
// natively (named mappings of the paging file); elsewhere our own POSIX layer gives
// them the same lifetime.
#ifdef _WIN32
#include <boost/interprocess/windows_shared_memory.hpp>
#else
#include "processing/interprocess/posix/NamedSegment.h"
#endif

namespace qdr {
namespace processing {
namespace interprocess {

// Writes exactly n bytes: the text up to its first NUL (or its first n characters),
// NUL-filled behind. No NUL ends a copy of n characters. Checks nothing.
void cpystr(char* destination, const std::string& text, std::uint64_t n);

// Copies the text up to and including its first NUL. The destination must hold
// limit + 1 bytes. Throws IllegalArgumentException, leaving the destination
// untouched, when the text (embedded NULs counted) is longer than limit.
void cpystrex(char* destination, const std::string& text, std::uint64_t limit);
void cpystrex(char* destination, const std::string& text); // limit 512

// 32-bit hash of a byte range, the same in every process: the classic range
// combination over the bytes read as signed characters.
std::uint32_t hashBytes(const void* bytes, std::int32_t count);

// The text with every non-word character (not a letter, digit or '_') removed.
std::string removeNonWordChars(const std::string& text);

// ---- Named segments ---------------------------------------------------------
//
// A named segment lives as long as any process holds it (a SharedMemory object, or a
// view mapped from one) and is all zero bytes when it is made. The helpers may be
// called from any thread; they allocate and make system calls (not for the audio
// thread). System failures raise boost::interprocess::interprocess_exception; a
// name that is empty, longer than 250 characters or could leave the segment
// namespace ('/', '\\', "." or "..") raises IllegalArgumentException "illegal shared
// memory segment name." (SegmentName.h).

#ifdef _WIN32
using SharedMemory = boost::interprocess::windows_shared_memory;
#else
using SharedMemory = posix::NamedSegment;
#endif
using SharedMemoryPtr = std::shared_ptr<SharedMemory>;
using RegionPtr = std::shared_ptr<boost::interprocess::mapped_region>;

// What createShmReportingFresh found: the segment, and whether this call made it afresh (no
// other process held it, its bytes are all zero, its size is the size asked for).
// When `fresh` is false another process held the segment at that moment; it keeps
// its own size and bytes, and its maker may still be initialising them.
struct CreatedShm {
    SharedMemoryPtr shm;
    bool fresh;
};

// Opens segment `name` read-write, making it with `size` bytes when no process holds
// one of that name; an existing one is opened as it is. Tells whether it was made.
// The bytes of a segment it makes have their room in the system (on POSIX reserved in
// the file system): a system without room raises interprocess_exception with the
// system's text ("No space left on device"), and no name is left behind.
CreatedShm createShmReportingFresh(const char* name, std::uint64_t size);

// createShmReportingFresh(name, size).shm.
SharedMemoryPtr createShm(const char* name, std::uint64_t size);

// Opens the existing segment `name` read-write. Throws interprocess_exception when no
// process holds one of that name.
SharedMemoryPtr openShm(const char* name);

// Maps the whole segment (the size the system reports, at least the size it was
// made with) read-write at an address the system picks. The view holds the segment
// on its own, so it stays valid when the SharedMemory object goes first.
RegionPtr mapShm(const SharedMemoryPtr& shm);

// A mapped segment that begins with its size word: the byte behind the word, the
// size the word records (signed 32-bit, the whole segment, the word included) and
// the view. The empty ShmBuffer is (null, 0, empty).
using ShmBuffer = boost::tuple<char*, std::int32_t, RegionPtr>;

// size 0: the empty ShmBuffer, nothing mapped. Otherwise maps the whole segment,
// writes `size` into its size word and returns the buffer. Throws IllegalStateException
// "shared memory segment is smaller than its size." when the mapped segment is smaller
// than `size` (nothing is written); IllegalArgumentException "illegal shared memory
// segment size." for a size below 4, which cannot hold the word.
ShmBuffer createShmBuffer(const SharedMemoryPtr& shm, std::int32_t size);

// Maps the whole segment and returns the buffer with the size read from its size
// word. Throws IllegalStateException "shared memory segment is smaller than its size."
// when the segment cannot hold its size word or the word claims more than the
// segment holds, or less than the word itself.
ShmBuffer openShmBuffer(const SharedMemoryPtr& shm);

// The removals below are made where failing must not end the caller (destructors,
// the clearing of gone senders, exit): they never throw, and the looks and removals
// themselves allocate nothing. Only putting a name on this process's list of refused
// removals allocates; a name that finds no memory for it is left behind, as when a
// process that held it dies (a clearing that finds its entry in the session table
// still removes it).

// Called by a holder once it has let segment `name` go. On Windows nothing (the
// system drops the segment with its last handle); on POSIX the name is removed
// unless some process still holds the segment. Never waits: when another process is
// deciding on the segment at that moment, the removal goes on the list below. Never
// throws.
void removeShm(const char* name) noexcept;

// For the maker of segment `name` once it has let it go: on POSIX the name is removed
// unless some process still holds the segment (a child that inherited the descriptor,
// a receiver) or is deciding on it at that moment; then it is kept on this process's
// list and tried again by retryRefusedRemovals and once at exit (when the library is
// unloaded), until nobody holds it. Never waits. On Windows nothing, as removeShm.
// Any thread. Never throws.
void removeShmRetryingLater(const char* name) noexcept;

// Tries again the removals of the list above, dropping from it every name that no
// process holds any more (removed now, or gone). Any thread. Allocates nothing; never
// throws.
void retryRefusedRemovals() noexcept;

// True when it is known that no process holds segment `name` any more; then on
// POSIX its name, if it still had one, has been removed (as removeShm, under the
// decision byte). False when some process holds it, and whenever that cannot be
// told now: a name that is not a valid segment name, an error, a decision byte
// locked at that moment (never waited for). On Windows a mapping that nobody holds
// cannot be opened: true when opening it finds none. Any thread. Allocates nothing;
// never throws.
bool removeShmUnlessHeld(const char* name) noexcept;

} // namespace interprocess
} // namespace processing
} // namespace qdr
