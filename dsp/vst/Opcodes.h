#pragma once
// Opcode numbers of the VST 2.4 binary interface, both directions, and the
// interface version an effect reports. Deprecated numbers are listed only where
// a host may still send or expect them.

#include "dsp/vst/AEffect.h"

namespace tovrin {
namespace dsp {
namespace vst {

// The interface version this layer implements (answer to effGetVstVersion).
constexpr VstInt32 kVstVersion = 2400;

// Host-to-effect: the `opcode` of AEffect::dispatcher.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10, // opt: the rate
    effSetBlockSize = 11,  // value: the block size
    effMainsChanged = 12,  // value: 0 off (suspend), else on (resume)
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,      // ptr: void** for the data address; index 1 preset, 0 bank
    effSetChunk = 24,      // ptr: data; value: byte count; index as for effGetChunk
    effProcessEvents = 25, // ptr: VstEvents*
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,  // index: pin; ptr: VstPinProperties*
    effGetOutputProperties = 34, // index: pin; ptr: VstPinProperties*
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,    // ptr: text of kVstMaxEffectNameLen + 1
    effGetVendorString = 47,  // ptr: text of kVstMaxVendorStrLen + 1
    effGetProductString = 48, // ptr: text of kVstMaxProductStrLen + 1
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51, // ptr: text; answer 1 yes, -1 no, 0 don't know
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Effect-to-host: the `opcode` of audioMasterCallback.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0, // index: parameter; opt: value
    audioMasterVersion = 1,  // answer: host's version; 0: no VST 2 host
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6, // deprecated in 2.4 but still sent; value 1
    audioMasterGetTime = 7,  // value: filter bits; answer: VstTimeInfo* or 0
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,  // answer non-zero when accepted
    audioMasterSizeWindow = 15, // index: width; value: height
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37, // ptr: text such as "sizeWindow"
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43, // index: parameter
    audioMasterEndEdit = 44,   // index: parameter
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
};

// Text limits in characters, each plus a terminating zero in the buffer.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;

} // namespace vst
} // namespace dsp
} // namespace tovrin
