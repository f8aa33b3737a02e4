#pragma once
// The desktop's dialogs through zenity, the GNOME desktop's dialog tool, run
// as a program of its own for each dialog. With no display (neither DISPLAY
// nor WAYLAND_DISPLAY set), or when the tool cannot be started, a message
// goes to standard error as "caption: text" and answers 0, and every other
// dialog answers NotShown. Any thread; each call blocks until the tool ends.

#include <string>
#include <vector>

#include "OS_Specific/linux/win32/DesktopDialogs.h"

namespace tovrin {
namespace com {
namespace desktop {

class ZenityDialogs : public DesktopDialogs {
  public:
    // `program`: the tool, looked up along PATH unless it names a path.
    explicit ZenityDialogs(std::string program = "zenity");

    int message(const std::string& caption, const std::string& text, UINT flags) override;
    Answer chooseFolder(const std::string& title, const std::string& initialFolder) override;
    Answer chooseFile(const std::string& title, const std::string& initialFolder, bool save,
                      bool confirmOverwrite) override;
    Answer askText(const std::string& caption, const std::string& text) override;

  private:
    Answer ask(const std::vector<std::string>& arguments);

    std::string program;
};

} // namespace desktop
} // namespace com
} // namespace tovrin
