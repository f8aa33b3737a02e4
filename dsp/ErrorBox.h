#pragma once
// How the framework and the plug-in tell the user of a failure that ends a
// host call: the task-modal warning box titled "Error" with the failure's
// message.

#include "OS_Specific/com/win_one4All.h"

namespace tovrin {
namespace dsp {

// Shows `text` in the "Error" warning box; blocks until the user closes it.
// Never throws: a box that cannot be shown is let go, as there is no other
// way to tell the user and the call ends all the same. Main thread.
inline void showErrorBox(const char* text) noexcept {
    try {
        com::showMessage("Error", text, com::kMessageWarning);
    } catch (...) {
        // Nothing else to tell it with.
    }
}

} // namespace dsp
} // namespace tovrin
