#pragma once
// Base of every processor class the effect wrapper can host. It has no data and
// no virtual operations: each processor declares its own `host` (an IHost*, not
// owned), which the wrapper sets by name before any other call, and the members
// the wrapper forwards to (dsp/ProcessorRequirements.h lists them).

namespace tovrin {
namespace dsp {

struct PluginProcessorBase {};

} // namespace dsp
} // namespace tovrin
