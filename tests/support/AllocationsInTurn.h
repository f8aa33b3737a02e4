#pragma once
// Test support: a call made again and again, each time with another one of its
// allocations refused (AllocationRefusal with NthAllocation, usually in a child
// process), until a run in which nothing was refused: every allocation of the call
// has then failed once.

#include <cstddef>
#include <functional>
#include <string>

namespace ostrelltest {

// One run: refuses allocation `index` of the call and reports each refusal into
// the file `report` (AllocationRefusal::reportRefusalsTo), then checks what must
// hold with gtest assertions.
using RefusedRun = std::function<void(std::size_t index, const std::string& report)>;

// Makes the runs for index 0, 1, 2, ..., each with a report file of its own in
// `directory`, until one refused nothing, one failed an assertion or wrote no
// report, or `limit` runs refused every time (which fails the test). Answers how
// many allocations the call made: the index of the run that refused nothing.
std::size_t refuseEachAllocationInTurn(const std::string& directory, const RefusedRun& run, std::size_t limit = 1000);

} // namespace ostrelltest
