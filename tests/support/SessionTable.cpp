/*
 * Reads a session segment's entry table as an outside receiver would. The segment is opened and
 * mapped if present, and its size is checked against the fixed layout. Its lock word is then taken
 * by polling within a limit, and each occupied entry's three fixed-width text fields are copied
 * out. Both readers then release the mapping and call removeShm on the name.
 */
#include "tests/support/SessionTable.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "processing/interprocess/ShmCom.h"

namespace ipc = qdr::processing::interprocess;

namespace ostrelltest {

namespace {

// The published offsets, written out here rather than taken from the product's
// records, so that a record that moves shows as a failing test.
constexpr std::size_t lockWordAt = 4, entriesAt = 8, entryBytes = 300, entryCount = 128, layoutBytes = 38420;
// Each 300-byte entry holds three 100-byte fields in this order: session id, stream name, instance
// name.
constexpr std::size_t fieldBytes = 100;

// strnlen stops at the field's end, so a field filled to all 100 bytes gives 100 characters
// instead of running into the next field.
std::string field(const char* p) { return std::string(p, strnlen(p, fieldBytes)); }

// The segment mapped, or null when no process holds it.
ipc::RegionPtr mapHeld(const std::string& name) {
    try {
        return ipc::mapShm(ipc::openShm(name.c_str()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::vector<SessionRow> readSessionTable(const std::string& name, std::chrono::milliseconds limit) {
    std::vector<SessionRow> rows;
    ipc::RegionPtr region = mapHeld(name);
    if (!region)
        return rows;
    if (region->get_size() < layoutBytes)
        throw std::runtime_error("session segment " + name + " is smaller than its layout");
    char* base = static_cast<char*>(region->get_address());
    // The lock word lives inside the mapped bytes at offset 4 and is used in place.
    ipc::SpinLockWord& word = *reinterpret_cast<ipc::SpinLockWord*>(base + lockWordAt);
    if (!tryLockFor(word, limit))
        throw std::runtime_error("session segment " + name + ": its lock word stayed held for " +
                                 std::to_string(limit.count()) + " ms (a process died holding it?)");
    {
        // adopt_lock takes over the hold that tryLockFor won, so the word is unlocked when this
        // scope ends, before the region is released.
        std::lock_guard<ipc::SpinLockWord> hold(word, std::adopt_lock);
        for (std::size_t i = 0; i < entryCount; ++i) {
            const char* e = base + entriesAt + i * entryBytes;
            // An entry whose first byte is zero is free. For example, entry 2 begins at byte 8 + 2
            // * 300 = 608.
            if (e[0] != 0)
                rows.push_back({field(e), field(e + fieldBytes), field(e + 2 * fieldBytes)});
        }
    }
    // The mapping is released before removeShm is called on the name.
    region.reset();
    ipc::removeShm(name.c_str());
    return rows;
}

std::vector<SessionRow> rowsHolding(const std::vector<SessionRow>& rows, const std::string& sessionId) {
    std::vector<SessionRow> found;
    for (const SessionRow& row : rows)
        if (row.sessionId == sessionId)
            found.push_back(row);
    return found;
}

bool sessionLockWordStaysHeld(const std::string& name, std::chrono::milliseconds limit) {
    ipc::RegionPtr region = mapHeld(name);
    if (!region)
        return false;
    bool held = true;
    // A segment smaller than the layout is not touched and counts as held.
    if (region->get_size() >= layoutBytes) {
        char* base = static_cast<char*>(region->get_address());
        ipc::SpinLockWord& word = *reinterpret_cast<ipc::SpinLockWord*>(base + lockWordAt);
        // A word that could be taken had no holder, so it is given back at once.
        held = !tryLockFor(word, limit);
        if (!held)
            word.unlock();
    }
    region.reset();
    ipc::removeShm(name.c_str());
    return held;
}

} // namespace ostrelltest
