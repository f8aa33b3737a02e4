// IHost as the effect wrapper implements it, driven against a fake host.

#include <cstring>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "dsp/IHost.h"
#include "dsp/vst/AudioEffectXHost.h"
#include "dsp/vst/Opcodes.h"
#include "tests/support/HostCallbackRecorder.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;
using ostrelltest::HostCallbackRecorder;

namespace {

// Stands in for the wrapper: parameters the "processor" has a value for.
class HostedEffect : public AudioEffectX, public AudioEffectXHost<HostedEffect> {
public:
    explicit HostedEffect(audioMasterCallback host) : AudioEffectX(host, 0, 512) {
        setNumInputs(2);
        setNumOutputs(2);
    }
    void processReplacing(float**, float**, VstInt32) override {}
    void setParameter(VstInt32 index, float value) override { values[index] = value; }
    float getParameter(VstInt32 index) override {
        auto it = values.find(index);
        return it == values.end() ? 0.0f : it->second;
    }
    std::map<VstInt32, float> values;
};

VstTimeInfo sampleTime() {
    VstTimeInfo t{};
    t.samplePos = 1024;
    t.sampleRate = 48000;
    t.nanoSeconds = 5e9;
    t.ppqPos = 2.5;
    t.tempo = 120;
    t.barStartPos = 2;
    t.cycleStartPos = 1;
    t.cycleEndPos = 9;
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 4;
    t.smpteOffset = 11;
    t.smpteFrameRate = 5;
    t.samplesToNextClock = 17;
    t.flags = kVstTransportPlaying | kVstTempoValid;
    return t;
}

} // namespace

// The host answers 0 to every opcode until told otherwise. That makes the first setLatency return
// false, yet initialDelay still becomes 512. The host is called exactly once, with
// audioMasterIOChanged.
TEST(AudioEffectXHost, SetLatencyStoresTheDelayEvenWhenTheHostRefuses) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    EXPECT_FALSE(ihost.setLatency(512));
    EXPECT_EQ(512, effect.getAeffect()->initialDelay);
    EXPECT_EQ(std::vector<VstInt32>{audioMasterIOChanged}, host.opcodes());
    // Once audioMasterIOChanged is answered with 1, setLatency returns true, so the result is the
    // host's answer while the stored delay does not depend on it.
    host.answer(audioMasterIOChanged, 1);
    EXPECT_TRUE(ihost.setLatency(256));
    EXPECT_EQ(256, effect.getAeffect()->initialDelay);
}

// The host must be called on the thread that calls setLatency, not later from another one. The
// recorder keeps each caller's thread id, which is compared with the worker's.
TEST(AudioEffectXHost, SetLatencyCallsTheHostFromTheCallersThread) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        ihost.setLatency(64);
    });
    // Joining first makes the worker's writes to `worker` and to the recorder visible before they
    // are read.
    t.join();
    const auto calls = host.callsOf(audioMasterIOChanged);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(worker, calls[0].thread);
    EXPECT_EQ(64, effect.getAeffect()->initialDelay);
}

// Both counts are written into the AEffect record before the host is asked. The default answer of
// 0 therefore gives false without undoing 4 and 6.
TEST(AudioEffectXHost, SetNumChannelsStoresBothCountsWhateverTheHostAnswers) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    EXPECT_FALSE(ihost.setNumChannels(4, 6));
    EXPECT_EQ(4, effect.getAeffect()->numInputs);
    EXPECT_EQ(6, effect.getAeffect()->numOutputs);
    EXPECT_EQ(std::vector<VstInt32>{audioMasterIOChanged}, host.opcodes());
    EXPECT_EQ(4u, ihost.getNumInputs());
    EXPECT_EQ(6u, ihost.getNumOutputs());
}

// With no callback, the counts come straight from the AEffect record. 2 and 2 come from the
// constructor, and 512 comes from the third constructor argument.
TEST(AudioEffectXHost, CountsAreTheRecordsWidenedWithTheirSign) {
    HostedEffect effect(nullptr);
    IHost& ihost = effect;
    EXPECT_EQ(2u, ihost.getNumInputs());
    EXPECT_EQ(2u, ihost.getNumOutputs());
    EXPECT_EQ(512u, ihost.getNumParameters());
    effect.getAeffect()->numInputs = -1;
    // numInputs of -1 is sign-extended, then taken as unsigned 64-bit, which gives
    // 0xFFFFFFFFFFFFFFFF.
    EXPECT_EQ(UINT64_MAX, ihost.getNumInputs());
    // HostedEffect never sets an editor, so the editor pointer stays null.
    EXPECT_EQ(nullptr, ihost.getEditor());
}

TEST(AudioEffectXHost, GetTimeInfoWithANullAnswerIsAZeroRecordNeverNull) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    // Fill the record first, so that the null answer must clear it.
    VstTimeInfo time = sampleTime();
    // The answer is the address of `time`, so the effect reads the host's record through that
    // pointer.
    host.answer(audioMasterGetTime, reinterpret_cast<VstIntPtr>(&time));
    ASSERT_EQ(120.0, ihost.getTimeInfo(0x01)->tempo);
    // An answer of 0 is a null pointer. getTimeInfo must then hand back its record with the
    // earlier tempo of 120 wiped, not null.
    host.answer(audioMasterGetTime, 0);
    const TimeInfo* info = ihost.getTimeInfo(0xFF);
    ASSERT_NE(nullptr, info);
    const TimeInfo zero;
    // The record must match a default-constructed TimeInfo byte for byte.
    EXPECT_EQ(0, std::memcmp(&zero, info, sizeof(TimeInfo)));
    // The request bits reach the host as filter bits.
    const auto asks = host.callsOf(audioMasterGetTime);
    ASSERT_EQ(2u, asks.size());
    // The requests 0x01 and 0xFF reach the host as 0x0400 and 0xFF00, so the request bits are
    // translated before they are sent, not passed as given.
    EXPECT_EQ(0x0400, asks[0].value);
    EXPECT_EQ(0xFF00, asks[1].value);
}

