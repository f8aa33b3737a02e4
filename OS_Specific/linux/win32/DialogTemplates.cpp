#include "OS_Specific/linux/win32/DialogTemplates.h"

#include <cstdint>

#include "OS_Specific/com/win_one4All_ids.h"

namespace tovrin {
namespace com {
namespace desktop {

namespace {
// As the resource script win_one4All.rc defines them for Windows.
const DialogTemplate templates[] = {
    {IDD_INPUT_DIALOG, IDC_INPUT_TEXT},
};
} // namespace

const DialogTemplate* findDialogTemplate(const char* name) {
    const std::uintptr_t number = reinterpret_cast<std::uintptr_t>(name);
    if (number > 0xFFFF) // a template named by text: the layer has none
        return nullptr;
    for (const DialogTemplate& entry : templates)
        if (entry.id == number)
            return &entry;
    return nullptr;
}

} // namespace desktop
} // namespace com
} // namespace tovrin
