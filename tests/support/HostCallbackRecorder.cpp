/*
 * Records host callbacks through one static function. The constructor registers the single live
 * recorder in a file-scope pointer. The callback appends each call under that recorder's mutex and
 * answers from the per-opcode or per-capability map. The query methods copy the record under the
 * same mutex.
 */
#include "tests/support/HostCallbackRecorder.h"

#include <cstdlib>

#include "dsp/vst/Opcodes.h"

namespace vst = tovrin::dsp::vst;

namespace ostrelltest {

namespace {
HostCallbackRecorder* current = nullptr;
}

HostCallbackRecorder::HostCallbackRecorder() {
    if (current)
        std::abort(); // two recorders at once: a test bug
    current = this;
}

// Clearing the pointer means a callback made after destruction records nothing and answers 0.
HostCallbackRecorder::~HostCallbackRecorder() { current = nullptr; }

vst::VstIntPtr HostCallbackRecorder::callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                              vst::VstIntPtr value, void* ptr, float opt) {
    HostCallbackRecorder* host = current;
    if (!host)
        return 0;
    std::lock_guard<std::mutex> lock(host->mutex);
    HostCall call{effect, opcode, index, value, ptr, opt, std::string(), std::this_thread::get_id()};
    // audioMasterCanDo carries its capability text in ptr. The text is copied into the record so
    // it outlives the caller's buffer, and a null ptr leaves it empty.
    if (opcode == vst::audioMasterCanDo && ptr)
        call.text = static_cast<const char*>(ptr);
    host->recorded.push_back(call);
    // Capability queries are answered only from canDoAnswers, never from the per-opcode map; a
    // text that was never set answers 0.
    if (opcode == vst::audioMasterCanDo) {
        auto it = host->canDoAnswers.find(call.text);
        return it == host->canDoAnswers.end() ? 0 : it->second;
    }
    auto it = host->answers.find(opcode);
    return it == host->answers.end() ? 0 : it->second;
}

void HostCallbackRecorder::answer(vst::VstInt32 opcode, vst::VstIntPtr value) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[opcode] = value;
}

void HostCallbackRecorder::answerCanDo(const std::string& text, vst::VstIntPtr value) {
    std::lock_guard<std::mutex> lock(mutex);
    canDoAnswers[text] = value;
}

std::vector<HostCall> HostCallbackRecorder::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

// Filters a snapshot taken by calls(), so the mutex is not held while filtering.
std::vector<HostCall> HostCallbackRecorder::callsOf(vst::VstInt32 opcode) const {
    std::vector<HostCall> result;
    for (const HostCall& call : calls())
        if (call.opcode == opcode)
            result.push_back(call);
    return result;
}

std::vector<vst::VstInt32> HostCallbackRecorder::opcodes() const {
    std::vector<vst::VstInt32> result;
    for (const HostCall& call : calls())
        result.push_back(call.opcode);
    return result;
}

void HostCallbackRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

} // namespace ostrelltest
