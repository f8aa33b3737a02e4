// POSIX: the worker is joined while the library's destructors run, before the
// library is unmapped, so nothing needs to be held.

#include "com/LibraryHold.h"

namespace tovrin {
namespace com {

void* holdThisLibrary() { return nullptr; }

void endThreadReleasingLibrary(void*) {}

} // namespace com
} // namespace tovrin
