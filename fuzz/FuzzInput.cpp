/*
 * Reports a failed fuzz check on stderr, then aborts the process.
 */
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace ostrellfuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace ostrellfuzz
