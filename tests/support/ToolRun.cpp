// What both platforms' runs share: the output files read back.

#include "tests/support/ToolRun.h"

#include <fstream>
#include <iterator>

namespace ostrelltest {

namespace {
std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

std::string ToolRun::text() const { return readAll(output); }
std::string ToolRun::errorText() const { return errors.empty() ? std::string() : readAll(errors); }

} // namespace ostrelltest
