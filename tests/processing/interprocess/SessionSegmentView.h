#pragma once
// Test support: a session segment seen the way the receiving program sees it, as
// bytes at the contract's offsets. Holding a view holds the segment open.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "processing/interprocess/SessionEntry.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/ShmCom.h"

namespace ostrelltest {

namespace seg = qdr::processing::interprocess::sessionsegment;

// The shared time stamp of now.
inline std::uint32_t stampNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

class SessionSegmentView {
public:
    // Opens segment `name`, creating it with `size` bytes when no process holds it.
    explicit SessionSegmentView(const std::string& segmentName, std::uint64_t size = seg::createdSize)
        : name(segmentName), shm(qdr::processing::interprocess::createShm(name.c_str(), size)),
          region(qdr::processing::interprocess::mapShm(shm)) {}

    ~SessionSegmentView() {
        region.reset();
        shm.reset();
        qdr::processing::interprocess::removeShm(name.c_str());
    }

    SessionSegmentView(const SessionSegmentView&) = delete;
    SessionSegmentView& operator=(const SessionSegmentView&) = delete;

    unsigned char* bytes() const { return static_cast<unsigned char*>(region->get_address()); }
    std::uint64_t size() const { return region->get_size(); }

    // The 32-bit word at `offset`, as other processes change it.
    std::atomic<std::uint32_t>& word(std::uint64_t offset) const {
        return *reinterpret_cast<std::atomic<std::uint32_t>*>(bytes() + offset);
    }
    std::atomic<std::uint32_t>& lastModified() const { return word(seg::lastModifiedOffset); }
    std::atomic<std::uint32_t>& lockWord() const { return word(seg::lockOffset); }
    std::atomic<std::uint32_t>& count() const { return word(seg::sessionsOffset + 38400); }
    std::atomic<std::uint32_t>& heartbeat() const { return word(seg::heartbeatOffset); }
    std::atomic<std::uint32_t>& attachCount() const { return word(seg::attachCountOffset); }

    const qdr::processing::interprocess::SessionEntry& entry(int index) const {
        return *reinterpret_cast<const qdr::processing::interprocess::SessionEntry*>(bytes() + seg::sessionsOffset +
                                                                                     300 * index);
    }

    // True when all 300 bytes of all 128 entries are zero.
    bool entriesAllZero() const {
        static const unsigned char zeros[38400] = {};
        return std::memcmp(bytes() + seg::sessionsOffset, zeros, sizeof zeros) == 0;
    }

    // Index of the first occupied entry holding `sessionId`, -1 when none.
    int find(const std::string& sessionId) const {
        for (int i = 0; i < 128; ++i)
            if (entry(i).sessionId[0] != 0 && sessionId == entry(i).sessionId)
                return i;
        return -1;
    }

private:
    std::string name;
    qdr::processing::interprocess::SharedMemoryPtr shm;
    qdr::processing::interprocess::RegionPtr region;
};

} // namespace ostrelltest
