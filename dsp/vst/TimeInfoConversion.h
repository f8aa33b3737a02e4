#pragma once
// Translations between the framework's TimeInfo and the interface's VstTimeInfo:
// request bits to filter bits and back, record to record, and one-line texts of
// the interface's record for inspection. Pure functions; any thread.

#include <cstdint>
#include <string>

#include "dsp/TimeInfo.h"
#include "dsp/vst/VstTimeInfo.h"

namespace tovrin {
namespace dsp {

// The filter bits (kVst...Valid) of the request bits that are set; other
// request bits are ignored.
std::int32_t toVstTimeInfoFilter(std::int32_t requestBits);
// The inverse: request bits of the filter bits set; other bits are ignored.
std::int32_t fromVstTimeInfoFilter(std::int32_t filterBits);

// Copies every value field by name and mirrors the six transport and
// automation states into `info.flags`; other bits of `info.flags` stay, and
// validity bits are not carried over.
void fromVstTimeInfo(TimeInfo& info, const vst::VstTimeInfo& vstInfo);
// Copies every value field back by name and adds the flag of every state set;
// clears no flag and sets no validity bit.
void toVstTimeInfo(vst::VstTimeInfo& vstInfo, const TimeInfo& info);

// The words of the validity bits set, e.g. "Tempo PpqPos"; empty for none.
std::string vstTimeInfoFlagsToString(std::int32_t flags);
// Every field as "label:value", then the words of the states set, blank
// separated, with no blank at the end.
std::string vstTimeInfoToString(const vst::VstTimeInfo& vstInfo);

} // namespace dsp
} // namespace tovrin
