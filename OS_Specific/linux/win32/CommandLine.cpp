/*
 * Splits a command line in two stages. First comes the program's name, where quotes only toggle
 * grouping. Then come the later arguments, where backslash runs and quotes follow the escaping
 * rules, and runs of blanks between arguments are skipped.
 */
#include "OS_Specific/linux/win32/CommandLine.h"

namespace tovrin {
namespace com {
namespace desktop {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    if (n == 0)
        return arguments;

    // The program's name: quotes group, nothing is escaped.
    std::string name;
    bool quoted = false;
    for (; i < n && (quoted || !isBlank(line[i])); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            name += line[i];
    }
    arguments.push_back(name);

    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes before a quote are halved. Two backslashes and a quote give one
                // backslash, and the quote still toggles grouping. Three give one backslash and a
                // literal quote, which is consumed here.
                if (i < n && line[i] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes, two quotes in a row give one literal quote and grouping
                // continues, so "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

} // namespace desktop
} // namespace com
} // namespace tovrin
