#pragma once
// One connected sender for the fuzzers, made on first use as a host makes it: the
// plug-in module's own effect type over a fake host callback, opened, given a
// sample rate and block size 64 and switched on through the dispatcher. It works
// on a session segment of its own ("ostrell-test-<pid>-fuzz"), every "Error" box
// captured; closed through the dispatcher at exit, which takes its segments away.

#include <string>

#include "dsp/vst/AEffect.h"
#include "plugin/Plugin.h"

namespace ostrellfuzz {

constexpr int fuzzBlockSize = 64;

// The effect record the host calls.
tovrin::dsp::vst::AEffect* effect();
// The same instance's processor.
qdr::processing::ostrell::Plugin& plugin();
// A call through the effect's dispatcher, as a host makes it.
tovrin::dsp::vst::VstIntPtr dispatch(tovrin::dsp::vst::VstInt32 opcode, tovrin::dsp::vst::VstInt32 index,
                                     tovrin::dsp::vst::VstIntPtr value, void* ptr, float opt = 0.0f);

// "ostrell-test-<pid>-<what>": a segment name of this fuzzer process.
std::string segmentName(const std::string& what);

} // namespace ostrellfuzz
