#pragma once
// Turns a plain processor class into a VST 2.4 effect: the wrapper derives from
// the effect base and from the processor, answers the identity and capability
// queries itself, forwards every other host call to the processor's member of
// the same name, and gives the processor its view of the host (IHost).
//
//   typedef VST2xPluginWrapper<Plugin, fourCharCode('J', 'n', '4', 'w'), StdPluginTraits<2, 2, 0, 512>,
//                              CreateNoEditor, StdConstructPlolicy,
//                              LOKI_TYPELIST_2(CanReceiveVstEventTag, CanReceiveVstMidiEventTag)> Effect;
//
// The members the processor must have, and the thread each is called on, are
// listed in dsp/ProcessorRequirements.h; the wrapper checks them at compile time.
//
// Threads: the wrapper takes no lock and starts no thread; the processor
// serialises what needs it. The IHost it hands out may be called from the
// processor's own threads too (the latency report comes from a timer thread).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "dsp/CanDoList.h"
#include "dsp/ProcessorRequirements.h"
#include "dsp/midi/IMidiEvents.h"
#include "dsp/vst/AudioEffectX.h"
#include "dsp/vst/AudioEffectXHost.h"
#include "dsp/vst/Opcodes.h"
#include "dsp/vst/VstMidiEventAdapter.h"

namespace tovrin {
namespace dsp {
namespace vst {

// The longest parameter name handed to the host. The VST 2.4 interface
// documents 8 characters (kVstMaxParamStrLen), but hosts give far larger
// buffers, and 8 would make the sender's names "sender.param1" to
// "sender.param512" all read "sender.p": 16 and the zero keep them whole.
constexpr std::size_t kMaxParameterNameLength = 16;

template <class Processor, VstInt32 UniqueId, class Traits, class EditorPolicy, class ConstructPolicy,
          class CapabilityList>
class VST2xPluginWrapper
    : public AudioEffectX,
      public Processor,
      public Traits,
      public EditorPolicy,
      public ConstructPolicy,
      public AudioEffectXHost<
          VST2xPluginWrapper<Processor, UniqueId, Traits, EditorPolicy, ConstructPolicy, CapabilityList>> {
    typedef AudioEffectXHost<VST2xPluginWrapper> Host;
    static_assert(CheckProcessorRequirements<Processor>::value, "processor requirements");

public:
    // The effect for `audioMaster` (which may be null: every host call then
    // answers 0): the processor is built after the effect base and before the
    // IHost's time record; then the pins and flags, the editor and the unique
    // ID are declared, and the host is asked for MIDI once. Throws what the
    // processor's constructor throws, the effect base being destroyed again.
    // Main thread.
    explicit VST2xPluginWrapper(audioMasterCallback audioMaster)
        : AudioEffectX(audioMaster, Traits::programs, Traits::parameters), Processor() {
        Processor::host = static_cast<IHost*>(this);
        ConstructPolicy::template construct<Traits>(*this);
        EditorPolicy::createEditor(*this);
        setUniqueID(UniqueId);
        AudioEffectX::resume();
    }

    // The processor's destructor, then the effect base's; close() is not
    // called here (the host closes the effect before it deletes it).
    ~VST2xPluginWrapper() override = default;

    void open() override { Processor::open(); }
    void close() override { Processor::close(); }

    // Switching the effect off changes nothing.
    void suspend() override {}
    // Switching it on asks the host for MIDI again.
    void resume() override { AudioEffectX::resume(); }

    void setSampleRate(float newSampleRate) override { Processor::setSampleRate(newSampleRate); }
    void setBlockSize(VstInt32 newBlockSize) override { Processor::setBlockSize(newBlockSize); }

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override {
        Processor::processReplacing(inputs, outputs, sampleFrames);
    }

    void setParameter(VstInt32 index, float value) override { Processor::setParameter(index, value); }

    // 0.0 for a parameter the processor has no value for.
    float getParameter(VstInt32 index) override {
        float value = 0.0f;
        Processor::getParameter(index, value);
        return value;
    }

    void getParameterLabel(VstInt32 /*index*/, char* label) override { *label = 0; }
    void getParameterDisplay(VstInt32 /*index*/, char* text) override { *text = 0; }

    // At most kMaxParameterNameLength characters and a zero.
    void getParameterName(VstInt32 index, char* text) override {
        *text = 0; // the host reads a text even when the name cannot be made
        std::string name;
        Processor::getParameterName(index, name);
        copyCut(name, text, kMaxParameterNameLength);
    }

    VstInt32 getChunk(void** data, bool isPreset) override { return Processor::getChunk(data, isPreset); }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
        return Processor::setChunk(data, byteSize, isPreset);
    }

    // Index 0 to count - 1: active and stereo, answered true; any other index,
    // negative ones included, false with the record untouched. Label, short
    // label and arrangement are never written.
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override {
        return pinProperties(index, Host::getNumInputs(), properties);
    }
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override {
        return pinProperties(index, Host::getNumOutputs(), properties);
    }

    // 0 for no block; 1 otherwise. A block with events reaches the processor
    // as a list that borrows it for the call (nothing is copied), its MIDI
    // events read as the host's VstMidiEvent records. Realtime
    // thread; allocates the list.
    VstInt32 processEvents(VstEvents* events) override {
        if (!events)
            return 0;
        if (events->numEvents == 0)
            return 1;
        IMidiEvents::Ptr list = VstMidiEventAdapter::create(events, VstEventOrigin::host);
        Processor::processEvents(list);
        return 1;
    }

    // The processor's texts, at most 64 characters and a zero.
    bool getVendorString(char* text) override {
        *text = 0;
        std::string vendor;
        Processor::getVendorString(vendor);
        copyCut(vendor, text, kVstMaxVendorStrLen);
        return true;
    }
    bool getProductString(char* text) override {
        *text = 0;
        std::string product;
        Processor::getProductString(product);
        copyCut(product, text, kVstMaxProductStrLen);
        return true;
    }

    VstInt32 getVendorVersion() override { return Processor::getVendorVersion(); }

    // 1 for a text that one capability tag names exactly, -1 for any other
    // text; 0 ("don't know") when the host passes none.
    VstInt32 canDo(const char* text) override {
        if (!text)
            return 0;
        return CanDoList<CapabilityList>::contains(text) ? 1 : -1;
    }

private:
    static void copyCut(const std::string& source, char* text, std::size_t limit) {
        const std::size_t length = std::min(source.size(), limit);
        std::memcpy(text, source.data(), length);
        text[length] = 0;
    }

    static bool pinProperties(VstInt32 index, std::uint64_t count, VstPinProperties* properties) {
        // Taken as unsigned 64-bit, a negative index is never below the count.
        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(index)) >= count)
            return false;
        properties->flags = kVstPinIsActive | kVstPinIsStereo;
        return true;
    }
};

} // namespace vst
} // namespace dsp
} // namespace tovrin
