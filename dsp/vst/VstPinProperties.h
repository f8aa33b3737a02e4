#pragma once
// Description of one input or output pin, filled by the effect on
// effGetInputProperties and effGetOutputProperties. Layout for x86_64.

#include <cstddef>

#include "dsp/vst/AEffect.h"

namespace tovrin {
namespace dsp {
namespace vst {

constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags; // VstPinPropertiesFlags
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties is 128 bytes");
static_assert(offsetof(VstPinProperties, label) == 0 && offsetof(VstPinProperties, flags) == 64 &&
                  offsetof(VstPinProperties, arrangementType) == 68 && offsetof(VstPinProperties, shortLabel) == 72 &&
                  offsetof(VstPinProperties, future) == 80,
              "VstPinProperties layout");

} // namespace vst
} // namespace dsp
} // namespace tovrin
