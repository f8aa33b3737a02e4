#pragma once
// Child scenarios shared by the fault and load tests: sender processes as a
// host runs them, on a session segment given by name.
//
//   publishForever  segment rendezvous blockSize
//       connects one instance, signals "connected", then publishes as fast as it
//       can until it is killed.
//   publishUntilStop  segment rendezvous blockSize
//       connects one instance (no box allowed), signals "connected", publishes at
//       real-time pace until "stop" is signalled, closes; exit 0.
//   connectExpecting  segment expectedBox maxSeconds
//       connects one instance and expects exactly the box `expectedBox` (none when
//       empty) within maxSeconds; then publishes a few blocks.
//   sendFor  segment rendezvous index instances blockSize seconds
//       connects `instances` instances, signals "connected-<index>", publishes at
//       real-time pace for `seconds`, writes the blocks each got to "blocks-<index>",
//       closes; exit 0 when no box was shown.

namespace ostrelltest {

// The sample rate the real-time senders keep.
constexpr double realTimeRate = 48000.0;

} // namespace ostrelltest
