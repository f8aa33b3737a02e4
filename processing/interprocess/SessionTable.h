#pragma once
// The table of sessions in the session segment (offset 8 of "Quendra.OstrellManager").

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "processing/interprocess/SessionEntry.h"

namespace qdr {
namespace processing {
namespace interprocess {

// Shared record, 38404 bytes: 128 entries back to back, then their count. All-zero
// bytes are a valid state: the empty table. No pointers, so every process reaches
// it at its own mapping address.
// Invariant kept by every writer: count equals the number of occupied entries.
// Occupied entries need not be contiguous; one id may stand in several entries
// (a lookup finds the lowest).
// None of the operations locks: the session manager calls them while it holds the
// segment's lock word (the constructor runs in the first initialisation, before).
// count may be read on its own, as one 32-bit word, without the lock.
struct SessionTable {
    static constexpr std::int32_t capacity = 128;

    SessionEntry entries[capacity];
    std::atomic<std::uint32_t> count;

    // Built in place: every entry's three fields zeroed, then clear.
    SessionTable();

    // Effects: the first byte of every sessionId set to 0 (the rest stays); count 0.
    void clear();

    // Index of the first entry, from 0 up, whose sessionId matches by
    // sessionKeyEquals; -1 when none does.
    std::int32_t find(const std::string& sessionId) const;
    // Index of the first entry whose sessionId matches `sessionId` and whose
    // streamName matches `streamName`, both by sessionKeyEquals (so an empty or
    // overlong stream name matches nothing); -1 when none does. Tells apart two
    // instances registered under one session id.
    std::int32_t find(const std::string& sessionId, const std::string& streamName) const;

    // Index of the first free entry; -1 when none is free.
    std::int32_t findFreeSlot() const;

    // Effects: writes the session into the first free entry (setSession), then
    // count + 1. Does not look for the same id first.
    // Throws IllegalStateException "SessionManager: no sessions left" when all 128
    // entries are occupied, and the errors of setSession; the table is unchanged.
    void addSession(const std::string& sessionId, const SessionPair& pair);

    // Effects: frees the entry that find gives (its first sessionId byte set to 0)
    // and lowers count; nothing when there is none.
    void removeSession(const std::string& sessionId);
    // As removeSession, for the entry that find(sessionId, streamName) gives.
    void removeSession(const std::string& sessionId, const std::string& streamName);

    // Copies of streamName and instanceName of the entry that find gives; two
    // empty strings when there is none.
    SessionPair getSession(const std::string& sessionId) const;

    // Effects: appends the sessionId of every occupied entry, in index order, at
    // the back of keys (which is not emptied first).
    void getSessionKeys(std::vector<std::string>& keys) const;
    void getSessionKeys(std::list<std::string>& keys) const;

    // Effects: appends (sessionId, streamName) of every occupied entry, in index
    // order, at the back of `sessions`: only entries whose two fields each end in a
    // NUL inside the field, which find(sessionId, streamName) can match again.
    void getStreams(std::vector<SessionPair>& sessions) const;

    std::uint32_t getCount() const;

    // True when the key's first byte is 0 (a free entry).
    static bool isEmptyKey(const char* key);
    // sessionKeyEquals(sessionId, stored).
    static bool keyEquals(const std::string& sessionId, const char* stored);

private:
    // Frees entry `index` and lowers count; nothing for -1.
    void removeAt(std::int32_t index);
};

static_assert(sizeof(SessionTable) == 38404, "session table record");
static_assert(offsetof(SessionTable, entries) == 0, "contract offset");
static_assert(offsetof(SessionTable, count) == 38400, "contract offset");
static_assert(std::is_standard_layout<SessionTable>::value, "shared record");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "count is read by other processes");
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "count is one 32-bit word");

} // namespace interprocess
} // namespace processing
} // namespace qdr
