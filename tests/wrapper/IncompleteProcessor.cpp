// Built only by the compile-fail tests: a processor that lacks the member
// named by OMIT_<member>, which the wrapper must refuse with a message that
// names it.

#include <cstdint>
#include <string>

#include <loki/NullType.h>

#include "dsp/CreateNoEditor.h"
#include "dsp/StdConstructPlolicy.h"
#include "dsp/StdPluginTraits.h"
#include "dsp/VST2xPluginWrapper.h"

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;

namespace {

// Every member it has does nothing; defining OMIT_host, OMIT_getChunk or OMIT_processEvents drops
// that one member from an otherwise complete processor.
struct IncompleteProcessor : PluginProcessorBase {
#ifndef OMIT_host
    // The only field; OMIT_host removes it.
    IHost* host = nullptr;
#endif
    void open() {}
    void close() {}
    void setSampleRate(float) {}
    void setBlockSize(std::int32_t) {}
#ifndef OMIT_getChunk
    std::int32_t getChunk(void**, bool) { return 0; }
#endif
    std::int32_t setChunk(void*, std::int32_t, bool) { return 0; }
    void getParameterName(std::int32_t, std::string&) {}
    void getVendorString(std::string&) {}
    void getProductString(std::string&) {}
    std::int32_t getVendorVersion() { return 0; }
    void processReplacing(float**, float**, std::int32_t) {}
#ifndef OMIT_processEvents
    void processEvents(IMidiEvents::Ptr) {}
#endif
    void setParameter(std::int32_t, float) {}
    void getParameter(std::int32_t, float&) {}
};

// The wrapper over the processor, with no can-do tags; its uses of the members are checked only
// when its code is instantiated.
typedef VST2xPluginWrapper<IncompleteProcessor, fourCharCode('T', 'e', 's', 't'), StdPluginTraits<2, 2, 0, 1>,
                           CreateNoEditor, StdConstructPlolicy, Loki::NullType>
    IncompleteEffect;

} // namespace

// Building the effect here instantiates the wrapper's constructor and what it uses, so a dropped
// member is found at compile time.
AudioEffect* createIncompleteEffect(audioMasterCallback audioMaster) { return new IncompleteEffect(audioMaster); }
