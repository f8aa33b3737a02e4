#pragma once
// A host callback for tests: records every call with the calling thread and
// answers what the test sets, per opcode (0 by default) and per capability text.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/vst/AEffect.h"

namespace tovrin {
namespace dsp {
namespace test {

struct HostCall {
    vst::AEffect* effect;
    vst::VstInt32 opcode;
    vst::VstInt32 index;
    vst::VstIntPtr value;
    void* ptr;
    float opt;
    std::string text; // the capability text of audioMasterCanDo
    std::thread::id thread;
};

// One at a time: the callback is a plain function, so it reaches the fake that
// currently exists.
class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static vst::VstIntPtr callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                   vst::VstIntPtr value, void* ptr, float opt);

    void answer(vst::VstInt32 opcode, vst::VstIntPtr value);
    void answerCanDo(const std::string& text, vst::VstIntPtr value);

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsOf(vst::VstInt32 opcode) const;
    std::vector<vst::VstInt32> opcodes() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<HostCall> recorded;
    std::map<vst::VstInt32, vst::VstIntPtr> answers;
    std::map<std::string, vst::VstIntPtr> canDoAnswers;
};

} // namespace test
} // namespace dsp
} // namespace tovrin
