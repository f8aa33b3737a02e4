/*
 * Maps the session segment, reads its entries under the segment's spin lock, and collects those
 * whose session id matches. It then calls removeShm on the segment's name; if opening fails it
 * returns an empty list instead.
 */
#include "tests/wrapper/SessionEntries.h"

#include <cstring>
#include <mutex>

#include <boost/interprocess/exceptions.hpp>

#include "processing/interprocess/SessionEntry.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"
#include "processing/interprocess/SpinLockWord.h"

namespace ipc = qdr::processing::interprocess;
namespace seg = qdr::processing::interprocess::sessionsegment;

namespace wrappertest {

namespace {

// strnlen caps the read at fieldSize, so a field filled to the end with no zero still becomes a
// string of exactly fieldSize characters.
std::string field(const char* text) { return std::string(text, strnlen(text, ipc::SessionEntry::fieldSize)); }

} // namespace

std::vector<SenderEntry> entriesOf(const std::string& sessionId) {
    std::vector<SenderEntry> found;
    {
        ipc::RegionPtr region;
        try {
            region = ipc::mapShm(ipc::openShm(seg::defaultName));
        } catch (const boost::interprocess::interprocess_exception&) {
            return found; // nobody holds it: no entries
        }
        char* base = static_cast<char*>(region->get_address());
        auto* lock = reinterpret_cast<ipc::SpinLockWord*>(base + seg::lockOffset);
        // The lock word lives inside the mapping, and hold is declared after region, so it unlocks
        // before the region is unmapped.
        std::lock_guard<ipc::SpinLockWord> hold(*lock);
        // Steps through 128 slots laid 300 bytes apart, starting at sessionsOffset.
        for (int i = 0; i < 128; ++i) {
            const auto* entry = reinterpret_cast<const ipc::SessionEntry*>(base + seg::sessionsOffset + 300 * i);
            if (field(entry->sessionId) == sessionId)
                found.push_back({field(entry->sessionId), field(entry->streamName), field(entry->instanceName)});
        }
    }
    // Runs only after the inner scope has released both lock and mapping. It is not reached when
    // opening failed.
    ipc::removeShm(seg::defaultName);
    return found;
}

} // namespace wrappertest
