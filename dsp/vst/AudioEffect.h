#pragma once
// Base class of a VST 2.4 effect: owns the AEffect record the host holds,
// routes the record's entries and the dispatcher's opcodes to virtual members,
// and offers the host calls every effect needs. AudioEffectX adds the 2.x
// opcodes; effects derive from that.
//
// Threads: the host calls the dispatcher from its main thread and the process
// and parameter entries from its audio thread (parameters from either). The
// host callback runs on the thread that calls a host-call member. No member
// takes a lock.

#include <memory>

#include "dsp/vst/AEffEditor.h"
#include "dsp/vst/AEffect.h"

namespace tovrin {
namespace dsp {
namespace vst {

class AudioEffect {
public:
    // Fills the record with the defaults: magic, the entries below, the given
    // program and parameter counts, 1 input and 2 outputs, the replacing flag,
    // unique ID 'NoEf', effect version 1, ioRatio 1, and `object` = this.
    // `audioMaster` may be null: every host call then answers 0/false/null.
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor, if any. Does not call close(). Main thread.
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The opcodes of the binary interface, mapped to the virtual members below;
    // unknown opcodes answer 0. effClose is handled by the record's entry, which
    // calls close() and then deletes the object. Main thread.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // --- Overridable members, called through the record and the dispatcher ---
    // Main thread unless stated.
    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(VstInt32 /*index*/, char* label) { *label = 0; }
    virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { *text = 0; }
    virtual void getParameterName(VstInt32 /*index*/, char* text) { *text = 0; }
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }
    virtual void suspend() {}
    virtual void resume() {}
    // `data` receives the chunk's address; answers its byte count.
    virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

    // May be called from the realtime thread.
    virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    // May be called from the realtime thread or the main thread.
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual float getParameter(VstInt32 /*index*/) { return 0; }

    // setParameter, then tells the host the parameter changed (audioMasterAutomate).
    // Any thread that may call setParameter.
    virtual void setParameterAutomated(VstInt32 index, float value);

    // --- Record setters: the effect declares itself, usually in its constructor ---
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    // The latency the host reads, in samples. Any thread.
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    // Takes ownership of `newEditor`; null removes the editor and clears the flag.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor.get(); }

    AEffect* getAeffect() { return &cEffect; }
    const AEffect* getAeffect() const { return &cEffect; }

    // The host's answer to audioMasterVersion; 0 without a host callback.
    VstInt32 getMasterVersion();

protected:
    // Calls the host; 0 when there is no host callback. Runs the callback on the
    // calling thread.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    std::unique_ptr<AEffEditor> editor;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;

private:
    // The record's entries. A host calls them as C functions, so no exception
    // may leave them: each catches everything and answers a neutral value.
    static VstIntPtr dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                         float opt);
    static void processClass(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs, VstInt32 sampleFrames);
    static void setParameterClass(AEffect* e, VstInt32 index, float value);
    static float getParameterClass(AEffect* e, VstInt32 index);
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
