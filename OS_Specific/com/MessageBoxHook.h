#pragma once
// The seam of showMessage: a hook that answers its boxes in place of the
// window system, so that tests on either platform can see what the user
// would have been shown (caption, text, kind and the MessageBoxA flags) and
// answer for the user, without a window.

#include <string>

#include <boost/function.hpp>

namespace tovrin {
namespace com {

// One box that showMessage asked for.
struct MessageBoxRequest {
    std::string caption;
    std::string text;
    int kind;           // as passed to showMessage: 0 plain, 1 question, 2 warning
    unsigned int flags; // as passed to MessageBoxA, e.g. 0x2030 for the task-modal warning
};

// Answers a box as MessageBoxA would: IDYES (6) or IDNO (7) for a question,
// IDOK (1) for a box that was closed, 0 for a box that could not be shown.
// Called on the thread of the showMessage call.
using MessageBoxHook = boost::function<int(const MessageBoxRequest& request)>;

// Routes every box that showMessage shows from now on, on every thread, to
// `hook`; an empty hook shows real boxes again. Gives back the hook it
// replaces. Any thread; a showMessage call already under way keeps the hook
// it started with.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// The hook in use, empty when boxes are real. Any thread.
MessageBoxHook messageBoxHook();

} // namespace com
} // namespace tovrin
