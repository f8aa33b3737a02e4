/*
 * Tests the session table that lives in the shared segment, by building it in place over plain
 * memory and reading its raw bytes. The fixture puts a table in a zeroed block, and snapshot lets
 * a test prove that a refused or unmatched call left every byte as it was. messageOf runs one
 * addSession and returns the message of the caught exception. The free tests cover where the
 * records land in the segment, how construction zeroes old bytes, and how keys compare.
 */
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/PlacementAlloc.h"
#include "processing/interprocess/SessionTable.h"
#include "processing/interprocess/SpinLockWord.h"
#include "tests/processing/interprocess/ZeroedBlock.h"

using namespace qdr::processing::interprocess;
using tovrin::com::PlacementAlloc;
using tovrin::com::PointerIterator;
using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// A session table built in place over a zeroed block, as the first
// initialisation builds it in the segment.
class SessionTableTest : public ::testing::Test {
protected:
    // The block is declared before the table so that it exists when the table is built in it by
    // placement new.
    ZeroedBlock block{sizeof(SessionTable)};
    SessionTable& table = *new (block.data()) SessionTable();

    // The copy covers the whole table, bytes behind NULs included, so a comparison catches a
    // change in any field.
    std::vector<unsigned char> snapshot() {
        return std::vector<unsigned char>(block.data(), block.data() + block.size());
    }

    static std::string id(int i) { return "id-" + std::to_string(i); }
    // On the empty fixture table these land in entries 0 to n-1 in order, which the index checks
    // below depend on.
    void addNumbered(int n) {
        for (int i = 0; i < n; ++i)
            table.addSession(id(i), SessionPair("stream-" + std::to_string(i), "name-" + std::to_string(i)));
    }

