/*
 * Gives the wrapper a processor whose members append a text entry for each call to one Record and
 * answer from fields that the test sets in that same Record. The Record is a function-local
 * static, so the destructor's entry can still be read after the wrapper has deleted the processor.
 * Each test clears it before building an effect, so "constructor" is always the first entry. Every
 * instance writes to the same Record.
 */
#pragma once
// A processor class for the wrapper's tests: records every member the wrapper
// calls, with its arguments, and answers what the test sets. One effect at a
// time: the record is process-wide so that it outlives the effect.

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/IHost.h"
#include "dsp/PluginProcessorBase.h"
#include "dsp/midi/IMidiEvents.h"

namespace wrappertest {

struct Record {
    std::vector<std::string> calls; // "name(arguments)" in order
    // What the processor answers.
    bool hasParameterValue = false;
    float parameterValue = 0.0f;
    std::string parameterName = "name";
    std::string vendor = "vendor";
    std::string product = "product";
    // Returned as it is by getVendorVersion; stays 7 unless a test sets another value.
    std::int32_t vendorVersion = 7;
    std::int32_t chunkAnswer = 0;
    // What it saw.
    tovrin::dsp::IHost* hostAtFirstCall = nullptr;
    tovrin::dsp::IMidiEvents::Ptr events; // the last list, kept
    // Stays -1 until processEvents runs, and is set back to -1 when processEvents gets a null
    // list.
    int eventsSeen = -1;
    // These pointers and lastChunkData are only compared by address. They are never read through
    // here.
    float** lastInputs = nullptr;
    float** lastOutputs = nullptr;
    void* lastChunkData = nullptr;

    // Assigning a fresh Record empties calls, drops the kept events list and resets every answer
    // that an earlier test set.
    void clear() { *this = Record(); }
};

// The one record of the test program.
inline Record& record() {
    // Built on first use and kept until the program exits, so it outlives every processor.
    static Record r;
    return r;
}

class RecordingProcessor : public tovrin::dsp::PluginProcessorBase {
public:
    // host starts null and is set from outside; note() reads it at the first call after
    // construction.
    RecordingProcessor() : host(nullptr) { note("constructor"); }
    ~RecordingProcessor() { note("destructor"); }

    void open() { note("open"); }
    void close() { note("close"); }
    void setSampleRate(float rate) { note("setSampleRate(" + std::to_string(rate) + ")"); }
    void setBlockSize(std::int32_t size) { note("setBlockSize(" + std::to_string(size) + ")"); }
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) {
        record().lastInputs = inputs;
        record().lastOutputs = outputs;
        note("processReplacing(" + std::to_string(frames) + ")");
    }
    void processEvents(tovrin::dsp::IMidiEvents::Ptr events) {
        record().eventsSeen = events ? events->getNumEvents() : -1;
        record().events = events;
        note("processEvents");
    }
    void setParameter(std::int32_t index, float value) {
        note("setParameter(" + std::to_string(index) + "," + std::to_string(value) + ")");
    }
    // value is left as the caller passed it unless hasParameterValue is set, so the caller's own
    // starting value shows through.
    void getParameter(std::int32_t index, float& value) {
        note("getParameter(" + std::to_string(index) + ")");
        if (record().hasParameterValue)
            value = record().parameterValue;
    }
    void getParameterName(std::int32_t index, std::string& name) {
        note("getParameterName(" + std::to_string(index) + ")");
        name = record().parameterName;
    }
    // Hands out the Record's address as the chunk, so a test can check that this exact pointer
    // reaches the host.
    std::int32_t getChunk(void** data, bool isPreset) {
        note(std::string("getChunk(") + (isPreset ? "preset" : "bank") + ")");
        *data = &record();
        return record().chunkAnswer;
    }
    std::int32_t setChunk(void* data, std::int32_t size, bool isPreset) {
        record().lastChunkData = data;
        note("setChunk(" + std::to_string(size) + "," + (isPreset ? "preset" : "bank") + ")");
        return record().chunkAnswer;
    }
    // These three getters never call note(), so they add no entry to calls.
    void getVendorString(std::string& text) { text = record().vendor; }
    void getProductString(std::string& text) { text = record().product; }
    std::int32_t getVendorVersion() { return record().vendorVersion; }

    tovrin::dsp::IHost* host;

private:
    // Only the first call other than construction or destruction captures host, and later calls
    // never overwrite it. hostAtFirstCall therefore shows the host as it was when the wrapper
    // first used the processor.
    void note(const std::string& call) {
        if (call != "constructor" && call != "destructor" && record().hostAtFirstCall == nullptr)
            record().hostAtFirstCall = host;
        record().calls.push_back(call);
    }
};

} // namespace wrappertest
