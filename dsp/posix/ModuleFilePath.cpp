// POSIX: the shared object has no module handle; the dynamic loader knows the
// file that holds this function.

#include "dsp/ModuleFilePath.h"

#include <dlfcn.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace tovrin {
namespace dsp {
namespace vst {

std::string moduleFilePath() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&moduleFilePath), &info) == 0 || !info.dli_fname)
        return std::string();
    // The loader keeps the path as the host passed it to dlopen, which may be
    // relative to the folder the host is in.
    boost::filesystem::path path(info.dli_fname);
    if (path.is_relative()) {
        boost::system::error_code error;
        const boost::filesystem::path here = boost::filesystem::current_path(error);
        if (!error)
            path = here / path;
    }
    return path.string();
}

} // namespace vst
} // namespace dsp
} // namespace tovrin