    // Returns "" when addSession throws nothing; an exception of any other type passes through and
    // fails the test.
    template <typename E> std::string messageOf(const std::string& sessionId, const SessionPair& pair) {
        try {
            table.addSession(sessionId, pair);
        } catch (const E& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

// The records are placed in segment order with no padding: 4 + 4 bytes lead, each entry takes 300
// bytes, so entry 1 is at 8 + 300 = 308 and count follows the 128 entries at 8 + 38400 = 38408.
TEST(SessionSegmentLayout, RecordsLandAtTheContractOffsets) {
    ZeroedBlock segment(44800);
    PointerIterator cursor(segment.data(), segment.size());
    std::uint32_t* lastModified = PlacementAlloc<std::uint32_t>(cursor).allocate(1);
    SpinLockWord* lock = PlacementAlloc<SpinLockWord>(cursor).allocate(1);
    SessionTable* sessions = PlacementAlloc<SessionTable>(cursor).allocate(1);
    std::uint32_t* heartbeat = PlacementAlloc<std::uint32_t>(cursor).allocate(1);
    std::uint32_t* attachCount = PlacementAlloc<std::uint32_t>(cursor).allocate(1);

    EXPECT_EQ(0u, segment.offsetOf(lastModified));
    EXPECT_EQ(4u, segment.offsetOf(lock));
    EXPECT_EQ(8u, segment.offsetOf(sessions));
    EXPECT_EQ(8u + 300u, segment.offsetOf(&sessions->entries[1]));
    EXPECT_EQ(38408u, segment.offsetOf(&sessions->count));
    EXPECT_EQ(38412u, segment.offsetOf(heartbeat));
    EXPECT_EQ(38416u, segment.offsetOf(attachCount));
    // The records end at 38420, which leaves 44800 - 38420 = 6380 bytes unused.
    EXPECT_EQ(44800u - 38420u, cursor.getRemaining()); // the spare tail

    // All-zero bytes read as the empty table with a free lock.
    EXPECT_EQ(0u, sessions->getCount());
    EXPECT_EQ(0, sessions->findFreeSlot());
    EXPECT_TRUE(lock->try_lock());
}

// The block is filled with 0xAB first, so a zero result shows that the constructor itself clears
// every byte.
TEST(SessionTableConstruction, ZeroesEveryFieldOverOldBytes) {
    ZeroedBlock block(sizeof(SessionTable));
    std::memset(block.data(), 0xAB, block.size());
    SessionTable& table = *new (block.data()) SessionTable();
    EXPECT_TRUE(block.allZero(block.data(), block.size()));
    EXPECT_EQ(0u, table.getCount());
}

TEST(SessionEntryRecord, BuiltOutsideTheTableIsZero) {
    ZeroedBlock block(sizeof(SessionEntry));
    std::memset(block.data(), 0xCD, block.size());
    SessionEntry& entry = *new (block.data()) SessionEntry();
    EXPECT_TRUE(block.allZero(block.data(), block.size()));
    EXPECT_EQ(entry.sessionId, entry.getSessionIdPtr());
    EXPECT_EQ(entry.streamName, entry.getStreamNamePtr());
    EXPECT_EQ(entry.instanceName, entry.getInstanceNamePtr());
}

// With all 128 entries taken, findFreeSlot gives -1 and the refused addition throws before writing
// anything.
TEST_F(SessionTableTest, FullTableRefusesTheNextAdditionUnchanged) {
    addNumbered(128);
    EXPECT_EQ(128u, table.getCount());
    EXPECT_EQ(127, table.find(id(127)));
    EXPECT_EQ(-1, table.findFreeSlot());
    const auto before = snapshot();
    EXPECT_EQ("SessionManager: no sessions left", messageOf<IllegalStateException>("one-more", {"s", "n"}));
    EXPECT_EQ(before, snapshot());
}

// The lowest free index is taken, so the gap at 2 is filled before any later index.
TEST_F(SessionTableTest, ReleasedMiddleEntryIsReusedFirst) {
    addNumbered(5);
    table.removeSession(id(2));
    EXPECT_EQ(4u, table.getCount());
    EXPECT_TRUE(SessionTable::isEmptyKey(table.entries[2].sessionId));
    EXPECT_EQ(2, table.findFreeSlot());
    table.addSession("new", {"s", "n"});
    EXPECT_EQ(2, table.find("new"));
    EXPECT_EQ(5u, table.getCount());
}

// Each field holds 100 bytes, so 99 characters plus the NUL is the longest value; 100 characters
// in any one field is refused, and nothing is written. clear runs after each stored case so that
// the next one starts again at entry 0.
TEST_F(SessionTableTest, StringLengthsAtTheLimit) {
    const std::string ok(99, 'a'), tooLong(100, 'b');
    struct Case {
        std::string id, stream, name;
        bool stored;
    } cases[] = {
        {ok, ok, ok, true},         {tooLong, "s", "n", false},           {"x", tooLong, "n", false},
        {"x", "s", tooLong, false}, {tooLong + tooLong, "s", "n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id.size()) + "/" + std::to_string(c.stream.size()) + "/" +
                     std::to_string(c.name.size()));
        const auto before = snapshot();
        const std::string message = messageOf<IllegalStateException>(c.id, {c.stream, c.name});
        if (c.stored) {
            EXPECT_EQ("", message);
            const SessionEntry& e = table.entries[0];
            EXPECT_EQ('\0', e.sessionId[99]);
            EXPECT_EQ('\0', e.streamName[99]);
            EXPECT_EQ('\0', e.instanceName[99]);
            EXPECT_EQ(SessionPair(c.stream, c.name), table.getSession(c.id));
            table.clear();
        } else {
            EXPECT_EQ("SessionManager: setSession out of bounds", message);
            EXPECT_EQ(before, snapshot());
        }
    }
}

// An id that is empty, or whose first byte is NUL, would leave sessionId[0] at zero, which reads
// as a free entry, so it is refused with IllegalArgumentException.
TEST_F(SessionTableTest, EmptyIdIsRefusedSinceItWouldMarkTheEntryFree) {
    for (const std::string& empty : {std::string(), std::string("\0abc", 4)}) {
        const auto before = snapshot();
        EXPECT_EQ("SessionManager: setSession empty session id",
                  messageOf<IllegalArgumentException>(empty, {"s", "n"}));
        EXPECT_EQ(before, snapshot());
    }
}

// Adding an id that is already present gives it a second entry. Lookups and removal by id act on
// the lowest index only, which uncovers the later copy.
TEST_F(SessionTableTest, DuplicateIdsStandInTwoEntries) {
    table.addSession("dup", {"lower", "1"});
    table.addSession("dup", {"higher", "2"});
    EXPECT_EQ(2u, table.getCount());
    EXPECT_EQ(SessionPair("lower", "1"), table.getSession("dup"));
    table.removeSession("dup");
    EXPECT_TRUE(SessionTable::isEmptyKey(table.entries[0].sessionId));
    EXPECT_EQ(1, table.find("dup"));
    EXPECT_EQ(SessionPair("higher", "2"), table.getSession("dup"));
}

// Two instances under one id: each releases its own entry by its stream's name,
// whichever comes first in the table, and never the other's.
TEST_F(SessionTableTest, ReleaseByIdAndStreamFreesOnlyThatEntry) {
    // Putting id-0 at index 0 first places the twins at 1 and 2, so the entry freed for stream-b
    // is not the first of its id.
    addNumbered(1);
    table.addSession("twin", {"stream-a", "A"});
    table.addSession("twin", {"stream-b", "B"});
    EXPECT_EQ(1, table.find("twin", "stream-a"));
    EXPECT_EQ(2, table.find("twin", "stream-b"));

    table.removeSession("twin", "stream-b");
    EXPECT_EQ(2u, table.getCount());
    EXPECT_EQ(1, table.find("twin"));
    EXPECT_EQ(SessionPair("stream-a", "A"), table.getSession("twin"));
    EXPECT_EQ(-1, table.find("twin", "stream-b"));

    // Names that match no entry of the id change nothing.
    const auto before = snapshot();
    // The names are empty, already released, another id's stream, a prefix, a longer string and
    // 100 characters; the stream must match in full.
    for (const std::string& stream : {std::string(), std::string("stream-b"), std::string("stream-0"),
                                      std::string("stream"), std::string("stream-a-longer"), std::string(100, 's')}) {
        SCOPED_TRACE(stream);
        EXPECT_EQ(-1, table.find("twin", stream));
        table.removeSession("twin", stream);
        EXPECT_EQ(before, snapshot());
    }
    table.removeSession("twin", "stream-a");
    EXPECT_EQ(-1, table.find("twin"));
    EXPECT_EQ(1u, table.getCount());
    EXPECT_EQ(0, table.find(id(0), "stream-0"));
}

TEST_F(SessionTableTest, IdsThatMatchNothingChangeNothing) {
    addNumbered(3);
    table.removeSession(id(1)); // a free entry never matches, even by its old bytes
    const auto before = snapshot();
    // The last id starts with NUL, so it matches nothing even though id-0 is stored.
    for (const std::string& absent :
         {std::string(), id(1), std::string("nope"), std::string(100, 'i'), std::string("\0id-0", 5)}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(-1, table.find(absent));
        EXPECT_EQ(SessionPair(), table.getSession(absent));
        table.removeSession(absent);
        EXPECT_EQ(before, snapshot());
    }
}

// Release and reuse write only the key's first byte and each new value with its NUL, so the old
// text remains behind it: "abcdef" overwritten by "xy" reads "xy\0def".
TEST_F(SessionTableTest, ReusedEntryKeepsOldBytesBehindTheNewNul) {
    table.addSession("abcdef", {"stream-long", "instance-long"});
    table.removeSession("abcdef");
    EXPECT_EQ(0, std::memcmp(table.entries[0].streamName, "stream-long", 12)); // kept after release
    table.addSession("xy", {"s", "i"});
    const SessionEntry& e = table.entries[0];
    EXPECT_EQ(0, std::memcmp(e.sessionId, "xy\0def\0", 7));
    EXPECT_EQ(0, std::memcmp(e.streamName, "s\0ream-long\0", 12));
    EXPECT_EQ(0, std::memcmp(e.instanceName, "i\0stance-long\0", 14));
    EXPECT_EQ(0, table.find("xy"));
    EXPECT_EQ(-1, table.find("abcdef"));
    EXPECT_EQ(SessionPair("s", "i"), table.getSession("xy"));
    std::vector<std::string> keys;
    table.getSessionKeys(keys);
    EXPECT_EQ(std::vector<std::string>{"xy"}, keys);
}

// getSessionKeys appends to what the container held instead of replacing it, and accepts both a
// vector and a list.
TEST_F(SessionTableTest, KeysAreListedInIndexOrderBehindWhatTheContainerHeld) {
    addNumbered(6);
    for (int i : {0, 2, 3, 4})
        table.removeSession(id(i));
    std::vector<std::string> vec{"held"};
    table.getSessionKeys(vec);
    EXPECT_EQ((std::vector<std::string>{"held", id(1), id(5)}), vec);
    std::list<std::string> lst{"held"};
    table.getSessionKeys(lst);
    EXPECT_EQ((std::list<std::string>{"held", id(1), id(5)}), lst);
}

// clear zeroes only the first byte of each id, so "id-1" becomes "\0d-1" and the stream name stays
// readable.
TEST_F(SessionTableTest, ClearFreesEveryEntryAndKeepsTheOtherBytes) {
    addNumbered(3);
    table.clear();
    EXPECT_EQ(0u, table.getCount());
    EXPECT_EQ(0, table.findFreeSlot());
    EXPECT_EQ(0, std::memcmp(table.entries[1].sessionId, "\0d-1", 5));
    EXPECT_EQ("stream-1", table.entries[1].getStreamName());
}

// Only the text before the first NUL is stored, and a looked-up id is also cut at its first NUL,
// so "key\0other" finds "key".
TEST_F(SessionTableTest, TextBeforeAnEmbeddedNulIsStored) {
    table.addSession(std::string("key\0tail", 8), {std::string("st\0x", 4), "n"});
    EXPECT_EQ(0, table.find("key"));
    EXPECT_EQ(0, table.find(std::string("key\0other", 9)));
    EXPECT_EQ(SessionPair("st", "n"), table.getSession("key"));
}

TEST_F(SessionTableTest, FieldsLeftWithoutNulAreReadToTheFieldEndOnly) {
    // Another process may leave a field unterminated; reads stop at its end.
    SessionEntry& e = table.entries[0];
    std::memset(e.sessionId, 'k', SessionEntry::fieldSize);
    std::memset(e.streamName, 's', SessionEntry::fieldSize);
    std::memset(e.instanceName, 'n', SessionEntry::fieldSize);
    EXPECT_EQ(std::string(100, 's'), e.getStreamName());
    EXPECT_EQ(std::string(100, 'n'), e.getInstanceName());
    std::vector<std::string> keys;
    table.getSessionKeys(keys);
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(std::string(100, 'k'), keys[0]);
    // Without a NUL in the field, the stored id runs to all 100 bytes, so 99 'k' are a prefix and
    // do not match.
    EXPECT_EQ(-1, table.find(std::string(99, 'k'))); // no NUL where the id ends
}

// keyEquals compares the id's text up to its first NUL with the field, case-sensitively and by
// whole length; an empty id matches nothing, not even an empty field.
TEST(SessionKeyComparison, RuleCases) {
    const std::string max(99, 'm');
    struct Case {
        std::string id;
        std::string stored; // laid into a 100-byte field, NUL-filled behind
        bool equal;
    } cases[] = {
        {"abc", "abc", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"", "", false},
        {std::string("\0", 1), "", false},
        {std::string("ab\0zz", 5), "ab", true},
        {"ABC", "abc", false},
        {max, max, true},
        {max + "m", max, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The zero fill leaves the stored text NUL-terminated, since no case here is longer than
        // 99 characters.
        char field[SessionEntry::fieldSize] = {};
        std::memcpy(field, c.stored.data(), c.stored.size());
        EXPECT_EQ(c.equal, SessionTable::keyEquals(c.id, field));
    }
}
