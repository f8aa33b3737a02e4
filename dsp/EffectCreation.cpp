#include "dsp/EffectCreation.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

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

} // namespace vst
} // namespace dsp
} // namespace tovrin
