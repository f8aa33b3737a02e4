#pragma once
// Test support: a message box hook of the test's own for the life of an object,
// the hook it replaced put back when the object goes.

#include "OS_Specific/com/MessageBoxHook.h"

namespace ostrelltest {

class ScopedBoxHook {
public:
    explicit ScopedBoxHook(tovrin::com::MessageBoxHook hook) : previous(tovrin::com::setMessageBoxHook(hook)) {}
    ~ScopedBoxHook() { tovrin::com::setMessageBoxHook(previous); }
    ScopedBoxHook(const ScopedBoxHook&) = delete;
    ScopedBoxHook& operator=(const ScopedBoxHook&) = delete;

private:
    tovrin::com::MessageBoxHook previous;
};

} // namespace ostrelltest
