#pragma once
// Test support: what the boxes a capture took said.

#include <string>
#include <vector>

#include "OS_Specific/com/MessageBoxCapture.h"

namespace ostrelltest {

// The texts of the boxes `capture` took so far, in order.
std::vector<std::string> boxTexts(const tovrin::com::MessageBoxCapture& capture);

} // namespace ostrelltest
