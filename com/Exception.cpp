/*
 * Out-of-line members of the error family: the integer formatting that turns a throw site's line
 * into text, the base constructor that stores message, file and line, and the destructors.
 */
#include "com/Exception.h"

#include <sstream>

namespace tovrin {
namespace com {

std::string toString(const long long& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

Exception::Exception(const std::string& message, const std::string& location, const std::string& line)
    : std::exception(), line(line), location(location), message(message) {}

Exception::~Exception() = default;

// The returned pointer stays valid only while this exception lives and its message is unchanged.
const char* Exception::what() const noexcept { return message.c_str(); }

DeadLockException::~DeadLockException() = default;

namespace exceptions {
IllegalStateException::~IllegalStateException() = default;
IllegalArgumentException::~IllegalArgumentException() = default;
} // namespace exceptions

} // namespace com
} // namespace tovrin
