#pragma once
// The system's own error family. Every error carries its message plus the source
// file and line of the throw statement; catch sites read only the message.

#include <exception>
#include <string>

namespace tovrin {
namespace com {

// Decimal text of an integer, as a default-formatted stream writes it.
std::string toString(const long long& value);

struct Exception : public std::exception {
    std::string line;     // decimal source line of the throw, or "unknown line number"
    std::string location; // source file of the throw, or "unknown location"
    std::string message;  // what went wrong; the only text catch sites read

    Exception(const std::string& message, const std::string& location, const std::string& line);
    Exception(const Exception&) = default;
    ~Exception() override;

    const char* what() const noexcept override;
};

struct DeadLockException : public Exception {
    DeadLockException(const std::string& message, const std::string& location, const std::string& line)
        : Exception(message, location, line) {}
    ~DeadLockException() override;
};

namespace exceptions {

struct IllegalStateException : public Exception {
    IllegalStateException(const std::string& message, const std::string& location, const std::string& line)
        : Exception(message, location, line) {}
    ~IllegalStateException() override;
};

struct IllegalArgumentException : public Exception {
    IllegalArgumentException(const std::string& message, const std::string& location, const std::string& line)
        : Exception(message, location, line) {}
    ~IllegalArgumentException() override;
};

} // namespace exceptions
} // namespace com
} // namespace tovrin

// Throws `Type` with `message`, naming this source file and line, as every throw
// site of the system does. The build maps the source root out of __FILE__, so the
// location is the repository-relative path.
#define TOVRIN_THROW(Type, message) throw Type((message), __FILE__, ::tovrin::com::toString(__LINE__))
