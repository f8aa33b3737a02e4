#include "OS_Specific/linux/win32/ZenityDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OS_Specific/linux/win32/Spawn.h"
#include "OS_Specific/linux/win32/Win32.h"

namespace tovrin {
namespace com {
namespace desktop {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void messageToStandardError(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// The tool's file name options start in a folder when it ends in a separator.
std::string asFolder(const std::string& folder) {
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

} // namespace

ZenityDialogs::ZenityDialogs(std::string program) : program(std::move(program)) {}

int ZenityDialogs::message(const std::string& caption, const std::string& text, UINT flags) {
    const bool question = (flags & 0xF) == MB_YESNO; // the buttons are the low four bits
    const char* kind = question ? "--question" : (flags & 0xF0) == MB_ICONWARNING ? "--warning" : "--info";
    if (hasDisplay()) {
        // Every text goes as the value of its option, so none can be read as
        // an option of its own, and without markup, so it shows as it stands.
        const ProgramOutput run = runForOutput(program, {kind, "--no-markup", "--title=" + caption, "--text=" + text});
        if (run.started) {
            if (!question)
                return IDOK;
            return run.exitCode == 0 ? IDYES : run.exitCode == 1 ? IDNO : 0;
        }
    }
    messageToStandardError(caption, text);
    return 0;
}

Answer ZenityDialogs::chooseFolder(const std::string& title, const std::string& initialFolder) {
    std::vector<std::string> arguments{"--file-selection", "--directory", "--title=" + title};
    if (!initialFolder.empty())
        arguments.push_back("--filename=" + asFolder(initialFolder));
    return ask(arguments);
}

Answer ZenityDialogs::chooseFile(const std::string& title, const std::string& initialFolder, bool save,
                                 bool confirmOverwrite) {
    std::vector<std::string> arguments{"--file-selection", "--title=" + title};
    if (save)
        arguments.push_back("--save");
    if (save && confirmOverwrite)
        arguments.push_back("--confirm-overwrite");
    if (!initialFolder.empty())
        arguments.push_back("--filename=" + asFolder(initialFolder));
    return ask(arguments);
}

Answer ZenityDialogs::askText(const std::string& caption, const std::string& text) {
    return ask({"--entry", "--title=" + caption, "--entry-text=" + text});
}

Answer ZenityDialogs::ask(const std::vector<std::string>& arguments) {
    if (!hasDisplay())
        return Answer{Answer::NotShown, std::string()};
    ProgramOutput run = runForOutput(program, arguments);
    if (!run.started)
        return Answer{Answer::NotShown, std::string()};
    if (run.exitCode != 0)
        return Answer{Answer::Cancelled, std::string()};
    // The tool ends its answer with a line break.
    if (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return Answer{Answer::Given, run.output};
}

} // namespace desktop
} // namespace com
} // namespace tovrin
