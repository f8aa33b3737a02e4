#pragma once
// The event value of every timer notification; it carries nothing.

namespace tovrin {
namespace com {

struct BoostTimerIIEvent {};

} // namespace com
} // namespace tovrin
