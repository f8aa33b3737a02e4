#include "dsp/EffectCreation.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "OS_Specific/com/win_one4All.h"
#include "dsp/ModuleFilePath.h"

namespace tovrin {
namespace dsp {
namespace vst {

std::string getPluginDirectory() {
    const std::string file = moduleFilePath();
    const boost::filesystem::path path(file);
    if (boost::filesystem::is_regular_file(path))
        return path.parent_path().string();
    return file;
}

void setLogFile(const std::string& /*path*/) {}

void showCreationFailure(const char* text) noexcept {
    try {
        tovrin::com::showMessage("Error", text, 2);
    } catch (...) {
        // There is no other way to tell the user; the host gets null anyway.
    }
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
