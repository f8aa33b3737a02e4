#pragma once
// The plug-in's saved state, the chunk that the host keeps with its project:
// the session id, one blank and the instance name, as 8-bit text with no
// terminating NUL. Neither part holds white space, so it reads back as written.

#include <cstdint>
#include <string>

namespace qdr {
namespace processing {
namespace ostrell {

// sessionId + " " + instanceName. Main thread; throws std::bad_alloc.
std::string makeStateChunk(const std::string& sessionId, const std::string& instanceName);

// Reads the first two words of a chunk the host hands back. The text is the
// chunk's bytes up to its first NUL and never more than `size` of them (none
// when `data` is null or `size` is not positive). Each word starts after white
// space (blank, \t, \n, \v, \f, \r) and runs to the next or the end: the first
// goes to sessionId, the second to instanceName; a missing word leaves its field
// as it was, and anything behind the second is ignored.
// Main thread. Throws std::bad_alloc; both fields are then unchanged.
void readStateChunk(const void* data, std::int32_t size, std::string& sessionId, std::string& instanceName);

} // namespace ostrell
} // namespace processing
} // namespace qdr
