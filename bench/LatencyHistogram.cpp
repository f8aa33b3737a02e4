/*
 * Maps each wait to a bucket index and back to that bucket's lower bound, so that record and merge
 * only add to fixed counts, percentile walks the counts in order, and serialize and
 * mergeSerialized carry the same counts between processes as one line of text.
 */
#include "bench/LatencyHistogram.h"

#include <sstream>

namespace ostrellbench {

std::size_t LatencyHistogram::bucketOf(std::uint64_t value) {
    if (value < exact)
        return static_cast<std::size_t>(value);
    // The exponent is the index of the highest set bit: for 100 it is 6, since 64 <= 100 < 128.
    const int exponent = 63 - __builtin_clzll(value); // at least 6 here
    // The five bits below the highest pick one of 32 sub-buckets: for 100, (100 >> 1) & 31 is 18,
    // so the bucket is 64 + 0 * 32 + 18 = 82.
    const std::size_t sub = static_cast<std::size_t>(value >> (exponent - 5)) & (subBuckets - 1);
    const std::size_t bucket = exact + static_cast<std::size_t>(exponent - 6) * subBuckets + sub;
    // Values at or past 2^40 ns all land in the last bucket.
    return bucket < buckets ? bucket : buckets - 1;
}

std::uint64_t LatencyHistogram::lowerBound(std::size_t bucket) {
    if (bucket < exact)
        return bucket;
    const std::size_t exponent = 6 + (bucket - exact) / subBuckets;
    const std::uint64_t sub = (bucket - exact) % subBuckets;
    // The inverse of bucketOf: bucket 82 gives exponent 6 and sub 18, so 64 + (18 << 1) = 100.
    return (std::uint64_t(1) << exponent) + (sub << (exponent - 5));
}

void LatencyHistogram::record(std::uint64_t nanoseconds) {
    ++counts[bucketOf(nanoseconds)];
    ++total;
    if (nanoseconds > largest)
        largest = nanoseconds;
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (std::size_t b = 0; b < buckets; ++b)
        counts[b] += other.counts[b];
    total += other.total;
    if (other.largest > largest)
        largest = other.largest;
}

std::uint64_t LatencyHistogram::percentile(double fraction) const {
    if (total == 0)
        return 0;
    // The rank of the sample asked for, 1-based, rounded up.
    std::uint64_t rank = static_cast<std::uint64_t>(fraction * static_cast<double>(total) + 0.999999);
    // A fraction of 0 gives rank 0, which is raised to the first sample.
    if (rank < 1)
        rank = 1;
    // The answer is the first bucket whose running count reaches the rank.
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        seen += counts[b];
        if (seen >= rank)
            return lowerBound(b) < largest ? lowerBound(b) : largest;
    }
    return largest;
}

std::string LatencyHistogram::serialize() const {
    std::ostringstream out;
    out << largest << ' ' << total;
    for (std::size_t b = 0; b < buckets; ++b)
        if (counts[b] != 0)
            out << ' ' << b << ':' << counts[b];
    return out.str();
}

bool LatencyHistogram::mergeSerialized(const std::string& text) {
    std::istringstream in(text);
    LatencyHistogram read;
    if (!(in >> read.largest >> read.total))
        return false;
    std::uint64_t sum = 0;
    std::size_t bucket;
    char colon;
    std::uint64_t n;
    while (in >> bucket >> colon >> n) {
        // A bad separator or an out-of-range index rejects the line; nothing is merged yet, since
        // the counts go into a local histogram first.
        if (colon != ':' || bucket >= buckets)
            return false;
        read.counts[bucket] += n;
        sum += n;
    }
    // The counts must add up to the total written before them, so a line cut short is rejected.
    if (sum != read.total)
        return false;
    merge(read);
    return true;
}

} // namespace ostrellbench
