#pragma once
// The plug-in module's entry: the one function a VST 2.4 host looks up after
// loading the module, exported as "VSTPluginMain" and as "main" for old hosts.
// Link the CMake target tovrin_vst_entry (this entry and, on Windows, the DLL
// entry that keeps hInstance) and tovrin_vst_exports (exports exactly these
// two symbols) into the plug-in module, and define createEffectInstance there.

#include "dsp/vst/AEffect.h"
#include "dsp/vst/AudioEffect.h"

#if defined(_WIN32)
#define TOVRIN_VST_EXPORT __declspec(dllexport)
#else
#define TOVRIN_VST_EXPORT __attribute__((visibility("default")))
#endif

namespace tovrin {
namespace dsp {
namespace vst {

// Defined by the plug-in: creates the effect for the host callback, or answers
// null. Called by the entry on the thread that calls it (the host's main
// thread); it must not throw.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

} // namespace vst
} // namespace dsp
} // namespace tovrin

// Answers the new effect's record, or null for a host that answers
// audioMasterVersion with 0 (or passes no callback) and when no effect could be
// created. Never throws.
extern "C" TOVRIN_VST_EXPORT tovrin::dsp::vst::AEffect*
VSTPluginMain(tovrin::dsp::vst::audioMasterCallback audioMaster);
