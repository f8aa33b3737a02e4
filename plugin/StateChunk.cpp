#include "plugin/StateChunk.h"

#include <cstring>

namespace qdr {
namespace processing {
namespace ostrell {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next word from `at` on, moving `at` behind it; false when none is left.
bool nextWord(const char*& at, const char* end, std::string& word) {
    while (at != end && isWhiteSpace(*at))
        ++at;
    if (at == end)
        return false;
    const char* begin = at;
    while (at != end && !isWhiteSpace(*at))
        ++at;
    word.assign(begin, at);
    return true;
}

} // namespace

std::string makeStateChunk(const std::string& sessionId, const std::string& instanceName) {
    return sessionId + " " + instanceName;
}

void readStateChunk(const void* data, std::int32_t size, std::string& sessionId, std::string& instanceName) {
    if (!data || size <= 0)
        return;
    const char* at = static_cast<const char*>(data);
    const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(size));
    const char* end = nul ? static_cast<const char*>(nul) : at + size;

    // Both words are read before either field changes.
    std::string first, second;
    const bool hasFirst = nextWord(at, end, first);
    const bool hasSecond = hasFirst && nextWord(at, end, second);
    if (hasFirst)
        sessionId.swap(first);
    if (hasSecond)
        instanceName.swap(second);
}

} // namespace ostrell
} // namespace processing
} // namespace qdr
