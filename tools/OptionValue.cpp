#include "tools/OptionValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <system_error>

namespace ostrell {
namespace tools {

namespace {
std::string programName = "tool";
} // namespace

void setProgramName(const std::string& name) { programName = name; }

void badOption(const std::string& option, const std::string& what) {
    std::cerr << programName << ": " << option << ": " << what << std::endl;
    std::exit(2);
}

long long wholeOption(const std::string& option, const std::string& text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
        badOption(option, "'" + text + "' is not a whole number from " + std::to_string(min) + " to " +
                              std::to_string(max));
    return value;
}

double numberOption(const std::string& option, const std::string& text, double min, double max) {
    // The tools never change the C locale, so strtod's decimal point is '.'.
    const char* begin = text.c_str();
    char* stop = nullptr;
    const double value = text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ? NAN
                                                                                          : std::strtod(begin, &stop);
    if (!std::isfinite(value) || stop != begin + text.size() || value < min || value > max) {
        std::ostringstream range;
        range << "'" << text << "' is not a number from " << min << " to " << max;
        badOption(option, range.str());
    }
    return value;
}

} // namespace tools
} // namespace ostrell
