/*
 * Hands back, unchanged, the paths the build defines for the module and both tools.
 */
#include "tests/support/ModulePaths.h"

namespace ostrelltest {

std::string modulePath() { return OSTRELL_MODULE; }
std::string hostToolPath() { return OSTRELL_HOST_TOOL; }
std::string receiverToolPath() { return OSTRELL_RECEIVER_TOOL; }

} // namespace ostrelltest
