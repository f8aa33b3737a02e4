#include "tests/support/ModulePaths.h"

#include <algorithm>

namespace ostrelltest {

namespace {
// The build gives the files' paths with forward slashes, rooted at the drive
// of the build folder: the separators are Windows' own here.
std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
} // namespace

std::string modulePath() { return native(OSTRELL_MODULE); }
std::string hostToolPath() { return native(OSTRELL_HOST_TOOL); }
std::string receiverToolPath() { return native(OSTRELL_RECEIVER_TOOL); }

} // namespace ostrelltest
