#include "bench/GoneSenders.h"

#include <cstddef>
#include <exception>
#include <mutex>

#include <boost/uuid/uuid_io.hpp>

#include "processing/interprocess/OstrellManager.h"
#include "processing/interprocess/SessionManagerSegment.h"
#include "processing/interprocess/SessionTable.h"
#include "processing/interprocess/SpinLockWord.h"

namespace ostrellbench {

namespace ipc = qdr::processing::interprocess;

namespace {

ipc::SpinLockWord& lockWord(const ipc::RegionPtr& region) {
    return *reinterpret_cast<ipc::SpinLockWord*>(static_cast<char*>(region->get_address()) +
                                                 ipc::sessionsegment::lockOffset);
}

ipc::SessionTable& table(const ipc::RegionPtr& region) {
    return *reinterpret_cast<ipc::SessionTable*>(static_cast<char*>(region->get_address()) +
                                                 ipc::sessionsegment::sessionsOffset);
}

} // namespace

GoneSenders::GoneSenders(int count)
    : count(count),
      session(ipc::createShm(ipc::OstrellManager::instanceSegmentName().c_str(), ipc::sessionsegment::createdSize)),
      region(ipc::mapShm(session)) {}

GoneSenders::~GoneSenders() {
    held.clear(); // a name is removed only once nobody holds its segment
    forget(listed);
    removeNames(listed);
}

const char* GoneSenders::list(bool live) {
    kill();
    removeNames(listed); // what the round trip did not clear away; absent names cost a failed open
    std::vector<ipc::SessionPair> next;
    std::vector<ipc::SharedMemoryPtr> segments;
    next.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i) {
            next.emplace_back(newName(), newName());
            ipc::SharedMemoryPtr segment = ipc::createShm(next.back().second.c_str(), 4096);
            if (live)
                segments.push_back(segment); // else let go at once: its name stays, held by nobody
        }
    } catch (const std::exception&) {
        segments.clear();
        removeNames(next);
        return "the gone senders' segments could not be made";
    }
    if (!enter(next)) {
        segments.clear();
        removeNames(next);
        return "no room for the gone senders";
    }
    listed.swap(next);
    held.swap(segments);
    return nullptr;
}

void GoneSenders::kill() { held.clear(); }

bool GoneSenders::enter(const std::vector<ipc::SessionPair>& next) {
    std::lock_guard<ipc::SpinLockWord> guard(lockWord(region));
    ipc::SessionTable& sessions = table(region);
    if (ipc::SessionTable::capacity - static_cast<int>(sessions.getCount()) < static_cast<int>(next.size()))
        return false;
    for (const ipc::SessionPair& entry : next)
        sessions.addSession(entry.first, ipc::SessionPair(entry.second, "gone"));
    return true;
}

void GoneSenders::forget(const std::vector<ipc::SessionPair>& entries) {
    std::lock_guard<ipc::SpinLockWord> guard(lockWord(region));
    for (const ipc::SessionPair& entry : entries)
        table(region).removeSession(entry.first, entry.second);
}

void GoneSenders::removeNames(const std::vector<ipc::SessionPair>& entries) {
    for (const ipc::SessionPair& entry : entries)
        ipc::removeShm(entry.second.c_str());
}

// The form createUuidString makes, from one generator seeded once: seeding one
// for each name, as createUuidString does, would make the listing outside the
// time take many times longer than the round trip.
std::string GoneSenders::newName() { return boost::uuids::to_string(names()); }

} // namespace ostrellbench
