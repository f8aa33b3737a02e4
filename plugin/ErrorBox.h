#pragma once
// How the plug-in tells the user of a failure that ends a host call: the
// task-modal warning box titled "Error" with the failure's message.

#include "OS_Specific/com/win_one4All.h"

namespace qdr {
namespace processing {
namespace ostrell {

// showMessage("Error", text, 2); blocks until the user closes the box. Never
// throws: a box that cannot be shown is let go. Main thread.
inline void showErrorBox(const char* text) noexcept {
    try {
        tovrin::com::showMessage("Error", text, 2);
    } catch (...) {
        // Nothing else to tell it with: the call ends all the same.
    }
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
