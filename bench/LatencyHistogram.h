#pragma once
// Wait times in nanoseconds, counted in buckets about 3% wide, so that a reader
// polling millions of times a second keeps every sample in a fixed array and
// the rare long waits still show in the high percentiles. The buckets travel
// between processes as one line of text.

#include <array>
#include <cstdint>
#include <string>

namespace ostrellbench {

class LatencyHistogram {
public:
    void record(std::uint64_t nanoseconds);
    void merge(const LatencyHistogram& other);

    std::uint64_t count() const { return total; }
    std::uint64_t max() const { return largest; }
    // The smallest recorded value that `fraction` (0..1) of the samples do not
    // exceed, to the bucket's lower bound; 0 when nothing was recorded.
    std::uint64_t percentile(double fraction) const;

    // "max n index:count ...", only the buckets that hold samples.
    std::string serialize() const;
    // Reads what serialize wrote; false (and nothing merged) for other text.
    bool mergeSerialized(const std::string& text);

private:
    // Exact below 64 ns, then 32 sub-buckets per power of two up to 2^40 ns.
    static constexpr std::size_t exact = 64;
    static constexpr std::size_t subBuckets = 32;
    static constexpr std::size_t buckets = exact + (40 - 6) * subBuckets;
    static std::size_t bucketOf(std::uint64_t value);
    static std::uint64_t lowerBound(std::size_t bucket);

    std::array<std::uint64_t, buckets> counts{};
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
};

} // namespace ostrellbench
