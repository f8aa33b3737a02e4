/*
 * Gives the host a filled AEffect record whose function entries are the static *Class members.
 * Each entry turns the record's `object` back into the AudioEffect, calls the matching virtual
 * member and catches every exception. The dispatcher entry passes opcodes to dispatcher(), whose
 * switch maps them onto the overridable members and the owned editor; on effClose the entry also
 * deletes the object. Record setters and setFlag change cEffect in place, so the host sees each
 * change on its next read of the record.
 */
#include "dsp/vst/AudioEffect.h"

#include <cstring>

#include "dsp/vst/Opcodes.h"

namespace tovrin {
namespace dsp {
namespace vst {

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Zeroing first leaves every field not set below at 0, among them initialDelay, the reserved
    // fields, user and future.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    // The static entries reach the object only through this pointer; a record whose object is null
    // makes them do nothing.
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor.reset(newEditor);
    // The editor flag follows the pointer, so the record carries effFlagsHasEditor exactly while
    // an editor is owned.
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstInt32 AudioEffect::getMasterVersion() { return static_cast<VstInt32>(callHost(audioMasterVersion)); }

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The parameter is set before the host is told, so a host that calls getParameter during
    // audioMasterAutomate gets the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    // Opcodes that write through `ptr` answer 0 for a host that passes none,
    // rather than writing through a null pointer.
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        // Any nonzero value resumes; 0 suspends.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // Answers 1 only when the editor reports a rectangle; without an editor or a ptr the
        // answer is 0 and nothing is written.
        return (editor && ptr) ? (editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0) : 0;
    case effEditOpen:
        return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effGetChunk:
        // A nonzero index asks for the preset chunk rather than the bank; the answer is the
        // chunk's byte count.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value carries the chunk's byte size.
        return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
    default:
        return 0;
    }
}

VstIntPtr AudioEffect::dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                           float opt) {
    if (!e || !e->object)
        return 0;
    AudioEffect* effect = static_cast<AudioEffect*>(e->object);
    try {
        // effClose is handled here as well as in dispatcher() because the object must be deleted
        // after close(). The inner catch makes the delete happen even when close() throws, and the
        // answer is 1 whatever close() did.
        if (opcode == effClose) {
            // The host is done with the effect: close it, then it deletes itself.
            // Nothing of the object may be touched after the delete.
            try {
                effect->dispatcher(opcode, index, value, ptr, opt);
            } catch (...) {
            }
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (!e || !e->object)
        return;
    // An exception ends the block silently; the outputs keep whatever the member wrote before it
    // threw.
    try {
        static_cast<AudioEffect*>(e->object)->process(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (!e || !e->object)
        return;
    try {
        static_cast<AudioEffect*>(e->object)->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs, VstInt32 sampleFrames) {
    if (!e || !e->object)
        return;
    try {
        static_cast<AudioEffect*>(e->object)->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void AudioEffect::setParameterClass(AEffect* e, VstInt32 index, float value) {
    if (!e || !e->object)
        return;
    try {
        static_cast<AudioEffect*>(e->object)->setParameter(index, value);
    } catch (...) {
    }
}

float AudioEffect::getParameterClass(AEffect* e, VstInt32 index) {
    if (!e || !e->object)
        return 0.0f;
    try {
        return static_cast<AudioEffect*>(e->object)->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
