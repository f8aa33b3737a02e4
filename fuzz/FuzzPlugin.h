#pragma once
// One connected sender instance for the fuzzers, made on first use: its own
// session segment ("ostrell-test-<pid>-fuzz"), a fake host, block size 64, every
// "Error" box captured. Closed and destroyed at exit, which takes its segments away.

#include <string>

#include "plugin/Plugin.h"

namespace ostrellfuzz {

constexpr int fuzzBlockSize = 64;

qdr::processing::ostrell::Plugin& plugin();

// "ostrell-test-<pid>-<what>": a segment name of this fuzzer process.
std::string segmentName(const std::string& what);

} // namespace ostrellfuzz
