/*
 * Builds one effect the way a host would, shared by every fuzzer, and hands out its record, its
 * processor and dispatcher calls. The first call of effect, plugin or dispatch builds a
 * function-local static Connected. It names this process's own segment, constructs the effect over
 * the recording callback, then opens it, sets rate and block size and switches it on, in that
 * order. Static teardown switches it off and closes it.
 */
#include "fuzz/FuzzPlugin.h"

#include <unistd.h>

#include <loki/Typelist.h>

#include "OS_Specific/com/MessageBoxCapture.h"
#include "dsp/CanDoTags.h"
#include "dsp/CreateNoEditor.h"
#include "dsp/StdConstructPlolicy.h"
#include "dsp/StdPluginTraits.h"
#include "dsp/VST2xPluginWrapper.h"
#include "dsp/vst/Opcodes.h"
#include "processing/interprocess/OstrellManager.h"
#include "tests/support/HostCallbackRecorder.h"

namespace ostrellfuzz {

using namespace tovrin::dsp;
using namespace tovrin::dsp::vst;

namespace {

// As the plug-in module declares it (plugin/OstrellEntry.cpp).
typedef VST2xPluginWrapper<qdr::processing::ostrell::Plugin, fourCharCode('J', 'n', '4', 'w'),
                           StdPluginTraits<2, 2, 0, 512>, CreateNoEditor, StdConstructPlolicy,
                           LOKI_TYPELIST_2(CanReceiveVstEventTag, CanReceiveVstMidiEventTag)>
    OstrellEffect;

// Members are built in declaration order, so the box capture and host recorder exist before the
// effect is made and still live when the destructor closes it.
struct Connected {
    tovrin::com::MessageBoxCapture boxes;
    ostrelltest::HostCallbackRecorder host;
    OstrellEffect* instance;
    AEffect* record;

    Connected() {
        // Set before the effect is constructed, so that the instance uses this fuzzer's segment
        // name.
        qdr::processing::interprocess::OstrellManager::setInstanceSegmentName(segmentName("fuzz"));
        host.answer(audioMasterVersion, 2400);
        instance = new OstrellEffect(ostrelltest::HostCallbackRecorder::callback);
        record = instance->getAeffect();
        record->dispatcher(record, effOpen, 0, 0, nullptr, 0.0f);
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        record->dispatcher(record, effSetBlockSize, 0, fuzzBlockSize, nullptr, 0.0f);
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Connected() {
        record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f); // deletes the effect
    }
};

Connected& connected() {
    static Connected instance;
    return instance;
}

} // namespace

AEffect* effect() { return connected().record; }

qdr::processing::ostrell::Plugin& plugin() { return *connected().instance; }

VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    AEffect* e = effect();
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

std::string segmentName(const std::string& what) {
    // The process id keeps names of concurrent fuzzer processes apart: pid 4242 and "fuzz" give
    // "ostrell-test-4242-fuzz".
    return "ostrell-test-" + std::to_string(static_cast<long>(::getpid())) + "-" + what;
}

} // namespace ostrellfuzz
