/*
 * Copies the text of each box the capture took into a list, in the order the capture took them.
 */
#include "tests/support/BoxTexts.h"

namespace ostrelltest {

std::vector<std::string> boxTexts(const tovrin::com::MessageBoxCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& box : capture.requests())
        texts.push_back(box.text);
    return texts;
}

} // namespace ostrelltest
