// A plug-in module for the entry's tests: a small effect and the
// createEffectInstance that the entry calls. The host decides, through its
// capability answer "testCreateNothing", whether an effect is created.

#include "com/ModuleHandle.h"
#include "dsp/vst/AudioEffectX.h"
#include "dsp/vst/Opcodes.h"
#include "dsp/vst/VstPluginMain.h"

#include <cstring>

using namespace tovrin::dsp::vst;

namespace {

class ModuleEffect : public AudioEffectX {
public:
    explicit ModuleEffect(audioMasterCallback host) : AudioEffectX(host, 0, 512) {
        setUniqueID(fourCharCode('J', 'n', '4', 'w'));
    }
    void processReplacing(float**, float**, VstInt32) override {}
    // Tells the test whether the DLL entry kept the module handle.
    bool getProductString(char* text) override {
        std::strcpy(text, tovrin::com::hInstance ? "module handle" : "no module handle");
        return true;
    }
};

} // namespace

// Not exported: the module exports its entry only.
extern "C" int ostrellTestModuleMarker() { return 1; }

namespace tovrin {
namespace dsp {
namespace vst {

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    char question[] = "testCreateNothing";
    if (audioMaster(nullptr, audioMasterCanDo, 0, 0, question, 0.0f) == 1)
        return nullptr;
    return new ModuleEffect(audioMaster); // the host's close deletes it
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
