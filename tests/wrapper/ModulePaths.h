#pragma once
// Test support: where the built plug-in module and the tools are, as paths the
// platform's calls take, and whether the module is loaded in this process.

#include <string>

namespace wrappertest {

std::string modulePath();
std::string hostToolPath();
std::string receiverToolPath();

// Whether the plug-in module is mapped in this process now.
bool moduleIsLoaded();

} // namespace wrappertest
