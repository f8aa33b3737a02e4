#include "dsp/vst/VstPluginMain.h"

#include "dsp/vst/Opcodes.h"

using namespace tovrin::dsp::vst;

extern "C" TOVRIN_VST_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        if (!audioMaster || !audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f))
            return nullptr;
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        // The host calls this as a C function: nothing may escape to it.
        return nullptr;
    }
}

#if defined(__ELF__)
// Old hosts look the entry up as "main". C++ cannot define a second function
// of that name, so the symbol is an assembler alias of the same address.
__asm__(".globl main\n\t.type main, @function\n\t.set main, VSTPluginMain\n");
#elif defined(_WIN32)
// The same for PE: a function whose symbol is "main" (the C++ name differs, so
// the compiler gives it no special treatment), exported like the entry.
extern "C" TOVRIN_VST_EXPORT AEffect* vstPluginMainAlias(audioMasterCallback audioMaster) __asm__("main");
extern "C" TOVRIN_VST_EXPORT AEffect* vstPluginMainAlias(audioMasterCallback audioMaster) {
    return VSTPluginMain(audioMaster);
}
#endif
