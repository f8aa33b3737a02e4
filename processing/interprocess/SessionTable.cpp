#include "processing/interprocess/SessionTable.h"

#include <algorithm>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::exceptions::IllegalStateException;

namespace {

std::string keyText(const SessionEntry& entry) {
    const char* end = std::find(entry.sessionId, entry.sessionId + SessionEntry::fieldSize, '\0');
    return std::string(entry.sessionId, end);
}

template <typename Container> void appendKeys(const SessionTable& table, Container& keys) {
    for (const SessionEntry& entry : table.entries)
        if (!SessionTable::isEmptyKey(entry.sessionId))
            keys.push_back(keyText(entry));
}

} // namespace

// count is changed only under the segment's lock word, which orders it with the
// entries; relaxed is enough for the word itself, read alone by other processes
// (a reader that needs the entries with it takes the lock word).

SessionTable::SessionTable() : entries(), count(0) { clear(); }

void SessionTable::clear() {
    for (SessionEntry& entry : entries)
        entry.sessionId[0] = '\0';
    count.store(0, std::memory_order_relaxed); // under the lock word, or before any sharing
}

std::int32_t SessionTable::find(const std::string& sessionId) const {
    for (std::int32_t i = 0; i < capacity; ++i)
        if (keyEquals(sessionId, entries[i].sessionId))
            return i;
    return -1;
}

std::int32_t SessionTable::find(const std::string& sessionId, const std::string& streamName) const {
    for (std::int32_t i = 0; i < capacity; ++i)
        if (keyEquals(sessionId, entries[i].sessionId) && sessionKeyEquals(streamName, entries[i].streamName))
            return i;
    return -1;
}

std::int32_t SessionTable::findFreeSlot() const {
    for (std::int32_t i = 0; i < capacity; ++i)
        if (isEmptyKey(entries[i].sessionId))
            return i;
    return -1;
}

void SessionTable::addSession(const std::string& sessionId, const SessionPair& pair) {
    const std::int32_t slot = findFreeSlot();
    if (slot < 0)
        TOVRIN_THROW(IllegalStateException, "SessionManager: no sessions left");
    setSession(entries[slot], sessionId, pair);
    // Relaxed: under the lock word, the only writer at a time.
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void SessionTable::removeSession(const std::string& sessionId) { removeAt(find(sessionId)); }

void SessionTable::removeSession(const std::string& sessionId, const std::string& streamName) {
    removeAt(find(sessionId, streamName));
}

void SessionTable::removeAt(std::int32_t index) {
    if (index < 0)
        return;
    entries[index].sessionId[0] = '\0';
    // Relaxed: under the lock word, the only writer at a time.
    count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

SessionPair SessionTable::getSession(const std::string& sessionId) const {
    const std::int32_t index = find(sessionId);
    if (index < 0)
        return SessionPair();
    return SessionPair(entries[index].getStreamName(), entries[index].getInstanceName());
}

void SessionTable::getSessionKeys(std::vector<std::string>& keys) const { appendKeys(*this, keys); }
void SessionTable::getSessionKeys(std::list<std::string>& keys) const { appendKeys(*this, keys); }

void SessionTable::getStreams(std::vector<SessionPair>& sessions) const {
    for (const SessionEntry& entry : entries) {
        const char* idEnd = std::find(entry.sessionId, entry.sessionId + SessionEntry::fieldSize, '\0');
        const char* streamEnd = std::find(entry.streamName, entry.streamName + SessionEntry::fieldSize, '\0');
        if (isEmptyKey(entry.sessionId) || idEnd == entry.sessionId + SessionEntry::fieldSize ||
            streamEnd == entry.streamName + SessionEntry::fieldSize)
            continue;
        sessions.emplace_back(std::string(entry.sessionId, idEnd), std::string(entry.streamName, streamEnd));
    }
}

// Relaxed: a lone word; the count alone tells nothing about the entries' bytes.
std::uint32_t SessionTable::getCount() const { return count.load(std::memory_order_relaxed); }

bool SessionTable::isEmptyKey(const char* key) { return key[0] == '\0'; }

bool SessionTable::keyEquals(const std::string& sessionId, const char* stored) {
    return sessionKeyEquals(sessionId, stored);
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
