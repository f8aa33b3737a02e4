#pragma once
// One processReplacing on a connected instance against the bare copies of the
// same bytes, per block size.

#include <ostream>

#include "bench/BenchSupport.h"

namespace ostrellbench {

void registerAudioPathBenchmarks();
void printAudioPathTable(const Results& results, std::ostream& out);

} // namespace ostrellbench
