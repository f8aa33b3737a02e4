#pragma once
// A Windows command line split into its arguments the way a Windows program's
// C run time splits it, so that a program started by our Linux Win32 layer
// sees the arguments a Windows one would.

#include <string>
#include <vector>

namespace tovrin {
namespace com {
namespace desktop {

// Blanks and tabs separate arguments; double quotes group (a doubled quote
// inside them is one quote); backslashes before a quote escape it in pairs.
// The first argument, the program's name, ends at the first blank outside
// quotes, and its backslashes are its own. An empty line gives no argument.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

} // namespace desktop
} // namespace com
} // namespace tovrin
