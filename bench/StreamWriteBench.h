#pragma once
// Stream::write alone, uncontended and against receivers polling in other
// processes; and the lock waits on both sides while the writer keeps real-time pace.

#include <ostream>

#include "bench/BenchSupport.h"

namespace ostrellbench {

void registerStreamWriteBenchmarks();
void printStreamWriteTable(const Results& results, std::ostream& out);

} // namespace ostrellbench
