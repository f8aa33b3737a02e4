#include "tests/support/HostCallbackRecorder.h"

#include <cstdlib>

#include "dsp/vst/Opcodes.h"

namespace ostrelltest {

namespace {
HostCallbackRecorder* current = nullptr;
}

HostCallbackRecorder::HostCallbackRecorder() {
    if (current)
        std::abort(); // two fakes at once: a test bug
    current = this;
}

HostCallbackRecorder::~HostCallbackRecorder() { current = nullptr; }

tovrin::dsp::vst::VstIntPtr HostCallbackRecorder::callback(tovrin::dsp::vst::AEffect* effect, tovrin::dsp::vst::VstInt32 opcode, tovrin::dsp::vst::VstInt32 index,
                                  tovrin::dsp::vst::VstIntPtr value, void* ptr, float opt) {
    HostCallbackRecorder* host = current;
    if (!host)
        return 0;
    std::lock_guard<std::mutex> lock(host->mutex);
    HostCall call{effect, opcode, index, value, ptr, opt, std::string(), std::this_thread::get_id()};
    if (opcode == tovrin::dsp::vst::audioMasterCanDo && ptr)
        call.text = static_cast<const char*>(ptr);
    host->recorded.push_back(call);
    if (opcode == tovrin::dsp::vst::audioMasterCanDo) {
        auto it = host->canDoAnswers.find(call.text);
        return it == host->canDoAnswers.end() ? 0 : it->second;
    }
    auto it = host->answers.find(opcode);
    return it == host->answers.end() ? 0 : it->second;
}

void HostCallbackRecorder::answer(tovrin::dsp::vst::VstInt32 opcode, tovrin::dsp::vst::VstIntPtr value) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[opcode] = value;
}

void HostCallbackRecorder::answerCanDo(const std::string& text, tovrin::dsp::vst::VstIntPtr value) {
    std::lock_guard<std::mutex> lock(mutex);
    canDoAnswers[text] = value;
}

std::vector<HostCall> HostCallbackRecorder::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::vector<HostCall> HostCallbackRecorder::callsOf(tovrin::dsp::vst::VstInt32 opcode) const {
    std::vector<HostCall> result;
    for (const HostCall& call : calls())
        if (call.opcode == opcode)
            result.push_back(call);
    return result;
}

std::vector<tovrin::dsp::vst::VstInt32> HostCallbackRecorder::opcodes() const {
    std::vector<tovrin::dsp::vst::VstInt32> result;
    for (const HostCall& call : calls())
        result.push_back(call.opcode);
    return result;
}

void HostCallbackRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

} // namespace ostrelltest
