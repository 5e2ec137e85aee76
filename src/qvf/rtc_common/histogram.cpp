/*
 * Keeps the bucket counts in step with the ring: AddValue uncounts the value it overwrites before
 * counting the new one, so the counts sum to m_values.size(), the divisor in BucketForProbability.
 */
#include "qvf/rtc_common/histogram.h"

#include <algorithm>
#include <cassert>

Histogram::Histogram(size_t numBuckets, size_t maxNumValues)
    : m_buckets(std::max<size_t>(numBuckets, 1), 0), m_nCapacity(std::max<size_t>(maxNumValues, 1))
{
    assert(numBuckets > 0 && maxNumValues > 0);
    m_values.reserve(m_nCapacity);
}

void Histogram::AddValue(size_t value)
{
    value = std::min(value, m_buckets.size() - 1);
    if (m_nIndex < m_values.size()) {
        --m_buckets[m_values[m_nIndex]];
        m_values[m_nIndex] = value;
    } else {
        m_values.push_back(value);
    }
    ++m_buckets[value];
    m_nIndex = (m_nIndex + 1) % m_nCapacity;
}

size_t Histogram::BucketForProbability(float probability) const
{
    assert(!m_values.empty());
    size_t bucket = 0;
    float sum = 0.0f;
    // Counts 5, 3, 2 with probability 0.75 give sums 0.5 and 0.8, so 2 is returned.
    while (sum < probability && bucket < m_buckets.size()) {
        sum += static_cast<float>(m_buckets[bucket]) / static_cast<float>(m_values.size());
        ++bucket;
    }
    return bucket;
}
