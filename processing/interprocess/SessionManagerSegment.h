#pragma once
// The session segment as every process maps it: names, sizes, timing and the
// offsets of its records, which bind the receiving program byte for byte.
//
//   offset  size   record
//   0       4      lastModified  u32, stamp of the last addition or release request
//   4       4      lock          SpinLockWord, 0 free, 1 held
//   8       38404  sessions      SessionTable, 128 entries then their count
//   38412   4      heartbeat     u32, stamp refreshed every 3 s by each attached manager
//   38416   4      attachCount   u32, managers attached in all processes
//   38420   6380   spare, never read or written
//
// All-zero bytes are a valid state: no manager attached, the lock free, the table
// empty. Stamps are whole seconds since 1970 (UTC), their low 32 bits.

#include <atomic>
#include <cstdint>

#include "processing/interprocess/SessionTable.h"
#include "processing/interprocess/SpinLockWord.h"

namespace qdr {
namespace processing {
namespace interprocess {
namespace sessionsegment {

// The name of the one session segment of the machine.
constexpr const char* defaultName = "Quendra.OstrellManager";
// Its size when a manager creates it.
constexpr std::uint64_t createdSize = 44800;

constexpr std::uint64_t lastModifiedOffset = 0;
constexpr std::uint64_t lockOffset = lastModifiedOffset + sizeof(std::uint32_t);
constexpr std::uint64_t sessionsOffset = lockOffset + sizeof(SpinLockWord);
constexpr std::uint64_t heartbeatOffset = sessionsOffset + sizeof(SessionTable);
constexpr std::uint64_t attachCountOffset = heartbeatOffset + sizeof(std::uint32_t);
// The bytes the records need; an existing segment smaller than this is refused.
constexpr std::uint64_t layoutSize = attachCountOffset + sizeof(std::uint32_t);

static_assert(lockOffset == 4 && sessionsOffset == 8, "contract offsets");
static_assert(heartbeatOffset == 38412 && attachCountOffset == 38416, "contract offsets");
static_assert(layoutSize == 38420 && layoutSize <= createdSize, "contract size");
static_assert(heartbeatOffset % 4 == 0 && attachCountOffset % 4 == 0, "words read alone must be aligned");
static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free,
              "the 32-bit words are shared with other processes");

// Every attached manager refreshes the heartbeat this often.
constexpr int heartbeatPeriodMs = 3000;
// A segment whose heartbeat differs from the clock by more than this, either way,
// while managers are counted, has lost its managers.
constexpr std::int32_t stalenessLimitSeconds = 4;
// Looks at a stale segment before giving up (attempts 0 to 3).
constexpr int staleLooks = 4;

} // namespace sessionsegment
} // namespace interprocess
} // namespace processing
} // namespace qdr
