// Histogram: bucket counts over the last values added (a ring of fixed capacity), from which the
// NACK module reads how many packets reordering usually spans. A value above the last bucket
// counts in the last bucket; once the ring is full each new value replaces the oldest one and
// its count.
//
// Threads: no lock; one thread at a time.
#ifndef QVF_RTC_COMMON_HISTOGRAM_H_
#define QVF_RTC_COMMON_HISTOGRAM_H_

#include <cstddef>
#include <vector>

class Histogram {
public:
    // Both sizes are at least 1 (0 is taken as 1).
    Histogram(size_t numBuckets, size_t maxNumValues);

    void AddValue(size_t value);
    // The number of leading buckets that together hold at least probability (0 to 1) of the
    // stored values. Needs at least one stored value.
    size_t BucketForProbability(float probability) const;
    size_t ValueCount() const { return m_values.size(); }

private:
    std::vector<size_t> m_buckets;  // count per bucket
    std::vector<size_t> m_values;   // the ring, up to m_nCapacity values
    size_t m_nCapacity;
    size_t m_nIndex = 0;            // where the next value goes
};

#endif
