#pragma once
// Child scenarios shared by the fault and load tests: sender processes as a
// host runs them, on a session segment given by name.
//
//   publishForever  segment rendezvous blockSize
//       connects one instance, signals "connected", then publishes as fast as it
//       can until it is killed (or ten minutes have passed: exit 1).
//   publishUntilStop  segment rendezvous blockSize
//       connects one instance (no box allowed), signals "connected", publishes at
//       real-time pace until "stop" is signalled, closes; exit 0.
//   connectExpecting  segment expectedBox maxSeconds
//       connects one instance and expects exactly the box `expectedBox` (none when
//       empty) within maxSeconds; then publishes a few blocks.
//   sendFor  segment rendezvous index instances blockSize seconds
//       connects `instances` instances, signals "connected-<index>", publishes at
//       real-time pace for `seconds`, then writes to "blocks-<index>" the blocks
//       each published and its instances' session ids (a line each), waits for
//       "release" (at most ten minutes), closes; exit 0 when no box was shown.

#include <string>
#include <vector>

namespace ostrelltest {

// The sample rate the real-time senders keep.
constexpr double realTimeRate = 48000.0;

// What a sendFor process says it published: the blocks each of its instances
// got, and their session ids; blocks is -1 when the file is missing or short.
struct Published {
    long blocks = -1;
    std::vector<std::string> sessionIds;
};
Published readPublished(const std::string& path);

} // namespace ostrelltest
