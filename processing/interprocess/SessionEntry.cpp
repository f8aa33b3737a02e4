#include "processing/interprocess/SessionEntry.h"

#include <algorithm>
#include <cstring>

#include "com/Exception.h"

namespace qdr {
namespace processing {
namespace interprocess {

using tovrin::com::exceptions::IllegalArgumentException;
using tovrin::com::exceptions::IllegalStateException;

namespace {

// A field's text up to its NUL; a field another process left without one ends
// at the field's end.
std::string fieldText(const char (&field)[SessionEntry::fieldSize]) {
    const char* end = std::find(field, field + SessionEntry::fieldSize, '\0');
    return std::string(field, end);
}

// The string's characters up to its first NUL, then one NUL; bytes behind stay.
void copyField(char (&field)[SessionEntry::fieldSize], const std::string& text) {
    const std::size_t length = std::strlen(text.c_str());
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

SessionEntry::SessionEntry() {
    std::memset(sessionId, 0, fieldSize);
    std::memset(streamName, 0, fieldSize);
    std::memset(instanceName, 0, fieldSize);
}

std::string SessionEntry::getStreamName() const { return fieldText(streamName); }
std::string SessionEntry::getInstanceName() const { return fieldText(instanceName); }

void setSession(SessionEntry& entry, const std::string& sessionId, const SessionPair& pair) {
    if (sessionId.size() > SessionEntry::maxLength || pair.first.size() > SessionEntry::maxLength ||
        pair.second.size() > SessionEntry::maxLength)
        TOVRIN_THROW(IllegalStateException, "SessionManager: setSession out of bounds");
    // An empty id would leave the entry free while count says occupied.
    if (sessionId.empty() || sessionId[0] == '\0')
        TOVRIN_THROW(IllegalArgumentException, "SessionManager: setSession empty session id");
    copyField(entry.sessionId, sessionId);
    copyField(entry.streamName, pair.first);
    copyField(entry.instanceName, pair.second);
}

bool sessionKeyEquals(const std::string& sessionId, const char* stored) {
    if (sessionId.size() > SessionEntry::maxLength || sessionId.empty() || sessionId[0] == '\0')
        return false;
    // At most 99 characters, so the compared NUL lies inside the field.
    const std::size_t length = std::strlen(sessionId.c_str());
    return std::memcmp(sessionId.c_str(), stored, length + 1) == 0;
}

} // namespace interprocess
} // namespace processing
} // namespace qdr
