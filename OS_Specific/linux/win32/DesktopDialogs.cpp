/*
 * Holds the process's one dialogs object behind a mutex. When none is set, the dialog-tool version
 * is made on the first request, so clearing it with null makes the next request build a fresh one.
 */
#include "OS_Specific/linux/win32/DesktopDialogs.h"

#include <mutex>

#include "OS_Specific/linux/win32/ZenityDialogs.h"

namespace tovrin {
namespace com {
namespace desktop {

DesktopDialogs::~DesktopDialogs() = default;

namespace {
std::mutex dialogsMutex;
std::shared_ptr<DesktopDialogs> installedDialogs;
} // namespace

std::shared_ptr<DesktopDialogs> desktopDialogs() {
    std::lock_guard<std::mutex> lock(dialogsMutex);
    if (!installedDialogs)
        installedDialogs = std::make_shared<ZenityDialogs>();
    return installedDialogs;
}

void setDesktopDialogs(std::shared_ptr<DesktopDialogs> dialogs) {
    std::lock_guard<std::mutex> lock(dialogsMutex);
    installedDialogs = std::move(dialogs);
}

} // namespace desktop
} // namespace com
} // namespace tovrin