TEST(AudioEffectXHost, GetTimeInfoConvertsTheAnswerIntoTheOneRecord) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    VstTimeInfo time = sampleTime();
    host.answer(audioMasterGetTime, reinterpret_cast<VstIntPtr>(&time));
    // The effect hands out one TimeInfo that it owns and refills on each call, so every caller
    // gets the same address.
    const TimeInfo* first = ihost.getTimeInfo(0xFF);
    EXPECT_EQ(120.0, first->tempo);
    EXPECT_EQ(48000.0, first->sampleRate);
    EXPECT_EQ(2.5, first->ppqPos);
    EXPECT_EQ(1024.0, first->samplePos);
    EXPECT_EQ(5e9, first->nanoSeconds);
    EXPECT_EQ(17, first->samplesToNextClock);
    EXPECT_TRUE(first->isTransportPlaying());
    EXPECT_FALSE(first->isTransportChanged());
    // The input flags are playing plus tempo-valid, but only the single bit 0x40 remains, and
    // isTransportPlaying reads it as playing.
    EXPECT_EQ(0x40, first->flags) << "validity bits are not carried over";
    // Changing the host's record after the first call works because the host still answers the
    // same address. The second call therefore converts tempo 90 into the same record.
    time.tempo = 90;
    const TimeInfo* second = ihost.getTimeInfo(0x01);
    EXPECT_EQ(first, second);
    EXPECT_EQ(90.0, first->tempo) << "the first caller sees the second answer";
}

// sizeWindow first asks audioMasterCanDo with the text "sizeWindow". Its default answer of 0 makes
// the call fail without sending audioMasterSizeWindow, even though that opcode would answer 1.
TEST(AudioEffectXHost, SizeWindowIsRefusedWithoutAskingWhenTheHostCannot) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    host.answer(audioMasterSizeWindow, 1);
    EXPECT_FALSE(ihost.sizeWindow(640, 480));
    EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty());
    ASSERT_EQ(1u, host.callsOf(audioMasterCanDo).size());
    EXPECT_EQ("sizeWindow", host.callsOf(audioMasterCanDo)[0].text);

    // Once the capability is answered with 1, the resize is sent with the width as index and the
    // height as value.
    host.answerCanDo("sizeWindow", 1);
    EXPECT_TRUE(ihost.sizeWindow(640, 480));
    const auto resizes = host.callsOf(audioMasterSizeWindow);
    ASSERT_EQ(1u, resizes.size());
    EXPECT_EQ(640, resizes[0].index);
    EXPECT_EQ(480, resizes[0].value);
}

// automateParameter sends begin edit, automate and end edit, all carrying the parameter index. The
// automate call carries getParameter's value in opt, and the end edit's answer becomes the result.
TEST(AudioEffectXHost, AutomateParameterIsOneEditAroundTheAutomation) {
    HostCallbackRecorder host;
    HostedEffect effect(HostCallbackRecorder::callback);
    IHost& ihost = effect;
    effect.values[5] = 0.75f;
    // Only the end edit is answered with 1, and that alone makes the result true.
    host.answer(audioMasterEndEdit, 1);
    EXPECT_TRUE(ihost.automateParameter(5));
    EXPECT_EQ((std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}), host.opcodes());
    for (const auto& call : host.calls()) {
        EXPECT_EQ(5, call.index);
    }
    EXPECT_FLOAT_EQ(0.75f, host.calls()[1].opt);
    EXPECT_FLOAT_EQ(0.75f, effect.values[5]) << "the effect's own setParameter got the value";

    // A parameter without a value is reported as 0.0; the end's answer is the result.
    host.clear();
    // The end edit's answer is set to 0 again, so the false result below comes from it.
    host.answer(audioMasterEndEdit, 0);
    EXPECT_FALSE(ihost.automateParameter(9));
    ASSERT_EQ(3u, host.calls().size());
    EXPECT_EQ(audioMasterAutomate, host.calls()[1].opcode);
    EXPECT_EQ(9, host.calls()[1].index);
    EXPECT_FLOAT_EQ(0.0f, host.calls()[1].opt);
}

// With a null callback, every call that needs the host returns false. Local state such as
// initialDelay is still written, and getTimeInfo still returns its record with tempo 0.
TEST(AudioEffectXHost, WithoutAHostCallbackEveryOperationAnswersNothing) {
    HostedEffect effect(nullptr);
    IHost& ihost = effect;
    EXPECT_FALSE(ihost.setLatency(128));
    EXPECT_EQ(128, effect.getAeffect()->initialDelay);
    EXPECT_FALSE(ihost.setNumChannels(1, 1));
    EXPECT_FALSE(ihost.automateParameter(0));
    EXPECT_FALSE(ihost.sizeWindow(10, 10));
    const TimeInfo* info = ihost.getTimeInfo(0xFF);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(0.0, info->tempo);
}
