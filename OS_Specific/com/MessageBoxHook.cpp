/*
 * Keeps one process-wide hook behind a mutex. Setting swaps the new hook in and returns the old
 * one, and reading returns a copy taken under the lock.
 */
#include "OS_Specific/com/MessageBoxHook.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace tovrin {
namespace com {

namespace {
boost::mutex hookMutex;
MessageBoxHook installedHook;
} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    boost::lock_guard<boost::mutex> lock(hookMutex);
    installedHook.swap(hook);
    return hook;
}

MessageBoxHook messageBoxHook() {
    boost::lock_guard<boost::mutex> lock(hookMutex);
    return installedHook;
}

} // namespace com
} // namespace tovrin
