#pragma once
// The main-thread round trips that make a new stream segment and register it:
// setBlockSize to a new size, and setChunk. Their cost should depend on the
// block size alone, not on how many senders are registered or how many round
// trips came before. Beside each, the longest processReplacing call of an
// audio thread on the same instance meanwhile: how long it waits for the mutex.

#include <ostream>

#include "bench/BenchSupport.h"

namespace ostrellbench {

void registerConnectBenchmarks();
void printConnectTable(const Results& results, std::ostream& out);

} // namespace ostrellbench
