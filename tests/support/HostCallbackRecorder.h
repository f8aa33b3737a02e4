#pragma once
// A host callback for tests: records every call with the calling thread and
// answers what the test sets, per opcode (0 by default) and per capability text.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/vst/AEffect.h"

namespace ostrelltest {

struct HostCall {
    tovrin::dsp::vst::AEffect* effect;
    tovrin::dsp::vst::VstInt32 opcode;
    tovrin::dsp::vst::VstInt32 index;
    tovrin::dsp::vst::VstIntPtr value;
    void* ptr;
    float opt;
    std::string text; // the capability text of audioMasterCanDo
    std::thread::id thread;
};

// One at a time: the callback is a plain function, so it reaches the recorder
// that currently exists.
class HostCallbackRecorder {
public:
    HostCallbackRecorder();
    ~HostCallbackRecorder();
    HostCallbackRecorder(const HostCallbackRecorder&) = delete;
    HostCallbackRecorder& operator=(const HostCallbackRecorder&) = delete;

    static tovrin::dsp::vst::VstIntPtr callback(tovrin::dsp::vst::AEffect* effect, tovrin::dsp::vst::VstInt32 opcode,
                                                tovrin::dsp::vst::VstInt32 index, tovrin::dsp::vst::VstIntPtr value,
                                                void* ptr, float opt);

    void answer(tovrin::dsp::vst::VstInt32 opcode, tovrin::dsp::vst::VstIntPtr value);
    void answerCanDo(const std::string& text, tovrin::dsp::vst::VstIntPtr value);

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsOf(tovrin::dsp::vst::VstInt32 opcode) const;
    std::vector<tovrin::dsp::vst::VstInt32> opcodes() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<HostCall> recorded;
    std::map<tovrin::dsp::vst::VstInt32, tovrin::dsp::vst::VstIntPtr> answers;
    std::map<std::string, tovrin::dsp::vst::VstIntPtr> canDoAnswers;
};

} // namespace ostrelltest
