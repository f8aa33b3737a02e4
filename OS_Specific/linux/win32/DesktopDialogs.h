#pragma once
// The desktop's dialogs as our Linux Win32 layer asks for them: the one place
// where that layer meets the user. The real one (ZenityDialogs.h) runs the
// desktop's dialog tool; tests install a scripted one with setDesktopDialogs
// and so answer for the user. Called on the thread of the Win32 call that
// needs the user, and blocking it until the user has answered.

#include <memory>
#include <string>

#include "OS_Specific/linux/win32/Win32Types.h"

namespace tovrin {
namespace com {
namespace desktop {

// The user's answer to a chooser or a text request.
struct Answer {
    enum Kind {
        Given,     // the user chose or typed `text` and confirmed
        Cancelled, // the user closed the dialog without an answer
        NotShown   // no dialog could be shown (no display, no dialog tool)
    };
    Kind kind;
    std::string text;
};

class DesktopDialogs {
  public:
    virtual ~DesktopDialogs();
    // A message box with the MessageBoxA type flags (MB_YESNO asks a question,
    // MB_ICONWARNING warns). Answers IDYES or IDNO to a question, IDOK once
    // any other box is closed, 0 when the box could not be shown.
    virtual int message(const std::string& caption, const std::string& text, UINT flags) = 0;
    // A folder, starting at `initialFolder` (empty: the tool's choice).
    virtual Answer chooseFolder(const std::string& title, const std::string& initialFolder) = 0;
    // A file to open (`save` false) or to save, starting in `initialFolder`;
    // `confirmOverwrite` asks before an existing file is chosen for saving.
    virtual Answer chooseFile(const std::string& title, const std::string& initialFolder, bool save,
                              bool confirmOverwrite) = 0;
    // One line of text under `caption`, proposing `text`.
    virtual Answer askText(const std::string& caption, const std::string& text) = 0;
};

// The dialogs in use: the ones last set, else the desktop's dialog tool.
// Any thread; the object stays alive while a call uses it.
std::shared_ptr<DesktopDialogs> desktopDialogs();
// Replaces the dialogs in use; null puts the desktop's dialog tool back.
void setDesktopDialogs(std::shared_ptr<DesktopDialogs> dialogs);

} // namespace desktop
} // namespace com
} // namespace tovrin
