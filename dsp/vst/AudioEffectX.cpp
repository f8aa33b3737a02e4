/*
 * Routes the VST 2.x host opcodes to overridable members and wraps the 2.x host requests.
 * dispatcher handles the opcodes it knows and passes every other one to AudioEffect::dispatcher.
 * resume combines canDo with the synthesizer flag to decide whether to ask the host for MIDI.
 */
#include "dsp/vst/AudioEffectX.h"

#include "dsp/vst/Opcodes.h"

namespace tovrin {
namespace dsp {
namespace vst {

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

// When an opcode carries text or a pin record and ptr is null, the answer is 0 and the member is
// not called. A member's bool answer becomes 1 or 0.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        // The block is forwarded as the host gave it, null included.
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr ? (getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetOutputProperties:
        return ptr ? (getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetEffectName:
        return text ? (getEffectName(text) ? 1 : 0) : 0;
    case effGetVendorString:
        return text ? (getVendorString(text) ? 1 : 0) : 0;
    case effGetProductString:
        return text ? (getProductString(text) ? 1 : 0) : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        // Forwarded as given: canDo answers "don't know" for no text.
        return canDo(text);
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        return getVstVersion();
    default:
        // Every opcode not listed above goes to the base dispatcher with all five arguments
        // unchanged.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    // Either test is enough. An effect with no synthesizer flag and no canDo answer of 1 does not
    // call wantEvents here.
    if ((cEffect.flags & effFlagsIsSynth) || canDo("receiveVstMidiEvent") == 1)
        wantEvents();
}

VstInt32 AudioEffectX::getPlugCategory() { return (cEffect.flags & effFlagsIsSynth) ? 2 : 0; }

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The host returns the record's address as its integer result; 0 becomes null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::wantEvents(VstInt32 filter) { return callHost(audioMasterWantMidi, 0, filter) != 0; }

bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

VstInt32 AudioEffectX::canHostDo(const char* text) {
    // The host's answer is reduced to 1 or 0. Any non-zero value, -1 included, gives 1.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)) != 0 ? 1 : 0;
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
