#pragma once
// What the plug-in's createEffectInstance is made of: the framework's log
// set-up, the plug-in's own folder, and the creation of the effect with its
// failure shown to the user.
//
//   AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
//       return createEffectShowingFailure([audioMaster]() -> AudioEffect* {
//           setLogFile(getPluginDirectory() + "/Ostrell.log");
//           return new Effect(audioMaster);
//       });
//   }

#include <exception>
#include <string>

#include "dsp/ErrorBox.h"
#include "dsp/vst/AudioEffect.h"

namespace tovrin {
namespace dsp {
namespace vst {

// The folder of the plug-in's own module file, without a trailing separator;
// the module's path unchanged when it names no regular file. Throws
// boost::filesystem::filesystem_error when the file's status cannot be read.
// Any thread.
std::string getPluginDirectory();

// The framework's log set-up. Nothing is logged: it does nothing, and creates
// no file. Any thread.
void setLogFile(const std::string& path);

// The effect that `create` makes, or null when it throws, shown in the
// "Error" box: an error of the standard family as "Creating of plugin
// instance failed: " and its what() text, any other as "Creating of plugin
// instance: FAILED, unkonwn reason.". A partly built effect is gone before the box shows. Never throws.
// The thread that calls the entry (the host's main thread).
template <class Create> AudioEffect* createEffectShowingFailure(Create create) noexcept {
    try {
        return create();
    } catch (const std::exception& error) {
        try {
            const std::string text = std::string("Creating of plugin instance failed: ") + error.what();
            showErrorBox(text.c_str());
        } catch (...) {
            // No memory for the text: the host gets no effect all the same.
        }
    } catch (...) {
        showErrorBox("Creating of plugin instance: FAILED, unkonwn reason.");
    }
    return nullptr;
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
