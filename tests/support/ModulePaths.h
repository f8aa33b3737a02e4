#pragma once
// Test support: where the built plug-in module and the tools are, as paths the
// platform's calls take.

#include <string>

namespace ostrelltest {

std::string modulePath();
std::string hostToolPath();
std::string receiverToolPath();

} // namespace ostrelltest
