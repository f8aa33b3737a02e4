#pragma once
// The VST 2.x effect base: the 2.x opcodes (events, pins, identity strings,
// capabilities) as overridable members, and the 2.x host calls. Effects derive
// from this class. Threads as for AudioEffect.

#include "dsp/vst/AudioEffect.h"
#include "dsp/vst/Opcodes.h"
#include "dsp/vst/VstEvents.h"
#include "dsp/vst/VstPinProperties.h"
#include "dsp/vst/VstTimeInfo.h"

namespace tovrin {
namespace dsp {
namespace vst {

class AudioEffectX : public AudioEffect {
public:
    // As AudioEffect's constructor; no host call.
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // Adds the 2.x opcodes to AudioEffect's. Defaults of the opcodes no member
    // overrides: VST version 2400, no effect name, tail size 0, 0 for the rest.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Asks the host for MIDI (wantEvents) when the effect is a synthesizer or
    // its canDo answers "receiveVstMidiEvent" with 1. Main thread.
    void resume() override;

    // --- Overridable 2.x members ---
    // The host's event block, valid only during the call. Realtime thread.
    virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
    virtual bool getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    // Text members write at most their kVstMax...Len characters and a zero.
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // `text` may be null (answer 0). Answers 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(const char* /*text*/) { return 0; }
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    // 2 (synth) when the synthesizer flag is set, else 0 (unknown).
    virtual VstInt32 getPlugCategory();

    // --- Host calls; each answers false/0/null without a host callback and
    // runs the callback on the calling thread ---
    // The host's time record for the filter bits (VstTimeInfoFlags), or null.
    VstTimeInfo* getTimeInfo(VstInt32 filter);
    // Asks the host for MIDI events (audioMasterWantMidi).
    bool wantEvents(VstInt32 filter = 1);
    // Tells the host the pins or the initial delay changed; true when accepted.
    bool ioChanged();
    bool sizeWindow(VstInt32 width, VstInt32 height);
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);
    // 1 when the host answers the capability text non-zero, else 0.
    VstInt32 canHostDo(const char* text);

    // --- Record setters ---
    // Sets effFlagsNoSoundInStop when true.
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
