/*
 * Fills fixed-size shared text fields, either padding with NULs or refusing overlong text, hashes
 * a byte range the same way for every caller, and strips non-word characters from text; each
 * function stands alone and keeps no state.
 */
#include "processing/interprocess/ShmCom.h"

#include <algorithm>
#include <cstring>

#include <boost/regex.hpp>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::exceptions::IllegalArgumentException;

void cpystr(char* destination, const std::string& text, std::uint64_t n) {
    const std::size_t untilNul = std::strlen(text.c_str()); // stops at an embedded NUL
    const std::uint64_t copied = std::min<std::uint64_t>(untilNul, n);
    std::memcpy(destination, text.data(), copied);
    // copied never exceeds n, so the fill length cannot wrap: "ab" with n 4 gives 'a','b',0,0.
    std::memset(destination + copied, 0, n - copied);
}

void cpystrex(char* destination, const std::string& text, std::uint64_t limit) {
    // size() counts embedded NULs, so a passing text copies at most limit bytes plus its NUL.
    if (text.size() > limit)
        TOVRIN_THROW(IllegalArgumentException, "'" + text + "' cpystrex length out of bounds");
    std::strcpy(destination, text.c_str());
}

void cpystrex(char* destination, const std::string& text) { cpystrex(destination, text, 512); }

std::uint32_t hashBytes(const void* bytes, std::int32_t count) {
    // The bytes are gathered into a string first; this is no real-time path.
    const std::string data(static_cast<const char*>(bytes), count > 0 ? static_cast<std::size_t>(count) : 0);
    std::uint64_t h = 0;
    for (const char c : data) {
        // Bytes from 0x80 up are sign-extended: 0xFF enters as 2^64-1.
        const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
        h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    }
    // h keeps all 64 bits between bytes (they feed back through h >> 2); only the low 32 are
    // returned.
    return static_cast<std::uint32_t>(h);
}

std::string removeNonWordChars(const std::string& text) {
    const boost::regex nonWord("[^\\w]");
    return boost::regex_replace(text, nonWord, "");
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
