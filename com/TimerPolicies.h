#pragma once
// The two policies of the system's one timer: its listener signal and its engine.

#include "com/BoostTimerIIEvent.h"
#include "com/BoostTimerImpl2.h"
#include "com/EventSender.h"

namespace tovrin {
namespace com {

// Gives a timer its listener signal.
struct BoostTimerIIEventPolicy : public events::EventSender<BoostTimerIIEvent> {};

// Gives a timer its deadline timer and its entry in the timer registry.
struct BoostTimermplPolicy2 : public BoostTimerImpl2 {};

} // namespace com
} // namespace tovrin
