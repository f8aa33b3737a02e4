// The Ostrell plug-in module: the sender wrapped as a VST 2.4 effect, and the
// creation that the module's entry (VSTPluginMain) calls.

#include <loki/Typelist.h>

#include "dsp/CanDoTags.h"
#include "dsp/CreateNoEditor.h"
#include "dsp/EffectCreation.h"
#include "dsp/StdConstructPlolicy.h"
#include "dsp/StdPluginTraits.h"
#include "dsp/VST2xPluginWrapper.h"
#include "dsp/vst/VstPluginMain.h"
#include "plugin/Plugin.h"

namespace tovrin {
namespace dsp {
namespace vst {

namespace {

typedef VST2xPluginWrapper<qdr::processing::ostrell::Plugin, fourCharCode('J', 'n', '4', 'w'),
                           StdPluginTraits<2, 2, 0, 512>, CreateNoEditor, StdConstructPlolicy,
                           LOKI_TYPELIST_2(CanReceiveVstEventTag, CanReceiveVstMidiEventTag)>
    OstrellEffect;

} // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return createEffectShowingFailure([audioMaster]() -> AudioEffect* {
        setLogFile(getPluginDirectory() + "/Ostrell.log");
        return new OstrellEffect(audioMaster); // the host's close deletes it
    });
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
