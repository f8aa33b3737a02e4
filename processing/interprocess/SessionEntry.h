#pragma once
// One session of the session table: the record a receiver reads to find a sender.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace qdr {
namespace processing {
namespace interprocess {

// A session's pair: first the name of its stream segment, second the sender
// instance's readable name.
using SessionPair = std::pair<std::string, std::string>;

// Shared record, 300 bytes: three NUL-terminated byte strings of at most 99
// characters each. All-zero bytes are a valid state: a free entry. An entry is
// free when the first byte of sessionId is 0; bytes behind a field's NUL are
// unspecified (zero, or what an earlier occupant left).
// Not synchronised: callers hold the session segment's lock word.
struct SessionEntry {
    static constexpr std::size_t fieldSize = 100;
    static constexpr std::size_t maxLength = fieldSize - 1; // characters before the NUL

    char sessionId[fieldSize];
    char streamName[fieldSize];
    char instanceName[fieldSize];

    // Effects: all three fields zeroed (for entries built outside the table).
    SessionEntry();

    // Copies of the fields up to their NUL (never past the field's end).
    std::string getStreamName() const;
    std::string getInstanceName() const;

    char* getSessionIdPtr() { return sessionId; }
    char* getStreamNamePtr() { return streamName; }
    char* getInstanceNamePtr() { return instanceName; }
};

static_assert(sizeof(SessionEntry) == 300, "session entry record");
static_assert(offsetof(SessionEntry, sessionId) == 0, "contract offset");
static_assert(offsetof(SessionEntry, streamName) == 100, "contract offset");
static_assert(offsetof(SessionEntry, instanceName) == 200, "contract offset");
static_assert(std::is_standard_layout<SessionEntry>::value, "shared record");
static_assert(alignof(SessionEntry) == 1, "entries lie back to back");

// Writes a session into an entry: the body of SessionManager::setSession, which
// forwards here so the table and the manager share one implementation.
// Effects: copies sessionId, pair.first and pair.second into sessionId,
// streamName and instanceName, each up to its first NUL and then one NUL; the
// bytes behind that NUL keep what they held.
// Throws IllegalStateException "SessionManager: setSession out of bounds" when any
// of the three has 100 characters or more, and IllegalArgumentException
// "SessionManager: setSession empty session id" when the id is empty up to its
// first NUL (it would mark the entry free); nothing is written then.
void setSession(SessionEntry& entry, const std::string& sessionId, const SessionPair& pair);

// The comparison of a session id with a stored sessionId field: false when the id
// has 100 characters or more, is empty or begins with a NUL; otherwise true when
// the id's characters up to its first NUL, then a NUL, equal the stored bytes up
// to and including the field's NUL. Free entries never match.
bool sessionKeyEquals(const std::string& sessionId, const char* stored);

} // namespace interprocess
} // namespace processing
} // namespace qdr
