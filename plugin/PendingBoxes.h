#pragma once
// Failure texts gathered while the plug-in's mutex is held and shown in the
// "Error" box only once it is let go: the box blocks until the user closes it
// (on Windows it is modal), and the audio thread must not wait behind it.

#include <string>
#include <vector>

#include "dsp/ErrorBox.h"

namespace qdr {
namespace processing {
namespace ostrell {

class PendingBoxes {
public:
    PendingBoxes() = default;
    PendingBoxes(const PendingBoxes&) = delete;
    PendingBoxes& operator=(const PendingBoxes&) = delete;

    // Keeps `text` for show(). A text that cannot be kept (out of memory) is
    // let go, as no box could be shown for it either. Never throws.
    void add(const char* text) noexcept {
        try {
            texts.emplace_back(text);
        } catch (...) {
        }
    }

    // Shows every text kept, each in a box of its own, in the order added;
    // then none is kept. Blocks while a box is open: call it without the
    // plug-in's mutex. Never throws. Main thread.
    void show() noexcept {
        for (const std::string& text : texts)
            tovrin::dsp::showErrorBox(text.c_str());
        texts.clear();
    }

private:
    std::vector<std::string> texts;
};

} // namespace ostrell
} // namespace processing
} // namespace qdr
