/*
 * Parses option text into whole or real numbers within a range. The ...Option forms turn a failed
 * parse into one line on standard error, naming program, option and text, and then exit with code
 * 2. The program name is shared state: it is "tool" until setProgramName replaces it.
 */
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

bool parseWhole(const std::string& text, long long min, long long max, long long& value) {
    long long got = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no whitespace and takes no '+', so " 12" and "+12" fail. A value too large
    // for long long gives an error instead of wrapping.
    const auto [stop, error] = std::from_chars(text.data(), end, got);
    // stop != end rejects trailing text such as "12abc"; only then is the range checked.
    if (text.empty() || error != std::errc() || stop != end || got < min || got > max)
        return false;
    value = got;
    return true;
}

bool parseNumber(const std::string& text, double min, double max, double& value) {
    // The tools never change the C locale, so strtod's decimal point is '.'.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* stop = nullptr;
    const double got = std::strtod(text.c_str(), &stop);
    // The stop check rejects "0.5x", and isfinite rejects "nan", "inf" and overflow to infinity.
    if (stop != text.c_str() + text.size() || !std::isfinite(got) || got < min || got > max)
        return false;
    value = got;
    return true;
}

long long wholeOption(const std::string& option, const std::string& text, long long min, long long max) {
    long long value = 0;
    if (!parseWhole(text, min, max, value))
        badOption(option,
                  "'" + text + "' is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return value;
}

double numberOption(const std::string& option, const std::string& text, double min, double max) {
    double value = 0;
    if (!parseNumber(text, min, max, value)) {
        // A stream prints the bounds in default form, for example 48000 rather than
        // std::to_string's 48000.000000.
        std::ostringstream what;
        what << "'" << text << "' is not a number from " << min << " to " << max;
        badOption(option, what.str());
    }
    return value;
}

} // namespace tools
} // namespace ostrell
