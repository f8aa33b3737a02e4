/*
 * A test double of the VST effect base class. Each overridden virtual member appends one line,
 * naming itself and its arguments, to a Log held by reference, so a test can read the order of
 * calls even after the effect is gone; the destructor writes the last line, "destroyed". Members
 * that must answer return fixed values. The public fields let a test choose the canDo answer and
 * compare the chunk and buffer pointers the layer passes through.
 */
#pragma once
// A small effect for the VST layer's tests: logs every virtual member the
// layer calls, with its arguments, into a log that outlives the effect.

#include <cstring>
#include <string>
#include <vector>

#include "dsp/vst/AudioEffectX.h"

namespace tovrin {
namespace dsp {
namespace test {

using Log = std::vector<std::string>;

class RecordingEffect : public vst::AudioEffectX {
public:
    // The log is only referenced, so the caller owns it and must keep it alive past the effect.
    RecordingEffect(vst::audioMasterCallback host, Log& log) : AudioEffectX(host, 3, 7), log(log) {}
    ~RecordingEffect() override { log.push_back("destroyed"); }

    void open() override { log.push_back("open"); }
    void close() override { log.push_back("close"); }
    // int(rate) truncates, so 44100.9 logs as "setSampleRate 44100".
    void setSampleRate(float rate) override { log.push_back("setSampleRate " + std::to_string(int(rate))); }
    void setBlockSize(vst::VstInt32 size) override { log.push_back("setBlockSize " + std::to_string(size)); }
    void suspend() override { log.push_back("suspend"); }
    void resume() override {
        log.push_back("resume");
        // Unlike the other overrides, this one also runs the base class's member after logging.
        AudioEffectX::resume();
    }
    void getParameterLabel(vst::VstInt32 index, char* text) override { named("getParameterLabel", index, text); }
    void getParameterDisplay(vst::VstInt32 index, char* text) override { named("getParameterDisplay", index, text); }
    void getParameterName(vst::VstInt32 index, char* text) override { named("getParameterName", index, text); }
    // Hands out the member chunk with its size of five bytes, so setChunk can later tell whether
    // the layer passed that same pointer back.
    vst::VstInt32 getChunk(void** data, bool isPreset) override {
        log.push_back(std::string("getChunk ") + (isPreset ? "preset" : "bank"));
        *data = chunk;
        return 5;
    }
    // Logs " same" only when the layer passes back the address of this effect's own chunk; its
    // answer 9 differs from getChunk's 5.
    vst::VstInt32 setChunk(void* data, vst::VstInt32 byteSize, bool isPreset) override {
        log.push_back("setChunk " + std::to_string(byteSize) + (isPreset ? " preset" : " bank") +
                      (data == chunk ? " same" : " other"));
        return 9;
    }
    vst::VstInt32 processEvents(vst::VstEvents* events) override {
        log.push_back("processEvents " + (events ? std::to_string(events->numEvents) : std::string("null")));
        return 1;
    }
    bool getInputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) override {
        log.push_back("getInputProperties " + std::to_string(index));
        properties->flags = 3;
        return true;
    }
    bool getOutputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) override {
        log.push_back("getOutputProperties " + std::to_string(index));
        properties->flags = 3;
        return true;
    }
    bool getVendorString(char* text) override {
        log.push_back("getVendorString");
        std::strcpy(text, "vendor");
        return true;
    }
    bool getProductString(char* text) override {
        log.push_back("getProductString");
        std::strcpy(text, "product");
        return true;
    }
    vst::VstInt32 getVendorVersion() override {
        log.push_back("getVendorVersion");
        return 1072;
    }
    vst::VstInt32 canDo(const char* text) override {
        log.push_back(std::string("canDo ") + (text ? text : "null"));
        return canDoAnswer;
    }
    void processReplacing(float** inputs, float** outputs, vst::VstInt32 frames) override {
        // Logs " buffers" only when both pointer arrays are the very ins and outs members, which a
        // test can fill with its own buffers.
        log.push_back("processReplacing " + std::to_string(frames) +
                      (inputs == ins && outputs == outs ? " buffers" : " other"));
    }
    void setParameter(vst::VstInt32 index, float value) override {
        // std::to_string of a float writes six decimals, so index 2 and value 0.5 log as
        // "setParameter 2 0.500000".
        log.push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    float getParameter(vst::VstInt32 index) override {
        log.push_back("getParameter " + std::to_string(index));
        return 0.25f;
    }

    Log& log;
    vst::VstInt32 canDoAnswer = -1;
    char chunk[5] = {'a', 'b', 'c', 'd', 'e'};
    float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};

private:
    // Shared by the three name queries: it logs the query and index, then writes "x" into the
    // caller's buffer, which must hold at least two bytes.
    void named(const char* what, vst::VstInt32 index, char* text) {
        log.push_back(std::string(what) + " " + std::to_string(index));
        std::strcpy(text, "x");
    }
};

} // namespace test
} // namespace dsp
} // namespace tovrin
