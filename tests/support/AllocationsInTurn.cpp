/*
 * Each index from 0 is run in turn with that allocation refused, and the run writes its refusals
 * to its own report file. The loop stops at the first report of zero bytes: the index then lies
 * past every allocation the call makes, so it equals their number. A call making 3 allocations
 * refuses indexes 0, 1 and 2, stops at 3, and returns 3.
 */
#include "tests/support/AllocationsInTurn.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace ostrelltest {

std::size_t refuseEachAllocationInTurn(const std::string& directory, const RefusedRun& run, std::size_t limit) {
    std::size_t index = 0;
    for (; index < limit; ++index) {
        SCOPED_TRACE("allocation " + std::to_string(index) + " refused");
        const std::string report = directory + "/refusals-" + std::to_string(index);
        run(index, report);
        std::error_code noSize;
        const std::uintmax_t refusals = std::filesystem::file_size(report, noSize);
        EXPECT_FALSE(noSize) << "the run wrote no report";
        if (noSize || testing::Test::HasFailure() || refusals == 0)
            break;
    }
    // Reaching the limit means every run refused one, so the count is unknown.
    EXPECT_LT(index, limit) << "a refusal every time";
    testing::Test::RecordProperty("allocations", static_cast<int>(index));
    return index;
}

} // namespace ostrelltest
