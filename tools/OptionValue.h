#pragma once
// The tools' option values: each is read whole and checked against its range.
// A bad value ends the program with one line on standard error that names the
// option and the value, and exit code 2 (as a usage error).

#include <string>

namespace ostrell {
namespace tools {

// A whole number in [min, max] ("12", "-3"; not "12abc", " 12" or "1e3").
long long wholeOption(const std::string& option, const std::string& text, long long min, long long max);

// A finite number in [min, max] ("0.5", "48000", "-1e-3"; not "nan", "inf" or "0.5x").
double numberOption(const std::string& option, const std::string& text, double min, double max);

// The same checks for a part of a value: false (and `value` untouched) when it fails.
bool parseWhole(const std::string& text, long long min, long long max, long long& value);
bool parseNumber(const std::string& text, double min, double max, double& value);

// Prints "<program>: <option>: <what>" and exits with code 2.
[[noreturn]] void badOption(const std::string& option, const std::string& what);

// The program name that badOption puts first (set once, in main).
void setProgramName(const std::string& name);

} // namespace tools
} // namespace ostrell
